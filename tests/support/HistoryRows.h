#pragma once

#include <QAbstractItemView>
#include <QStringList>

// What the history list (LBHistory) shows, row by row, and a row made current as a click makes
// it: for the tests of the window and its panes.
namespace history_rows {

inline int count(const QAbstractItemView* list)
{
    return list->model()->rowCount();
}

inline QString text(const QAbstractItemView* list, int row)
{
    return list->model()->index(row, 0).data().toString();
}

inline QStringList shown(const QAbstractItemView* list)
{
    QStringList out;
    for (int row = 0; row < count(list); ++row)
        out << text(list, row);
    return out;
}

inline void setCurrent(QAbstractItemView* list, int row)
{
    list->setCurrentIndex(list->model()->index(row, 0));
}

} // namespace history_rows
