/*
 * Message boxes are built on the stack and run with exec(), so a call returns only once the user
 * has answered, and the result is reduced to a button, an index or a bool. The members defined on
 * IDialogs itself show real windows too, so an implementation that does not override them inherits
 * those.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

void QtDialogs::information(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Information,
                    caption.isEmpty() ? QApplication::applicationDisplayName() : caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

QMessageBox::StandardButton QtDialogs::question(QWidget* parent, const QString& title,
                                                const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    // Tested against Yes alone, so every other way out of the box counts as No.
    return box.exec() == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

bool QtDialogs::runFileDialog(QFileDialog* dialog, QString* chosen)
{
    const int answer = dialog->exec();
    // Enter in the name box accepts the dialog while its completion list is still up; that
    // list would otherwise swallow the first key typed in the window afterwards.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close stays the active one; without this break the loop would
        // never end.
        if (!popup->close())
            break;
    }
    // On false, *chosen keeps the caller's value.
    if (answer != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    *chosen = dialog->selectedFiles().constFirst();
    return true;
}

QMessageBox::StandardButton IDialogs::questionYesNoCancel(QWidget* parent, const QString& title,
                                                          const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes || answer == QMessageBox::No)
        return QMessageBox::StandardButton(answer);
    return QMessageBox::Cancel;
}

int IDialogs::choose(QWidget* parent, const QString& title, const QString& text,
                     const QStringList& choices)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons << box.addButton(choice, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.constFirst()));
    box.setEscapeButton(cancel);
    box.exec();
    // Cancel is not in the list, so indexOf gives -1 for it: with three choices, the second yields
    // 1, while Escape, which acts as Cancel, yields -1.
    return int(buttons.indexOf(box.clickedButton()));
}

bool IDialogs::getText(QWidget* parent, const QString& title, const QString& label, QString* text)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, *text, &ok);
    // The flag, not the text, tells Cancel apart: an emptied field confirmed with OK is still an
    // answer and clears *text.
    if (ok)
        *text = answer;
    return ok;
}
