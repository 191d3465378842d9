#include "workspace/TWorkspaceView.h"

#include "workspace/WorkspaceModel.h"

#include <QHeaderView>
#include <QKeyEvent>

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
    // The pane is narrow: the columns share its width rather than scroll sideways; the value is
    // cut off first (its whole text is the tooltip).
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(24);
    header()->resizeSection(WorkspaceModel::Name, 52);
    header()->resizeSection(WorkspaceModel::Class, 48);
    header()->resizeSection(WorkspaceModel::Size, 36);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit VariableDblClick(index.data(WorkspaceModel::NameRole).toString());
    });
}

bool TWorkspaceView::setVariables(const QList<WorkspaceVariable>& variables)
{
    return m_model->setVariables(variables);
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
