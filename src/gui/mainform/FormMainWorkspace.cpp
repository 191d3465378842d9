// The window following Octave between commands: the Workspace pane, Tab completion, the history's
// filter box and prefix recall across runs, the directory after a command, and the script list
// watching its folder. Everything Octave is asked goes through the session's hidden queries, only
// at the primary prompt and never ahead of the user's own lines.
#include "app/ProgramPath.h"
#include "bridge/OctaveCommandLine.h"
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "session/OctaveSession.h"
#include "settings/TIniPropStorage.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "widgets/THistoryFilter.h"
#include "widgets/TSplitter.h"
#include "workspace/Completion.h"
#include "workspace/CompletionPopup.h"
#include "workspace/OctaveFunctions.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceListing.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace {

// After a prompt the listing waits this long, so that commands entered one after the other (a
// paste, a script of lines, a benchmark) never wait behind it.
constexpr int kRefreshDelayMs = 40;
constexpr int kLongestRefreshDelayMs = 2000;
constexpr int kListingTimeoutMs = 3000;
constexpr int kCompletionTimeoutMs = 2000;
// Small enough for the column to fit the window's first size of 640 x 480.
constexpr int kDefaultPaneHeight = 60;

const QString kSection = QStringLiteral("Workspace");
const QString kPaneKey = QStringLiteral("Pane");

QString paneValue(bool visible, int height)
{
    return (visible ? QStringLiteral("shown,") : QStringLiteral("hidden,")) +
           QString::number(height);
}

// "shown,140" or "hidden,140"; anything else leaves the defaults.
void readPaneValue(const QString& text, bool* visible, int* height)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return;
    const QString state = parts[0].trimmed().toLower();
    if (state == QLatin1String("shown"))
        *visible = true;
    else if (state == QLatin1String("hidden"))
        *visible = false;
    bool ok = false;
    const int h = parts[1].trimmed().toInt(&ok);
    if (ok)
        *height = std::clamp(h, 20, 4000);
}

} // namespace

// What the window keeps for following Octave: timers, the completion under way, the popup.
class TMainForm::WorkspaceLink : public QObject {
public:
    explicit WorkspaceLink(TMainForm* form) : QObject(form), m_form(form)
    {
        m_refresh.setSingleShot(true);
        m_refresh.setInterval(kRefreshDelayMs);
        m_functions = octave_functions::folder(program_path::path());
    }

    struct Completion {
        completion::Word word;
        std::uint64_t inputRevision = 0;
    };

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The pane's header is centred on the whole column, like the other two.
        if (watched == m_form->PanelWork && event->type() == QEvent::Resize)
            m_form->HCWorkspace->resizeSection(0, m_form->PanelWork->width());
        // While keys come the listing waits: it is for the moment the user reads, and a query
        // under way when Enter comes would hold the command back.
        if (watched == m_form->OctavePrompt && event->type() == QEvent::KeyPress &&
            m_refresh.isActive())
            m_refresh.start();
        return QObject::eventFilter(watched, event);
    }

    TMainForm* m_form;
    QTimer m_refresh;
    CompletionPopup* m_popup = nullptr;
    QString m_functions;
    // The last listing did not come: the next one brings our folder along.
    bool m_pathMissing = false;
    // The Octave the pane shows; a new one has a workspace of its own.
    qint64 m_listedFor = 0;
    // A command went out since the last listing.
    bool m_stale = true;
    bool m_listing = false;
    bool m_recallSeeded = false;
    bool m_paneVisible = true;
    int m_paneHeight = kDefaultPaneHeight;
    std::optional<Completion> m_waiting; // for a free moment of the session
    std::optional<Completion> m_asked;   // sent, answer not in yet
};

void TMainForm::createWorkspacePane(QVBoxLayout* column)
{
    HCWorkspace =
        makePaneHeader(QStringLiteral("HCWorkspace"), QStringLiteral("Workspace"), PanelWork);
    LVWorkspace = new TWorkspaceView(PanelWork);
    LVWorkspace->setObjectName(QStringLiteral("LVWorkspace"));
    LVWorkspace->setPaneHeight(kDefaultPaneHeight);
    Splitter2 = new TSplitter(Qt::Horizontal, PanelWork);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setTarget(LVWorkspace);
    column->addWidget(HCWorkspace);
    column->addWidget(LVWorkspace);
    column->addWidget(Splitter2);

    ActViewWorkspace = new QAction(QStringLiteral("&Workspace"), VantrelActionList);
    ActViewWorkspace->setObjectName(QStringLiteral("ActViewWorkspace"));
    ActViewWorkspace->setProperty("Category", QStringLiteral("View"));
    ActViewWorkspace->setStatusTip(QStringLiteral("Show the variables of Octave's workspace"));
    ActViewWorkspace->setCheckable(true);
    ActViewWorkspace->setChecked(true);
    addAction(ActViewWorkspace);
}

void TMainForm::createHistoryFilter(QVBoxLayout* column)
{
    EDHistoryFilter = new THistoryFilter(PanelWork);
    EDHistoryFilter->setObjectName(QStringLiteral("EDHistoryFilter"));
    EDHistoryFilter->setToolTip(QStringLiteral("Show only the commands that contain this text"));
    column->addWidget(EDHistoryFilter);
}

CompletionPopup* TMainForm::completionPopup() const
{
    return m_workspaceLink ? m_workspaceLink->m_popup : nullptr;
}

void TMainForm::releaseWorkspace()
{
    delete m_workspaceLink;
    m_workspaceLink = nullptr;
}

void TMainForm::bindWorkspaceEvents()
{
    m_workspaceLink = new WorkspaceLink(this);
    WorkspaceLink* link = m_workspaceLink;
    link->m_popup = new CompletionPopup(OctavePrompt);
    EDHistoryFilter->setList(LBHistory);
    FLBBrowser->setAutoRefresh(true);
    OctavePrompt->SetTabCompletes(true);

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

    setTabOrder(FLBBrowser, LVWorkspace);
    setTabOrder(LVWorkspace, EDHistoryFilter);
    setTabOrder(EDHistoryFilter, LBHistory);

    PanelWork->installEventFilter(link);
    OctavePrompt->installEventFilter(link);
    // The bar fixes the height it drags to; the pane still gives way in a short column.
    connect(Splitter2, &TSplitter::moved, link, [this, link](int size) {
        link->m_paneHeight = size;
        LVWorkspace->setMinimumHeight(20);
        LVWorkspace->setPaneHeight(size);
    });

    connect(m_session, &OctaveSession::lineSent, link, [link] {
        link->m_stale = true;
        link->m_refresh.stop();
    });
    connect(m_session, &OctaveSession::stateChanged, link,
            [this, link](OctaveSession::State state, OctaveSession::State previous) {
                if (state == OctaveSession::State::Ended ||
                    state == OctaveSession::State::NoOctave) {
                    // Its variables went with it.
                    LVWorkspace->setVariables({});
                    link->m_listedFor = 0;
                }
                if (state != OctaveSession::State::Prompt) {
                    // Octave took a command: what the popup offered may not hold any more.
                    if (state != OctaveSession::State::Continuation)
                        link->m_popup->hide();
                    return;
                }
                if (previous == OctaveSession::State::Prompt)
                    return;
                if (!link->m_recallSeeded) {
                    seedRecallHistory();
                    link->m_recallSeeded = true;
                }
                if (m_session->pid() != link->m_listedFor)
                    link->m_stale = true;
                if (link->m_stale && link->m_paneVisible)
                    link->m_refresh.start();
            });
    // When it cannot go now (Octave took a line meanwhile), the next prompt tries again.
    connect(&link->m_refresh, &QTimer::timeout, this, [this] { sendWorkspaceQuery(); });

    // Enter in the box hands its text to Octave: from then on the box shows Octave's answer.
    connect(
        DECurrentDir, &TDirectoryEdit::KeyPress, link,
        [this](QChar& key) {
            if (key == QChar(13))
                DECurrentDir->lineEdit()->setModified(false);
        },
        Qt::DirectConnection);
    connect(OctavePrompt, &TCmdBox::TabPressed, this, [this] { OctavePromptTabPressed(); });
    connect(link->m_popup, &CompletionPopup::chosen, this,
            [this](const QString& candidate) { replaceWordBeforeCursor(candidate); });
    connect(link->m_popup, &CompletionPopup::keyForwarded, this, [this, link] {
        link->m_popup->setWord(completion::wordBefore(textBeforeCursor()).text);
    });

    connect(LVWorkspace, &TWorkspaceView::VariableDblClick, this, &TMainForm::LVWorkspaceDblClick);
    // After a double-click the user types next in the console.
    connect(LBHistory, &QListWidget::itemDoubleClicked, this,
            [this] { OctavePrompt->setFocus(Qt::OtherFocusReason); });

    VantrelIniPropStorage->appendOnRestoreProperties([this, link] {
        auto& store = *VantrelIniPropStorage;
        const QString section = store.IniSection();
        store.setIniSection(kSection);
        readPaneValue(store.ReadStoreString(kPaneKey, QString()), &link->m_paneVisible,
                      &link->m_paneHeight);
        store.setIniSection(section);
        LVWorkspace->setPaneHeight(link->m_paneHeight);
        ActViewWorkspace->setChecked(link->m_paneVisible);
        ActViewWorkspaceExecute();
        // The restored history list may be handed over only after this handler.
        QTimer::singleShot(0, link, [this] { seedRecallHistory(); });
    });
    VantrelIniPropStorage->appendOnSaveProperties([this, link] {
        auto& store = *VantrelIniPropStorage;
        const QString section = store.IniSection();
        store.setIniSection(kSection);
        store.WriteStoreString(kPaneKey, paneValue(link->m_paneVisible, link->m_paneHeight));
        store.setIniSection(section);
    });
}

void TMainForm::ActViewWorkspaceExecute()
{
    WorkspaceLink* link = m_workspaceLink;
    link->m_paneVisible = ActViewWorkspace->isChecked();
    HCWorkspace->setVisible(link->m_paneVisible);
    LVWorkspace->setVisible(link->m_paneVisible);
    Splitter2->setVisible(link->m_paneVisible);
    if (link->m_paneVisible) {
        // What it shows was not kept up to date while it was hidden.
        link->m_stale = true;
        if (m_session->state() == OctaveSession::State::Prompt)
            link->m_refresh.start();
    }
}

bool TMainForm::sendWorkspaceQuery()
{
    WorkspaceLink* link = m_workspaceLink;
    if (!link->m_paneVisible || link->m_listing || link->m_asked)
        return false;
    if (m_session->state() != OctaveSession::State::Prompt || m_session->queuedCount() > 0)
        return false;
    QByteArray code = workspace_listing::query();
    // Octave starts with our folder on its path, but the user may have reset the path: after a
    // listing that did not come, the next one puts the folder back (at the end, so that nothing
    // of the user's is shadowed).
    const qint64 pid = m_session->pid();
    if (!link->m_functions.isEmpty() && link->m_pathMissing)
        code = "addpath (" + octave_cmd::quoteForOctave(link->m_functions).toUtf8() +
               ", '-end'); " + code;
    QElapsedTimer took;
    took.start();
    const bool sent = m_session->query(
        code,
        [this, link, pid, took](const QByteArray& text, bool ok) {
            link->m_listing = false;
            // A big workspace takes Octave a while to list: the next listing waits for a pause
            // long enough that a command typed meanwhile is unlikely to queue behind it.
            link->m_refresh.setInterval(
                std::clamp(int(4 * took.elapsed()), kRefreshDelayMs, kLongestRefreshDelayMs));
            link->m_stale = false;
            if (ok) {
                if (const auto vars = workspace_listing::parse(text)) {
                    link->m_pathMissing = false;
                    link->m_listedFor = pid;
                    LVWorkspace->setVariables(*vars);
                    emit workspaceListed();
                } else if (!link->m_pathMissing) {
                    // Most likely our function is not on Octave's path (any more): try again
                    // with it.
                    link->m_pathMissing = true;
                    link->m_stale = true;
                    QTimer::singleShot(0, link, [this] { sendWorkspaceQuery(); });
                }
            }
            sendWaitingCompletion();
        },
        kListingTimeoutMs);
    link->m_listing = sent;
    return sent;
}

void TMainForm::LVWorkspaceDblClick(const QString& name)
{
    if (name.isEmpty())
        return;
    enterLine(name.toUtf8());
    OctavePrompt->setFocus(Qt::OtherFocusReason);
}

// --- completion ---------------------------------------------------------------------------

QString TMainForm::textBeforeCursor() const
{
    const ConsoleModel& model = OctavePrompt->model();
    std::string before;
    const ConsoleLine& cells = model.inputCells();
    for (int i = 0; i < model.cursor() && i < cells.size(); ++i)
        before += cells[i].text();
    return QString::fromUtf8(before.data(), qsizetype(before.size()));
}

void TMainForm::replaceWordBeforeCursor(const QString& text)
{
    ConsoleModel& model = OctavePrompt->model();
    if (!model.isInputOpen())
        return;
    const completion::Word word = completion::wordBefore(textBeforeCursor());
    model.clearSelection();
    const qsizetype cells = word.text.toUcs4().size();
    for (qsizetype i = 0; i < cells; ++i)
        model.backspace();
    const QByteArray bytes = text.toUtf8();
    model.insertText(std::string_view(bytes.constData(), size_t(bytes.size())));
    OctavePrompt->flushUpdates();
}

void TMainForm::OctavePromptTabPressed()
{
    WorkspaceLink* link = m_workspaceLink;
    ConsoleModel& model = OctavePrompt->model();
    const bool atPrimaryPrompt = m_session->state() == OctaveSession::State::Prompt &&
                                 model.isInputOpen() && !model.isInlineInput();
    const completion::Word word =
        atPrimaryPrompt ? completion::wordBefore(textBeforeCursor()) : completion::Word{};
    if (word.source == completion::Source::None) {
        // At ">>", in an answer to Octave, while Octave is busy, or with nothing to complete:
        // Tab is a TAB, as it was before completion came.
        model.insertText("\t");
        OctavePrompt->flushUpdates();
        return;
    }
    if (word.source == completion::Source::Files) {
        showCompletions(word.text, model.inputRevision(),
                        completion::fileCandidates(m_session->directory(), word.text));
        return;
    }
    link->m_waiting = WorkspaceLink::Completion{word, model.inputRevision()};
    sendWaitingCompletion();
}

void TMainForm::sendWaitingCompletion()
{
    WorkspaceLink* link = m_workspaceLink;
    if (!link->m_waiting || link->m_asked)
        return;
    const WorkspaceLink::Completion pending = *link->m_waiting;
    const bool sent = m_session->query(
        completion::query(pending.word.text),
        [this, link](const QByteArray& text, bool ok) {
            const std::optional<WorkspaceLink::Completion> asked = link->m_asked;
            link->m_asked.reset();
            // A listing that had to wait for this answer goes now.
            if (link->m_stale && link->m_paneVisible)
                link->m_refresh.start();
            if (ok && asked) {
                const QString& word = asked->word.text;
                showCompletions(
                    word, asked->inputRevision,
                    completion::merge(completion::parseMatches(text),
                                      completion::fileCandidates(m_session->directory(), word)));
            }
        },
        kCompletionTimeoutMs);
    if (sent) {
        link->m_waiting.reset();
        link->m_asked = pending;
    } else if (!link->m_listing) {
        // Octave is not at its prompt any more, or someone else's question is under way: a Tab
        // that cannot be answered now is dropped rather than applied to a later line.
        link->m_waiting.reset();
    }
}

void TMainForm::showCompletions(const QString& word, std::uint64_t inputRevision,
                                const QStringList& candidates)
{
    ConsoleModel& model = OctavePrompt->model();
    // Typing went on while Octave answered: the answer is for a line that is gone.
    if (!model.isInputOpen() || model.inputRevision() != inputRevision)
        return;
    // Told once, whichever way it ends below.
    const auto told =
        qScopeGuard([this, &candidates] { emit completionAnswered(int(candidates.size())); });
    if (candidates.isEmpty())
        return;
    if (candidates.size() == 1) {
        replaceWordBeforeCursor(candidates.constFirst());
        return;
    }
    const QString prefix = completion::commonPrefix(candidates);
    const bool longer = prefix.size() > word.size();
    if (longer)
        replaceWordBeforeCursor(prefix);
    // Under the caret, or at the start of the console's last line when it has none.
    OctavePrompt->viewport()->repaint();
    // Asked as the input method asks: the console answers with its caret.
    const QWidget* console = OctavePrompt;
    QRect caret = console->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (caret.isEmpty())
        caret = QRect(0, OctavePrompt->viewport()->height() - 2, 1, 1);
    const QPoint at = OctavePrompt->viewport()->mapToGlobal(caret.bottomLeft() + QPoint(0, 2));
    m_workspaceLink->m_popup->popup(candidates, longer ? prefix : word, at);
}

// --- recall history -------------------------------------------------------------------------

void TMainForm::seedRecallHistory()
{
    // Once: later entries reach the recall history by being entered.
    if (m_workspaceLink->m_recallSeeded || LBHistory->count() == 0)
        return;
    m_workspaceLink->m_recallSeeded = true;
    QStringList items;
    for (int row = 0; row < LBHistory->count(); ++row)
        items << LBHistory->item(row)->text();
    OctavePrompt->model().history().load(items);
}
