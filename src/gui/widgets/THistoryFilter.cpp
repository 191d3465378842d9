/*
 * Narrows a history list as the user types and hands the keyboard over to it. Each text change
 * runs apply, which gives the text to the list's HistoryListModel and then puts the current entry
 * back in place. A list with another kind of model is left alone.
 */
#include "widgets/THistoryFilter.h"
#include "history/HistoryListModel.h"
#include "history/HistoryModel.h"

#include <QKeyEvent>
#include <QListView>

namespace {

HistoryListModel* rowsOf(QListView* list)
{
    return list ? qobject_cast<HistoryListModel*>(list->model()) : nullptr;
}

} // namespace

THistoryFilter::THistoryFilter(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Filter history"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, &THistoryFilter::apply);
}

void THistoryFilter::setList(QListView* list)
{
    m_list = list;
    apply();
}

bool THistoryFilter::matches(const QString& entry, const QString& filter)
{
    return HistoryModel::matches(entry, filter);
}

void THistoryFilter::apply()
{
    HistoryListModel* rows = rowsOf(m_list);
    if (!rows || rows->filter() == text())
        return;
    // Rows shift with the filter, so the current one is held as an entry and looked up again
    // afterwards; a negative row means it was filtered out.
    const qsizetype current = rows->entryAt(m_list->currentIndex().row());
    rows->setFilter(text());
    // Keep the newest of what is left in view, as the unfiltered list keeps it.
    const int row = rows->rowOf(current);
    if (row >= 0) {
        m_list->setCurrentIndex(rows->index(row));
        m_list->scrollTo(rows->index(row));
    } else {
        m_list->scrollToBottom();
    }
}

void THistoryFilter::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        // This emits textChanged, so apply runs and lifts the filter.
        clear();
        return;
    }
    if (event->key() == Qt::Key_Down && m_list) {
        m_list->setFocus(Qt::TabFocusReason);
        if (HistoryListModel* rows = rowsOf(m_list); rows && rows->rowCount() > 0)
            m_list->setCurrentIndex(rows->index(rows->rowCount() - 1));
        return;
    }
    QLineEdit::keyPressEvent(event);
}
