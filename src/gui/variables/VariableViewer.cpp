/*
 * Keeps a dock of tabs, one for each variable path, and fills the current one by hidden questions
 * to the Octave session. fetch asks for what the tab wants, hands over the answer and schedules
 * the next fetch, so the loop runs until nothing is wanted. A line sent to Octave marks the tabs
 * stale, and the return to a prompt starts the refresh. Fetches and copies share m_fetching, which
 * lets one question out at a time; a copy that finds it taken waits in m_copyWaiting for resume.
 * Edits do not use this channel: they go out through m_enterLine as ordinary input.
 */
#include "variables/VariableViewer.h"

#include "octave/OctaveShadowing.h"
#include "session/OctaveSession.h"
#include "variables/VariableEdit.h"
#include "variables/VariableTab.h"

#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>

namespace {

// After a prompt the refresh waits this long, so that commands entered one after the other
// never wait behind it.
constexpr int kRefreshDelayMs = 40;
// When the time is over the callback gets ok as false, and the tab then asks nothing more until it
// is marked stale again.
constexpr int kFetchTimeoutMs = 3000;
// Longer than a fetch, since a copy can ask for up to kMostCopied values in one answer.
constexpr int kCopyTimeoutMs = 10000;
// Copying more than this is no paste for a spreadsheet.
constexpr qlonglong kMostCopied = 1000000;

} // namespace

VariableViewer::VariableViewer(OctaveSession* session, QMainWindow* window)
    : QObject(window), m_session(session)
{
    m_dock = new QDockWidget(QStringLiteral("Variables"), window);
    // QMainWindow's saveState and restoreState know a dock by its object name, so changing it
    // loses the saved place.
    m_dock->setObjectName(QStringLiteral("DockVariables"));
    m_dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                        QDockWidget::DockWidgetFloatable);
    m_tabs = new QTabWidget(m_dock);
    m_tabs->setObjectName(QStringLiteral("TCVariables"));
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->setDocumentMode(true);
    m_dock->setWidget(m_tabs);
    window->addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    // Hidden until open shows it; fetch asks nothing while the dock is not visible.
    m_dock->hide();

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &VariableViewer::fetch);
    // Scrolling asks for what comes into view, once the events of the moment are through.
    m_soon.setSingleShot(true);
    // An interval of 0 fires when control is back in the event loop.
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &VariableViewer::fetch);

    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int i) {
        // removeTab only takes the page out of the widget and does not delete it, hence the
        // deleteLater. An answer still on its way finds its QPointer null.
        QWidget* tab = m_tabs->widget(i);
        m_tabs->removeTab(i);
        tab->deleteLater();
        if (m_tabs->count() == 0)
            m_dock->hide();
    });
    // Tabs in the background stay stale and are fetched when they come to the front.
    connect(m_tabs, &QTabWidget::currentChanged, this, &VariableViewer::scheduleFetch);
    // Any command may change any variable, so all tabs are marked. Stopping the timer drops a
    // refresh still due from the previous prompt.
    connect(m_session, &OctaveSession::lineSent, this, [this] {
        m_refresh.stop();
        for (int i = 0; i < m_tabs->count(); ++i)
            static_cast<VariableTab*>(m_tabs->widget(i))->setStale(true);
    });
    connect(m_session, &OctaveSession::stateChanged, this,
            [this](OctaveSession::State state, OctaveSession::State previous) {
                // Another Octave (a restart) has a workspace of its own.
                if (state == OctaveSession::State::Starting || state == OctaveSession::State::Ended)
                    for (int i = 0; i < m_tabs->count(); ++i)
                        static_cast<VariableTab*>(m_tabs->widget(i))->setStale(true);
                // Values can be read at the prompt and at the debugger's prompt alike. Moving from
                // one to the other also refreshes, as a change of state.
                const bool reading = state == OctaveSession::State::Prompt ||
                                     state == OctaveSession::State::Debugging;
                if (reading && previous != state && m_tabs->count() > 0)
                    m_refresh.start();
            });
}

VariableTab* VariableViewer::currentTab() const
{
    // The cast holds because open is the one place that adds pages, and it adds only VariableTab.
    // Null when there are no tabs.
    return static_cast<VariableTab*>(m_tabs->currentWidget());
}

// The path's text is the key that keeps a path to one tab. The tab's title would not do, as it can
// end in " (gone)".
VariableTab* VariableViewer::tabFor(const QString& text) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* tab = static_cast<VariableTab*>(m_tabs->widget(i));
        if (tab->path().text() == text)
            return tab;
    }
    return nullptr;
}

// A text that does not parse opens nothing, and the reason goes to error.
bool VariableViewer::openText(const QString& text, QString* error)
{
    const auto path = VariablePath::parse(text, error);
    if (!path)
        return false;
    open(*path);
    return true;
}

VariableTab* VariableViewer::open(const VariablePath& path)
{
    // An existing tab is reused, so its signals are connected just once, when it is made.
    VariableTab* tab = tabFor(path.text());
    if (!tab) {
        tab = new VariableTab(path, m_tabs);
        connect(tab->table(), &VariableTable::viewportMoved, this, &VariableViewer::scheduleFetch);
        connect(tab->table(), &VariableTable::copyRequested, this, &VariableViewer::copySelection);
        // One double click can emit both doubleClicked and activated. The second call then finds
        // the tab that the first one opened.
        connect(tab->table(), &QAbstractItemView::doubleClicked, this,
                [this, tab](const QModelIndex& index) { cellActivated(tab, index); });
        connect(tab->table(), &QAbstractItemView::activated, this,
                [this, tab](const QModelIndex& index) { cellActivated(tab, index); });
        connect(tab->model(), &VariableModel::edited, this,
                [this, tab](qlonglong row, qlonglong column, const QString& text) {
                    writeBack(tab, row, column, text);
                });
        m_tabs->addTab(tab, path.text());
        m_tabs->setTabToolTip(m_tabs->indexOf(tab), path.text());
    }
    if (!m_dock->isVisible()) {
        m_dock->show();
        // A third of the window: a table of a few rows is no view of a matrix.
        if (auto* window = qobject_cast<QMainWindow*>(m_dock->parentWidget()))
            window->resizeDocks({m_dock}, {window->height() / 3}, Qt::Vertical);
    }
    m_dock->raise();
    // The dock is shown and the tab made current before fetch, which looks at both and would
    // otherwise return or ask for another tab.
    m_tabs->setCurrentWidget(tab);
    // At once: this is what the user waits for.
    fetch();
    return tab;
}

bool VariableViewer::canAsk() const
{
    return m_session->state() == OctaveSession::State::Prompt ||
           m_session->state() == OctaveSession::State::Debugging;
}

// Many signals in a row, as while scrolling, end in one fetch. The delay also lets an answer's
// callback return before the next question goes out.
void VariableViewer::scheduleFetch()
{
    if (!m_soon.isActive())
        m_soon.start();
}

// Gives a waiting copy its turn ahead of the next fetch. It is dropped if its tab was closed or
// Octave is not at a prompt, and it goes on waiting if the question could not be sent. Once sent,
// its answer schedules the fetch, so there is none here.
void VariableViewer::resume()
{
    if (m_copyWaiting) {
        const WaitingCopy waiting = *m_copyWaiting;
        if (!waiting.tab || !canAsk()) {
            m_copyWaiting.reset();
        } else if (sendCopy(waiting.tab, waiting.range)) {
            m_copyWaiting.reset();
            return;
        } else {
            return;
        }
    }
    scheduleFetch();
}

void VariableViewer::fetch()
{
    // One question at a time; its answer asks for what is still missing.
    if (m_fetching || !canAsk() || m_session->queuedCount() > 0)
        return;
    // Queued lines of the session go first, as checked above; from here on only the tab in front
    // counts.
    VariableTab* tab = currentTab();
    if (!tab || !m_dock->isVisible())
        return;
    const BlockRange range = tab->wanted();
    // Kept for the callback, since it tells whether this question was meant to replace all the old
    // values or only to add missing blocks.
    const bool fresh = tab->isStale();
    // A stale tab asks even with an empty range, because the answer also brings the shape.
    if (!fresh && range.isEmpty())
        return;
    const QByteArray code = variable_block::query(tab->path(), range);
    // Returning here leaves the tab stale, so the next fetch tries again.
    if (const QStringList files = m_session->shadowingFiles(code); !files.isEmpty()) {
        tab->showMessage(octave_shadowing::explanation(files), true);
        return;
    }
    // The tab can be closed while Octave works, so the callback must not hold a plain pointer to
    // it.
    QPointer<VariableTab> target(tab);
    // The result is false when the session did not take the question, which leaves the way free
    // for the next one.
    m_fetching = m_session->query(
        code,
        [this, target, fresh](const QByteArray& text, bool ok) {
            // Cleared before the tab is looked at: a closed tab must not block the questions of
            // the others.
            m_fetching = false;
            if (target) {
                QString error;
                const auto block = ok ? variable_block::parse(text, &error) : std::nullopt;
                if (block) {
                    target->take(*block, fresh);
                    emit fetched(target);
                } else if (!ok) {
                    // Without the failed mark, the scheduleFetch at the end would send the same
                    // question again and again.
                    target->setFailed();
                    target->showMessage(QStringLiteral("Octave did not answer in time."), true);
                } else {
                    target->setFailed();
                    target->showMessage(
                        QStringLiteral("Octave's answer was not understood (%1); is Vantrel's "
                                       "folder of functions still on Octave's path?")
                            .arg(error),
                        true);
                }
                // Set after each answer, so that " (gone)" disappears once the variable is back.
                m_tabs->setTabText(m_tabs->indexOf(target), target->isGone()
                                                                ? target->path().text() + " (gone)"
                                                                : target->path().text());
            }
            emit fetchFinished();
            scheduleFetch();
        },
        kFetchTimeoutMs);
}

// Opens what lies behind a cell in a tab of its own, for cell arrays and structs only. Before the
// first answer there are no rows to activate.
void VariableViewer::cellActivated(VariableTab* tab, const QModelIndex& index)
{
    const VariableShape& shape = tab->model()->cache().shape();
    if (shape.kind != VariableShape::Kind::Text || !index.isValid())
        return;
    const qlonglong row = index.row() + 1;
    const qlonglong column = index.column() + 1;
    if (shape.isCell()) {
        // Row 2, column 3 of a cell array c leads to its element at (2,3).
        open(tab->path().withElement(VariablePath::Step::Kind::CellElement, {row, column}));
    } else if (shape.isStruct()) {
        const bool scalar = shape.size == QLatin1String("1x1");
        // Follows the layout of the headers: fields are rows in a 1x1 struct and columns in a
        // struct array. With fields a and b, row 2 of a 1x1 struct s opens s.b; row 3, column 2 of
        // a struct array opens field b of element 3, counted with a single index.
        const qlonglong at = scalar ? row : column;
        // Rows and columns start at 1, so this check also keeps at - 1 inside the list of fields.
        if (at > shape.fields.size())
            return;
        const QString field = shape.fields[at - 1];
        // A field named by any text (s.("a b")) cannot go into a path, which holds names only.
        if (!VariablePath::isName(field)) {
            tab->showMessage(
                QStringLiteral("The field '%1' is no name: it cannot be opened here.").arg(field),
                true);
            return;
        }
        open(scalar ? tab->path().withField(field)
                    : tab->path()
                          .withElement(VariablePath::Step::Kind::Element, {row})
                          .withField(field));
    }
}

void VariableViewer::writeBack(VariableTab* tab, qlonglong row, qlonglong column,
                               const QString& text)
{
    // The assignment is built from the path and the shape now in the cache. When no line can be
    // made of the text, the reason shows in the status line and Octave gets nothing.
    QString error;
    const auto line = variable_edit::assignment(tab->path(), tab->model()->cache().shape(), row,
                                                column, text, &error);
    if (!line) {
        tab->showMessage(QStringLiteral("Not written: %1.").arg(error), true);
        return;
    }
    // While Octave asks, the line would be its answer; at `>>` part of an unfinished statement.
    const OctaveSession::State state = m_session->state();
    // In these states a prompt is not what reads the line; in the others it is handed on.
    if (state == OctaveSession::State::Asking || state == OctaveSession::State::Continuation) {
        tab->showMessage(QStringLiteral("Not written: Octave is waiting for the console."), true);
        return;
    }
    // It changes the user's data, so it goes as the user's own line: shown in the console and
    // kept in the history, as Octave's own variable editor does.
    if (m_enterLine)
        m_enterLine(*line);
}

void VariableViewer::copySelection()
{
    VariableTab* tab = currentTab();
    if (!tab)
        return;
    const BlockRange range = tab->table()->selectedRange();
    if (range.isEmpty())
        return;
    // Used when the cells are at hand; the callback in sendCopy does the same for an answer from
    // Octave.
    const auto done = [this](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        emit copied(text);
    };
    const VariableCache& cache = tab->model()->cache();
    // With the whole selection in the cache and no command since, no question is needed. holds
    // must come first, because the loop below dereferences each cell without a check. The cells
    // are appended row by row.
    if (cache.holds(range) && !tab->isStale()) {
        VariableBlock block;
        block.shape = cache.shape();
        block.range = range;
        for (qlonglong r = range.row0; r <= range.row1; ++r)
            for (qlonglong c = range.column0; c <= range.column1; ++c)
                block.cells << *cache.cell(r, c);
        done(variable_edit::tabSeparated(block));
        return;
    }
    // Checked before anything is sent: 1000 rows by 1001 columns make 1001000 values and are
    // refused.
    if (range.rows() * range.columns() > kMostCopied) {
        tab->showMessage(QStringLiteral("Not copied: more than %1 values.").arg(kMostCopied), true);
        return;
    }
    // Looked at here because sendCopy sends its question without this check.
    if (!m_session->shadowingFiles(variable_block::query(tab->path(), range)).isEmpty()) {
        tab->showMessage(QStringLiteral("Not copied: Octave cannot be asked now."), true);
        return;
    }
    if (sendCopy(tab, range))
        return;
    // sendCopy gives false for more than one reason, and this separates them: away from a prompt
    // the copy is given up, otherwise it is kept. There is room for one waiting copy, so a newer
    // one replaces it.
    if (!canAsk()) {
        // A command runs: its values may not be the ones on the screen any more.
        tab->showMessage(QStringLiteral("Not copied: Octave cannot be asked now."), true);
        return;
    }
    // Another hidden question is out at the prompt: the copy goes when its turn comes.
    m_copyWaiting = WaitingCopy{tab, range};
}

// True means that the question is out and the callback will finish the copy. False means that
// nothing was sent, and the caller decides whether to wait.
bool VariableViewer::sendCopy(VariableTab* tab, const BlockRange& range)
{
    if (m_fetching || !canAsk())
        return false;
    QPointer<VariableTab> target(tab);
    m_fetching = m_session->query(
        variable_block::query(tab->path(), range),
        [this, target](const QByteArray& text, bool ok) {
            m_fetching = false;
            const auto block = ok ? variable_block::parse(text) : std::nullopt;
            // The text reaches the clipboard even if the tab was closed meanwhile, because the tab
            // is needed only for the message of a failure. A variable that is gone counts as a
            // failure and leaves the clipboard as it was.
            if (block && !block->shape.isGone()) {
                const QString copiedText = variable_edit::tabSeparated(*block);
                QGuiApplication::clipboard()->setText(copiedText);
                emit copied(copiedText);
            } else if (target) {
                target->showMessage(QStringLiteral("Not copied: Octave did not answer."), true);
            }
            emit fetchFinished();
            // Fetches were held off while the copy was out, so what came into view since then is
            // asked for now.
            scheduleFetch();
        },
        kCopyTimeoutMs);
    return m_fetching;
}
