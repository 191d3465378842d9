/*
 * Builds the main window, with a column of panes, the console, an editor, a toolbar and menus
 * around one Octave session, and carries it from first show to close. Construction makes the
 * components, then connects their signals, then sets size and colours, since each step uses
 * pointers the earlier ones set. showFirstTime() launches Octave, restores the settings and shows
 * the window; closeEvent() asks, saves and stops. Commands are QAction objects that toolbar
 * buttons and menu items refer to, so their state is kept in one place.
 */
#include "FormMain.h"
#include "app/ProgramPath.h"

#include "console/TCmdBox.h"
#include "debug/CallStackPane.h"
#include "debug/DebugControl.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "files/FilesPane.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "session/LaunchPolicy.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"
#include "widgets/Pictures.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TSplitter.h"
#include "workspace/WorkspacePane.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

QString TMainForm::settingsFileFor(const QString& exePath)
{
    return TIniPropStorage::settingsFileFor(exePath);
}

TMainForm::TMainForm() : TMainForm(Options{}) {}

TMainForm::TMainForm(const Options& options) : QMainWindow(nullptr), m_options(options)
{
    // Dialogs handed in through the options are not owned here and must outlive their use by the
    // window; otherwise the window makes and owns a set. This comes before createComponents(),
    // because createToolBar() passes m_dialogs to the directory box.
    if (options.dialogs) {
        m_dialogs = options.dialogs;
    } else {
        m_ownDialogs = std::make_unique<QtDialogs>();
        m_dialogs = m_ownDialogs.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vantrel"));
    setWindowIcon(Pictures::programIcon());
    createComponents();
    bindEvents();
    // Only a starting size: the settings restored in showFirstTime() can replace it.
    resize(640, 480);
    FormCreate();
}

TMainForm::~TMainForm()
{
    // Closing tabs and moving the focus while the widgets go would retitle a half-gone window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(m_session, &OctaveSession::directoryChanged, this, &TMainForm::updateTitle);
    if (m_editorHost && m_editorHost->pane())
        disconnect(m_editorHost->pane(), nullptr, this, nullptr);
    // These run in the destructor's body, while the window's members and child widgets still
    // exist; Qt deletes the children only later, in the base class's destructor.
    FormDestroy();
    releasePanes();
}

void TMainForm::createComponents()
{
    // The order matters: createActions() takes the icons by position, 0 for restart, 1 for clear
    // and 2 for save.
    VantrelImageList = {Pictures::restartIcon(), Pictures::clearIcon(), Pictures::saveIcon()};

    m_history = new HistoryModel(this);
    OctavePrompt = new TCmdBox(this);
    OctavePrompt->setObjectName(QStringLiteral("OctavePrompt"));
    OctavePrompt->model().setHistory(m_history);

    ReadOutputIdleTimer = new QTimer(this);
    ReadOutputIdleTimer->setObjectName(QStringLiteral("ReadOutputIdleTimer"));
    ReadOutputIdleTimer->setInterval(100);
    // Fires once, 100 ms after the last start(), and a start() while it runs puts it off again.
    // bindEvents() has it flush the history and update the actions, so a burst of commands costs
    // one refresh.
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(100);
    // Before the panes, which follow the session's signals after the window does.
    createSession();

    // The actions come first because toolbar buttons and menu items are made from them. The
    // toolbar precedes the panes, whose tab order includes its directory box.
    createActions();
    createToolBar();
    createPanes();
    createMenus();
    // Made after the menu bar and the toolbar, to which it adds its own entries. The lines it
    // wants run go through enterLine().
    m_debug = new DebugControl(this, m_session, m_editorHost,
                               [this](const QByteArray& line) { enterLine(line); });
    m_debug->addMenu(VantrelMainMenu);
    m_debug->addButtons(VantrelToolBar, DECurrentDir);
    createMoreMenus();

    // A file name in the options wins over the one derived from the program's path. The stored
    // values are read in showFirstTime(), by RestoreSettings().
    VantrelIniPropStorage = std::make_unique<TIniPropStorage>();
    VantrelIniPropStorage->setIniSection(QStringLiteral("GUI"));
    VantrelIniPropStorage->setIniFileName(m_options.iniFileName.isEmpty()
                                              ? settingsFileFor(program_path::path())
                                              : m_options.iniFileName);
    setupSessionProperties();

    setFocusProxy(nullptr);
    OctavePrompt->setFocus();
    updateActions();
}

void TMainForm::createActions()
{
    VantrelActionList = new QObject(this);
    VantrelActionList->setObjectName(QStringLiteral("VantrelActionList"));
    auto make = [this](const char* name, const QString& category, const QString& caption,
                       const QString& hint, const QKeySequence& shortcut, const QIcon& icon) {
        auto* action = new QAction(caption, VantrelActionList);
        action->setObjectName(QString::fromLatin1(name));
        action->setProperty("Category", category);
        // With an empty tooltip QAction answers with its caption, which is why the save button,
        // whose action has no hint, needs a text of its own.
        action->setToolTip(hint.isEmpty() ? QString() : hint);
        action->setStatusTip(hint);
        action->setProperty("Hint", hint);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        if (!icon.isNull())
            action->setIcon(icon);
        addAction(action); // shortcuts work while the window is active
        return action;
    };
    ActFileExit = make("ActFileExit", QStringLiteral("File"), QStringLiteral("&Exit"), {},
                       QKeySequence(Qt::ALT | Qt::Key_F4), {});
    ActOctaveRestart = make("ActOctaveRestart", QStringLiteral("Octave"),
                            QStringLiteral("&Restart Octave"), QStringLiteral("Restart Octave"),
                            QKeySequence(Qt::CTRL | Qt::Key_R), VantrelImageList[0]);
    ActOctaveInterrupt =
        make("ActOctaveInterrupt", QStringLiteral("Octave"), QStringLiteral("&Interrupt Octave"),
             QStringLiteral("Interrupt the running command"),
             QKeySequence(Qt::CTRL | Qt::Key_Pause), Pictures::interruptIcon());
    ActOctaveChDir = make(
        "ActOctaveChDir", QStringLiteral("Octave"), QStringLiteral("&Change Octave directory ..."),
        QStringLiteral("Change Octave directory"), QKeySequence(Qt::CTRL | Qt::Key_D), {});
    ActOctaveChooseExe = make("ActOctaveChooseExe", QStringLiteral("Octave"),
                              QStringLiteral("C&hoose Octave executable ..."),
                              QStringLiteral("Choose the Octave program to run"), {}, {});
    ActClearPrompt =
        make("ActClearPrompt", QStringLiteral("Octave"), QStringLiteral("&Clear Octave prompt"),
             QStringLiteral("Clear Octave prompt"), {}, VantrelImageList[1]);
    ActSaveOutput =
        make("ActSaveOutput", QStringLiteral("Octave"), QStringLiteral("&Save output to file"), {},
             QKeySequence(Qt::CTRL | Qt::Key_S), VantrelImageList[2]);
    // Ctrl+Break is the classic; Ctrl+Pause is what most keyboards send for it.
    ActOctaveInterrupt->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Pause), QKeySequence(Qt::CTRL | Qt::Key_Cancel)});
}

// Ties a menu item to an action in both directions: changes of the action are copied to the item,
// and choosing the item triggers the action. Whether the item has a caption of its own is decided
// once, from its text at the time of this call.
void TMainForm::linkMenuItem(QAction* item, QAction* action)
{
    // A menu item shows its action's caption (unless it has its own), shortcut and enabled state,
    // and runs the action's handler once, through the action.
    const bool ownCaption = !item->text().isEmpty();
    auto sync = [item, action, ownCaption] {
        const QString caption =
            ownCaption ? item->property("OwnCaption").toString() : action->text();
        // The keys are written into the text after a tab, not set as the item's shortcut: two
        // actions with the same shortcut in one window are ambiguous to Qt, and neither would run.
        // shortcut() is the first of several, so the interrupt item shows the Pause key and not
        // the Cancel key.
        const QString keys = action->shortcut().toString(QKeySequence::NativeText);
        item->setText(keys.isEmpty() ? caption : caption + QLatin1Char('\t') + keys);
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    };
    // Kept apart from the text, which sync overwrites: "&Save" becomes "&Save", a tab and the
    // keys. Reading the caption back from the text would add the keys once more at each change. It
    // must be stored before the first sync.
    if (ownCaption)
        item->setProperty("OwnCaption", item->text());
    sync();
    // The item is the context object, so the connection ends with it and sync never runs on a
    // deleted item.
    connect(action, &QAction::changed, item, sync);
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

void TMainForm::createMenus()
{
    VantrelMainMenu = menuBar();
    VantrelMainMenu->setObjectName(QStringLiteral("VantrelMainMenu"));
    // Without a caption the item takes its action's: MenuFileExit shows "&Exit", while
    // MenuFileSave keeps its own "&Save" instead of "&Save output to file".
    auto item = [](QMenu* menu, const char* name, const QString& caption = {}) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };

    MenuFile = VantrelMainMenu->addMenu(QStringLiteral("&File"));
    MenuFile->setObjectName(QStringLiteral("MenuFile"));
    MenuFileSave = item(MenuFile, "MenuFileSave", QStringLiteral("&Save"));
    linkMenuItem(MenuFileSave, ActSaveOutput);
    auto* separator = MenuFile->addSeparator();
    separator->setObjectName(QStringLiteral("Separator1"));
    MenuFileExit = item(MenuFile, "MenuFileExit");
    linkMenuItem(MenuFileExit, ActFileExit);

    MenuEdit = VantrelMainMenu->addMenu(QStringLiteral("&Edit"));
    MenuEdit->setObjectName(QStringLiteral("MenuEdit"));
    MenuEditPrefs = item(MenuEdit, "MenuEditPrefs", QStringLiteral("&Preferences ..."));

    MenuOctave = VantrelMainMenu->addMenu(QStringLiteral("&Octave"));
    MenuOctave->setObjectName(QStringLiteral("MenuOctave"));
    MenuOctaveChDir = item(MenuOctave, "MenuOctaveChDir");
    linkMenuItem(MenuOctaveChDir, ActOctaveChDir);
    MenuOctaveRestart = item(MenuOctave, "MenuOctaveRestart");
    linkMenuItem(MenuOctaveRestart, ActOctaveRestart);
    MenuOctaveInterrupt = item(MenuOctave, "MenuOctaveInterrupt");
    linkMenuItem(MenuOctaveInterrupt, ActOctaveInterrupt);
    MenuOctave->addSeparator();
    MenuOctaveChooseExe = item(MenuOctave, "MenuOctaveChooseExe");
    linkMenuItem(MenuOctaveChooseExe, ActOctaveChooseExe);
}

void TMainForm::createToolBar()
{
    VantrelToolBar = new QToolBar(QStringLiteral("ToolBar"), this);
    VantrelToolBar->setObjectName(QStringLiteral("VantrelToolBar"));
    VantrelToolBar->setMovable(false);
    VantrelToolBar->setFloatable(false);
    VantrelToolBar->setIconSize(QSize(16, 16));
    VantrelToolBar->setFixedHeight(28);
    // Together with the context menu policy below, this keeps the user from hiding the toolbar:
    // its toggle action is disabled, and a right click on it is not passed on to the main window,
    // whose menu would list that action.
    VantrelToolBar->toggleViewAction()->setEnabled(false);
    VantrelToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, VantrelToolBar);

    auto button = [this](const char* name, QAction* action) {
        auto* b = new QToolButton(VantrelToolBar);
        b->setObjectName(QString::fromLatin1(name));
        // The default action gives the button its icon, tooltip and enabled state, and a click
        // triggers it, so no further connection is needed.
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setFixedSize(23, 22);
        VantrelToolBar->addWidget(b);
        return b;
    };
    TBRestart = button("TBRestart", ActOctaveRestart);
    TBInterrupt = button("TBInterrupt", ActOctaveInterrupt);
    TBClearPrompt = button("TBClearPrompt", ActClearPrompt);
    TBSaveOutput = button("TBSaveOutput", ActSaveOutput);
    // The action has no hint; the button carries its own.
    TBSaveOutput->setToolTip(QStringLiteral("Save output to file"));
    // When the action changes, for instance when it is enabled, the button copies the action's
    // tooltip again. changed() comes after that copy, so the button's own text is put back here.
    connect(ActSaveOutput, &QAction::changed, TBSaveOutput,
            [this] { TBSaveOutput->setToolTip(QStringLiteral("Save output to file")); });

    DECurrentDir = new TDirectoryEdit(VantrelToolBar);
    DECurrentDir->setObjectName(QStringLiteral("DECurrentDir"));
    DECurrentDir->setHint(QStringLiteral("Current Octave directory"));
    DECurrentDir->setDialogTitle(QStringLiteral("Current directory"));
    DECurrentDir->setShowHidden(false);
    DECurrentDir->setDialogs(m_dialogs);
    DECurrentDir->setFixedWidth(153);
    DECurrentDir->setFixedHeight(23);
    // The holder exists for its layout, which gives the directory box a gap of 2 pixels on the
    // left; a widget added straight to the toolbar has no margin of its own to set.
    auto* holder = new QWidget(VantrelToolBar);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(2, 0, 0, 0);
    holderLayout->addWidget(DECurrentDir);
    VantrelToolBar->addWidget(holder);
}

void TMainForm::createPanes()
{
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    PanelWork = new QFrame(central);
    PanelWork->setObjectName(QStringLiteral("PanelWork"));
    PanelWork->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PanelWork->setLineWidth(1);
    // A fixed width, so the row's layout neither stretches nor squeezes the column when the window
    // changes size.
    PanelWork->setFixedWidth(177);
    // Resizes of the panel reach eventFilter(), which passes the new width on to the panes. They
    // may come before the panes are made, hence the check in PanelWorkResize().
    PanelWork->installEventFilter(this);

    auto* column = new QVBoxLayout(PanelWork);
    column->setContentsMargins(1 + 5, 1, 1, 1);
    column->setSpacing(0);
    createLeftPanes(column);

    VantrelSplitter = new TSplitter(Qt::Vertical, central);
    VantrelSplitter->setObjectName(QStringLiteral("VantrelSplitter"));
    VantrelSplitter->setTarget(PanelWork);
    VantrelSplitter->setBeveled(true);

    row->addWidget(PanelWork);
    row->addWidget(VantrelSplitter);
    row->addWidget(OctavePrompt, 1);
    createEditor(row);
    setCentralWidget(central);

    // Tab order: the console first, the toolbar's box, then the panes from the top.
    const QList<QWidget*> chain = QList<QWidget*>{OctavePrompt, DECurrentDir} +
                                  m_filesPane->focusChain() + m_workspacePane->focusChain() +
                                  m_callStackPane->focusChain() + m_historyPane->focusChain();
    // Each call links two neighbours, so the pairs must be set from the front: for A, B, C first A
    // to B, then B to C. A chain of one needs no call.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

// The three file dialogs are made on first use: building them costs more than the rest of the
// window's start together, and most runs never open one.
QFileDialog* TMainForm::locateDialog()
{
    // Later calls return the same dialog, in the state its last use left it. It is a child of the
    // window and goes with it; the other two dialogs work the same way.
    if (DlgLocateOctave)
        return DlgLocateOctave;
    DlgLocateOctave = new QFileDialog(this, QStringLiteral("Locate Octave executable"));
    DlgLocateOctave->setObjectName(QStringLiteral("DlgLocateOctave"));
    DlgLocateOctave->setAcceptMode(QFileDialog::AcceptOpen);
    DlgLocateOctave->setFileMode(QFileDialog::ExistingFile);
#ifdef Q_OS_WIN
    DlgLocateOctave->setNameFilter(QStringLiteral("Executables (*.exe)"));
    DlgLocateOctave->setDefaultSuffix(QStringLiteral("exe"));
#else
    // Octave's programs have no extension here.
    DlgLocateOctave->setNameFilter(QStringLiteral("All files (*)"));
#endif
    DlgLocateOctave->setViewMode(QFileDialog::Detail);
    return DlgLocateOctave;
}

QFileDialog* TMainForm::changeDirectoryDialog()
{
    if (DlgChangeDirectory)
        return DlgChangeDirectory;
    DlgChangeDirectory = new QFileDialog(this, QStringLiteral("Select Octave directory"));
    DlgChangeDirectory->setObjectName(QStringLiteral("DlgChangeDirectory"));
    DlgChangeDirectory->setFileMode(QFileDialog::Directory);
    // Qt honours this option only in the Directory file mode set above.
    DlgChangeDirectory->setOption(QFileDialog::ShowDirsOnly, true);
    DlgChangeDirectory->setViewMode(QFileDialog::Detail);
    return DlgChangeDirectory;
}

QFileDialog* TMainForm::saveOutputDialog()
{
    if (DlgSaveOutput)
        return DlgSaveOutput;
    DlgSaveOutput = new QFileDialog(this, QStringLiteral("Save File As"));
    DlgSaveOutput->setObjectName(QStringLiteral("DlgSaveOutput"));
    DlgSaveOutput->setAcceptMode(QFileDialog::AcceptSave);
    DlgSaveOutput->setFileMode(QFileDialog::AnyFile);
    DlgSaveOutput->setViewMode(QFileDialog::Detail);
    // The dialog accepts the name of an existing file without a question, so asking about it falls
    // to the code that uses the name.
    DlgSaveOutput->setOption(QFileDialog::DontConfirmOverwrite, true);
    return DlgSaveOutput;
}

void TMainForm::bindEvents()
{
    connect(OctavePrompt, &TCmdBox::Input, this, &TMainForm::OctavePromptInput);
    // The interrupt asked for in the console and the interrupt action end in the same handler.
    connect(OctavePrompt, &TCmdBox::InterruptRequested, this,
            &TMainForm::ActOctaveInterruptExecute);
    connect(ReadOutputIdleTimer, &QTimer::timeout, this, &TMainForm::ReadOutputIdleTimerTimer);
    connect(m_settleTimer, &QTimer::timeout, this, [this] {
        flushHistory();
        updateActions();
    });
    connect(ActFileExit, &QAction::triggered, this, &TMainForm::ActFileExitExecute);
    connect(ActOctaveRestart, &QAction::triggered, this, &TMainForm::ActOctaveRestartExecute);
    connect(ActOctaveInterrupt, &QAction::triggered, this, &TMainForm::ActOctaveInterruptExecute);
    connect(ActOctaveChDir, &QAction::triggered, this, &TMainForm::ActOctaveChDirExecute);
    connect(ActOctaveChooseExe, &QAction::triggered, this, &TMainForm::ActOctaveChooseExeExecute);
    connect(ActClearPrompt, &QAction::triggered, this, &TMainForm::ActClearPromptExecute);
    connect(ActSaveOutput, &QAction::triggered, this, &TMainForm::ActSaveOutputExecute);
    // A direct connection runs the handler inside the signal, so it has finished when the
    // directory box goes on after emitting. The key press below is connected likewise.
    connect(DECurrentDir, &TDirectoryEdit::AcceptDirectory, this,
            &TMainForm::DECurrentDirAcceptDirectory, Qt::DirectConnection);
    connect(DECurrentDir, &TDirectoryEdit::KeyPress, this, &TMainForm::DECurrentDirKeyPress,
            Qt::DirectConnection);
    connect(DECurrentDir, &TDirectoryEdit::Enter, this, &TMainForm::DECurrentDirEnter);
    connect(DECurrentDir, &TDirectoryEdit::Exit, this, &TMainForm::DECurrentDirExit);
    bindEditorEvents();
    bindPaneEvents();
    bindMoreEvents();
}

void TMainForm::FormCreate()
{
    OctavePrompt->SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
}

void TMainForm::PanelWorkResize()
{
    // The panes are made after the panel's event filter is set, so a resize can find none. The
    // check of this one stands for all four.
    if (!m_filesPane)
        return;
    m_filesPane->setColumnWidth(PanelWork->width());
    m_workspacePane->setColumnWidth(PanelWork->width());
    m_callStackPane->setColumnWidth(PanelWork->width());
    m_historyPane->setColumnWidth(PanelWork->width());
}

// Looks at events without consuming them: each case does its work and the event still goes to the
// base class, so the widget gets it as usual.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PanelWork && event->type() == QEvent::Resize)
        PanelWorkResize();
    // The visible area decides how much text fits, so the terminal size follows the console's
    // viewport and not its frame.
    if (OctavePrompt && watched == OctavePrompt->viewport() && event->type() == QEvent::Resize)
        updateTerminalSize();
    // Typing puts the workspace listing off. The pane is tested because the console exists before
    // it does.
    if (watched == OctavePrompt && event->type() == QEvent::KeyPress && m_workspacePane)
        m_workspacePane->postponeListing();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ActFileExitExecute()
{
    // Leaves through close(), so Exit asks and saves in closeEvent() just as the window's close
    // button does.
    close();
}

void TMainForm::showFirstTime()
{
    // Centring, restoring and launching belong to the first call; a later one only shows the
    // window.
    if (m_shownOnce) {
        show();
        return;
    }
    m_shownOnce = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A free area of 1920 by 1080 at the origin has its centre at 959, 539; a window of 640 by
        // 480 then goes to 639, 299. Without a primary screen the placing is left to the system.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Octave starts while the settings are read and applied: a long history takes a while.
    prelaunchFirstOctave();
    // Restore before the window becomes visible: restored geometry overrides the centring, and
    // the dialogs of finding Octave are shown before the window is.
    QString error;
    // A failed restore is reported but does not stop the start: the window is still shown and
    // Octave still checked.
    if (!VantrelIniPropStorage->RestoreSettings(&error))
        m_dialogs->information(this, QString(), error);
    // The window has to be shown in the restored state, as a plain show() after showMaximized() is
    // not needed and the state is only known after the restore. Maximized is tested first and wins
    // if both flags are set.
    if (m_restoredState & Qt::WindowMaximized)
        showMaximized();
    else if (m_restoredState & Qt::WindowMinimized)
        showMinimized();
    else
        show();
    // Octave has been starting since the restore; its banner is usually waiting by now.
    m_launch->checkFirst();
    // Launched early for a start that asked for another Octave, or for none.
    m_session->dropPrelaunched();
    OctavePrompt->setFocus(Qt::ActiveWindowFocusReason);
}

bool TMainForm::saveSettings(QString* error)
{
    return VantrelIniPropStorage->SaveSettings(error);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Set once a close has been agreed to. quit() below may send the window another close event,
    // which then passes without a second question or a second save.
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    bool canClose = true;
    // The answer comes back through canClose, which starts as true. A refusal returns before
    // anything is saved or stopped, so the window goes on as it was.
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    QString error;
    if (!saveSettings(&error)) {
        // Losing the settings must not keep the user from quitting; say so and close.
        m_dialogs->information(this, QString(),
                               QStringLiteral("The settings could not be saved.\r\n") + error);
    }
    // Must be set before quit(), so that a close event it causes takes the short way at the top.
    m_closeAccepted = true;
    // Nothing more is started or asked for a window that is going.
    m_launch->stop();
    event->accept();
    // Asks the program itself to end, since another window still open, such as a pane floating on
    // its own, would by default keep it running.
    QCoreApplication::quit();
}
