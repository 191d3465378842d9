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

    friend bool operator==(const WorkspaceVariable&, const WorkspaceVariable&) = default;
};

// The hidden query that lists the user's workspace, and the reader of its answer. The answer is
// framed (a header with the count, an end line), so a cut or mixed-up answer is refused instead of
// showing half a workspace.
namespace workspace_listing {

// The code sent at the primary prompt: a call with no value, so `ans` stays as it was, and
// `builtin` so that a variable named `whos` is no obstacle.
QByteArray query();

// The variables sorted by name, or nullopt (with a reason in *error) when the text is not one
// whole listing. A listing holds a bounded number of the workspace's variables: *total is how
// many it has.
std::optional<QList<WorkspaceVariable>> parse(QByteArrayView text, QString* error = nullptr,
                                              qlonglong* total = nullptr);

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
