#pragma once

#include "bridge/OctaveTransport.h"
#include "octave/OctaveAttr.h"
#include "session/LaunchResult.h"
#include "session/MarkerScanner.h"
#include "session/OctaveLaunch.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

// The conversation with one Octave: its start and replacement, the check of its greeting, the
// prompt protocol, the lines that wait for a prompt, Octave's questions, interrupt and end. The
// window only shows what it says and forwards what the user does; every line that reaches Octave
// goes through submit() or query(). Nothing here waits: the greeting is judged as it arrives.
class OctaveSession : public QObject {
    Q_OBJECT

public:
    enum class State {
        NoOctave,     // none started, or a start was given up
        Checking,     // started, its greeting not judged yet
        Starting,     // started and greeted, first prompt not seen yet
        Prompt,       // at the primary prompt
        Continuation, // at the continuation prompt: the statement is unfinished
        Running,      // a line was sent and no prompt came back yet
        Asking,       // running and reading its standard input: input(), keyboard, pause
        Debugging,    // stopped in a function at `debug>`: lines are commands in its frame
        Ended,        // the child ended on its own or was killed from outside
    };
    Q_ENUM(State)

    enum class Stream { Stdout, Stderr };
    Q_ENUM(Stream)

    // Why a line went out.
    enum class Sent {
        Command, // at a prompt, typed or given by the window
        Queued,  // waited for this prompt
        Answer,  // to a question of Octave's
    };
    Q_ENUM(Sent)

    // Where a program stopped: "stopped in f1>g1 at line 9 [/dir/f1.m]", or the frame that dbup
    // or dbdown went to (no function, file or line: "at top level"). Level 0 is the first stop,
    // each call that stops again from a `debug>` one more (`[1]debug> `).
    struct Stop {
        QString function;
        QString file;
        int line = 0;
        int level = 0;
        bool operator==(const Stop&) const = default;
    };

    using TransportFactory = std::function<std::unique_ptr<OctaveTransport>()>;
    // Called once with the text Octave printed for a hidden query (markers removed), or with ok
    // false when it did not come in time or the session could not send it.
    using QueryCallback = std::function<void(const QByteArray& text, bool ok)>;
    // Called with the query's text so far whenever more of it came, before its prompt: an answer
    // that says where it ends can be used while Octave still prepares its prompt (with a huge
    // workspace that takes as long as the listing itself).
    using QueryProgress = std::function<void(const QByteArray& text)>;

    explicit OctaveSession(TransportFactory factory, QObject* parent = nullptr);
    ~OctaveSession() override;

    State state() const { return m_state; }
    // The window's three-way view of the state: psPrimary, psSecondary, or psBusy for the rest.
    TPromptState promptState() const;
    bool isRunning() const;
    bool isBusy() const { return m_state == State::Running || m_state == State::Asking; }
    // Octave is in debug mode: stopped at `debug>`, or running a line typed there. Its stop,
    // the innermost level's; empty file and line 0 when Octave did not say where.
    bool isDebugging() const { return !m_stops.empty(); }
    Stop debugStop() const { return m_stops.empty() ? Stop() : m_stops.back(); }
    // Octave's current directory as its last prompt told; empty before the first prompt.
    QString directory() const { return m_directory; }
    qint64 pid() const;
    // The session's child, also while its greeting is checked; null before the first start and
    // after a refusal.
    OctaveTransport* transport() const { return m_transport.get(); }

    // Starts exe in workDir as the session's Octave, ending none: only when no Octave runs (one
    // whose greeting is still being checked is ended unheard). Not ok: the system refused to run
    // it (StartFailed) and nothing follows. Ok: it runs, and launchFinished() tells whether it
    // greeted as Octave. The same as launch() followed by checkLaunched().
    LaunchResult start(const QString& exe, const QString& workDir);
    // The first half of start(): the child runs, its greeting not looked at yet and nothing it
    // prints taken in, so that the window can be built and shown while Octave starts. Ok or
    // StartFailed.
    LaunchResult launch(const QString& exe, const QString& workDir);
    bool hasLaunched() const { return m_launched != nullptr; }
    // The second half: the launched child becomes the session's, Checking, and its standard output
    // is judged as it arrives. launchFinished() follows from the event loop, never from inside
    // this call: passed, the session is Starting and the greeting is shown; failed (another
    // greeting, none within bannerTimeout(), or the child ended first), the child is ended with
    // everything it started, the session has no Octave, and nothing it printed reaches output().
    // False when nothing was launched.
    bool checkLaunched();
    // How long a child may take to greet before it is refused; 10 s unless set.
    void setBannerTimeout(int ms) { m_bannerTimeoutMs = ms; }
    int bannerTimeout() const { return m_bannerTimeoutMs; }
    // An Octave launched before this session existed, for its first launch(): taken over when it
    // was launched with the same program, directory, environment, path and line editing as
    // launch() would use, ended (with its group) otherwise.
    void setPrelaunched(std::shared_ptr<PrelaunchedOctave> early)
    {
        m_prelaunched = std::move(early);
    }
    // Launches exe in workDir now, with this session's settings as they are, for the next
    // launch() to take (when it asks for the same).
    void prelaunch(const QString& exe, const QString& workDir);
    bool hasPrelaunched() const { return m_prelaunched && m_prelaunched->transport(); }
    // Ends a prelaunched Octave that no launch() took.
    void dropPrelaunched();
    // Starts exe in workDir beside the running Octave. Its greeting is checked as start() checks
    // it; once the new one shows its first prompt it takes over (replaced() is emitted, then its
    // output) and the old one is ended. If it fails first (its greeting, or it ends),
    // replacementFailed() is emitted and the old one goes on as if nothing happened. With no
    // Octave running (or one still being checked) it is a start() that tells its verdict with
    // replaced() or replacementFailed(). Not ok: the system refused to run it; nothing follows.
    LaunchResult replace(const QString& exe, const QString& workDir);
    bool isReplacing() const { return m_candidate != nullptr; }
    bool isChecking() const { return m_state == State::Checking; }

    // A line from the user or the window: sent now at a prompt, sent as the answer while Octave
    // asks, queued for the next prompt while it runs or starts.
    // echo: the window shows the line and keeps it in the history when it goes out.
    void submit(const QByteArray& line, bool echo = true);
    // A line for the prompt only: sent when Octave is at a prompt and nothing waits, else false.
    bool sendAtPrompt(const QByteArray& line);
    // Lines that wait for a prompt.
    int queuedCount() const { return int(m_queue.size()); }
    void clearQueue() { m_queue.clear(); }

    // For the next start: "NAME=value" entries added to Octave's environment, and folders added
    // to its path.
    void setExtraEnvironment(const QStringList& entries) { m_extraEnvironment = entries; }
    QStringList extraEnvironment() const { return m_extraEnvironment; }
    void setPathFolders(const QStringList& folders) { m_pathFolders = folders; }
    // For the next start (Linux): standard input on a terminal with Octave's line editor, which
    // keeps figure windows live and formats output to the terminal's size.
    void setLineEditing(bool on) { m_lineEditing = on; }
    bool lineEditing() const { return m_lineEditing; }
    // The console's size in characters: Octave formats to it (live with line editing, else
    // from the next start on).
    void setTerminalSize(int rows, int columns);

    // A command whose output the user never sees: sent only at the primary prompt or at
    // `debug>`, with nothing queued; its output (standard output only) goes to callback instead
    // of output(). False when it cannot be sent now. Never while Octave's current directory holds
    // a file that Octave would run in place of a function the query calls (shadowingFiles(code)):
    // the user did not ask to run it. At `debug>`, which carries no marker, code runs in the
    // current frame inside a try (an error there must not stop in the debugger again), followed
    // by a line of its own with a token new for each query; code must be one line without a
    // comment.
    // progress, when given, sees the answer so far as it grows (at the primary prompt).
    bool query(const QByteArray& code, QueryCallback callback, int timeoutMs = 2000,
               QueryProgress progress = {});
    // The files of Octave's current directory that keep the query code back, relative to it
    // ("numel.m", "@cell/numel.m"); empty in a folder where it may go.
    QStringList shadowingFiles(const QByteArray& code) const;

    // Ctrl+C for Octave: breaks a running command or a question. Drops the queued lines. At
    // `debug>` a Ctrl+C would resume the program and skip a line: there it sends `dbquit all`.
    void interrupt();
    bool canInterrupt() const;
    // How long an interrupt may go without a prompt, while Octave computes or sleeps, before it is
    // said again; 500 ms unless set. Whether a repeat is still to come.
    void setInterruptRepeatInterval(int ms) { m_interruptTimer.setInterval(ms); }
    bool interruptRepeatPending() const { return m_interruptTimer.isActive(); }
    // Ends Octave and everything it started, at once.
    void terminate();

    // What the transport said about Octave, for the quiet fallback and the tests: the poll that
    // the session's own timer runs while Octave is busy, and the quiet timer's end.
    void pollWaitState();
    void quietTimeout();
    // Takes in whatever Octave has written; the transport's signals call it too.
    void pump();

    // The marker strings of this session's Octave (unguessable, new for every start).
    const MarkerScanner::Markers& markers() const { return m_markers; }

signals:
    // The verdict of start() or checkLaunched(); ok means the session is Starting with it.
    void launchFinished(const LaunchResult& result);
    void output(const QByteArray& bytes, OctaveSession::Stream stream);
    void stateChanged(OctaveSession::State state, OctaveSession::State previous);
    void lineSent(const QByteArray& line, OctaveSession::Sent how, bool echo);
    // Octave's standard input took fewer bytes than a line has.
    void writeFailed();
    void directoryChanged(const QString& dir);
    // The replacement has taken over; the old Octave's output is done, the new one's follows.
    void replaced();
    // The replacement failed before it took over; the old Octave (if any) goes on.
    void replacementFailed(const LaunchResult& result);
    // A hidden query is over (answered, or given up) and none is out: the next may go.
    void queryFinished();
    // Octave stopped somewhere else (debugStop()), or left debug mode (isDebugging() false).
    void debugStopChanged();
    // The child ended on its own or was killed from outside; its last output came before.
    void ended(int exitCode, bool crashed);

private:
    struct Query {
        QueryCallback callback;
        QueryProgress progress;
        QByteArray text;
        // Timed out: its callback has had its answer, its output is still swallowed.
        bool abandoned = false;
        // At `debug>`: the line Octave prints once the code has run (a token and a line end),
        // and where in text the search for it goes on.
        QByteArray sentinel;
        qsizetype searchFrom = 0;
    };
    struct Line {
        QByteArray text;
        bool echo = true;
        // Queued: shown when it goes out. Command: typed at a prompt the user saw (one that a
        // hidden query holds up), shown already.
        Sent how = Sent::Queued;
    };

    void setState(State next);
    void adopt(std::unique_ptr<OctaveTransport> transport, const MarkerScanner::Markers& markers);
    void connectTransport(OctaveTransport* transport);
    OctaveLaunchSettings launchSettings(const QString& exe, const QString& workDir) const;
    LaunchResult launchTransport(std::unique_ptr<OctaveTransport>& out, const QString& exe,
                                 const QString& workDir, MarkerScanner::Markers* markers,
                                 std::optional<LaunchEnd>* endedAlready = nullptr);
    void beginCheck(std::unique_ptr<OctaveTransport> child, const MarkerScanner::Markers& markers,
                    std::optional<LaunchEnd> endedAlready, bool forReplace);
    void judgeGreeting();
    void finishCheck(const LaunchResult& result);
    void abandonCheck();
    void pumpCandidate();
    bool feedCandidate(const QByteArray& out);
    void failCandidate(const LaunchResult& result);
    void dropCandidate();
    void handlePieces(const QList<MarkerScanner::Piece>& pieces, qsizetype from = 0);
    void handleText(const QByteArray& text, Stream stream);
    void markerArrived(const MarkerScanner::Piece& marker);
    bool promptBelieved() const;
    void checkHeldMarker();
    void releaseHeldMarker();
    void repeatInterrupt();
    void markerSeen(const MarkerScanner::Piece& marker);
    void sendNow(const QByteArray& line, Sent how, bool echo);
    void queryTimedOut();
    void sendQueued();
    void onEnded(int exitCode, bool crashed);
    void onCandidateEnded(int exitCode, bool crashed);
    void finishQuery(bool ok);
    void takeOver();
    QString resolveDirectory(const QByteArray& fromPrompt) const;
    void takeDebugQueryText(const QByteArray& text);
    void finishDebugQuery(qsizetype answerEnd, qsizetype promptEnd);
    bool isDebugQuery() const { return m_query && !m_query->sentinel.isEmpty(); }
    void noteStopLines(const QByteArray& text, QByteArray* partial);
    State readingState() const;
    void enterDebugging();
    void leaveDebugging();
    QString inputrcFile();

    TransportFactory m_factory;
    std::unique_ptr<OctaveTransport> m_transport;
    MarkerScanner m_scanner;
    MarkerScanner::Markers m_markers;
    State m_state = State::NoOctave;
    QString m_directory;
    std::deque<Line> m_queue;
    QStringList m_extraEnvironment;
    QStringList m_pathFolders;
    bool m_lineEditing = false;
    int m_rows = 24;
    int m_columns = 80;
    // The size changed while Octave's line editor was not listening.
    bool m_sizeUnheard = true;
    QString m_inputrc;
    // Launched and not yet checked (launch() without checkLaunched()).
    std::unique_ptr<OctaveTransport> m_launched;
    MarkerScanner::Markers m_launchedMarkers;
    // The launched child ended before its check: nobody was connected to hear it.
    std::optional<LaunchEnd> m_launchedEnd;
    QMetaObject::Connection m_launchedWatch;
    // The session's own child while Checking: what it printed so far, held back from output(),
    // how it ended if it did, and which signal tells the verdict.
    QByteArray m_greeting;
    std::optional<LaunchEnd> m_checkEnd;
    bool m_checkForReplace = false;
    QTimer m_bannerTimer;
    int m_bannerTimeoutMs = 10000;
    // Counts checks begun, so that a first look queued for an abandoned one does nothing.
    quint64 m_checkSerial = 0;
    std::shared_ptr<PrelaunchedOctave> m_prelaunched;
    std::unique_ptr<Query> m_query;
    QTimer m_queryTimer;
    QTimer m_pollTimer;
    QTimer m_quietTimer;
    // Stdout's last byte was a line end (or nothing came yet): the fallback's "asking" guess.
    bool m_lineEnded = true;
    // Line ends sent at once while Octave ran (Enter on an empty line: a `pause` takes it), and
    // prompts that one of them will still bring: no queued line goes out before they came.
    int m_earlyLineEnds = 0;
    int m_owedPrompts = 0;
    QTimer m_owedTimer;
    // A marker that came while Octave still ran or slept: a prompt once Octave reads its input,
    // text if more output follows. Looked at again after a short, growing delay.
    std::optional<MarkerScanner::Piece> m_heldMarker;
    QTimer m_heldTimer;
    // An interrupt that brought no prompt while Octave still computes or sleeps is said again:
    // one that came as Octave went from reading the line to running it can go unheeded.
    QTimer m_interruptTimer;
    int m_interruptRepeats = 0;
    // The system cannot tell whether Octave reads its input: the quiet guess stands in.
    bool m_fallback = false;
    int m_readingSamples = 0;
    int m_unknownSamples = 0;
    // Debug mode: stdout's last bytes since a line went out (the `debug> ` prompt has no
    // marker), each stream's unfinished line (a stop is told on stderr, a move to another frame
    // on stdout), a stop told before its prompt, the stop of each level.
    QByteArray m_stdoutTail;
    QByteArray m_stderrLine;
    QByteArray m_stdoutLine;
    std::optional<Stop> m_toldStop;
    std::vector<Stop> m_stops;
    bool m_pumping = false;
    bool m_pumpAgain = false;

    // The Octave that is starting to replace this one, with what it printed so far: its
    // greeting until that is judged, then its text up to the first prompt.
    std::unique_ptr<OctaveTransport> m_candidate;
    MarkerScanner m_candidateScanner;
    MarkerScanner::Markers m_candidateMarkers;
    bool m_candidateGreeted = false;
    QByteArray m_candidateGreeting;
    QByteArray m_candidateOut;
    QByteArray m_candidateErr;
    QTimer m_candidateTimer;
    quint64 m_candidateSerial = 0;
};
