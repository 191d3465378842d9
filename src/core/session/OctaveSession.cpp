#include "OctaveSession.h"
#include "octave/OctaveShadowing.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcSession, "vantrel.session", QtWarningMsg)

namespace {

// How often the system is asked whether a busy Octave reads its input. Two answers in a row
// decide, so a question shows within about 100 ms.
constexpr int kPollMs = 40;
constexpr int kReadingSamples = 2;
// The system says nothing this many times in a row: it cannot tell, the quiet guess stands in.
constexpr int kUnknownSamples = 3;
// Where the system cannot tell: this long without output, after text that did not end its line,
// means Octave asks something ("n? ", "keyboard> ").
constexpr int kQuietMs = 150;
// A marker that came before Octave reads its input is looked at again as soon as the event loop
// comes round (Octave is usually a few microseconds from its read), then after 1 ms, then every
// 2 ms: at a start or a restart Octave may take some milliseconds more before it reads, and a
// longer step would be waited out past its read (a look costs some microseconds).
constexpr int kHeldFirstMs = 0;
constexpr int kHeldLongestMs = 2;
// An interrupt is said again when no prompt came this long after it while Octave still computes
// or sleeps (a moment in which a heeded one has long brought its prompt), at most this many times.
constexpr int kInterruptRepeatMs = 500;
constexpr int kInterruptRepeats = 4;
// With --interactive Octave greets first: its standard output begins with this.
constexpr char kBanner[] = "GNU Octave";

// How deep the `debug> ` (0) or `[N]debug> ` (N) that ends what Octave printed is; -1 for none.
// PS1 does not apply there, so no marker comes.
int debugPromptLevel(const QByteArray& tail)
{
    static constexpr char kDebugPrompt[] = "debug> ";
    if (!tail.endsWith(kDebugPrompt))
        return -1;
    const qsizetype at = tail.size() - qsizetype(sizeof kDebugPrompt - 1);
    if (at == 0 || tail[at - 1] != ']')
        return 0;
    const qsizetype open = tail.lastIndexOf('[', at - 1);
    bool ok = false;
    const int level = open < 0 ? 0 : tail.mid(open + 1, at - 1 - open - 1).toInt(&ok);
    return ok && level > 0 ? level : 0;
}

// Whether rest begins with a debug prompt: its level (the prompt's length in *length), -2 while
// rest is still too short to tell, -1 when it begins otherwise.
int debugPromptAt(QByteArrayView rest, qsizetype* length)
{
    static constexpr QByteArrayView kDebugPrompt = "debug> ";
    qsizetype at = 0;
    int level = 0;
    if (!rest.isEmpty() && rest[0] == '[') {
        for (at = 1; at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && at < 8; ++at)
            level = level * 10 + (rest[at] - '0');
        if (at == rest.size())
            return -2;
        if (at == 1 || rest[at] != ']' || level == 0)
            return -1;
        ++at;
    }
    const QByteArrayView after = rest.sliced(at);
    if (after.size() < kDebugPrompt.size())
        return kDebugPrompt.startsWith(after) ? -2 : -1;
    if (!after.startsWith(kDebugPrompt))
        return -1;
    *length = at + kDebugPrompt.size();
    return level;
}

// A token nobody can guess, new for every hidden query at `debug>`.
QByteArray queryToken()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
}

// How a child ended, in words; a crash's code is the signal that ended it.
QString endText(int exitCode, bool crashed)
{
    return crashed ? QStringLiteral("it was ended by signal %1").arg(exitCode)
                   : QStringLiteral("it ended with exit code %1").arg(exitCode);
}

} // namespace

OctaveSession::OctaveSession(TransportFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &OctaveSession::pollWaitState);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(kQuietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &OctaveSession::quietTimeout);
    m_queryTimer.setSingleShot(true);
    connect(&m_queryTimer, &QTimer::timeout, this, &OctaveSession::queryTimedOut);
    m_bannerTimer.setSingleShot(true);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Checking)
            finishCheck(LaunchResult::failure(LaunchResult::Kind::NoOutput));
    });
    m_candidateTimer.setSingleShot(true);
    connect(&m_candidateTimer, &QTimer::timeout, this, [this] {
        if (m_candidate && !m_candidateGreeted)
            failCandidate(LaunchResult::failure(LaunchResult::Kind::NoOutput));
    });
    m_interruptTimer.setSingleShot(true);
    m_interruptTimer.setInterval(kInterruptRepeatMs);
    connect(&m_interruptTimer, &QTimer::timeout, this, &OctaveSession::repeatInterrupt);
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, &OctaveSession::checkHeldMarker);
    // Long enough for the line editor to read a waiting line end and prompt again.
    m_owedTimer.setSingleShot(true);
    m_owedTimer.setInterval(150);
    connect(&m_owedTimer, &QTimer::timeout, this, [this] {
        m_owedPrompts = 0;
        if ((m_state == State::Prompt || m_state == State::Continuation) && !m_queue.empty() &&
            !m_query)
            sendQueued();
    });
}

OctaveSession::~OctaveSession()
{
    terminate();
    if (!m_inputrc.isEmpty())
        QFile::remove(m_inputrc);
}

TPromptState OctaveSession::promptState() const
{
    switch (m_state) {
    case State::Prompt:
        return psPrimary;
    case State::Continuation:
        return psSecondary;
    default:
        return psBusy;
    }
}

bool OctaveSession::isRunning() const
{
    return m_transport && m_transport->isRunning();
}

qint64 OctaveSession::pid() const
{
    return m_transport ? m_transport->pid() : 0;
}

bool OctaveSession::canInterrupt() const
{
    return isRunning() && (m_state == State::Running || m_state == State::Asking ||
                           m_state == State::Starting || m_state == State::Debugging);
}

// --- the one transition ---------------------------------------------------------------------

void OctaveSession::setState(State next)
{
    const State previous = m_state;
    m_state = next;
    if (previous != next)
        qCDebug(lcSession) << previous << "->" << next;

    // Leaving: what belonged to the old state stops.
    if (next != State::Running && next != State::Starting)
        m_interruptTimer.stop();
    m_pollTimer.stop();
    m_quietTimer.stop();
    m_readingSamples = 0;

    if (previous != next)
        emit stateChanged(next, previous);

    // Entering. Anything below may change the state again (a queued line goes out).
    switch (next) {
    case State::Prompt:
    case State::Continuation:
        if (m_sizeUnheard && m_transport) {
            m_sizeUnheard = false;
            m_transport->repeatTerminalSize();
        }
        if (!m_queue.empty() && !m_query && m_owedPrompts == 0 && m_state == next)
            sendQueued();
        break;
    case State::Running:
    case State::Starting:
        // Octave may read its input before any prompt: a question of .octaverc's.
        if (!m_fallback)
            m_pollTimer.start();
        m_quietTimer.start();
        break;
    case State::Asking:
        // What was typed ahead is the answer, in the order it was typed.
        if (!m_queue.empty() && m_state == next) {
            const Line first = std::move(m_queue.front());
            m_queue.pop_front();
            sendNow(first.text, Sent::Answer, first.echo);
        }
        break;
    case State::Debugging:
        enterDebugging();
        if (!m_queue.empty() && !m_query && m_state == next)
            sendQueued();
        break;
    case State::Checking:
        break;
    case State::NoOctave:
    case State::Ended:
        // Typed-ahead lines do not outlive their Octave.
        m_queue.clear();
        m_heldMarker.reset();
        m_heldTimer.stop();
        m_earlyLineEnds = 0;
        m_owedPrompts = 0;
        if (m_query)
            finishQuery(false);
        leaveDebugging();
        break;
    }
}

// --- start, replace, end --------------------------------------------------------------------

OctaveLaunchSettings OctaveSession::launchSettings(const QString& exe, const QString& workDir) const
{
    OctaveLaunchSettings settings;
    settings.program = exe;
    settings.workDir = workDir;
    settings.extraEnvironment = m_extraEnvironment;
    settings.pathFolders = m_pathFolders;
#ifdef Q_OS_LINUX
    settings.lineEditing = m_lineEditing;
#endif
    return settings;
}

LaunchResult OctaveSession::launchTransport(std::unique_ptr<OctaveTransport>& out,
                                            const QString& exe, const QString& workDir,
                                            MarkerScanner::Markers* markers,
                                            std::optional<LaunchEnd>* endedAlready)
{
    const OctaveLaunchSettings settings = launchSettings(exe, workDir);
    if (std::shared_ptr<PrelaunchedOctave> early = std::exchange(m_prelaunched, {})) {
        if (early->transport() && early->settings() == settings) {
            qCDebug(lcSession) << "taking the prelaunched Octave, pid" << early->transport()->pid();
            if (!early->inputrc().isEmpty())
                m_inputrc = early->inputrc();
            *markers = early->markers();
            if (endedAlready)
                *endedAlready = early->end();
            out = early->take();
            return LaunchResult::success();
        }
        qCDebug(lcSession) << "the prelaunched Octave does not match; ended";
        early->terminate();
    }
    std::unique_ptr<OctaveTransport> transport = m_factory();
    *markers = MarkerScanner::makeMarkers();
    const LaunchSpec spec = octave_launch::makeSpec(
        settings, *markers, m_rows, m_columns, settings.lineEditing ? inputrcFile() : QString());
    QString error;
    if (!transport->start(spec, &error)) {
        qCDebug(lcSession) << "start refused:" << error;
        return LaunchResult::failure(LaunchResult::Kind::StartFailed, error);
    }
    out = std::move(transport);
    return LaunchResult::success();
}

QString OctaveSession::inputrcFile()
{
    if (!m_inputrc.isEmpty() && QFile::exists(m_inputrc))
        return m_inputrc;
    const QString written = octave_launch::writeInputrc();
    if (!written.isEmpty())
        m_inputrc = written;
    return m_inputrc;
}

void OctaveSession::setTerminalSize(int rows, int columns)
{
    if (rows <= 0 || columns <= 0 || (rows == m_rows && columns == m_columns))
        return;
    m_rows = rows;
    m_columns = columns;
    if (m_transport)
        m_transport->setTerminalSize(rows, columns);
    // Only a waiting line editor hears it; otherwise it is said again at the next prompt.
    if (m_state != State::Prompt && m_state != State::Continuation && m_state != State::Asking &&
        m_state != State::Debugging)
        m_sizeUnheard = true;
}

LaunchResult OctaveSession::start(const QString& exe, const QString& workDir)
{
    const LaunchResult launched = launch(exe, workDir);
    if (launched.ok())
        checkLaunched();
    return launched;
}

LaunchResult OctaveSession::launch(const QString& exe, const QString& workDir)
{
    if (m_state == State::Checking)
        abandonCheck();
    if (isRunning())
        return LaunchResult::failure(LaunchResult::Kind::StartFailed,
                                     QStringLiteral("Octave is already running"));
    if (m_launched) {
        disconnect(m_launchedWatch);
        m_launched->terminate();
        m_launched.reset();
    }
    m_launchedEnd.reset();
    const LaunchResult result =
        launchTransport(m_launched, exe, workDir, &m_launchedMarkers, &m_launchedEnd);
    if (result.ok() && !m_launchedEnd) {
        m_launchedWatch = connect(m_launched.get(), &OctaveTransport::ended, this,
                                  [this](int exitCode, bool crashed) {
                                      m_launchedEnd = LaunchEnd{exitCode, crashed};
                                  });
    }
    return result;
}

bool OctaveSession::checkLaunched()
{
    if (!m_launched)
        return false;
    disconnect(m_launchedWatch);
    beginCheck(std::move(m_launched), m_launchedMarkers, std::exchange(m_launchedEnd, {}), false);
    return true;
}

void OctaveSession::beginCheck(std::unique_ptr<OctaveTransport> child,
                               const MarkerScanner::Markers& markers,
                               std::optional<LaunchEnd> endedAlready, bool forReplace)
{
    // The console's size may have changed since the launch (the window was shown, or it was
    // launched before the window existed); the line editor hears it at the first prompt.
    child->setTerminalSize(m_rows, m_columns);
    adopt(std::move(child), markers);
    m_greeting.clear();
    m_checkEnd = endedAlready;
    m_checkForReplace = forReplace;
    const quint64 serial = ++m_checkSerial;
    setState(State::Checking);
    m_bannerTimer.start(m_bannerTimeoutMs);
    // What it printed before anyone listened is judged from the event loop, as is all the rest:
    // the verdict never comes from inside the call that began the check.
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_checkSerial && m_state == State::Checking)
            judgeGreeting();
    });
}

void OctaveSession::judgeGreeting()
{
    m_greeting += m_transport->readStdout();
    const std::optional<OctaveTransport::BannerResult> verdict =
        OctaveTransport::judgeBanner(m_greeting, kBanner);
    if (verdict == OctaveTransport::BannerResult::Ok)
        finishCheck(LaunchResult::success());
    else if (verdict)
        finishCheck(LaunchResult::failure(LaunchResult::Kind::NotOctave));
    else if (m_checkEnd)
        finishCheck(LaunchResult::failure(LaunchResult::Kind::Ungreeted,
                                          endText(m_checkEnd->exitCode, m_checkEnd->crashed)));
}

void OctaveSession::finishCheck(const LaunchResult& result)
{
    m_bannerTimer.stop();
    ++m_checkSerial;
    const bool forReplace = m_checkForReplace;
    const std::optional<LaunchEnd> end = std::exchange(m_checkEnd, {});
    const QByteArray greeting = std::exchange(m_greeting, {});
    if (!result.ok()) {
        qCDebug(lcSession) << "greeting refused:" << int(result.kind);
        // Whatever it printed goes with it: it never reaches the console.
        m_transport->disconnect(this);
        m_transport->terminate();
        // Later: we may be inside one of its own signals.
        m_transport.release()->deleteLater();
        setState(State::NoOctave);
        if (forReplace)
            emit replacementFailed(result);
        else
            emit launchFinished(result);
        return;
    }
    OctaveTransport* child = m_transport.get();
    setState(State::Starting);
    if (forReplace)
        emit replaced();
    else
        emit launchFinished(result);
    // Whoever heard the verdict may have started another Octave meanwhile.
    if (m_transport.get() != child || m_state != State::Starting)
        return;
    handlePieces(m_scanner.scan(greeting));
    pump();
    // It greeted and ended: its end is told now, after its last words.
    if (end && m_transport.get() == child)
        onEnded(end->exitCode, end->crashed);
}

void OctaveSession::abandonCheck()
{
    qCDebug(lcSession) << "check abandoned";
    m_bannerTimer.stop();
    ++m_checkSerial;
    m_greeting.clear();
    m_checkEnd.reset();
    if (m_transport) {
        m_transport->disconnect(this);
        m_transport->terminate();
        m_transport.release()->deleteLater();
    }
    setState(State::NoOctave);
}

void OctaveSession::prelaunch(const QString& exe, const QString& workDir)
{
    dropPrelaunched();
    m_prelaunched =
        PrelaunchedOctave::launch(m_factory(), launchSettings(exe, workDir), m_rows, m_columns);
}

void OctaveSession::dropPrelaunched()
{
    if (std::shared_ptr<PrelaunchedOctave> early = std::exchange(m_prelaunched, {}))
        early->terminate();
}

LaunchResult OctaveSession::replace(const QString& exe, const QString& workDir)
{
    dropCandidate();
    if (!isRunning() || m_state == State::Checking) {
        const LaunchResult launched = launch(exe, workDir);
        if (launched.ok()) {
            disconnect(m_launchedWatch);
            beginCheck(std::move(m_launched), m_launchedMarkers, std::exchange(m_launchedEnd, {}),
                       true);
        }
        return launched;
    }
    std::unique_ptr<OctaveTransport> candidate;
    MarkerScanner::Markers markers;
    const LaunchResult result = launchTransport(candidate, exe, workDir, &markers);
    if (!result.ok())
        return result;
    m_candidate = std::move(candidate);
    m_candidateMarkers = markers;
    m_candidateScanner = MarkerScanner(markers);
    m_candidateGreeted = false;
    m_candidateGreeting.clear();
    m_candidateOut.clear();
    m_candidateErr.clear();
    OctaveTransport* c = m_candidate.get();
    connect(c, &OctaveTransport::stdoutReady, this, &OctaveSession::pumpCandidate);
    connect(c, &OctaveTransport::stderrReady, this, &OctaveSession::pumpCandidate);
    connect(c, &OctaveTransport::ended, this, &OctaveSession::onCandidateEnded);
    qCDebug(lcSession) << "replacement started, pid" << c->pid();
    m_candidateTimer.start(m_bannerTimeoutMs);
    const quint64 serial = ++m_candidateSerial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_candidateSerial)
            pumpCandidate();
    });
    return result;
}

void OctaveSession::adopt(std::unique_ptr<OctaveTransport> transport,
                          const MarkerScanner::Markers& markers)
{
    if (m_transport) {
        m_transport->disconnect(this);
        m_transport->terminate();
        // Later: we may be inside one of its own signals.
        m_transport.release()->deleteLater();
    }
    if (m_query)
        finishQuery(false);
    m_queue.clear();
    m_heldMarker.reset();
    m_heldTimer.stop();
    m_transport = std::move(transport);
    m_markers = markers;
    m_scanner = MarkerScanner(markers);
    m_lineEnded = true;
    m_fallback = false;
    m_sizeUnheard = true;
    connectTransport(m_transport.get());
}

void OctaveSession::connectTransport(OctaveTransport* transport)
{
    connect(transport, &OctaveTransport::stdoutReady, this, &OctaveSession::pump);
    connect(transport, &OctaveTransport::stderrReady, this, &OctaveSession::pump);
    connect(transport, &OctaveTransport::ended, this, &OctaveSession::onEnded);
}

void OctaveSession::pumpCandidate()
{
    if (!m_candidate)
        return;
    if (m_candidateGreeted) {
        m_candidateErr += m_candidate->readStderr();
        feedCandidate(m_candidate->readStdout());
        return;
    }
    // Until it has greeted, its standard error stays unread: a refused program shows nothing.
    m_candidateGreeting += m_candidate->readStdout();
    const std::optional<OctaveTransport::BannerResult> verdict =
        OctaveTransport::judgeBanner(m_candidateGreeting, kBanner);
    if (!verdict)
        return;
    if (*verdict != OctaveTransport::BannerResult::Ok) {
        failCandidate(LaunchResult::failure(LaunchResult::Kind::NotOctave));
        return;
    }
    m_candidateGreeted = true;
    m_candidateTimer.stop();
    m_candidateErr += m_candidate->readStderr();
    feedCandidate(std::exchange(m_candidateGreeting, {}));
}

bool OctaveSession::feedCandidate(const QByteArray& out)
{
    const QList<MarkerScanner::Piece> pieces = m_candidateScanner.scan(out);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].kind == MarkerScanner::Kind::Text) {
            m_candidateOut += pieces[i].bytes;
            continue;
        }
        // Its first prompt: the new Octave works, so it takes over.
        takeOver();
        handlePieces(pieces, i);
        return true;
    }
    return false;
}

void OctaveSession::takeOver()
{
    m_candidateTimer.stop();
    ++m_candidateSerial;
    std::unique_ptr<OctaveTransport> candidate = std::move(m_candidate);
    candidate->disconnect(this);
    MarkerScanner scanner = std::move(m_candidateScanner);
    adopt(std::move(candidate), m_candidateMarkers);
    m_scanner = std::move(scanner);
    qCDebug(lcSession) << "replacement took over, pid" << m_transport->pid();
    // Starting before the news: what the window does on it (its prompt) must not see the old
    // Octave's prompt state.
    setState(State::Starting);
    emit replaced();
    const QByteArray out = std::exchange(m_candidateOut, {});
    const QByteArray err = std::exchange(m_candidateErr, {});
    if (!out.isEmpty())
        handleText(out, Stream::Stdout);
    if (!err.isEmpty())
        handleText(err, Stream::Stderr);
}

void OctaveSession::onCandidateEnded(int exitCode, bool crashed)
{
    if (!m_candidate)
        return;
    if (!m_candidateGreeted) {
        // Its last words may still hold its greeting, even its first prompt.
        OctaveTransport* child = m_candidate.get();
        pumpCandidate();
        if (m_transport.get() == child) {
            onEnded(exitCode, crashed);
            return;
        }
        if (!m_candidate)
            return;
        if (!m_candidateGreeted) {
            failCandidate(
                LaunchResult::failure(LaunchResult::Kind::Ungreeted, endText(exitCode, crashed)));
            return;
        }
    }
    m_candidateErr += m_candidate->readStderr();
    feedCandidate(m_candidate->readStdout());
    if (!m_candidate) {
        // It took over with its last words and ended right after.
        onEnded(exitCode, crashed);
        return;
    }
    QString why = QString::fromUtf8(m_candidateErr).trimmed();
    if (why.isEmpty())
        why = endText(exitCode, crashed);
    qCDebug(lcSession) << "replacement ended before its first prompt:" << why;
    failCandidate(LaunchResult::failure(LaunchResult::Kind::EndedEarly, why));
}

void OctaveSession::failCandidate(const LaunchResult& result)
{
    qCDebug(lcSession) << "replacement refused:" << int(result.kind);
    dropCandidate();
    emit replacementFailed(result);
}

void OctaveSession::dropCandidate()
{
    m_candidateTimer.stop();
    ++m_candidateSerial;
    m_candidateGreeting.clear();
    m_candidateOut.clear();
    m_candidateErr.clear();
    if (std::unique_ptr<OctaveTransport> candidate = std::move(m_candidate)) {
        candidate->disconnect(this);
        candidate->terminate();
        candidate.release()->deleteLater();
    }
}

void OctaveSession::terminate()
{
    dropPrelaunched();
    if (m_launched) {
        disconnect(m_launchedWatch);
        m_launched->terminate();
        m_launched.reset();
    }
    if (m_candidate) {
        m_candidate->disconnect(this);
        m_candidate->terminate();
        m_candidate.reset();
    }
    dropCandidate();
    // A check under way ends with its child, without a verdict.
    m_bannerTimer.stop();
    ++m_checkSerial;
    if (m_transport) {
        m_transport->disconnect(this);
        m_transport->terminate();
    }
}

void OctaveSession::onEnded(int exitCode, bool crashed)
{
    if (m_state == State::Checking) {
        // Its last words decide: a greeting in them passes, and the end is told after it.
        m_checkEnd = LaunchEnd{exitCode, crashed};
        judgeGreeting();
        return;
    }
    // Its last words matter most: everything left in the pipes, then the end.
    pump();
    releaseHeldMarker();
    const QByteArray held = m_scanner.flush();
    if (!held.isEmpty())
        handleText(held, Stream::Stdout);
    qCDebug(lcSession) << "Octave ended, exit code" << exitCode << "crashed" << crashed;
    setState(State::Ended);
    emit ended(exitCode, crashed);
}

// --- output ---------------------------------------------------------------------------------

void OctaveSession::pump()
{
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    if (m_state == State::Checking) {
        // Nothing it prints counts before its greeting is judged; its errors wait unread.
        judgeGreeting();
        return;
    }
    m_pumping = true;
    do {
        m_pumpAgain = false;
        if (!m_transport)
            break;
        const QByteArray out = m_transport->readStdout();
        if (!out.isEmpty())
            handlePieces(m_scanner.scan(out));
        if (!m_transport)
            break;
        const QByteArray err = m_transport->readStderr();
        if (!err.isEmpty())
            handleText(err, Stream::Stderr);
    } while (m_pumpAgain);
    m_pumping = false;
}

void OctaveSession::handlePieces(const QList<MarkerScanner::Piece>& pieces, qsizetype from)
{
    for (qsizetype i = from; i < pieces.size(); ++i) {
        if (pieces[i].kind == MarkerScanner::Kind::Text)
            handleText(pieces[i].bytes, Stream::Stdout);
        else
            markerArrived(pieces[i]);
    }
}

void OctaveSession::markerArrived(const MarkerScanner::Piece& marker)
{
    // Output after a held marker: it was printed text.
    releaseHeldMarker();
    if (promptBelieved()) {
        markerSeen(marker);
        return;
    }
    qCDebug(lcSession) << "marker held until Octave reads its input";
    m_heldMarker = marker;
    m_heldTimer.start(kHeldFirstMs);
}

bool OctaveSession::promptBelieved() const
{
    // Input that waits for Octave (typed ahead, a line end sent early) makes it go on at once
    // after a genuine prompt; the system's word means nothing then.
    if (!m_transport || m_earlyLineEnds > 0 || m_owedPrompts > 0 || m_transport->pendingInput() > 0)
        return true;
    // The line editor takes the terminal before it prints its prompt and gives it back with the
    // line: a prompt printed while it has it is its own. Told by one call on the terminal; the
    // system's word on what Octave does makes the kernel wait until Octave is off the processor,
    // a tenth of a millisecond on every prompt's way to the screen.
    if (m_transport->lineEditorActive())
        return true;
    const OctaveTransport::WaitState wait = m_transport->waitState();
    return wait == OctaveTransport::WaitState::ReadingInput ||
           wait == OctaveTransport::WaitState::Unknown;
}

void OctaveSession::checkHeldMarker()
{
    if (!m_heldMarker || !m_transport)
        return;
    // What Octave wrote after it decides first.
    m_transport->pullPipes();
    pump();
    if (!m_heldMarker)
        return;
    if (promptBelieved()) {
        const MarkerScanner::Piece marker = std::move(*m_heldMarker);
        m_heldMarker.reset();
        m_heldTimer.stop();
        markerSeen(marker);
        return;
    }
    m_heldTimer.start(std::clamp(m_heldTimer.interval() * 2, 1, kHeldLongestMs));
}

void OctaveSession::releaseHeldMarker()
{
    if (!m_heldMarker)
        return;
    qCDebug(lcSession) << "a marker followed by more output was text";
    const QByteArray raw = std::move(m_heldMarker->raw);
    m_heldMarker.reset();
    m_heldTimer.stop();
    handleText(raw, Stream::Stdout);
}

void OctaveSession::handleText(const QByteArray& text, Stream stream)
{
    if (stream == Stream::Stdout)
        releaseHeldMarker();
    if (m_query) {
        // Its errors and warnings are swallowed with the rest.
        if (stream == Stream::Stdout && isDebugQuery())
            takeDebugQueryText(text);
        else if (!m_query->abandoned && stream == Stream::Stdout) {
            m_query->text += text;
            if (m_query->progress)
                m_query->progress(m_query->text);
        }
        return;
    }
    if (stream == Stream::Stdout) {
        m_lineEnded = text.endsWith('\n');
        m_stdoutTail = (m_stdoutTail + text).right(32);
        // dbup, dbdown and dbwhere tell the frame they are in on stdout.
        if (!m_stops.empty())
            noteStopLines(text, &m_stdoutLine);
        if (m_state == State::Running || m_state == State::Starting)
            m_quietTimer.start();
        else if ((m_state == State::Asking || m_state == State::Debugging) && m_fallback)
            setState(State::Running); // the guess was wrong: it still prints
    } else {
        noteStopLines(text, &m_stderrLine);
    }
    emit output(text, stream);
}

void OctaveSession::takeDebugQueryText(const QByteArray& text)
{
    Query& q = *m_query;
    q.text += text;
    const qsizetype at = q.text.indexOf(q.sentinel, q.searchFrom);
    if (at < 0) {
        // A read may have cut the token: the next search begins where it still could.
        q.searchFrom = std::max<qsizetype>(0, q.text.size() - q.sentinel.size() + 1);
        if (q.abandoned && q.searchFrom > 64) {
            // Nobody waits for its answer: only the end is kept, for the token and the prompt.
            const qsizetype drop = q.searchFrom - 32;
            q.text.remove(0, drop);
            q.searchFrom -= drop;
        }
        return;
    }
    const qsizetype after = at + q.sentinel.size();
    qsizetype length = 0;
    const int level = debugPromptAt(QByteArrayView(q.text).sliced(after), &length);
    if (level >= 0) {
        finishDebugQuery(at, after + length);
        return;
    }
    // Octave prints nothing between the token and its prompt; should anything come, the query
    // still ends at the prompt after it.
    const qsizetype prompt = level == -1 ? q.text.indexOf("debug> ", after) : -1;
    if (prompt >= 0) {
        finishDebugQuery(at, prompt + 7);
        return;
    }
    q.searchFrom = at;
}

void OctaveSession::finishDebugQuery(qsizetype answerEnd, qsizetype promptEnd)
{
    // What the code wrote on stderr came before the token: none of it is the user's.
    if (m_transport) {
        m_transport->pullPipes();
        m_transport->readStderr();
    }
    m_queryTimer.stop();
    std::unique_ptr<Query> query = std::move(m_query);
    const bool abandoned = query->abandoned;
    const QByteArray rest = query->text.mid(promptEnd);
    m_stdoutTail = query->text.mid(answerEnd + query->sentinel.size(),
                                   promptEnd - answerEnd - query->sentinel.size());
    qCDebug(lcSession) << "query at debug> answered" << (abandoned ? "late" : "");
    if (!abandoned && query->callback) {
        query->text.truncate(answerEnd);
        query->callback(query->text, true);
    }
    if (abandoned && m_state == State::Running)
        setState(State::Debugging);
    else if (m_state == State::Debugging && !m_query && !m_queue.empty())
        sendQueued();
    // Anything after the prompt is the user's again.
    if (!rest.isEmpty())
        handleText(rest, Stream::Stdout);
    if (!m_query)
        emit queryFinished();
}

void OctaveSession::markerSeen(const MarkerScanner::Piece& marker)
{
    // Errors of the command that ends here belong before its prompt: they were written before
    // it, so what the pipe still holds is taken in first.
    if (m_transport) {
        m_transport->pullPipes();
        const QByteArray err = m_transport->readStderr();
        if (!err.isEmpty())
            handleText(err, Stream::Stderr);
    }
    const QString dir = resolveDirectory(marker.bytes);
    if (!dir.isEmpty() && dir != m_directory) {
        m_directory = dir;
        emit directoryChanged(dir);
    }
    const State next =
        marker.kind == MarkerScanner::Kind::Primary ? State::Prompt : State::Continuation;
    m_stdoutTail.clear();
    // PS2 applies at `debug>` too; only the primary prompt is outside debug mode.
    if (next == State::Prompt)
        leaveDebugging();
    // A query at debug> ends at its token: a marker instead means its code did not end there.
    if (m_query)
        finishQuery(!m_query->abandoned && !isDebugQuery());
    if (m_owedPrompts > 0) {
        // The prompt a waiting line end brought: the queue may go on now.
        --m_owedPrompts;
        m_owedTimer.stop();
    } else if (m_earlyLineEnds > 0) {
        // A line end sent while Octave ran is still unread: the line editor takes it next and
        // prompts again. Read already, it may be this very prompt's or a pause's: a moment
        // tells.
        m_earlyLineEnds = 0;
        m_owedPrompts = 1;
        if (!m_transport || m_transport->pendingInput() <= 0)
            m_owedTimer.start();
    }
    setState(next);
}

void OctaveSession::noteStopLines(const QByteArray& text, QByteArray* partial)
{
    // "stopped in f1 at line 3 [/dir/f1.m] " comes before or after its `debug> `; dbup beyond
    // the outermost function says "at top level".
    static const QRegularExpression stopped(
        QStringLiteral("^stopped in (\\S+) at line (\\d+) \\[(.*)\\] ?$"));
    QByteArray& pending = *partial;
    pending += text;
    qsizetype from = 0;
    for (qsizetype end; (end = pending.indexOf('\n', from)) >= 0; from = end + 1) {
        const QByteArrayView line = QByteArrayView(pending).sliced(from, end - from);
        Stop stop;
        if (line == "at top level") {
            if (m_stops.empty())
                continue;
        } else {
            if (!line.startsWith("stopped in "))
                continue;
            const QRegularExpressionMatch match = stopped.match(QString::fromUtf8(line));
            if (!match.hasMatch())
                continue;
            stop = Stop{match.captured(1), match.captured(3), match.captured(2).toInt(), 0};
        }
        if (m_state == State::Debugging && !m_stops.empty()) {
            stop.level = m_stops.back().level;
            if (!(m_stops.back() == stop)) {
                m_stops.back() = stop;
                emit debugStopChanged();
            }
        } else {
            m_toldStop = stop;
        }
    }
    pending.remove(0, from);
    // A long line without its end is no stop line.
    if (pending.size() > 4096)
        pending.clear();
}

OctaveSession::State OctaveSession::readingState() const
{
    return debugPromptLevel(m_stdoutTail) >= 0 ? State::Debugging : State::Asking;
}

void OctaveSession::enterDebugging()
{
    // `debug>` carries no directory: the system tells where a cd typed there went.
    if (const QString exact = m_transport ? m_transport->currentDirectory() : QString();
        !exact.isEmpty() && exact != m_directory) {
        m_directory = exact;
        emit directoryChanged(exact);
    }
    const int level = std::max(0, debugPromptLevel(m_stdoutTail));
    const bool was = isDebugging();
    const Stop before = debugStop();
    // A dbquit from a nested level goes back to the stop below, and says nothing of it.
    m_stops.resize(size_t(level) + 1);
    if (m_toldStop) {
        m_stops.back() = *m_toldStop;
        m_toldStop.reset();
    }
    m_stops.back().level = level;
    if (!was || !(before == m_stops.back()))
        emit debugStopChanged();
}

void OctaveSession::leaveDebugging()
{
    m_toldStop.reset();
    m_stdoutLine.clear();
    if (m_stops.empty())
        return;
    m_stops.clear();
    emit debugStopChanged();
}

QString OctaveSession::resolveDirectory(const QByteArray& fromPrompt) const
{
    // The system's word is exact; the prompt's \w abbreviates the home folder as "~".
    if (m_transport) {
        const QString exact = m_transport->currentDirectory();
        if (!exact.isEmpty())
            return exact;
    }
    QString dir = QString::fromUtf8(fromPrompt);
    if (dir == u'~' || dir.startsWith(QLatin1String("~/")))
        dir = QDir::homePath() + dir.mid(1);
    return dir;
}

// --- input ----------------------------------------------------------------------------------

void OctaveSession::submit(const QByteArray& line, bool echo)
{
    switch (m_state) {
    case State::Prompt:
    case State::Continuation:
        if (m_query || !m_queue.empty() || m_owedPrompts > 0)
            m_queue.push_back({line, echo, m_queue.empty() ? Sent::Command : Sent::Queued});
        else
            sendNow(line, Sent::Command, echo);
        break;
    case State::Debugging:
        if (m_query || !m_queue.empty())
            m_queue.push_back({line, echo, m_queue.empty() ? Sent::Command : Sent::Queued});
        else
            sendNow(line, Sent::Command, echo);
        break;
    case State::Asking:
        // Lines typed before the question are answered first.
        if (!m_queue.empty())
            m_queue.push_back({line, echo});
        else
            sendNow(line, Sent::Answer, echo);
        break;
    case State::Running:
        // On a terminal `pause` waits for a key without reading its input: Enter on an empty
        // line goes at once, as at a terminal. Unread, it costs at most one more prompt.
        if (line.isEmpty() && m_transport && m_transport->pendingInput() >= 0 && m_queue.empty()) {
            ++m_earlyLineEnds;
            m_transport->write("\n");
            qCDebug(lcSession) << "line end sent early";
            emit lineSent(line, Sent::Answer, echo);
            break;
        }
        // After a hidden query that came too late the user's prompt is still shown: a line typed
        // at it is shown there already.
        m_queue.push_back(
            {line, echo,
             m_query && m_query->abandoned && m_queue.empty() ? Sent::Command : Sent::Queued});
        qCDebug(lcSession) << "queued" << line;
        break;
    case State::Checking:
    case State::Starting:
        m_queue.push_back({line, echo});
        qCDebug(lcSession) << "queued" << line;
        break;
    case State::NoOctave:
    case State::Ended:
        qCDebug(lcSession) << "no Octave for" << line;
        break;
    }
}

bool OctaveSession::sendAtPrompt(const QByteArray& line)
{
    if ((m_state != State::Prompt && m_state != State::Continuation &&
         m_state != State::Debugging) ||
        m_query || !m_queue.empty() || m_owedPrompts > 0)
        return false;
    sendNow(line, Sent::Command, false);
    return true;
}

void OctaveSession::sendQueued()
{
    const Line next = std::move(m_queue.front());
    m_queue.pop_front();
    sendNow(next.text, next.how, next.echo);
}

void OctaveSession::sendNow(const QByteArray& line, Sent how, bool echo)
{
    if (!isRunning())
        return;
    const QByteArray bytes = line + '\n';
    const qint64 written = m_transport->write(bytes);
    qCDebug(lcSession) << "sent" << how << line;
    // What comes now answers this line: an earlier stop's words are no longer news.
    m_stdoutTail.clear();
    m_stdoutLine.clear();
    m_toldStop.reset();
    emit lineSent(line, how, echo);
    if (written != bytes.size())
        emit writeFailed();
    setState(State::Running);
}

bool OctaveSession::query(const QByteArray& code, QueryCallback callback, int timeoutMs,
                          QueryProgress progress)
{
    const bool debugging = m_state == State::Debugging;
    if ((m_state != State::Prompt && !debugging) || !m_queue.empty() || m_query ||
        m_owedPrompts > 0 || !isRunning() || !shadowingFiles(code).isEmpty())
        return false;
    QByteArray bytes = code + '\n';
    QByteArray sentinel;
    if (debugging) {
        // `debug> ` has no marker and any output could end in it: the query's end is a token
        // printed after the code, which an error of the code (caught, so that Stop on error does
        // not stop in it) cannot skip. One line: a second one would cost a prompt more.
        const QByteArray token = queryToken();
        sentinel = token + '\n';
        bytes = "try, " + code + ", catch, end_try_catch, printf (\"%s\\n\", \"" + token + "\")\n";
    }
    if (m_transport->write(bytes) != bytes.size())
        return false;
    qCDebug(lcSession) << "query" << code << (debugging ? "at debug>" : "");
    m_query = std::make_unique<Query>();
    m_query->callback = std::move(callback);
    m_query->sentinel = sentinel;
    m_query->progress = std::move(progress);
    m_queryTimer.start(timeoutMs);
    return true;
}

QStringList OctaveSession::shadowingFiles(const QByteArray& code) const
{
    QStringList functions = octave_shadowing::functionsCalledBy(code);
    // At debug> the query's token is printed after it.
    if (isDebugging() && !functions.contains(QLatin1String("printf")))
        functions << QStringLiteral("printf");
    QStringList files = octave_shadowing::shadowingFiles(m_directory, functions);
    // In Vantrel's own functions folder its __vws__.m is the one meant.
    files.removeIf([this](const QString& file) {
        const QString here = QFileInfo(QDir(m_directory).filePath(file)).canonicalFilePath();
        return std::any_of(
            m_pathFolders.cbegin(), m_pathFolders.cend(), [&](const QString& folder) {
                return !here.isEmpty() &&
                       QFileInfo(QDir(folder).filePath(file)).canonicalFilePath() == here;
            });
    });
    return files;
}

void OctaveSession::queryTimedOut()
{
    if (!m_query || m_query->abandoned)
        return;
    qCDebug(lcSession) << "query timed out";
    QueryCallback callback = std::move(m_query->callback);
    m_query->abandoned = true;
    // At debug> its end is still looked for: the token may have begun to arrive.
    m_query->text =
        isDebugQuery() ? m_query->text.right(m_query->sentinel.size() + 32) : QByteArray();
    m_query->searchFrom = 0;
    // Octave is busy with it after all: the user sees so and can interrupt it.
    setState(State::Running);
    if (callback)
        callback({}, false);
}

void OctaveSession::finishQuery(bool ok)
{
    m_queryTimer.stop();
    std::unique_ptr<Query> query = std::move(m_query);
    if (query && query->callback)
        query->callback(ok ? query->text : QByteArray(), ok);
    if (query && !m_query)
        emit queryFinished();
}

// --- Octave's questions and interrupt -------------------------------------------------------

void OctaveSession::pollWaitState()
{
    if (m_heldMarker) {
        checkHeldMarker();
        return;
    }
    if (!m_transport || (m_state != State::Running && m_state != State::Starting) || m_fallback)
        return;
    const OctaveTransport::WaitState wait = m_transport->waitState();
    if (wait == OctaveTransport::WaitState::Unknown) {
        // One reading the system could not give is no reason to give up asking it.
        if (++m_unknownSamples >= kUnknownSamples) {
            m_fallback = true;
            m_pollTimer.stop();
        }
        m_readingSamples = 0;
        return;
    }
    m_unknownSamples = 0;
    if (wait != OctaveTransport::WaitState::ReadingInput) {
        m_readingSamples = 0;
        return;
    }
    // A prompt that is printed but not read yet also reads input: take in what waits first.
    m_transport->pullPipes();
    pump();
    if ((m_state != State::Running && m_state != State::Starting) || m_heldMarker)
        return;
    if (++m_readingSamples < kReadingSamples)
        return;
    if (isDebugQuery()) {
        // A query at debug> that came too late ends at its token; should the token never come
        // (code that did not parse), Octave reading at its `debug> ` again ends it as well.
        if (debugPromptLevel(m_query->text) < 0)
            return;
        qCDebug(lcSession) << "query at debug> ended without its token";
        m_stdoutTail = m_query->text.right(32);
        m_queryTimer.stop();
        m_query.reset();
    }
    setState(readingState());
}

void OctaveSession::quietTimeout()
{
    if ((m_state == State::Running || m_state == State::Starting) && m_fallback && !m_lineEnded)
        setState(readingState());
}

void OctaveSession::interrupt()
{
    if (!canInterrupt())
        return;
    qCDebug(lcSession) << "interrupt in" << m_state;
    m_queue.clear();
    if (m_state == State::Debugging) {
        // After a hidden query under way, as a line typed now would go.
        if (m_query)
            m_queue.push_back({"dbquit all", true, Sent::Command});
        else
            sendNow("dbquit all", Sent::Command, true);
        return;
    }
    // One still on its way (no prompt since, its repeat not given up) is enough: a second signal
    // that Octave takes after the first breaks into its next prompt, or into the line typed next.
    if (m_state != State::Asking && m_interruptTimer.isActive())
        return;
    m_transport->interrupt();
    // A read of a pipe goes on after the signal; a line end lets it return, and Octave then
    // acts on the interrupt instead of taking the line.
    if (m_state == State::Asking && m_transport->readsSurviveInterrupt())
        m_transport->write("\n");
    m_interruptRepeats = 0;
    if (m_state != State::Asking)
        m_interruptTimer.start();
}

void OctaveSession::repeatInterrupt()
{
    if (!isRunning() || (m_state != State::Running && m_state != State::Starting) || m_heldMarker ||
        ++m_interruptRepeats > kInterruptRepeats)
        return;
    // Only while it computes or sleeps: at its prompt or a question a signal is no repeat.
    const OctaveTransport::WaitState wait = m_transport->waitState();
    if (wait != OctaveTransport::WaitState::Running && wait != OctaveTransport::WaitState::Blocked)
        return;
    qCDebug(lcSession) << "no prompt after the interrupt; said again";
    m_transport->interrupt();
    m_interruptTimer.start();
}
