#include "workspace/WorkspaceModel.h"

WorkspaceModel::WorkspaceModel(QObject* parent) : QAbstractTableModel(parent) {}

void WorkspaceModel::setMore(qlonglong more)
{
    if ((more > 0) != (m_more > 0)) {
        const int row = int(m_vars.size());
        if (more > 0)
            beginInsertRows({}, row, row);
        else
            beginRemoveRows({}, row, row);
        m_more = more;
        more > 0 ? endInsertRows() : endRemoveRows();
    } else if (more != m_more) {
        m_more = more;
        emit dataChanged(index(int(m_vars.size()), 0), index(int(m_vars.size()), ColumnCount - 1));
    }
}

bool WorkspaceModel::setVariables(const QList<WorkspaceVariable>& next, qlonglong more)
{
    if (next == m_vars && more == m_more)
        return false;
    // The row of those left out is not among the variables while they change.
    setMore(0);
    // Both lists are in name order: walk them together and turn each run of differences into one
    // insertion or removal.
    qsizetype row = 0;
    qsizetype j = 0;
    while (row < m_vars.size() || j < next.size()) {
        if (j == next.size()) {
            beginRemoveRows({}, int(row), int(m_vars.size() - 1));
            m_vars.remove(row, m_vars.size() - row);
            endRemoveRows();
            break;
        }
        if (row == m_vars.size()) {
            beginInsertRows({}, int(row), int(row + next.size() - j - 1));
            m_vars.append(next.mid(j));
            endInsertRows();
            break;
        }
        const int order = workspace_listing::compareNames(m_vars[row].name, next[j].name);
        if (order == 0) {
            if (!(m_vars[row] == next[j])) {
                m_vars[row] = next[j];
                emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
            }
            ++row;
            ++j;
        } else if (order < 0) {
            qsizetype end = row + 1;
            while (end < m_vars.size() &&
                   workspace_listing::compareNames(m_vars[end].name, next[j].name) < 0)
                ++end;
            beginRemoveRows({}, int(row), int(end - 1));
            m_vars.remove(row, end - row);
            endRemoveRows();
        } else {
            qsizetype end = j + 1;
            while (end < next.size() &&
                   workspace_listing::compareNames(next[end].name, m_vars[row].name) < 0)
                ++end;
            beginInsertRows({}, int(row), int(row + end - j - 1));
            m_vars = m_vars.first(row) + next.sliced(j, end - j) + m_vars.sliced(row);
            endInsertRows();
            row += end - j;
            j = end;
        }
    }
    setMore(more);
    return true;
}

int WorkspaceModel::rowOf(const QString& name) const
{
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
    if (marks.isEmpty())
        return v.className;
    return v.className + QStringLiteral(" (") + marks.join(QStringLiteral(", ")) + u')';
}

int WorkspaceModel::rowCount(const QModelIndex& parent) const
{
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
