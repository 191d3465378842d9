/*
 * Builds the caption, filter box and list over the history and hands a chosen entry to a callback.
 * Entries the history takes wait for flush(), while a reset of the history shows the whole list
 * anew at once. The constructor makes the widgets and install() puts them into the column's
 * layout.
 */
#include "history/HistoryPane.h"

#include "history/HistoryListModel.h"
#include "history/HistoryModel.h"
#include "widgets/PaneHeader.h"
#include "widgets/THistoryFilter.h"

#include <QHeaderView>
#include <QListView>
#include <QVBoxLayout>

HistoryPane::HistoryPane(HistoryModel* model, QWidget* column) : QObject(column), m_model(model)
{
    m_header = pane_header::make(QStringLiteral("HCHistory"), QStringLiteral("History"), column);
    m_rows = new HistoryListModel(m_model, this);
    m_list = new QListView(column);
    m_list->setObjectName(QStringLiteral("LBHistory"));
    // One line each: without this every added entry re-measures the whole list.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_rows);
    m_list->setMinimumHeight(20);
    m_list->resize(m_list->width(), 180);
    m_filter = new THistoryFilter(column);
    m_filter->setObjectName(QStringLiteral("EDHistoryFilter"));
    m_filter->setToolTip(QStringLiteral("Show only the commands that contain this text"));
    m_filter->setList(m_list);

    connect(m_model, &HistoryModel::reset, this, &HistoryPane::showAll);
    connect(m_list, &QListView::doubleClicked, this, [this] {
        // Sent first, so whoever hears the signal finds the line already handed over.
        sendCurrent();
        emit doubleClicked();
    });
    showAll();
}

void HistoryPane::install(QVBoxLayout* column)
{
    column->addWidget(m_header);
    column->addWidget(m_filter);
    column->addWidget(m_list, 1);
}

void HistoryPane::showAll()
{
    m_rows->showAll();
    m_list->scrollToBottom();
}

void HistoryPane::flush()
{
    // Scrolls only when there was something new; otherwise the place the user scrolled to is kept.
    if (m_rows->catchUp())
        m_list->scrollToBottom();
}

void HistoryPane::sendCurrent()
{
    // Waiting entries are added below the present rows, so the current row still means the same
    // entry. Without a current row the index gives -1, and so does entryAt().
    flush();
    const qsizetype entry = m_rows->entryAt(m_list->currentIndex().row());
    if (entry < 0)
        return;
    // Only at a prompt; the input line stays open with whatever is typed on it.
    if (m_sendLine) {
        // The view points at bytes held elsewhere; the callback gets a copy of its own.
        const std::string_view bytes = m_model->entryBytes(entry);
        m_sendLine(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
}

int HistoryPane::listHeight() const
{
    return m_list->height();
}

void HistoryPane::setColumnWidth(int width)
{
    pane_header::setColumnWidth(m_header, width);
}

QList<QWidget*> HistoryPane::focusChain() const
{
    return {m_filter, m_list};
}
