/*
 * Turns a one-section header view into a plain caption that can be neither clicked nor moved, with
 * its width set from outside.
 */
#include "widgets/PaneHeader.h"

#include <QHeaderView>
#include <QStandardItemModel>

namespace pane_header {

QHeaderView* make(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* header = new QHeaderView(Qt::Horizontal, parent);
    header->setObjectName(objectName);
    auto* model = new QStandardItemModel(0, 1, header);
    model->setHorizontalHeaderLabels({text});
    header->setModel(model);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFixedHeight(30);
    // The section has no width, and so shows no caption, until setColumnWidth gives it one.
    header->resizeSection(0, 0);
    return header;
}

void setColumnWidth(QHeaderView* header, int width)
{
    header->resizeSection(0, width);
}

} // namespace pane_header
