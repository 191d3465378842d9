#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// The Help menu's boxes: the list of keyboard shortcuts and the About text.
namespace help_dialogs {

// Opens (or raises) the table of shortcuts, the keys and what they do, without blocking.
void showShortcuts(QWidget* parent, const QList<QPair<QString, QString>>& shortcuts);

// Vantrel's version, Qt's and the Octave version given.
QString aboutText(const QString& octaveVersion);

} // namespace help_dialogs
