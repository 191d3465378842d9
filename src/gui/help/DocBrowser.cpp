/*
 * Runs the documentation pane: a page view with history, an index box and a status line in a dock.
 * showTopic looks a name up in the manual first and asks Octave for the help text only when the
 * manual has no page for it. Such a question waits in m_pending until the session takes it,
 * m_asking marks one that is under way, and m_lookupSerial tells the answer to the latest lookup
 * from one to an older lookup. The dock joins the window on first use, in placePane, and
 * openManual opens the manual on demand.
 */
#include "help/DocBrowser.h"

#include "help/DocTopic.h"
#include "help/HelpBrowser.h"
#include "help/OctaveManual.h"
#include "octave/OctaveShadowing.h"
#include "session/OctaveSession.h"

#include <algorithm>
#include <QCompleter>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QScreen>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The threshold is warnings, so the qCDebug timings below appear only once the category's debug
// output is switched on.
Q_LOGGING_CATEGORY(lcHelp, "vantrel.help", QtWarningMsg)

namespace {

// __makeinfo__ runs the makeinfo program: a help text takes Octave a moment longer than a line.
constexpr int kLookupTimeoutMs = 15000;
// A window narrower than this gets the pane as a window of its own rather than beside the console.
constexpr int kNarrowestBeside = 1000;
constexpr int kFloatingWidth = 640;
constexpr int kFloatingHeight = 600;
constexpr int kNarrowestFloating = 360;
// Another hidden question is under way at the prompt: looked at again shortly.
constexpr int kRetryMs = 40;

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                        const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

} // namespace

DocBrowser::DocBrowser(QMainWindow* window, OctaveSession* session)
    : QObject(window), m_window(window), m_session(session)
{
    m_dock = new QDockWidget(QStringLiteral("Documentation"), window);
    m_dock->setObjectName(QStringLiteral("DockDocumentation"));
    m_dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea |
                            Qt::BottomDockWidgetArea);
    auto* body = new QWidget(m_dock);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    m_back = toolButton(body, "TBDocBack", QStyle::SP_ArrowBack, QStringLiteral("Back"));
    m_forward =
        toolButton(body, "TBDocForward", QStyle::SP_ArrowForward, QStringLiteral("Forward"));
    m_home = toolButton(body, "TBDocHome", QStyle::SP_DirHomeIcon,
                        QStringLiteral("The manual's start page"));
    m_index = new QLineEdit(body);
    m_index->setObjectName(QStringLiteral("EDDocIndex"));
    m_index->setPlaceholderText(QStringLiteral("Search the index (a function's name)"));
    m_index->setClearButtonEnabled(true);
    m_keywords = new QStringListModel(this);
    auto* completer = new QCompleter(m_keywords, m_index);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchStartsWith);
    completer->setMaxVisibleItems(12);
    m_index->setCompleter(completer);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addWidget(m_home);
    bar->addWidget(m_index, 1);
    column->addLayout(bar);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("LBDocStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    column->addWidget(m_status);
    m_browser = new HelpBrowser(body);
    m_browser->setObjectName(QStringLiteral("HBDocPage"));
    column->addWidget(m_browser, 1);
    m_dock->setWidget(body);
    m_dock->hide();

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_home, &QToolButton::clicked, this, &DocBrowser::showStart);
    connect(m_browser, &QTextBrowser::historyChanged, this, &DocBrowser::updateButtons);
    // Only showTopic starts the clock; stopping it here keeps later Back and Forward moves from
    // being timed.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        if (m_sinceRequest.isValid())
            qCDebug(lcHelp) << url.toString() << "shown" << m_sinceRequest.elapsed()
                            << "ms after the request";
        m_sinceRequest.invalidate();
        emit pageShown();
    });
    connect(m_browser, &HelpBrowser::topicRequested, this, &DocBrowser::showTopic);
    connect(m_index, &QLineEdit::returnPressed, this, &DocBrowser::takeIndexEntry);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& keyword) { showTopic(keyword); });
    // A lookup the session could not take is sent at the next prompt. The zero timer lets the
    // session finish its change of state before it is asked.
    connect(m_session, &OctaveSession::stateChanged, this, [this](OctaveSession::State state) {
        if (state == OctaveSession::State::Prompt && m_pending && !m_asking)
            QTimer::singleShot(0, this, &DocBrowser::sendLookup);
    });
    updateButtons();
}

DocBrowser::~DocBrowser() = default;

bool DocBrowser::isPaneVisible() const
{
    return m_dock->isVisible();
}

// A page shown earlier stays, and a pending lookup will bring its own, so the start page fills
// only an empty pane.
void DocBrowser::showPane()
{
    placePane();
    if (m_browser->source().isEmpty() && !m_pending)
        showStart();
}

void DocBrowser::placePane()
{
    // Only the first call chooses a place. Afterwards the dock is just shown and raised, so it
    // stays wherever the user has moved it.
    if (!m_placed) {
        m_placed = true;
        m_window->addDockWidget(Qt::RightDockWidgetArea, m_dock);
        if (m_window->width() >= kNarrowestBeside) {
            // Beside the console and the editor, once the window's layout has taken the dock in
            // (before, the size does not hold).
            m_dock->show();
            QTimer::singleShot(0, m_dock, [window = m_window, dock = m_dock] {
                // Two fifths of the window: at a width of 1500 the pane gets 600.
                window->resizeDocks({dock}, {window->width() * 2 / 5}, Qt::Horizontal);
            });
        } else {
            // A narrow window has no room beside its console: a window of its own next to it,
            // which its title bar's button or a double-click docks.
            m_dock->setFloating(true);
            // The keyboard stays where the user types: a `doc` at the prompt goes on there.
            m_dock->setAttribute(Qt::WA_ShowWithoutActivating);
            m_dock->setGeometry(floatingPlace());
            m_dock->show();
        }
    }
    m_dock->show();
    m_dock->raise();
}

QRect DocBrowser::floatingPlace() const
{
    const QRect frame = m_window->frameGeometry();
    const QScreen* screen = m_window->screen();
    // Without a screen the window's own frame counts as the free area, which leaves no room at
    // either side and leads to the last case.
    const QRect free = screen ? screen->availableGeometry() : frame;
    const int height = std::min(std::max(frame.height(), kFloatingHeight), free.height());
    // QRect::bottom is the last row inside, hence the + 1. The height was limited to the free area
    // just above, so the upper bound cannot fall below the lower one, as std::clamp requires.
    const int top = std::clamp(frame.top(), free.top(), free.bottom() - height + 1);
    // Beside the window where there is room, on the side with more of it; over its edge only
    // when neither side has room for a readable page.
    const int right = free.right() - frame.right();
    const int left = frame.left() - free.left();
    // With the window spanning 100 to 899 on a screen of 0 to 1919, there are 1020 pixels to the
    // right and 100 to the left: the pane is 640 wide and starts at x = 900.
    const int room = std::max(right, left);
    if (room >= kNarrowestFloating) {
        const int width = std::min(kFloatingWidth, room);
        const int x = right >= left ? frame.right() + 1 : frame.left() - width;
        return QRect(x, top, width, height);
    }
    const int width = std::min(kFloatingWidth, free.width());
    return QRect(free.right() - width + 1, top, width, height);
}

bool DocBrowser::openManual()
{
    // Asked every time: another Octave may have been chosen since, with a manual of its own.
    const QString file = m_locate ? m_locate() : QString();
    // Made on first use and kept; another manual is later opened through the same object, so the
    // browser and the index stay connected to it.
    if (!m_manual) {
        m_manual = new OctaveManual(this);
        m_browser->setManual(m_manual);
        connect(m_manual, &OctaveManual::indexReady, this,
                [this] { m_keywords->setStringList(m_manual->keywords()); });
    }
    // Symbolic links in the located path are resolved before comparing, so a link to the open
    // manual does not open it again.
    if (m_manual->isOpen() && QFileInfo(file).canonicalFilePath() == m_manual->file())
        return true;
    QElapsedTimer took;
    took.start();
    if (!m_manual->open(file, &m_manualError)) {
        qCDebug(lcHelp) << "no manual:" << m_manualError;
        // The completer must not go on offering names from a manual that is no longer in use.
        m_keywords->setStringList({});
        return false;
    }
    qCDebug(lcHelp) << "manual" << file << "opened in" << took.elapsed() << "ms";
    return true;
}

void DocBrowser::showStart()
{
    placePane();
    if (openManual()) {
        const QUrl start = m_manual->startPage();
        if (start.isValid()) {
            setStatus(QString());
            m_browser->setSource(start);
            return;
        }
    }
    showMessage(
        QStringLiteral("Octave's manual"),
        {m_manualError.isEmpty() ? QStringLiteral("The manual has no start page.") : m_manualError,
         QStringLiteral("Debian and Ubuntu install it with the package octave-common. "
                        "doc NAME (or F1 on a name) still shows the help text Octave "
                        "has for it.")});
}

// Three steps in order: a page of the manual, then the check of the name, then Octave. With the
// manual first, an index entry that is no valid name still finds its page, and Octave need not be
// running for it.
void DocBrowser::showTopic(const QString& requested)
{
    m_sinceRequest.start();
    const QString name = requested.trimmed();
    if (name.isEmpty()) {
        m_pending.reset();
        showStart();
        return;
    }
    placePane();
    if (openManual()) {
        const QUrl page = m_manual->pageFor(name);
        if (page.isValid()) {
            m_pending.reset();
            setStatus(QString());
            // A page already shown is not loaded again; the scroll below still brings its anchor
            // back to the top.
            if (m_browser->source() != page)
                m_browser->setSource(page);
            scrollToAnchorLater(page);
            return;
        }
    }
    // Beyond this point the name is written into Octave code.
    if (!doc_topic::isValidName(name)) {
        m_pending.reset();
        showMessage(QStringLiteral("Not a name"),
                    {QStringLiteral("\u201c%1\u201d is not the name of a function, variable or "
                                    "keyword, so there is no documentation to look up.")
                         .arg(name.left(200)),
                     QStringLiteral("A name begins with a letter or '_' and holds letters, digits "
                                    "and '_' (package functions: pkg.name).")});
        return;
    }
    lookUpHelpText(name);
}

// Only the latest lookup counts. With plot already sent under serial 1, a lookup of hist makes the
// serial 2 and waits; the answer for plot then finds 1 instead of 2, shows nothing, and hist is
// sent.
void DocBrowser::lookUpHelpText(const QString& name)
{
    m_pending = name;
    ++m_lookupSerial;
    if (!m_asking)
        sendLookup();
}

// Called for a new name, at a prompt, after an answer and from the retry timer. These can overlap,
// so a call with nothing pending or with a question under way does nothing.
void DocBrowser::sendLookup()
{
    if (!m_pending || m_asking)
        return;
    const QString name = *m_pending;
    const QByteArray code = doc_topic::helpQuery(name);
    if (!m_session->isRunning()) {
        m_pending.reset();
        showMessage(name, {QStringLiteral("The manual does not name \u201c%1\u201d, and its help "
                                          "text comes from Octave, which is not running. Restart "
                                          "it (Ctrl+R) and ask again.")
                               .arg(name)});
        return;
    }
    // Files that shadow functions the query uses could run in their place, so nothing is sent and
    // the page explains the files and names another way to the text.
    if (const QStringList files = m_session->shadowingFiles(code); !files.isEmpty()) {
        m_pending.reset();
        showMessage(name,
                    {QStringLiteral("The manual does not name \u201c%1\u201d.").arg(name),
                     octave_shadowing::explanation(files),
                     QStringLiteral("help %1 in the console shows its help text.").arg(name)});
        return;
    }
    // Copied at sending time, since m_lookupSerial may have moved on when the answer comes.
    const quint64 serial = m_lookupSerial;
    const bool sent = m_session->query(
        code,
        [this, name, serial](const QByteArray& text, bool ok) {
            m_asking = false;
            const bool current = serial == m_lookupSerial;
            if (current) {
                // Cleared only for the current answer; after an outdated one m_pending may already
                // hold the newer name.
                m_pending.reset();
                setStatus(QString());
                const std::optional<doc_topic::HelpText> help =
                    ok ? doc_topic::readHelpAnswer(text) : std::nullopt;
                if (help)
                    m_browser->showPage(doc_topic::helpPage(name, *help));
                else
                    showMessage(name, {ok ? QStringLiteral("Octave's answer was not the help "
                                                           "text: Vantrel's functions may not be "
                                                           "on its path any more.")
                                          : QStringLiteral("Octave did not answer in time.")});
            }
            // A newer name waited for this answer.
            if (m_pending)
                QTimer::singleShot(0, this, &DocBrowser::sendLookup);
        },
        kLookupTimeoutMs);
    if (sent) {
        // Set only after query has returned, so the callback, which clears the flag, has to come
        // later and not from within the call.
        m_asking = true;
        setStatus(QStringLiteral("Asking Octave for the help text of %1 ...").arg(name));
        return;
    }
    // The name stays in m_pending, so either the next prompt or the retry below sends it.
    setStatus(QStringLiteral("The help text of %1 comes at Octave's next prompt.").arg(name));
    // At the prompt someone else's question is under way; otherwise the prompt brings it.
    if (m_session->state() == OctaveSession::State::Prompt)
        QTimer::singleShot(kRetryMs, this, &DocBrowser::sendLookup);
}

void DocBrowser::scrollToAnchorLater(const QUrl& page)
{
    // A pane that has just appeared is laid out again at its new width after the page was
    // placed, which moves the anchor away from the top.
    if (!page.fragment().isEmpty())
        QTimer::singleShot(0, m_browser, [browser = m_browser, page] {
            // Another page may have been opened before the timer fires; its position is left
            // alone.
            if (browser->source() == page)
                browser->scrollToAnchor(page.fragment());
        });
}

void DocBrowser::showMessage(const QString& title, const QStringList& paragraphs)
{
    setStatus(QString());
    m_browser->showPage(doc_topic::messagePage(title, paragraphs));
}

void DocBrowser::setStatus(const QString& text)
{
    m_status->setText(text);
    // An empty text hides the label, so it takes no row above the page.
    m_status->setVisible(!text.isEmpty());
}

// Blank text is passed on too and leads to the start page.
void DocBrowser::takeIndexEntry()
{
    // The completer's list closes with Enter; the text is what counts.
    showTopic(m_index->text());
}

void DocBrowser::updateButtons()
{
    m_back->setEnabled(m_browser->isBackwardAvailable());
    m_forward->setEnabled(m_browser->isForwardAvailable());
}
