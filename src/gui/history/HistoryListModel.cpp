/*
 * Maps list rows to the entries of a growing history. Without a filter a row is its entry's number
 * and only the count m_shown is needed; with one, m_rows holds the numbers of the passing entries
 * in ascending order. Entries the history takes stay out of the list until catchUp() or showAll()
 * moves m_shown on, and setFilter() tests none beyond it.
 */
#include "history/HistoryListModel.h"

#include <algorithm>

HistoryListModel::HistoryListModel(HistoryModel* model, QObject* parent)
    : QAbstractListModel(parent), m_model(model)
{
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_filter.isEmpty() ? int(m_shown) : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const qsizetype entry = entryAt(index.row());
    if (entry < 0)
        return {};
    return m_model->entry(entry);
}

qsizetype HistoryListModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_filter.isEmpty() ? row : m_rows[size_t(row)];
}

int HistoryListModel::rowOf(qsizetype entry) const
{
    if (entry < 0 || entry >= m_shown)
        return -1;
    if (m_filter.isEmpty())
        return int(entry);
    // The ascending order allows a binary search: with rows 2, 5, 9, entry 5 gives row 1, while
    // entry 6 lands on 9 and gives -1.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), entry);
    return it != m_rows.end() && *it == entry ? int(it - m_rows.begin()) : -1;
}

bool HistoryListModel::catchUp()
{
    const qsizetype size = m_model->size();
    // A history that became shorter stops here too; only showAll() lowers m_shown.
    if (m_shown >= size)
        return false;
    if (m_filter.isEmpty()) {
        // The last row is inclusive: 10 shown of 13 adds rows 10 to 12.
        beginInsertRows(QModelIndex(), int(m_shown), int(size - 1));
        m_shown = size;
        endInsertRows();
        return true;
    }
    std::vector<int> passing;
    for (qsizetype i = m_shown; i < size; ++i) {
        if (m_filter(m_model->entryBytes(i)))
            passing.push_back(int(i));
    }
    // Moved on even when nothing passes, so that these entries are not tested again at the next
    // call.
    m_shown = size;
    if (passing.empty())
        return true;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(passing.size()) - 1);
    m_rows.insert(m_rows.end(), passing.begin(), passing.end());
    endInsertRows();
    return true;
}

void HistoryListModel::showAll()
{
    beginResetModel();
    m_shown = m_model->size();
    m_rows.clear();
    if (!m_filter.isEmpty()) {
        for (qsizetype i = 0; i < m_shown; ++i) {
            if (m_filter(m_model->entryBytes(i)))
                m_rows.push_back(int(i));
        }
    }
    endResetModel();
}

void HistoryListModel::setFilter(const QString& text)
{
    if (text == m_filterText)
        return;
    HistoryModel::Filter filter(text);
    beginResetModel();
    if (filter.isEmpty()) {
        m_rows = {};
    } else if (!m_filter.isEmpty() && filter.narrows(m_filter)) {
        // Typing on: only the rows shown can still pass.
        std::erase_if(m_rows, [&](int entry) { return !filter(m_model->entryBytes(entry)); });
    } else {
        m_rows.clear();
        for (qsizetype i = 0; i < m_shown; ++i) {
            if (filter(m_model->entryBytes(i)))
                m_rows.push_back(int(i));
        }
    }
    m_filterText = text;
    // Replaced last, because narrows() above compares the new filter with the old one.
    m_filter = std::move(filter);
    endResetModel();
}
