#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Every modal box and file dialog the window shows goes through this seam, so tests can answer
// them without a person and no test ever hangs on a modal window.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Information icon, a single OK button. An empty caption means the application title.
    virtual void information(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Question icon, Yes (default) and No; Escape and the close box answer No.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                 const QString& text) = 0;
    // Runs a configured file dialog modally; on acceptance stores the chosen path.
    virtual bool runFileDialog(QFileDialog* dialog, QString* chosen) = 0;
    // Question icon, Yes (default), No and Cancel; Escape and the close box answer Cancel. For
    // "Save changes?", where only Cancel may stop what the user asked for.
    virtual QMessageBox::StandardButton questionYesNoCancel(QWidget* parent, const QString& title,
                                                            const QString& text);
    // Question icon, a button for each choice (the first the default) and Cancel; the index of
    // the choice, or -1 for Cancel, Escape and the close box.
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& choices);
    // A line of text, shown with *text at first; false (and *text unchanged) for Cancel.
    virtual bool getText(QWidget* parent, const QString& title, const QString& label,
                         QString* text);
};

// The real boxes and dialogs.
class QtDialogs final : public IDialogs {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                         const QString& text) override;
    bool runFileDialog(QFileDialog* dialog, QString* chosen) override;
};
