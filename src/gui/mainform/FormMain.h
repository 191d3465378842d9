#pragma once

#include "console/ConsoleModel.h"
#include "octave/OctaveAttr.h"
#include "session/OctaveSession.h"
#include "session/QueryTurns.h"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <QMainWindow>
#include <QPointer>

class CompletionController;
class ConsoleFindBar;
class EditServer;
class EditorHost;
class FilesPane;
class HistoryModel;
class HistoryPane;
class CallStackPane;
class DebugControl;
class DocBrowser;
class IDialogs;
class LaunchPolicy;
class OctaveTransport;
class PrelaunchedOctave;
class QAction;
class RecentFiles;
class QBoxLayout;
class QFileDialog;
class QFrame;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TCmdBox;
class TDirectoryEdit;
class TIniPropStorage;
class TSplitter;
class VariableViewer;
class WorkspacePane;

// The program's one window: a frame of panes (files, workspace, history, the editor) around the
// console, with the toolbar and its directory box, the menus, the shortcuts and the settings
// binding, and everything that talks to the Octave child behind them.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Null means the real message boxes and file dialogs.
        IDialogs* dialogs = nullptr;
        // Empty means the file beside the executable.
        QString iniFileName;
        // Where to look for Octave when none is configured; empty means the PATH.
        QStringList octaveCandidates;
        // An Octave launched before the window was built (prelaunchOctave()): the first start
        // takes it when it would launch the same, and ends it otherwise.
        std::shared_ptr<PrelaunchedOctave> prelaunched;
        // The `edit` socket, listening already (a prelaunched Octave's EDITOR names it); the
        // window takes it over. Null: the window makes its own.
        EditServer* editServer = nullptr;
    };

    explicit TMainForm(const Options& options);
    TMainForm();
    ~TMainForm() override;

    // Centres the window, restores the settings (which launches Octave, with whatever dialogs
    // finding it needs), makes the window visible, and only then begins the check that the
    // launched program is Octave: its verdict, and a refusal's box, come over the visible
    // window, which goes on painting and answering while Octave starts.
    void showFirstTime();
    // Writes the settings file now, as a close does, asking nobody; false with the reason in
    // error when it cannot.
    bool saveSettings(QString* error = nullptr);
    // Ended by SIGTERM or SIGHUP: saves the settings and ends Octave without asking, even while
    // Octave is busy, then quits.
    void closeForSignal();

    // The settings file beside the program, or in the user's configuration folder when the
    // program's folder cannot be written.
    static QString settingsFileFor(const QString& exePath);

    // The Octave the window's first start will want, launched now from what the settings file
    // says ([Octave] ExePath, else the search path; LastDir, else the start folder) with the
    // environment the window's session will give it (environment: EDITOR for the window's `edit`
    // socket; the figures preference is added from the file);
    // null when none is found. Read cheaply: the settings file can hold a long history.
    static std::shared_ptr<PrelaunchedOctave> prelaunchOctave(const QString& iniFile,
                                                              const QStringList& environment);

    // The restart question: its first line centred in the width of the second.
    static QString restartQuestion();

    const TOctaveAttr& octaveAttr() const { return m_attr; }
    // The conversation with Octave; the running child, or null before the first start.
    OctaveSession* session() const { return m_session; }
    OctaveTransport* octaveProcess() const { return m_session->transport(); }
    // Which Octave runs: the first launch, restarts, the choice of another.
    LaunchPolicy* launchPolicy() const { return m_launch; }

    // Enters a line as if the user typed it at the console: shown after the prompt and kept in
    // the history when it goes out, at once at a prompt or when the next prompt comes.
    void enterLine(const QByteArray& line);

    // The script editor (FormMainEditor.cpp). Opens a file in the editor the preferences name;
    // line and column are 1-based, 0 for none.
    bool openInEditor(const QString& path, int line = 0, int column = 0);
    // Asks "Save changes?" for every unsaved script; false when the user chose Cancel.
    bool editorsAllowClose();
    // EDITOR, the edit socket's name and the figures preference for Octave's environment, as
    // "NAME=value".
    QStringList editorEnvironment() const;
    EditorHost* editorHost() const { return m_editorHost; }
    // The console (OctavePrompt).
    TCmdBox* console() const { return OctavePrompt; }

    // The panes; each owns its widgets (named as in the stored layout).
    FilesPane* filesPane() const { return m_filesPane; }
    WorkspacePane* workspacePane() const { return m_workspacePane; }
    HistoryPane* historyPane() const { return m_historyPane; }
    CallStackPane* callStackPane() const { return m_callStackPane; }
    CompletionController* completion() const { return m_completion; }
    VariableViewer* variableViewer() const { return m_variableViewer; }
    // The documentation pane (FormMainHelp.cpp).
    DocBrowser* docBrowser() const { return m_docBrowser; }
    // The commands entered, as the history pane shows them and the console recalls them.
    HistoryModel* history() const { return m_history; }
    // The files opened last in the editor, newest first (File -> Recent files).
    QStringList recentFiles() const;
    // "hello.m - /home/u/work - Vantrel": the script being edited, then Octave's directory.
    void updateTitle();
    // The shortcuts Help -> Keyboard shortcuts lists: the keys, then what they do.
    static QList<QPair<QString, QString>> shortcutList();

signals:
    // The prompt opened (psPrimary or psSecondary); tests and the benchmark wait on it.
    void promptShown(TPromptState state);
    // The Octave child ended on its own or was killed from outside.
    void octaveEnded(int exitCode);
    // The Workspace pane took a listing from Octave (changed or not).
    void workspaceListed();
    // A Tab's candidates came and were applied (none, one, or a list to choose from).
    void completionAnswered(int candidates);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createComponents();
    void createActions();
    void createMenus();
    void createToolBar();
    void createPanes();
    void bindEvents();
    void linkMenuItem(QAction* item, QAction* action);
    void createEditor(QBoxLayout* row);
    void bindEditorEvents();
    using EditorQueryCallback = std::function<void(const QByteArray& text, bool ok)>;
    bool sendEditorQuery(const QByteArray& code, const EditorQueryCallback& callback);
    void sendHeldEditorQuery();
    void createLeftPanes(QVBoxLayout* column);
    void bindPaneEvents();
    void releasePanes();
    // File's scripts and workspace, Edit's find, the focus keys, Help (FormMainMenus.cpp).
    void createMoreMenus();
    void bindMoreEvents();
    // The documentation pane, Help -> Documentation, F1 and `doc` at the prompt (FormMainHelp.cpp).
    void createDocumentation();
    void bindDocumentation();
    void showDocumentationForFocus();
    // A command from a pane (Files: cd, run), shown and kept as if typed; refused while Octave
    // waits for an answer, which it would become.
    void enterCommand(const QByteArray& line);
    void noteOpenedFiles();
    void ActFileOpenExecute();
    void ActFileLoadWorkspaceExecute();
    void ActFileSaveWorkspaceExecute();
    void showAbout();
    QFileDialog* workspaceDialog(bool save);
    void focusConsole();

    // The window's own components, named as in the stored layout; also their objectName()s.
    TCmdBox* OctavePrompt = nullptr;
    QToolBar* VantrelToolBar = nullptr;
    QToolButton* TBRestart = nullptr;
    QToolButton* TBInterrupt = nullptr;
    QToolButton* TBClearPrompt = nullptr;
    QToolButton* TBSaveOutput = nullptr;
    TDirectoryEdit* DECurrentDir = nullptr;
    TSplitter* VantrelSplitter = nullptr;
    QFrame* PanelWork = nullptr;
    // The View menu (FormMainPanes.cpp).
    QMenu* MenuView = nullptr;
    QAction* MenuViewWorkspace = nullptr;
    QAction* ActViewWorkspace = nullptr;
    QTimer* ReadOutputIdleTimer = nullptr;
    QMenuBar* VantrelMainMenu = nullptr;
    QMenu* MenuFile = nullptr;
    QAction* MenuFileSave = nullptr;
    QAction* MenuFileExit = nullptr;
    QMenu* MenuEdit = nullptr;
    QAction* MenuEditPrefs = nullptr;
    QMenu* MenuOctave = nullptr;
    QAction* MenuOctaveChDir = nullptr;
    QAction* MenuOctaveRestart = nullptr;
    QAction* MenuOctaveInterrupt = nullptr;
    QAction* MenuOctaveChooseExe = nullptr;
    QObject* VantrelActionList = nullptr;
    QAction* ActFileExit = nullptr;
    QAction* ActOctaveRestart = nullptr;
    QAction* ActOctaveInterrupt = nullptr;
    QAction* ActOctaveChDir = nullptr;
    QAction* ActOctaveChooseExe = nullptr;
    QAction* ActClearPrompt = nullptr;
    QAction* ActSaveOutput = nullptr;
    QAction* ActFileNew = nullptr;
    QAction* ActFileOpen = nullptr;
    QAction* ActFileLoadWorkspace = nullptr;
    QAction* ActFileSaveWorkspace = nullptr;
    QAction* ActFocusConsole = nullptr;
    QAction* ActFocusEditor = nullptr;
    QMenu* MenuFileRecent = nullptr;
    QMenu* MenuHelp = nullptr;
    QAction* ActHelpWord = nullptr;
    ConsoleFindBar* m_consoleFind = nullptr;
    QFileDialog* DlgOpenScript = nullptr;
    QFileDialog* DlgLoadWorkspace = nullptr;
    QFileDialog* DlgSaveWorkspace = nullptr;
    RecentFiles* m_recentFiles = nullptr;
    // The editor's files at its last change: a path new there has just been opened.
    std::array<QIcon, 3> VantrelImageList;
    // Made on first use; null until then.
    QFileDialog* DlgLocateOctave = nullptr;
    QFileDialog* DlgChangeDirectory = nullptr;
    QFileDialog* DlgSaveOutput = nullptr;
    QFileDialog* locateDialog();
    QFileDialog* changeDirectoryDialog();
    QFileDialog* saveOutputDialog();
    std::unique_ptr<TIniPropStorage> VantrelIniPropStorage;

    // Handlers, bound by the constructor.
    void FormCreate();
    void FormCloseQuery(bool& canClose);
    void FormDestroy();
    void OctavePromptInput(TCmdBox* box, const QByteArray& input);
    void ReadOutputIdleTimerTimer();
    void VantrelIniPropStorageRestoreProperties();
    // The list of a history read on its own thread goes to the model: now, or once the prompt
    // shows.
    void showStoredHistory(bool now);
    bool m_historyAwaitsPrompt = false;
    void VantrelIniPropStorageSaveProperties();
    void ActFileExitExecute();
    void ActOctaveRestartExecute();
    void ActOctaveInterruptExecute();
    void ActOctaveChDirExecute();
    void ActOctaveChooseExeExecute();
    void ActClearPromptExecute();
    void ActSaveOutputExecute();
    void DECurrentDirAcceptDirectory(QString& value);
    void DECurrentDirKeyPress(QChar& key);
    void DECurrentDirEnter();
    void DECurrentDirExit();
    void PanelWorkResize();
    void MenuEditPrefsClick();
    void ActViewWorkspaceExecute();

    // Launch.
    void createSession();
    // The figures preference in an environment for Octave, and in the session's next start.
    QStringList figuresChoice(const QStringList& environment) const;
    void applyFiguresPreference();
    // Tells Octave the console's size in characters.
    void updateTerminalSize();
    // The directory box and the file browser show Octave's directory.
    void followOctaveDirectory();
    // What the first start will launch, from the settings' two keys and the candidates (empty:
    // the search path); false when nothing is found.
    static bool chooseFirstOctave(const QString& iniFile, const QStringList& candidates,
                                  QString* exe, QString* workDir);
    // Launches that Octave before the settings are read, unless one was launched already.
    void prelaunchFirstOctave();
    void finishLaunch();
    void nowUsing(const QString& exe);
    void onOctaveEnded(int exitCode, bool crashed);
    void onSessionState(OctaveSession::State state, OctaveSession::State previous);
    void onSessionOutput(const QByteArray& bytes, OctaveSession::Stream stream);
    void onLineSent(const QByteArray& line, OctaveSession::Sent how, bool echo);

    // Protocol and pump.
    void ShowPrompt();
    void addToHistory(const QString& entry);
    void commandSent();
    void flushHistory();
    void updateActions();

    // Directory.
    void ChangeOctaveDir(const QString& dir);
    // The same with the `cd` line already made.
    void ChangeOctaveDir(const QString& dir, const QByteArray& command);
    QString GetOctaveDir();

    // Settings.
    void setupSessionProperties();
    // Where the first start runs Octave: the stored LastDir when it is a directory, else the
    // program's own folder.
    static QString firstStartDirectory(const QString& stored);

    IDialogs* m_dialogs = nullptr;
    EditorHost* m_editorHost = nullptr;
    HistoryModel* m_history = nullptr;
    FilesPane* m_filesPane = nullptr;
    WorkspacePane* m_workspacePane = nullptr;
    HistoryPane* m_historyPane = nullptr;
    CallStackPane* m_callStackPane = nullptr;
    DebugControl* m_debug = nullptr;
    DocBrowser* m_docBrowser = nullptr;
    CompletionController* m_completion = nullptr;
    VariableViewer* m_variableViewer = nullptr;
    QueryTurns m_queryTurns;
    // The editor's hidden questions (the file of a name in an error's link, completion) that came
    // while another one was out: they go in their turn, in the order they came.
    struct HeldEditorQuery {
        QByteArray code;
        EditorQueryCallback callback;
    };
    std::deque<HeldEditorQuery> m_heldEditorQueries;
    bool m_editorAsking = false;
    std::unique_ptr<IDialogs> m_ownDialogs;
    Options m_options;
    TOctaveAttr m_attr;
    OctaveSession* m_session = nullptr;
    LaunchPolicy* m_launch = nullptr;
    // Puts a line without its end on screen once its stream has been quiet for a moment.
    QTimer* m_partialLineTimer = nullptr;
    QTimer* m_settleTimer = nullptr;
    bool m_shownOnce = false;
    bool m_closeAccepted = false;
    Qt::WindowStates m_restoredState = Qt::WindowNoState;
};
