// The panes of the left column in the window: where they sit, the View menu that shows the
// Workspace pane, and what each is given to reach Octave. The Workspace listing, the call stack
// and Tab ask Octave through the session's hidden queries, one at a time: each waits for the
// others.
#include "console/TCmdBox.h"
#include "debug/CallStackPane.h"
#include "files/FilesPane.h"
#include "FormMain.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "settings/TIniPropStorage.h"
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
    m_historyPane->setSendLine([this](const QByteArray& line) { m_session->sendAtPrompt(line); });
    // A frame's dbup or dbdown shows in the console and the history as typed.
    m_callStackPane->setEnterLine([this](const QByteArray& line) { enterLine(line); });
    connect(m_historyPane, &HistoryPane::doubleClicked, this,
            [this] { OctavePrompt->setFocus(Qt::OtherFocusReason); });

    // The listing, the call stack and Tab share the session's one hidden question at a time.
    m_workspacePane->setOtherQueryBusy(
        [this] { return m_completion->isAsking() || m_callStackPane->isAsking(); });
    m_completion->setOtherQueryBusy(
        [this] { return m_workspacePane->isListing() || m_callStackPane->isAsking(); });
    m_callStackPane->setOtherQueryBusy(
        [this] { return m_workspacePane->isListing() || m_completion->isAsking(); });
    connect(m_workspacePane, &WorkspacePane::listingFinished, m_completion,
            &CompletionController::sendWaiting);
    connect(m_workspacePane, &WorkspacePane::listingFinished, m_callStackPane,
            &CallStackPane::resume);
    connect(m_completion, &CompletionController::queryFinished, m_workspacePane,
            &WorkspacePane::resumeListing);
    connect(m_completion, &CompletionController::queryFinished, m_callStackPane,
            &CallStackPane::resume);
    connect(m_callStackPane, &CallStackPane::queryFinished, m_workspacePane,
            &WorkspacePane::resumeListing);
    connect(m_callStackPane, &CallStackPane::queryFinished, m_completion,
            &CompletionController::sendWaiting);
    connect(m_workspacePane, &WorkspacePane::listed, this, &TMainForm::workspaceListed);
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
