/*
 * Turns a word from a line of input into a help page, and finds the manual that belongs to an
 * Octave program. A name goes from wordAt through isValidName into helpQuery; the bytes that come
 * back go through readHelpAnswer, whose HelpText helpPage renders as HTML. Sending the query and
 * showing the page are left to the caller. isValidName has to be asked before helpQuery, which
 * does not check the name itself. Plain text is escaped as it enters a page, while the helper's
 * HTML passes through with small edits.
 */
#include "help/DocTopic.h"

#include "octave/OctaveCommandLine.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVersionNumber>

namespace doc_topic {

namespace {

constexpr qsizetype kLongestName = 256;
const QByteArray kAnswerHead("__vantrel_help__ ");

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// "<strong>See also:</strong> cos, tan." as links to the names it lists.
QString linkSeeAlso(QString html)
{
    // The list may hold no tag, so one that already has links does not match and stays as it is.
    // The lazy second group leaves a closing full stop to the third, out of the last name.
    static const QRegularExpression seeAlso(
        QStringLiteral("(<strong>See also:</strong>)([^<]*?)(\\.?\\s*</p>)"));
    QRegularExpressionMatch m = seeAlso.match(html);
    if (!m.hasMatch())
        return html;
    QStringList links;
    for (const QString& part : m.captured(2).split(u',')) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        // A valid name has no characters that need escaping in HTML; anything else stays the text
        // it was.
        links << (isValidName(name)
                      ? QStringLiteral("<a href=\"%1:%2\">%2</a>").arg(QLatin1String(kScheme), name)
                      : name);
    }
    html.replace(m.capturedStart(2), m.capturedLength(2), u' ' + links.join(QStringLiteral(", ")));
    return html;
}

} // namespace

bool isValidName(const QString& name)
{
    static const QRegularExpression valid(QStringLiteral(
        "^(@[A-Za-z_][A-Za-z0-9_]*/)?[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*$"));
    return !name.isEmpty() && name.size() <= kLongestName && valid.match(name).hasMatch();
}

QString wordAt(const QString& line, qsizetype pos)
{
    const auto isWordChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'.';
    };
    pos = std::clamp<qsizetype>(pos, 0, line.size());
    qsizetype start = pos;
    // Looking left of pos first finds a name the cursor stands just behind: in "sin(x)" at 3,
    // start runs to 0 and end stays at 3, giving "sin".
    while (start > 0 && isWordChar(line[start - 1]))
        --start;
    qsizetype end = pos;
    while (end < line.size() && isWordChar(line[end]))
        ++end;
    QString word = line.mid(start, end - start);
    // For "x.^2" the run is "x." and the word "x". Numbers such as "42" come back too, so the
    // result still needs isValidName.
    while (word.startsWith(u'.'))
        word.remove(0, 1);
    while (word.endsWith(u'.'))
        word.chop(1);
    return word;
}

QByteArray helpQuery(const QString& name)
{
    return "__vantrel_help__ (" + octave_cmd::quoteForOctave(name).toUtf8() + ")";
}

std::optional<HelpText> readHelpAnswer(const QByteArray& answer)
{
    const qsizetype start = answer.indexOf(kAnswerHead);
    if (start < 0)
        return std::nullopt;
    const qsizetype lineEnd = answer.indexOf('\n', start);
    if (lineEnd < 0)
        return std::nullopt;
    // With "__vantrel_help__ html" at the start, the head takes 17 bytes and lineEnd is 21,
    // leaving the 4 bytes "html". The comparison below is exact, so a trailing space makes the
    // answer unreadable.
    const QByteArray kind =
        answer.mid(start + kAnswerHead.size(), lineEnd - start - kAnswerHead.size());
    HelpText help;
    help.text = QString::fromUtf8(answer.mid(lineEnd + 1));
    if (kind == "html")
        help.kind = HelpText::Kind::Html;
    else if (kind == "plain")
        help.kind = HelpText::Kind::Plain;
    else if (kind == "none")
        help.kind = HelpText::Kind::NotFound;
    else if (kind == "error")
        help.kind = HelpText::Kind::Error;
    else
        return std::nullopt;
    if (help.kind != HelpText::Kind::Html) {
        while (help.text.endsWith(u'\n'))
            help.text.chop(1);
    }
    return help;
}

QString helpPage(const QString& name, const HelpText& help)
{
    const QString heading = QStringLiteral("<h2>%1</h2>").arg(escaped(name));
    switch (help.kind) {
    case HelpText::Kind::Html: {
        // The anchors go first, because linkSeeAlso leaves a list alone when a tag stands in it.
        QString html = linkSeeAlso(withoutCopyAnchors(help.text));
        html.replace(QStringLiteral("<title>Untitled Document</title>"),
                     QStringLiteral("<title>%1</title>").arg(escaped(name)));
        static const QRegularExpression body(QStringLiteral("<body[^>]*>"));
        const QRegularExpressionMatch m = body.match(html);
        if (m.hasMatch())
            html.insert(m.capturedEnd(), heading);
        else
            html.prepend(heading);
        return html;
    }
    case HelpText::Kind::Plain:
        // Both values go into one arg call, which fills the places in a single pass; with chained
        // calls a "%2" in the name would be taken for a place.
        return QStringLiteral("<html><body>%1<pre>%2</pre></body></html>")
            .arg(heading, escaped(help.text));
    case HelpText::Kind::NotFound:
        return messagePage(name,
                           {QStringLiteral("Octave knows no function, variable or keyword named "
                                           "\u201c%1\u201d, and the manual does not name it.")
                                .arg(name)});
    case HelpText::Kind::Error:
        return messagePage(name, {QStringLiteral("Octave could not give the help text of "
                                                 "\u201c%1\u201d:")
                                      .arg(name),
                                  help.text});
    }
    return {};
}

QString messagePage(const QString& title, const QStringList& paragraphs)
{
    QString html = QStringLiteral("<html><body><h2>%1</h2>").arg(escaped(title));
    for (const QString& p : paragraphs)
        html += QStringLiteral("<p>%1</p>").arg(escaped(p));
    return html + QStringLiteral("</body></html>");
}

QString withoutCopyAnchors(const QString& html)
{
    static const QRegularExpression anchor(
        QStringLiteral("<a [^>]*class=['\"]copiable-anchor['\"][^>]*>[^<]*</a>"));
    QString out = html;
    out.remove(anchor);
    return out;
}

QString manualFor(const QString& exePath)
{
    if (exePath.isEmpty())
        return {};
    const QFileInfo exe(exePath);
    // A link (/usr/bin/octave-cli -> octave-cli-7.3.0) names its installation by its target.
    const QFileInfo real(exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath()
                                                           : exe.canonicalFilePath());
    const QDir share(real.absoluteDir().filePath(QStringLiteral("../share/octave")));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& version : share.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file =
            share.filePath(version + QStringLiteral("/doc/octave_interpreter.qch"));
        // Skipped before the name is compared, so a program whose own version has no manual still
        // gets another version's.
        if (!QFileInfo(file).isFile())
            continue;
        const QVersionNumber number = QVersionNumber::fromString(version);
        // The version the program's own name carries wins over a newer one beside it.
        if (real.fileName().endsWith(u'-' + version))
            return QDir::cleanPath(file);
        // The empty check lets the first manual in even when its folder name is no version number.
        // Numbers compare part by part, so 10.1.0 beats 9.2.0, which a text comparison would
        // reverse.
        if (best.isEmpty() || number > bestVersion) {
            best = QDir::cleanPath(file);
            bestVersion = number;
        }
    }
    return best;
}

} // namespace doc_topic
