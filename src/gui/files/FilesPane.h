#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QString>

class IDialogs;
class QAction;
class QHeaderView;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TFileListBox;
class TIniPropStorage;
class TSplitter;

// The Files pane of the window's left column: its caption (HCFiles), a bar with the Up button and
// the filter box, the folders and the files of the directory Octave is in, following files that
// come and go (FLBBrowser), and the bar that sizes the list (Splitter1). A double-click on a
// folder asks Octave to go there, on a script or a text file opens it in the editor; the context
// menu makes, renames, deletes, runs and loads. Whatever reaches Octave goes out as a command
// line through the window's callbacks.
class FilesPane : public QObject {
    Q_OBJECT

public:
    using OpenFile = std::function<void(const QString& path)>;
    using EnterCommand = std::function<void(const QByteArray& line)>;
    // Octave goes to dir: command is the `cd` line for it.
    using ChangeDirectory = std::function<void(const QString& dir, const QByteArray& command)>;
    // Asks for a name; false when the user cancelled.
    using AskName = std::function<bool(const QString& title, const QString& label, QString* name)>;
    // A file or folder handed to the desktop (its default application, its file manager).
    using OpenExternally = std::function<bool(const QString& path)>;

    // The widgets are made in column, the panel that holds the left column.
    FilesPane(QWidget* column, IDialogs* dialogs);

    void install(QVBoxLayout* column);
    void setOpenFile(OpenFile openFile) { m_openFile = std::move(openFile); }
    void setEnterCommand(EnterCommand enterCommand) { m_enterCommand = std::move(enterCommand); }
    void setChangeDirectory(ChangeDirectory change) { m_changeDirectory = std::move(change); }
    void setAskName(AskName askName) { m_askName = std::move(askName); }
    void setOpenExternally(OpenExternally open) { m_openExternally = std::move(open); }

    // The folder the list shows; a different one is read at once.
    QString directory() const;
    void setDirectory(const QString& directory);
    // The filter box's patterns (empty: every file); folders are always shown.
    QString filter() const;
    void setFilter(const QString& filter);

    // What a double-click does with the selected entry.
    void openCurrent();
    void open(const QString& path);
    // Up: Octave goes to the parent of the folder shown.
    void goUp();
    // The context menu's commands, on the selected entry. Each says what went wrong in a box and
    // returns false; names are asked for (askName).
    bool newScript();
    bool newFolder();
    bool renameCurrent();
    // After a question; to the trash where the platform has one.
    bool deleteCurrent();
    void copyCurrentPath();
    void runCurrent();
    // Any file, also one the desktop would open, into the editor.
    void openCurrentInEditor();
    // `load` of the selected file into Octave's workspace.
    void loadCurrent();
    void showCurrentInFileManager();
    // The context menu for the entry at the list's point (none: the folder's own commands).
    QMenu* contextMenu() const { return m_menu; }

    int listHeight() const;
    void setListHeight(int height);
    void setColumnWidth(int width);
    // The pane's widgets in the window's tab order.
    QList<QWidget*> focusChain() const;

    // [Files] Filter.
    void restoreSettings(TIniPropStorage& store);
    void saveSettings(TIniPropStorage& store);

    static bool isScript(const QString& path);
    // Scripts and files whose content is text open in the editor; others go to the desktop.
    static bool opensInEditor(const QString& path);

private:
    QString askNewName(const QString& title, const QString& label, const QString& proposed);
    bool checkName(const QString& title, const QString& name);
    void select(const QString& name);
    void updateMenu();

    IDialogs* m_dialogs;
    QHeaderView* m_header;
    QWidget* m_bar;
    QToolButton* m_up;
    QLineEdit* m_filter;
    TFileListBox* m_list;
    TSplitter* m_splitter;
    QMenu* m_menu;
    QAction* m_actRun;
    QAction* m_actRename;
    QAction* m_actDelete;
    QAction* m_actOpenInEditor;
    QAction* m_actLoad;
    OpenFile m_openFile;
    EnterCommand m_enterCommand;
    ChangeDirectory m_changeDirectory;
    // The filter is written only once the file had one or the user changed it.
    bool m_filterStored = false;
    AskName m_askName;
    OpenExternally m_openExternally;
};
