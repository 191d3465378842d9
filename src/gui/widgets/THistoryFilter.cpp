#include "widgets/THistoryFilter.h"
#include "history/HistoryModel.h"

#include <QKeyEvent>
#include <QListWidget>

THistoryFilter::THistoryFilter(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Filter history"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, &THistoryFilter::apply);
}

void THistoryFilter::setList(QListWidget* list)
{
    if (m_list)
        disconnect(m_list->model(), nullptr, this, nullptr);
    m_list = list;
    m_applied.clear();
    if (!m_list)
        return;
    // Entries that come while a filter is set obey it too.
    connect(m_list->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (!m_applied.isEmpty())
                    applyRows(first, last);
            });
    apply();
}

bool THistoryFilter::matches(const QString& entry, const QString& filter)
{
    return HistoryModel::matches(entry, filter);
}

void THistoryFilter::apply()
{
    if (!m_list)
        return;
    const QString filter = text();
    if (filter == m_applied)
        return;
    m_applied = filter;
    m_list->setUpdatesEnabled(false);
    applyRows(0, m_list->count() - 1);
    m_list->setUpdatesEnabled(true);
    // Keep the newest of what is left in view, as the unfiltered list keeps it.
    if (QListWidgetItem* current = m_list->currentItem(); current && !current->isHidden())
        m_list->scrollToItem(current);
    else
        m_list->scrollToBottom();
}

void THistoryFilter::applyRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool hide = !matches(item->text(), m_applied);
        if (item->isHidden() != hide)
            item->setHidden(hide);
    }
}

void THistoryFilter::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear();
        return;
    }
    if (event->key() == Qt::Key_Down && m_list) {
        m_list->setFocus(Qt::TabFocusReason);
        for (int row = m_list->count() - 1; row >= 0; --row) {
            if (!m_list->item(row)->isHidden()) {
                m_list->setCurrentRow(row);
                break;
            }
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}
