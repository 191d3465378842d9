#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One variable of Octave's workspace as the Workspace pane shows it.
struct WorkspaceVariable {
    QString name;
    QString className;
    QString size; // "3x4", "1x1x2"
    bool complex = false;
    bool sparse = false;
    bool global = false;
    bool persistent = false;
    // A short rendering of the value as Octave's disp writes it; empty when it has none that fits.
    QString value;
    // value is only the beginning of the text.
    bool elided = false;
    // Class, size, marks and value came with the listing. A huge workspace is listed by its
    // names, with the details of only the rows on the screen and of the variables new since the
    // last listing: the others keep what an earlier listing said, or nothing.
    bool detailed = true;

    friend bool operator==(const WorkspaceVariable&, const WorkspaceVariable&) = default;
};

// The hidden query that lists the user's workspace, and the reader of its answer. The answer is
// framed (a header with the count, an end line), so a cut or mixed-up answer is refused instead of
// showing half a workspace.
namespace workspace_listing {

// Above this many Octave leaves the names in its own order (sorting them would take longer than
// the rest of the listing), so the rows on the screen are asked for by name.
inline constexpr qlonglong kMostSorted = 5000;

// The last line of a listing's answer.
inline constexpr char kEndLine[] = "end vantrel-workspace\n";

// The code sent at the primary prompt: all names, and the details of the rows first to
// first + count - 1 in the pane's order (those on the screen) and of the variables new since
// the last listing. Short, since Octave's line editor reads it a byte at a time; a call with no
// value, so `ans` stays as it was, through handles so that variables named like the functions
// are no obstacle. whos: with Octave's whos, for its persistent marks (only a function's frame,
// at `debug>`, has persistent variables), at the price of the size methods of the values'
// classes, which whos calls; else who, and no method is called.
QByteArray query(int first = 0, int count = 40, bool whos = false);
// The same with the details of the variables named (variable names only), for a huge workspace
// whose names Octave does not sort. serial: that of the listing the caller holds (-1: none); when
// it is Octave's last, the answer gives only the names that came and went since.
QByteArray query(const QStringList& names, qlonglong serial = -1);

// The variables sorted by name, or nullopt (with a reason in *error) when the text is not one
// whole listing. *total is the number of variables (the listing holds every one), *serial the
// listing's number for the next query. An answer that gives only the changes since the listing
// previous (sorted, as parse returns it) is applied to it; without previous it is refused.
std::optional<QList<WorkspaceVariable>> parse(QByteArrayView text, QString* error = nullptr,
                                              qlonglong* total = nullptr,
                                              const QList<WorkspaceVariable>* previous = nullptr,
                                              qlonglong* serial = nullptr);

// The Value column's text: the value, "{1x3 cell}", "1x3 struct", or the size and class of one
// too big to show ("500x300 double"); an elided value ends in an ellipsis.
QString displayValue(const WorkspaceVariable& v);

// The hidden query whose answer is the variable's value as disp prints it: a call with no value,
// so `ans` stays as it was. name must be a variable name.
QByteArray valueQuery(const QString& name);

// Variable names only: what goes into the lines sent for a variable.
bool isVariableName(const QString& name);

// The pane's order: a and A together, then b; the exact order breaks ties.
int compareNames(const QString& a, const QString& b);

// Undoes the escapes the Octave side puts into values: \\ \t \n \r and \xHH.
QByteArray unescape(QByteArrayView field);

} // namespace workspace_listing
