#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class IDialogs;
class QCompleter;
class QFileSystemModel;
class QLineEdit;
class QToolButton;

// The toolbar's directory box: a line edit with a browse button that picks a folder.
class TDirectoryEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE setDialogTitle)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(bool ShowHidden READ ShowHidden WRITE setShowHidden)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE setAutoSelect)

public:
    static constexpr int ButtonWidth = 23;

    explicit TDirectoryEdit(QWidget* parent = nullptr);
    ~TDirectoryEdit() override;

    // The box's text exactly as typed or set: nothing is trimmed or normalised.
    QString Directory() const;
    void setDirectory(const QString& directory);

    QString DialogTitle() const { return m_dialogTitle; }
    void setDialogTitle(const QString& title) { m_dialogTitle = title; }

    // The tooltip of the whole box, both the text part and the button.
    QString Hint() const;
    void setHint(const QString& hint);

    bool ShowHidden() const { return m_showHidden; }
    void setShowHidden(bool show);

    bool AutoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool on) { m_autoSelect = on; }

    // Not owned. Without one the box uses the real dialogs.
    void setDialogs(IDialogs* dialogs) { m_dialogs = dialogs; }

    QLineEdit* lineEdit() const;
    QToolButton* button() const { return m_button; }

    // Opens the folder dialog, as a click on the button does.
    void browse();

signals:
    // Emitted synchronously; connect with Qt::DirectConnection so that a handler may change the
    // value. An empty value after the handlers leaves the box's text alone.
    void AcceptDirectory(QString& value);
    // One typed character before the line edit sees it; Enter arrives as QChar(13). A handler that
    // sets the key to QChar() swallows it; setting another character types that one instead.
    void KeyPress(QChar& key);
    // The keyboard focus came into the box (text part or button) from elsewhere in the window.
    void Enter();
    // The keyboard focus left the box for another control of the same window.
    void Exit();

private:
    class LineEdit;
    friend class LineEdit;

    void filterKey(QString& text);
    void focusMoved(QWidget* now);

    LineEdit* m_edit = nullptr;
    QToolButton* m_button = nullptr;
    QCompleter* m_completer = nullptr;
    QFileSystemModel* m_completionModel = nullptr;
    IDialogs* m_dialogs = nullptr;
    std::unique_ptr<IDialogs> m_ownDialogs;
    QString m_dialogTitle;
    bool m_showHidden = false;
    bool m_autoSelect = true;
    bool m_focusInside = false;
};
