#include "history/HistoryPane.h"

#include "history/HistoryModel.h"
#include "widgets/PaneHeader.h"
#include "widgets/THistoryFilter.h"

#include <QHeaderView>
#include <QListWidget>
#include <QVBoxLayout>

HistoryPane::HistoryPane(HistoryModel* model, QWidget* column) : QObject(column), m_model(model)
{
    m_header = pane_header::make(QStringLiteral("HCHistory"), QStringLiteral("History"), column);
    m_list = new QListWidget(column);
    m_list->setObjectName(QStringLiteral("LBHistory"));
    // One line each: without this every added entry re-measures the whole list.
    m_list->setUniformItemSizes(true);
    m_list->setMinimumHeight(20);
    m_list->resize(m_list->width(), 180);
    m_filter = new THistoryFilter(column);
    m_filter->setObjectName(QStringLiteral("EDHistoryFilter"));
    m_filter->setToolTip(QStringLiteral("Show only the commands that contain this text"));
    m_filter->setList(m_list);

    connect(m_model, &HistoryModel::reset, this, &HistoryPane::showAll);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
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
    m_list->clear();
    m_list->addItems(m_model->entries());
    m_shown = m_model->size();
    m_list->scrollToBottom();
}

void HistoryPane::flush()
{
    if (m_shown >= m_model->size())
        return;
    m_list->addItems(m_model->entries().mid(m_shown));
    m_shown = m_model->size();
    m_list->scrollToBottom();
}

void HistoryPane::sendCurrent()
{
    flush();
    QListWidgetItem* item = m_list->currentItem();
    if (!item || m_list->currentRow() < 0)
        return;
    // Only at a prompt; the input line stays open with whatever is typed on it.
    if (m_sendLine)
        m_sendLine(item->text().toUtf8());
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
