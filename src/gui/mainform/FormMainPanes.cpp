// The panes of the left column in the window: where they sit, the View menu that shows the
// Workspace pane, and what each is given to reach Octave. The Workspace listing, the call stack
// and Tab ask Octave through the session's hidden queries, one at a time: each waits for the
// others.
#include "console/TCmdBox.h"
#include "debug/CallStackPane.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "files/FilesPane.h"
#include "FormMain.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "settings/TIniPropStorage.h"
#include "variables/VariableViewer.h"
#include "workspace/CompletionController.h"
#include "workspace/WorkspacePane.h"

#include <QAction>
#include <QFrame>
#include <QMenuBar>
#include <QVBoxLayout>

void TMainForm::createLeftPanes(QVBoxLayout* column)
{
    m_filesPane = new FilesPane(PanelWork, m_dialogs);
    m_workspacePane = new WorkspacePane(m_session, PanelWork);
    m_historyPane = new HistoryPane(m_history, PanelWork);
    // Shown only while a program is stopped, below the variables of the frame it marks; the
    // history gives it the room.
    m_callStackPane = new CallStackPane(m_session, PanelWork);
    m_filesPane->install(column);
    m_workspacePane->install(column);
    m_callStackPane->install(column);
    m_historyPane->install(column);
    m_completion = new CompletionController(OctavePrompt, m_session, this);
    m_variableViewer = new VariableViewer(m_session, this);

    ActViewWorkspace = new QAction(QStringLiteral("&Workspace"), VantrelActionList);
    ActViewWorkspace->setObjectName(QStringLiteral("ActViewWorkspace"));
    ActViewWorkspace->setProperty("Category", QStringLiteral("View"));
    ActViewWorkspace->setStatusTip(QStringLiteral("Show the variables of Octave's workspace"));
    ActViewWorkspace->setCheckable(true);
    ActViewWorkspace->setChecked(true);
    addAction(ActViewWorkspace);
}

void TMainForm::releasePanes()
{
    // The two that answer the session's signals go while the window is still whole.
    delete m_completion;
    m_completion = nullptr;
    delete m_variableViewer;
    m_variableViewer = nullptr;
    delete m_workspacePane;
    m_workspacePane = nullptr;
    delete m_callStackPane;
    m_callStackPane = nullptr;
}

void TMainForm::bindPaneEvents()
{
    MenuView = new QMenu(QStringLiteral("&View"), VantrelMainMenu);
    MenuView->setObjectName(QStringLiteral("MenuView"));
    VantrelMainMenu->insertMenu(MenuOctave->menuAction(), MenuView);
    MenuViewWorkspace = new QAction(MenuView);
    MenuViewWorkspace->setObjectName(QStringLiteral("MenuViewWorkspace"));
    MenuViewWorkspace->setCheckable(true);
    MenuView->addAction(MenuViewWorkspace);
    linkMenuItem(MenuViewWorkspace, ActViewWorkspace);
    connect(ActViewWorkspace, &QAction::changed, MenuViewWorkspace,
            [this] { MenuViewWorkspace->setChecked(ActViewWorkspace->isChecked()); });
    MenuViewWorkspace->setChecked(ActViewWorkspace->isChecked());
    connect(ActViewWorkspace, &QAction::toggled, this, &TMainForm::ActViewWorkspaceExecute);

    OctavePrompt->installEventFilter(this);

    m_filesPane->setOpenFile([this](const QString& path) { openInEditor(path); });
    m_filesPane->setEnterCommand([this](const QByteArray& line) { enterCommand(line); });
    // A folder of the browser as one chosen in the directory box: quietly, with a note.
    m_filesPane->setChangeDirectory([this](const QString& dir, const QByteArray& command) {
        // While Octave asks the line would be its answer: enterCommand refuses it and says why.
        if (m_session->state() == OctaveSession::State::Asking) {
            enterCommand(command);
            return;
        }
        ChangeOctaveDir(dir, command);
    });
    m_workspacePane->setEnterLine([this](const QByteArray& line) {
        enterLine(line);
        // After Clear or Show in console the user types next in the console.
        OctavePrompt->setFocus(Qt::OtherFocusReason);
    });
    m_historyPane->setSendLine([this](const QByteArray& line) {
        // At a prompt the user sees: a hidden question under way holds the entry only until its
        // end, as it holds a typed line.
        const OctaveSession::State state = m_session->state();
        if (state == OctaveSession::State::Prompt || state == OctaveSession::State::Continuation ||
            state == OctaveSession::State::Debugging)
            m_session->submit(line, false);
    });
    // A frame's dbup or dbdown shows in the console and the history as typed.
    m_callStackPane->setEnterLine([this](const QByteArray& line) {
        enterLine(line);
        // The next command is typed at `debug>`, not into the list of frames.
        OctavePrompt->setFocus(Qt::OtherFocusReason);
    });
    connect(m_historyPane, &HistoryPane::doubleClicked, this,
            [this] { OctavePrompt->setFocus(Qt::OtherFocusReason); });

    // The listing, Tab, the call stack and the viewer share the session's one hidden question
    // at a time: when the session says its question is over, every one that waits may try.
    const int listing = m_queryTurns.join([this] { return m_workspacePane->isListing(); },
                                          [this] { m_workspacePane->resumeListing(); });
    const int tab = m_queryTurns.join([this] { return m_completion->isAsking(); },
                                      [this] { m_completion->sendWaiting(); });
    const int stack = m_queryTurns.join([this] { return m_callStackPane->isAsking(); },
                                        [this] { m_callStackPane->resume(); });
    m_queryTurns.join([this] { return m_variableViewer->isFetching(); },
                      [this] { m_variableViewer->resume(); });
    m_workspacePane->setOtherQueryBusy(
        [this, listing] { return m_queryTurns.othersAsking(listing); });
    m_completion->setOtherQueryBusy([this, tab] { return m_queryTurns.othersAsking(tab); });
    m_callStackPane->setOtherQueryBusy([this, stack] { return m_queryTurns.othersAsking(stack); });
    // Also after a question of someone outside the turns (the breakpoints, the editor): a pane
    // it held up would otherwise wait for a prompt that may not come.
    connect(m_session, &OctaveSession::queryFinished, this, [this] { m_queryTurns.resumeAll(); });
    connect(m_workspacePane, &WorkspacePane::listed, this, &TMainForm::workspaceListed);

    connect(m_workspacePane, &WorkspacePane::openRequested, m_variableViewer,
            [this](const QString& name) { m_variableViewer->openText(name); });
    // `openvar name` at the prompt; the name is checked again here, it came over a socket.
    connect(m_editorHost->server(), &EditServer::variableRequested, m_variableViewer,
            [this](const QString& name) { m_variableViewer->openText(name); });
    // An edited cell changes the user's data: it goes as the user's own line.
    m_variableViewer->setEnterLine([this](const QByteArray& line) { enterLine(line); });
    connect(m_completion, &CompletionController::answered, this, &TMainForm::completionAnswered);

    VantrelIniPropStorage->appendOnRestoreProperties([this] {
        m_workspacePane->restoreSettings(*VantrelIniPropStorage);
        m_filesPane->restoreSettings(*VantrelIniPropStorage);
        ActViewWorkspace->setChecked(m_workspacePane->isPaneVisible());
    });
    VantrelIniPropStorage->appendOnSaveProperties([this] {
        m_workspacePane->saveSettings(*VantrelIniPropStorage);
        m_filesPane->saveSettings(*VantrelIniPropStorage);
    });
}

void TMainForm::ActViewWorkspaceExecute()
{
    m_workspacePane->setPaneVisible(ActViewWorkspace->isChecked());
}
