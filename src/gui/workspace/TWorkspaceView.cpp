#include "workspace/TWorkspaceView.h"

#include "workspace/WorkspaceModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

TWorkspaceView::TWorkspaceView(QWidget* parent) : QTreeView(parent)
{
    m_model = new WorkspaceModel(this);
    setModel(m_model);
    setMinimumHeight(20);
    setPaneHeight(m_paneHeight);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // One line each: a listing of thousands of variables is laid out without measuring them.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideRight);
    // Name, class and size are read whole; the value takes the rest of the width and is cut off
    // (its whole text is the tooltip). The header measures the rows on the screen only: a
    // thousand rows measured after each listing took 13 ms, most of the window's part of it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(24);
    header()->setResizeContentsPrecision(0);
    for (const int column : {WorkspaceModel::Name, WorkspaceModel::Class, WorkspaceModel::Size})
        header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit VariableDblClick(index.data(WorkspaceModel::NameRole).toString());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TWorkspaceView::shownRowsChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TWorkspaceView::shownRowsChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TWorkspaceView::shownRowsChanged);
}

int TWorkspaceView::firstShownRow() const
{
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

int TWorkspaceView::shownRowCount() const
{
    int rowHeight = m_model->rowCount() > 0 ? sizeHintForRow(0) : 0;
    if (rowHeight <= 0)
        rowHeight = fontMetrics().height() + 2;
    return viewport()->height() / rowHeight + 2;
}

void TWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    emit shownRowsChanged();
}

bool TWorkspaceView::setVariables(const QList<WorkspaceVariable>& variables, qlonglong more)
{
    return m_model->setVariables(variables, more);
}

void TWorkspaceView::paintNow()
{
    if (!isVisible())
        return;
    executeDelayedItemsLayout();
    viewport()->repaint();
}

void TWorkspaceView::setPaneHeight(int height)
{
    m_paneHeight = std::max(height, minimumHeight());
    setMaximumHeight(m_paneHeight);
    updateGeometry();
}

QSize TWorkspaceView::sizeHint() const
{
    return {QTreeView::sizeHint().width(), m_paneHeight};
}

QString TWorkspaceView::currentName() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.data(WorkspaceModel::NameRole).toString() : QString();
}

void TWorkspaceView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit VariableDblClick(currentName());
        return;
    }
    QTreeView::keyPressEvent(event);
}
