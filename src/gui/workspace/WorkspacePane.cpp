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

#include <QElapsedTimer>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

// After a prompt the listing waits this long, so that commands entered one after the other (a
// paste, a script of lines, a benchmark) never wait behind it.
constexpr int kRefreshDelayMs = 40;
constexpr int kLongestRefreshDelayMs = 2000;
constexpr int kListingTimeoutMs = 3000;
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

WorkspacePane::WorkspacePane(OctaveSession* session, QWidget* column)
    : QObject(column), m_session(session), m_paneHeight(kDefaultPaneHeight)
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
    m_functions = octave_functions::folder(program_path::path());

    // The bar fixes the height it drags to; the pane still gives way in a short column.
    connect(m_splitter, &TSplitter::moved, this, [this](int size) {
        m_paneHeight = size;
        m_view->setMinimumHeight(20);
        m_view->setPaneHeight(size);
    });
    connect(m_session, &OctaveSession::lineSent, this, [this] {
        m_stale = true;
        m_refresh.stop();
    });
    connect(
        m_session, &OctaveSession::stateChanged, this,
        [this](OctaveSession::State state, OctaveSession::State previous) {
            if (state == OctaveSession::State::Ended || state == OctaveSession::State::NoOctave) {
                // Its variables went with it.
                m_view->setVariables({});
                m_listedFor = 0;
            }
            if (state != OctaveSession::State::Prompt || previous == OctaveSession::State::Prompt)
                return;
            if (m_session->pid() != m_listedFor)
                m_stale = true;
            if (m_stale && m_paneVisible)
                m_refresh.start();
        });
    // When it cannot go now (Octave took a line meanwhile), the next prompt tries again.
    connect(&m_refresh, &QTimer::timeout, this, [this] { sendQuery(); });
    connect(m_view, &TWorkspaceView::VariableDblClick, this, [this](const QString& name) {
        if (!name.isEmpty() && m_enterLine)
            m_enterLine(name.toUtf8());
    });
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
        if (m_session->state() == OctaveSession::State::Prompt)
            m_refresh.start();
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
    if (m_stale && m_paneVisible)
        m_refresh.start();
}

bool WorkspacePane::sendQuery()
{
    if (!m_paneVisible || m_listing || (m_otherQueryBusy && m_otherQueryBusy()))
        return false;
    if (m_session->state() != OctaveSession::State::Prompt || m_session->queuedCount() > 0)
        return false;
    QByteArray code = workspace_listing::query();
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
    QElapsedTimer took;
    took.start();
    const bool sent = m_session->query(
        code,
        [this, pid, took](const QByteArray& text, bool ok) {
            m_listing = false;
            // A big workspace takes Octave a while to list: the next listing waits for a pause
            // long enough that a command typed meanwhile is unlikely to queue behind it.
            m_refresh.setInterval(
                std::clamp(int(4 * took.elapsed()), kRefreshDelayMs, kLongestRefreshDelayMs));
            m_stale = false;
            if (ok) {
                if (const auto vars = workspace_listing::parse(text)) {
                    setPaused({});
                    m_pathMissing = false;
                    m_listedFor = pid;
                    m_view->setVariables(*vars);
                    emit listed();
                } else if (!m_pathMissing) {
                    // Most likely our function is not on Octave's path (any more): try again
                    // with it.
                    m_pathMissing = true;
                    m_stale = true;
                    QTimer::singleShot(0, this, [this] { sendQuery(); });
                }
            }
            emit listingFinished();
        },
        kListingTimeoutMs);
    m_listing = sent;
    return sent;
}

void WorkspacePane::setPaused(const QStringList& files)
{
    const bool paused = !files.isEmpty();
    if (!paused && !m_paused)
        return;
    m_paused = paused;
    if (paused)
        m_view->setVariables({});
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
    readPaneValue(store.ReadStoreString(kPaneKey, QString()), &m_paneVisible, &m_paneHeight);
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
