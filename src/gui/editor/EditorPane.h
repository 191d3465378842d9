#pragma once

#include "editor/EditorSettings.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class IDialogs;
class QTemporaryDir;
class QAction;
class QCheckBox;
class QFileDialog;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolBar;
class ScriptEditor;

// The script editor: a tab for every open file, its tool bar, and the find, replace and go-to
// bars. Running goes out as lines for the window to enter; every question goes through the
// window's dialog seam.
class EditorPane : public QWidget {
    Q_OBJECT

public:
    explicit EditorPane(IDialogs* dialogs, QWidget* parent = nullptr);
    ~EditorPane() override;

    // Opens the file in a tab of its own, or shows the tab that has it; line and column are
    // 1-based, 0 keeps the cursor where it is. False (after telling the user) when it cannot be
    // read.
    bool openFile(const QString& path, int line = 0, int column = 0);
    ScriptEditor* newScript();
    // Makes the editor the next tab will get, while Octave idles after the first prompt: its
    // QScintilla set-up then never stands between `edit` and the text on the screen. A new one is
    // made a little after each is taken.
    void prepareEditor();
    bool hasPreparedEditor() const;
    // A new, empty script that saves to path (a file that does not exist yet).
    ScriptEditor* newScriptFor(const QString& path);
    int count() const;
    ScriptEditor* editorAt(int index) const;
    ScriptEditor* currentEditor() const;
    ScriptEditor* editorFor(const QString& path) const;
    bool hasUnsavedChanges() const;

    // Saves with Save As for a script without a file; false when it was not saved.
    bool save(ScriptEditor* editor);
    bool saveAs(ScriptEditor* editor);
    // Asks "Save changes?" for an unsaved script first; false when the tab stays.
    bool closeTab(int index);
    // Asks "Save changes?" for every unsaved script: Yes saves (a failed save counts as Cancel),
    // No goes on without saving, Cancel stops and returns false. Nothing is closed.
    bool allowClose();

    // Saves the current script and asks for it to be run.
    void runCurrent();
    // The selection (or the cursor's line) as one block, from a private file that is sourced
    // and removed: an error stops it and names the editor's line.
    void runSelection();
    // The same for the cell that holds the cursor; next moves the cursor to the next cell.
    void runCell(bool next);
    // Where Octave is, for the way back from a script that run cannot take.
    void setDirectory(std::function<QString()> directory) { m_directory = std::move(directory); }
    // The private folder the blocks are run from (made at the first run).
    QString runFolder() const;
    // The script a block came from, by the name Octave gives its file in error messages; its
    // lines are the script's.
    ScriptEditor* editorOfRun(const QString& name) const;
    // Shows the tab at a 1-based line and column (0: the line's start).
    void showAt(ScriptEditor* editor, int line, int column);

    // Looks at every open file again and offers a reload for those another program changed.
    void checkFilesOnDisk();

    // The open files and their cursors. With a recovery folder, the text of every script with
    // unsaved changes is also copied there (untitled ones too), for a session that ends without
    // anyone being asked.
    EditorSession session(const QString& recoveryFolder = {}) const;
    // Opens what session() gave; a recovered copy comes back as the script's unsaved text and
    // its copy is removed.
    void restoreSession(const EditorSession& session);
    // Copies the text of every script whose unsaved text changed since its last copy into the
    // recovery folder, named after this process; removes the copies of scripts that were saved
    // or closed since. For a window that is killed: the next start takes them back.
    void writeRecoveryCopies(const QString& folder);
    // Removes this window's copies (the session ended in an orderly way).
    void removeRecoveryCopies();
    // Takes back the copies of windows that ended without removing theirs: each becomes the
    // unsaved text of its script (opened, or a new tab), and the copy goes.
    int takeRecoveryCopies(const QString& folder);
    void setDarkTheme(bool dark);
    // The scripts' font (also of tabs opened later); zoom adds to its size.
    void setEditorFont(const QFont& font);
    void zoomBy(int steps);

    QAction* actNew = nullptr;
    QAction* actOpen = nullptr;
    QAction* actSave = nullptr;
    QAction* actSaveAs = nullptr;
    QAction* actClose = nullptr;
    QAction* actRun = nullptr;
    QAction* actRunSelection = nullptr;
    QAction* actFind = nullptr;
    QAction* actReplace = nullptr;
    QAction* actFindNext = nullptr;
    QAction* actGoToLine = nullptr;
    QAction* actComment = nullptr;
    QAction* actUncomment = nullptr;
    QAction* actRunCell = nullptr;
    QAction* actRunCellAdvance = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;

    // The find bar's parts, for the keyboard and the tests.
    QLineEdit* findEdit() const { return m_findEdit; }
    QLineEdit* replaceEdit() const { return m_replaceEdit; }
    QLineEdit* goToEdit() const { return m_goToEdit; }
    bool findNext(bool forward = true);
    void replaceOne();
    int replaceAll();

    // A word in the status bar, until the next one (the debugger's).
    void showMessage(const QString& text);
    QString message() const;
    IDialogs* dialogs() const { return m_dialogs; }

    // Asked before Run types its line: true when Octave will have read the script's file anew
    // by then (the debugger's breakpoints were set again after a clear), so the line needs no
    // clear of its own, which would take the breakpoints away.
    using RunPreparation = std::function<bool(ScriptEditor* editor)>;
    void setRunPreparation(RunPreparation prepare) { m_prepareRun = std::move(prepare); }

signals:
    // Lines to enter at Octave's prompt one by one, as if typed.
    void runLines(const QByteArrayList& lines);
    // A script's unsaved mark or the set of open files changed.
    void stateChanged();
    // A character was typed in editor: completion may look at the word before the cursor.
    void completionWanted(ScriptEditor* editor);
    // A click in the margin of line (1-based): its breakpoint is to be set or cleared.
    void breakpointToggled(ScriptEditor* editor, int line);
    // The context menu over the margin of line (1-based).
    void breakpointMenuRequested(ScriptEditor* editor, int line, const QPoint& globalPos);
    // The script was written to its file (Save, Save As, the save before Run).
    void saved(ScriptEditor* editor);

protected:
    void changeEvent(QEvent* e) override;

private:
    void createActions();
    // The prepared editor, or a new one.
    ScriptEditor* takeEditor();
    ScriptEditor* addEditor(ScriptEditor* editor);
    void updateTab(ScriptEditor* editor);
    void watch(ScriptEditor* editor);
    void fileChangedOnDisk(const QString& path);
    void offerReload(ScriptEditor* editor);
    void showFindBar(bool withReplace);
    void showGoToBar();
    void goToEntered();
    void runBlock(ScriptEditor* editor, const QString& text, int firstLine);
    static void removeRunFoldersOfEndedWindows();
    void updateStatus();
    QFileDialog* openDialog();
    QFileDialog* saveDialog();
    // Yes, No or Cancel.
    int askSaveChanges(ScriptEditor* editor);

    IDialogs* m_dialogs;
    QToolBar* m_toolBar = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QLineEdit* m_replaceEdit = nullptr;
    QWidget* m_replaceRow = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QLabel* m_findStatus = nullptr;
    QWidget* m_goToBar = nullptr;
    QLineEdit* m_goToEdit = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QFileDialog* m_openDialog = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    int m_untitledCounter = 0;
    // Made ahead, never shown or changed until a tab takes it.
    QPointer<ScriptEditor> m_spare;
    bool m_prepareWanted = false;
    // This window's recovery copies, and the scripts whose text changed since theirs was made.
    QHash<ScriptEditor*, QString> m_copies;
    QSet<ScriptEditor*> m_changedSinceCopy;
    QStringList m_staleCopies;
    int m_copyCounter = 0;
    bool m_checkingDisk = false;
    bool m_dark = false;
    QFont m_font;
    int m_zoom = 0;
    QWidget* m_statusBar = nullptr;
    QLabel* m_statusPlace = nullptr;
    QLabel* m_statusEncoding = nullptr;
    QLabel* m_statusLineEnd = nullptr;
    QLabel* m_statusReadOnly = nullptr;
    QLabel* m_statusMessage = nullptr;
    std::function<QString()> m_directory;
    RunPreparation m_prepareRun;
    std::unique_ptr<QTemporaryDir> m_runFolder;
    QHash<QString, QPointer<ScriptEditor>> m_runSources;
    int m_runCounter = 0;
};
