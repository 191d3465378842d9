#pragma once

#include <QString>

class QHeaderView;
class QWidget;

// The caption above a pane of the window's left column (HCFiles, HCWorkspace, HCHistory): one
// fixed section, centred on the whole column by setColumnWidth.
namespace pane_header {

QHeaderView* make(const QString& objectName, const QString& text, QWidget* parent);
// The caption is centred on the whole column, not on the narrower header inside it.
void setColumnWidth(QHeaderView* header, int width);

} // namespace pane_header
