#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// What the documentation browser needs without widgets: which names it may hand to Octave, the
// hidden query for a function's own help text and the reading of its answer, the pages it makes
// itself, and where an Octave installation keeps its manual.
namespace doc_topic {

// A name that may go into the help query: an identifier, dotted parts (a package function
// `pkg.fn`, a method `obj.fn`) and an optional class folder (`@ftp/close`), at most 256
// characters. Anything else never reaches Octave.
bool isValidName(const QString& name);

// The name under or just before position pos of a line (F1 in the console or the editor): a run
// of letters, digits, '_' and inner dots; empty when there is none.
QString wordAt(const QString& line, qsizetype pos);

// The query that prints name's help text through Vantrel's helper (__vantrel_help__.m).
// name must pass isValidName.
QByteArray helpQuery(const QString& name);

// What the helper answered.
struct HelpText {
    enum class Kind { Html, Plain, NotFound, Error };
    Kind kind = Kind::NotFound;
    // Html: a page of __makeinfo__'s; Plain: the text as written; Error: Octave's message.
    QString text;
};
// The helper's answer: a first line "__vantrel_help__ KIND", then the text. nullopt when the
// answer is not the helper's (it was not on the path, or something else printed).
std::optional<HelpText> readHelpAnswer(const QByteArray& answer);

// The scheme of the pages the browser makes itself (help texts, messages), and of a link to
// another name (`vantrel-doc:sin`) that a help text's "See also" becomes.
inline constexpr char kScheme[] = "vantrel-doc";

// The page for a help text: __makeinfo__'s HTML with its "See also" names as links, or plain
// text in <pre>, under a heading that names the function.
QString helpPage(const QString& name, const HelpText& help);
// A page that says something (a name not found, the manual missing): a heading and paragraphs
// of plain text.
QString messagePage(const QString& title, const QStringList& paragraphs);
// Octave's manual pages carry a "¶" after every heading and definition for copying its
// address; in a browser without hover they only clutter.
QString withoutCopyAnchors(const QString& html);

// The Qt help file of the manual for the Octave program exePath: share/octave/VERSION/doc/
// octave_interpreter.qch beside its bin folder, the newest version when there are several;
// empty when there is none.
QString manualFor(const QString& exePath);

} // namespace doc_topic
