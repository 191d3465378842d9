/*
 * Holds the workspace variables as table rows in name order and turns each new listing into the
 * smallest set of row signals it can. setVariables takes the tail row away, walks the old and new
 * lists side by side, then puts the tail row back through setMore. Reading goes the other way:
 * rowCount, data and rowOf work from the same list and count, so both may change only between the
 * matching begin and end calls. Name lookup and the side-by-side walk both rely on the list
 * staying sorted by compareNames.
 */
#include "workspace/WorkspaceModel.h"

WorkspaceModel::WorkspaceModel(QObject* parent) : QAbstractTableModel(parent) {}

void WorkspaceModel::setMore(qlonglong more)
{
    // Compares only whether there is a tail row: 0 to 3 inserts it, 3 to 0 removes it, and 3 to 5
    // falls through to the text refresh below.
    if ((more > 0) != (m_more > 0)) {
        const int row = int(m_vars.size());
        if (more > 0)
            beginInsertRows({}, row, row);
        else
            beginRemoveRows({}, row, row);
        // Set between begin and end because rowCount depends on it: views must see the old count
        // before the begin call and the new one at the end call.
        m_more = more;
        more > 0 ? endInsertRows() : endRemoveRows();
    } else if (more != m_more) {
        m_more = more;
        emit dataChanged(index(int(m_vars.size()), 0), index(int(m_vars.size()), ColumnCount - 1));
    }
}

namespace {

// What a row shows: whether the details are up to date is no change on the screen.
bool sameShown(const WorkspaceVariable& a, const WorkspaceVariable& b)
{
    return a.name == b.name && a.className == b.className && a.size == b.size &&
           a.complex == b.complex && a.sparse == b.sparse && a.global == b.global &&
           a.persistent == b.persistent && a.value == b.value && a.elided == b.elided;
}

// next's entry, with the details of the row it replaces when it came without any.
WorkspaceVariable merged(const WorkspaceVariable& old, const WorkspaceVariable& next)
{
    if (next.detailed)
        return next;
    // The whole old entry is kept, not just its value, so a variable that arrives without details
    // looks unchanged until a detailed entry for it comes. Clearing the flag makes undetailedNames
    // report it.
    WorkspaceVariable v = old;
    v.detailed = false;
    return v;
}

} // namespace

bool WorkspaceModel::setVariables(const QList<WorkspaceVariable>& next, qlonglong more)
{
    // An identical listing leaves here before the tail row is touched, so no signal is sent.
    if (next == m_vars && more == m_more)
        return false;
    // The row of those left out is not among the variables while they change.
    const qlonglong moreBefore = m_more;
    setMore(0);
    // A different count is a change by itself: going from 5 to 7 left out returns true even when
    // no variable row differs.
    bool changed = moreBefore != more;
    // Both lists are in name order: walk them together and turn each run of differences into one
    // insertion or removal; rows that show the same are not touched.
    qsizetype row = 0;
    qsizetype j = 0;
    // With rows a, c, d and a new list b, c: a sorts before b and is removed, b is inserted at row
    // 0, c matches, and d is removed as the rest once the new list has run out.
    while (row < m_vars.size() || j < next.size()) {
        if (j == next.size()) {
            beginRemoveRows({}, int(row), int(m_vars.size() - 1));
            m_vars.remove(row, m_vars.size() - row);
            endRemoveRows();
            changed = true;
            break;
        }
        if (row == m_vars.size()) {
            // The last index is inclusive: with 5 rows held and 8 entries in next, of which 5 are
            // used, rows 5 to 7 are announced.
            beginInsertRows({}, int(row), int(row + next.size() - j - 1));
            m_vars.append(next.mid(j));
            endInsertRows();
            changed = true;
            break;
        }
        const int order = workspace_listing::compareNames(m_vars[row].name, next[j].name);
        if (order == 0) {
            WorkspaceVariable v = merged(m_vars[row], next[j]);
            const bool shownChanged = !sameShown(m_vars[row], v);
            // Stored even when nothing shown differs, since the detailed flag may have changed and
            // undetailedNames reads it.
            m_vars[row] = std::move(v);
            if (shownChanged) {
                emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
                changed = true;
            }
            ++row;
            ++j;
        } else if (order < 0) {
            // Gathers the neighbours that also sort before next[j], so that a block of vanished
            // names costs one removal. row stays put, as the following entry moves into its place.
            qsizetype end = row + 1;
            while (end < m_vars.size() &&
                   workspace_listing::compareNames(m_vars[end].name, next[j].name) < 0)
                ++end;
            beginRemoveRows({}, int(row), int(end - 1));
            m_vars.remove(row, end - row);
            endRemoveRows();
            changed = true;
        } else {
            qsizetype end = j + 1;
            while (end < next.size() &&
                   workspace_listing::compareNames(next[end].name, m_vars[row].name) < 0)
                ++end;
            beginInsertRows({}, int(row), int(row + end - j - 1));
            // Opens the gap once with empty entries and then fills it, so later rows shift a
            // single time. The copy has to be done before endInsertRows, when views may start
            // reading the new rows.
            m_vars.insert(row, end - j, WorkspaceVariable());
            std::copy(next.cbegin() + j, next.cbegin() + end, m_vars.begin() + row);
            endInsertRows();
            // Steps past the inserted rows, back to the same old entry, which is compared again
            // with the next new name.
            row += end - j;
            j = end;
            changed = true;
        }
    }
    // The tail row goes back only now, when the size of the list, and so its row number, is final.
    setMore(more);
    return changed;
}

QStringList WorkspaceModel::undetailedNames(int first, int last) const
{
    QStringList out;
    // last is inclusive. A negative first starts at 0, and stopping at the list's size keeps the
    // tail row out.
    for (qsizetype row = std::max(0, first); row <= last && row < m_vars.size(); ++row) {
        if (!m_vars[row].detailed)
            out << m_vars[row].name;
    }
    return out;
}

int WorkspaceModel::rowOf(const QString& name) const
{
    // Binary search for the first row that does not sort before name. In a, c, e the search for d
    // ends at e, which is not equal, so the result is -1; a name after e ends past the list.
    qsizetype lo = 0;
    qsizetype hi = m_vars.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (workspace_listing::compareNames(m_vars[mid].name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_vars.size() && m_vars[lo].name == name ? int(lo) : -1;
}

QString WorkspaceModel::classText(const WorkspaceVariable& v)
{
    QStringList marks;
    if (v.complex)
        marks << QStringLiteral("complex");
    if (v.sparse)
        marks << QStringLiteral("sparse");
    if (v.global)
        marks << QStringLiteral("global");
    if (v.persistent)
        marks << QStringLiteral("persistent");
    // Without marks there are no brackets; a sparse complex double reads "double (complex,
    // sparse)".
    if (marks.isEmpty())
        return v.className;
    return v.className + QStringLiteral(" (") + marks.join(QStringLiteral(", ")) + u')';
}

int WorkspaceModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_vars.size()) + (m_more > 0 ? 1 : 0);
}

int WorkspaceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WorkspaceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Only the tail row can have this index. It must be handled before the lookup below, which
    // would read past the end of the list.
    if (index.row() == m_vars.size()) {
        if (role == NameRole)
            return QString();
        // In the wide column: the name's column is as wide as the names.
        if (role == Qt::DisplayRole && index.column() == Name)
            return QStringLiteral("\u2026");
        if (role == Qt::DisplayRole && index.column() == Value)
            return tr("and %1 more").arg(m_more);
        if (role == Qt::ToolTipRole)
            return tr("Only the first %1 variables are listed").arg(m_vars.size());
        return {};
    }
    const WorkspaceVariable& v = m_vars[index.row()];
    if (role == NameRole)
        return v.name;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Name:
        return v.name;
    case Class:
        return classText(v);
    case Size:
        return v.size;
    case Value:
        if (role == Qt::DisplayRole) {
            // One line in the list; the tooltip has the whole text.
            QString shown = workspace_listing::displayValue(v);
            // Edits a local copy: a line break stays visible as an arrow and a tab becomes one
            // space, so the row keeps to one line.
            shown.replace(u'\n', QStringLiteral("\u21b5"));
            shown.replace(u'\t', u' ');
            return shown;
        }
        return workspace_listing::displayValue(v);
    default:
        return {};
    }
}

QVariant WorkspaceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get nothing, where the base class would number them.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return QStringLiteral("Name");
    case Class:
        return QStringLiteral("Class");
    case Size:
        return QStringLiteral("Size");
    case Value:
        return QStringLiteral("Value");
    default:
        return {};
    }
}
