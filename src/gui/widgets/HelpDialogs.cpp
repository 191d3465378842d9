/*
 * Builds a read-only, two-column shortcut table in a window that does not block the caller, and
 * formats the version text. The window's object name is how a later call finds it: while one
 * exists below the same parent, it is raised instead of duplicated. Closing deletes the window, so
 * the next call builds a new table from the list it is given.
 */
#include "widgets/HelpDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

void help_dialogs::showShortcuts(QWidget* parent, const QList<QPair<QString, QString>>& shortcuts)
{
    if (auto* open = parent->findChild<QDialog*>(QStringLiteral("DlgShortcuts"))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("DlgShortcuts"));
    dialog->setWindowTitle(QStringLiteral("Keyboard shortcuts"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(static_cast<int>(shortcuts.size()), 2, dialog);
    table->setObjectName(QStringLiteral("TableShortcuts"));
    table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("What they do")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < shortcuts.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(shortcuts.at(row).first));
        table->setItem(row, 1, new QTableWidgetItem(shortcuts.at(row).second));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the button box reports it through rejected, not accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->resize(560, 460);
    dialog->open();
}

QString help_dialogs::aboutText(const QString& octaveVersion)
{
    // One arg() call fills all three places in a single pass, so a percent sign inside a version
    // is not taken for another place.
    return QStringLiteral("Vantrel %1\nA desktop front end for GNU Octave.\n\nQt %2\nOctave %3")
        .arg(QStringLiteral(VANTREL_VERSION), QString::fromLatin1(qVersion()), octaveVersion);
}
