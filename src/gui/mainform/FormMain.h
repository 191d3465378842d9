#pragma once

#include "bridge/OctaveAttr.h"
#include "bridge/PromptScanner.h"
#include "console/ConsoleModel.h"

#include <array>
#include <memory>
#include <QMainWindow>
#include <QPointer>

class IDialogs;
class OctaveProcess;
class QAction;
class QFileDialog;
class QFrame;
class QHeaderView;
class QListWidget;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class QToolButton;
class TCmdBox;
class TDirectoryEdit;
class TFileListBox;
class TIniPropStorage;
class TSplitter;

// The program's one window: the console, the script and history lists, the directory box, and
// everything that talks to the Octave child behind them.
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
    };

    explicit TMainForm(const Options& options);
    TMainForm();
    ~TMainForm() override;

    // Centres the window, restores the settings (which starts Octave, with whatever dialogs that
    // needs) and only then makes the window visible.
    void showFirstTime();

    // The settings file beside the program, or in the user's configuration folder when the
    // program's folder cannot be written.
    static QString settingsFileFor(const QString& exePath);

    // The restart question: its first line centred in the width of the second.
    static QString restartQuestion();

    const TOctaveAttr& octaveAttr() const { return m_attr; }
    ::OctaveProcess* octaveProcess() const { return OctaveProcess; }

    // Components, named as in the stored layout; also their objectName()s.
    TCmdBox* OctavePrompt = nullptr;
    QToolBar* VantrelToolBar = nullptr;
    QToolButton* TBRestart = nullptr;
    QToolButton* TBInterrupt = nullptr;
    QToolButton* TBClearPrompt = nullptr;
    QToolButton* TBSaveOutput = nullptr;
    TDirectoryEdit* DECurrentDir = nullptr;
    TSplitter* VantrelSplitter = nullptr;
    QFrame* PanelWork = nullptr;
    QHeaderView* HCFiles = nullptr;
    TFileListBox* FLBBrowser = nullptr;
    TSplitter* Splitter1 = nullptr;
    QHeaderView* HCHistory = nullptr;
    QListWidget* LBHistory = nullptr;
    ::OctaveProcess* OctaveProcess = nullptr;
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
    void FLBBrowserDblClick();
    void LBHistoryDblClick();
    void PanelWorkResize();

signals:
    // The prompt opened (psPrimary or psSecondary); tests and the benchmark wait on it.
    void promptShown(TPromptState state);
    // The Octave child ended on its own or was killed from outside.
    void octaveEnded(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Pipe { Stdout, Stderr };
    enum class LaunchResult { Ok, NotOctave, StartFailed };

    void createComponents();
    void createActions();
    void createMenus();
    void createToolBar();
    void createPanes();
    void bindEvents();
    void linkMenuItem(QAction* item, QAction* action);

    // Launch.
    void StartOctave();
    bool LocateOctave();
    LaunchResult launch(const QString& exePath, const QString& workDir, QString* error);
    bool launchFromSearchPath();
    void reportLaunchFailure(LaunchResult result, const QString& error);
    void finishLaunch();
    void adoptProcess(::OctaveProcess* process);
    void onOctaveEnded(int exitCode, bool crashed);

    // Protocol and pump.
    void ShowPrompt();
    void ReadOutput(Pipe pipe);
    void schedulePump();
    void sendLine(const QByteArray& line);
    void addToHistory(const QString& entry);
    void commandSent();
    void flushHistory();
    void updateActions();
    void octaveWentQuiet();
    void enterTypedAhead();

    // Directory.
    void ChangeOctaveDir(const QString& dir);
    QString GetOctaveDir();

    // Settings.
    void setupSessionProperties();
    // An entry of that name that is not a directory.
    static bool isExistingFile(const QString& path);

    IDialogs* m_dialogs = nullptr;
    std::unique_ptr<IDialogs> m_ownDialogs;
    Options m_options;
    TOctaveAttr m_attr;
    // The last command line that passed the check; a restart reuses it.
    QString m_verifiedExe;
    std::array<PromptScanner, 2> m_scanners;
    QTimer* m_pumpSoon = nullptr;
    bool m_pumping = false;
    // While Octave is busy and has said nothing for a moment, the console takes input for it:
    // an answer to its own question (input, keyboard, pause) or a command typed ahead.
    QTimer* m_quietTimer = nullptr;
    bool m_inlineInput = false;
    bool m_inlineAfterQuestion = false;
    QList<QByteArray> m_typedAhead;
    QStringList m_pendingHistory;
    QTimer* m_settleTimer = nullptr;
    bool m_shownOnce = false;
    bool m_closeAccepted = false;
    bool m_octaveEndExpected = false;
    // The current Octave has shown a prompt at least once (it has finished starting).
    bool m_promptSeen = false;
    Qt::WindowStates m_restoredState = Qt::WindowNoState;
};
