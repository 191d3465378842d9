#include "workspace/WorkspacePane.h"

#include "app/ProgramPath.h"
#include "octave/OctaveCommandLine.h"
#include "octave/OctaveShadowing.h"
#include "session/OctaveSession.h"
#include "settings/TIniPropStorage.h"
#include "widgets/PaneHeader.h"
#include "widgets/TSplitter.h"
#include "workspace/OctaveFunctions.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceListing.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

namespace {

// The listing goes at the prompt of a command, and when it could not (another question was out),
// as soon as the window is free again. Lines entered one after the other (a paste, a script of
// lines) never wait behind it: they go out at the prompt before it. A new Octave's first
// listing waits a moment.
constexpr int kRefreshDelayMs = 0;
constexpr int kFirstListingDelayMs = 40;
// Rows scrolled to are asked for once the scrolling rests.
constexpr int kShownRowsDelayMs = 30;
constexpr int kListingTimeoutMs = 5000;
// Until the column has a size; then a third of it.
constexpr int kDefaultPaneHeight = 60;
// Copy value: what disp prints of bigger variables is no text to paste.
constexpr qlonglong kMostElementsCopied = 100000;
constexpr qsizetype kMostBytesCopied = 4 << 20;
constexpr int kCopyTimeoutMs = 5000;

qlonglong elementCount(const QString& size)
{
    qlonglong n = 1;
    for (const QString& d : size.split(u'x')) {
        bool ok = false;
        n *= d.toLongLong(&ok);
        if (!ok)
            return -1;
    }
    return n;
}

// Where the session takes a hidden query, and so where the pane lists: the primary prompt, and
// `debug>` (the variables of the frame it is in, after dbup or dbdown too).
bool isQueryPrompt(OctaveSession::State state)
{
    return state == OctaveSession::State::Prompt || state == OctaveSession::State::Debugging;
}

const QString kSection = QStringLiteral("Workspace");
const QString kPaneKey = QStringLiteral("Pane");

QString paneValue(bool visible, int height)
{
    return (visible ? QStringLiteral("shown,") : QStringLiteral("hidden,")) +
           QString::number(height);
}

// "shown,140" or "hidden,140"; anything else leaves the defaults.
bool readPaneValue(const QString& text, bool* visible, int* height)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    const QString state = parts[0].trimmed().toLower();
    if (state == QLatin1String("shown"))
        *visible = true;
    else if (state == QLatin1String("hidden"))
        *visible = false;
    bool ok = false;
    const int h = parts[1].trimmed().toInt(&ok);
    if (ok)
        *height = std::clamp(h, 20, 4000);
    return ok;
}

} // namespace

WorkspacePane::WorkspacePane(OctaveSession* session, QWidget* column)
    : QObject(column), m_session(session), m_column(column), m_paneHeight(kDefaultPaneHeight)
{
    m_header =
        pane_header::make(QStringLiteral("HCWorkspace"), QStringLiteral("Workspace"), column);
    m_view = new TWorkspaceView(column);
    m_view->setObjectName(QStringLiteral("LVWorkspace"));
    m_view->setPaneHeight(kDefaultPaneHeight);
    m_splitter = new TSplitter(Qt::Horizontal, column);
    m_splitter->setObjectName(QStringLiteral("Splitter2"));
    m_splitter->setTarget(m_view);
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    m_shownRows.setSingleShot(true);
    m_shownRows.setInterval(kShownRowsDelayMs);
    m_functions = octave_functions::folder(program_path::path());

    // The bar fixes the height it drags to; the pane still gives way in a short column.
    connect(m_splitter, &TSplitter::moved, this, [this](int size) {
        m_paneHeight = size;
        m_heightChosen = true;
        m_view->setMinimumHeight(20);
        m_view->setPaneHeight(size);
    });
    connect(m_session, &OctaveSession::lineSent, this, [this] {
        m_stale = true;
        m_shownRowsAsked = false;
        m_refresh.stop();
        m_shownRows.stop();
    });
    connect(m_session, &OctaveSession::stateChanged, this,
            [this](OctaveSession::State state, OctaveSession::State previous) {
                if (state == OctaveSession::State::Ended ||
                    state == OctaveSession::State::NoOctave) {
                    // Its variables went with it.
                    m_view->setVariables({});
                    m_listedFor = 0;
                    m_listedSerial = -1;
                }
                if (!isQueryPrompt(state) || previous == state)
                    return;
                if (m_session->pid() != m_listedFor)
                    m_stale = true;
                if (!m_stale || !m_paneVisible)
                    return;
                // A new Octave's workspace holds what its start-up files made, if anything, and the
                // first line is often typed at once: its listing waits a moment. After a command it
                // goes at once, before the window paints the prompt, so that Octave lists while the
                // window paints; refused while lines wait (they go first) or another question is
                // out.
                if (previous == OctaveSession::State::Starting)
                    m_refresh.start(kFirstListingDelayMs);
                else if (!sendQuery())
                    m_refresh.start(kRefreshDelayMs);
            });
    // When it cannot go now (Octave took a line meanwhile), the next prompt tries again.
    connect(&m_refresh, &QTimer::timeout, this, [this] { sendQuery(); });
    connect(&m_shownRows, &QTimer::timeout, this, &WorkspacePane::detailShownRows);
    connect(m_view, &TWorkspaceView::shownRowsChanged, this, [this] {
        m_shownRowsAsked = false;
        if (!m_stale && !m_listing)
            m_shownRows.start();
    });
    // A double-click or Enter opens the variable in the viewer, not in the console: a printed
    // matrix of thousands of numbers, entered into the history, is nothing the user asked for.
    connect(m_view, &TWorkspaceView::VariableDblClick, this, [this](const QString& name) {
        if (workspace_listing::isVariableName(name))
            emit openRequested(name);
    });
    buildMenu();
    connect(m_view, &QWidget::customContextMenuRequested, this, &WorkspacePane::showMenu);
    column->installEventFilter(this);
}

bool WorkspacePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && event->type() == QEvent::Resize && !m_heightChosen) {
        // Once the column's layout has placed the pane: a third of the column, but no more than
        // half of what lies below the pane's top, so that the list below (with its caption) keeps
        // as much in a short window.
        QTimer::singleShot(0, this, [this] {
            if (m_heightChosen || m_column->height() <= 0)
                return;
            const int below = m_column->height() - m_view->y() - m_splitter->height();
            m_paneHeight =
                std::max(kDefaultPaneHeight, std::min(m_column->height() / 3, below / 2 - 30));
            m_view->setPaneHeight(m_paneHeight);
        });
    }
    return QObject::eventFilter(watched, event);
}

void WorkspacePane::buildMenu()
{
    m_menu = new QMenu(m_view);
    m_menu->setObjectName(QStringLiteral("PMWorkspace"));
    const auto add = [this](const char* name, const QString& text) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    m_copyName = add("ActWorkspaceCopyName", tr("Copy name"));
    m_copyValue = add("ActWorkspaceCopyValue", tr("Copy value"));
    m_menu->addSeparator();
    m_clear = add("ActWorkspaceClear", tr("Clear"));
    m_show = add("ActWorkspaceShow", tr("Show in console"));
    connect(m_copyName, &QAction::triggered, this, [this] {
        if (const QString name = m_view->currentName(); !name.isEmpty())
            QGuiApplication::clipboard()->setText(name);
    });
    connect(m_copyValue, &QAction::triggered, this, [this] { copyValue(m_view->currentName()); });
    // Both change or print what the user sees, so they go as the user's own commands: shown in
    // the console and kept in the history like the same line typed, and waiting for the prompt
    // while a command runs.
    connect(m_clear, &QAction::triggered, this, [this] {
        const QString name = m_view->currentName();
        if (workspace_listing::isVariableName(name) && m_enterLine)
            m_enterLine("clear " + name.toUtf8());
    });
    connect(m_show, &QAction::triggered, this, [this] {
        const QString name = m_view->currentName();
        if (workspace_listing::isVariableName(name) && m_enterLine)
            m_enterLine(name.toUtf8());
    });
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const QString name = m_view->currentName();
        const int row = m_view->workspaceModel()->rowOf(name);
        const bool valid = workspace_listing::isVariableName(name) && row >= 0;
        const OctaveSession::State state = m_session->state();
        // While Octave asks, a line would be its answer; at the continuation prompt, part of
        // the unfinished statement.
        const bool lines = isQueryPrompt(state) || state == OctaveSession::State::Running;
        const qlonglong elements =
            valid ? elementCount(m_view->workspaceModel()->variables()[row].size) : -1;
        m_copyName->setEnabled(valid);
        m_copyValue->setEnabled(valid && isQueryPrompt(state) && elements >= 0 &&
                                elements <= kMostElementsCopied);
        m_copyValue->setText(valid && elements > kMostElementsCopied ? tr("Copy value (too large)")
                                                                     : tr("Copy value"));
        m_clear->setEnabled(valid && lines);
        m_show->setEnabled(valid && lines);
    });
}

void WorkspacePane::showMenu(const QPoint& at)
{
    const QModelIndex index = m_view->indexAt(at);
    if (!index.isValid())
        return;
    m_view->setCurrentIndex(index);
    m_menu->popup(m_view->viewport()->mapToGlobal(at));
}

void WorkspacePane::copyValue(const QString& name)
{
    if (!workspace_listing::isVariableName(name))
        return;
    // Another pane's question may be out (the viewer fetching the variable just opened): the
    // copy then waits for its turn rather than being lost.
    m_pendingCopy = name;
    sendCopy();
}

bool WorkspacePane::sendCopy()
{
    if (m_pendingCopy.isEmpty() || !isQueryPrompt(m_session->state()))
        return false;
    const bool sent = m_session->query(
        workspace_listing::valueQuery(m_pendingCopy),
        [this](const QByteArray& text, bool ok) {
            if (ok && text.size() <= kMostBytesCopied) {
                QString value = QString::fromUtf8(text);
                while (value.endsWith(u'\n'))
                    value.chop(1);
                QGuiApplication::clipboard()->setText(value);
                emit valueCopied(value);
            }
        },
        kCopyTimeoutMs);
    if (sent)
        m_pendingCopy.clear();
    return sent;
}

void WorkspacePane::install(QVBoxLayout* column)
{
    column->addWidget(m_header);
    column->addWidget(m_view);
    column->addWidget(m_splitter);
}

void WorkspacePane::setPaneVisible(bool visible)
{
    m_paneVisible = visible;
    m_header->setVisible(visible);
    m_view->setVisible(visible);
    m_splitter->setVisible(visible);
    if (visible) {
        // What it shows was not kept up to date while it was hidden.
        m_stale = true;
        if (isQueryPrompt(m_session->state()))
            m_refresh.start(kRefreshDelayMs);
    }
}

void WorkspacePane::postponeListing()
{
    // While keys come the listing waits: it is for the moment the user reads, and a query under
    // way when Enter comes would hold the command back.
    if (m_refresh.isActive())
        m_refresh.start();
}

void WorkspacePane::resumeListing()
{
    if (sendCopy())
        return;
    if (m_stale && m_paneVisible)
        m_refresh.start(kRefreshDelayMs);
    else if (!m_shownRowsAsked)
        m_shownRows.start();
}

void WorkspacePane::detailShownRows()
{
    if (m_stale || m_shownRowsAsked || !m_paneVisible)
        return;
    const int first = m_view->firstShownRow();
    if (m_view->workspaceModel()
            ->undetailedNames(first, first + m_view->shownRowCount() - 1)
            .isEmpty())
        return;
    if (sendQuery())
        m_shownRowsAsked = true;
}

bool WorkspacePane::sendQuery()
{
    // A waiting copy goes first; the listing follows when it is done.
    if (!m_pendingCopy.isEmpty()) {
        sendCopy();
        return false;
    }
    if (!m_paneVisible || m_listing || (m_otherQueryBusy && m_otherQueryBusy()))
        return false;
    if (!isQueryPrompt(m_session->state()) || m_session->queuedCount() > 0)
        return false;
    // Rows that appear with this listing (new variables) are in its answer as well: Octave keeps
    // the names it gave last. A huge workspace's names are not sorted by Octave, so the rows on
    // the screen go by name.
    const int first = m_view->firstShownRow();
    const int count = m_view->shownRowCount();
    QString frame;
    if (m_session->isDebugging()) {
        const OctaveSession::Stop stop = m_session->debugStop();
        frame = stop.function + u'|' + QString::number(stop.level);
    }
    const bool sameFrame = frame == m_listedFrame;
    QByteArray code;
    if (m_listedTotal > workspace_listing::kMostSorted && sameFrame) {
        // A few rows more on either side: rows that slide onto the screen as variables come and
        // go need no second listing, which takes as long as the first.
        constexpr int kMargin = 3;
        QStringList shown;
        const QList<WorkspaceVariable>& vars = m_view->workspaceModel()->variables();
        for (qsizetype row = std::max(0, first - kMargin);
             row < first + count + kMargin && row < vars.size(); ++row)
            shown << vars[row].name;
        code = workspace_listing::query(shown, m_session->pid() == m_listedFor ? m_listedSerial
                                                                               : qlonglong(-1));
    } else {
        code = workspace_listing::query(first, count, m_session->isDebugging());
    }
    // Octave starts with our folder on its path, but the user may have reset the path: after a
    // listing that did not come, the next one puts the folder back (at the end, so that nothing
    // of the user's is shadowed).
    const qint64 pid = m_session->pid();
    if (!m_functions.isEmpty() && m_pathMissing)
        code = "(@addpath) (" + octave_cmd::quoteForOctave(m_functions).toUtf8() + ", '-end'); " +
               code;
    // A listing there would run the folder's files; the rows of another folder's moment would
    // pass for the present, so the pane shows none until it may ask again.
    if (const QStringList files = m_session->shadowingFiles(code); !files.isEmpty()) {
        setPaused(files);
        return false;
    }
    // The listing is taken as soon as its end line is in: Octave then still prepares its prompt,
    // which with a huge workspace takes as long as the listing.
    const auto taken = std::make_shared<bool>(false);
    const auto take = [this, pid, taken, frame, sameFrame](const QByteArray& text) {
        qlonglong total = 0;
        qlonglong serial = -1;
        const auto vars = workspace_listing::parse(
            text, nullptr, &total, sameFrame ? &m_view->workspaceModel()->variables() : nullptr,
            &serial);
        if (!vars)
            return false;
        *taken = true;
        m_listedFrame = frame;
        m_stale = false;
        m_listedSerial = serial;
        setPaused({});
        m_pathMissing = false;
        m_listedFor = pid;
        m_listedTotal = total;
        // What the user waits for after a command: painted at once, like the prompt.
        if (m_view->setVariables(*vars, total - vars->size()))
            m_view->paintNow();
        return true;
    };
    const auto progress = [take, taken](const QByteArray& text) {
        if (!*taken && text.endsWith(workspace_listing::kEndLine))
            take(text);
    };
    const bool sent = m_session->query(
        code,
        [this, take, taken](const QByteArray& text, bool ok) {
            m_listing = false;
            m_stale = false;
            if (ok) {
                if (*taken || take(text)) {
                    emit listed();
                    // Rows that slid onto the screen (a huge workspace's new neighbours).
                    if (!m_shownRowsAsked)
                        m_shownRows.start();
                } else if (!m_pathMissing) {
                    m_listedSerial = -1;
                    // Most likely our function is not on Octave's path (any more): try again
                    // with it.
                    m_pathMissing = true;
                    m_stale = true;
                    QTimer::singleShot(0, this, [this] { sendQuery(); });
                }
            }
        },
        kListingTimeoutMs, progress);
    m_listing = sent;
    return sent;
}

void WorkspacePane::setPaused(const QStringList& files)
{
    const bool paused = !files.isEmpty();
    if (!paused && !m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_view->setVariables({});
        m_listedSerial = -1;
    }
    m_header->model()->setHeaderData(0, Qt::Horizontal,
                                     paused ? QStringLiteral("Workspace (paused)")
                                            : QStringLiteral("Workspace"));
    const QString why = paused ? octave_shadowing::explanation(files) : QString();
    m_header->setToolTip(why);
    m_view->setToolTip(why);
}

void WorkspacePane::setColumnWidth(int width)
{
    pane_header::setColumnWidth(m_header, width);
}

QList<QWidget*> WorkspacePane::focusChain() const
{
    return {m_view};
}

void WorkspacePane::restoreSettings(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kSection);
    if (readPaneValue(store.ReadStoreString(kPaneKey, QString()), &m_paneVisible, &m_paneHeight))
        m_heightChosen = true;
    store.setIniSection(section);
    m_view->setPaneHeight(m_paneHeight);
    setPaneVisible(m_paneVisible);
}

void WorkspacePane::saveSettings(TIniPropStorage& store) const
{
    const QString section = store.IniSection();
    store.setIniSection(kSection);
    store.WriteStoreString(kPaneKey, paneValue(m_paneVisible, m_paneHeight));
    store.setIniSection(section);
}
