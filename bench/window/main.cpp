// The window against Octave on a raw pipe, case by case, alternating the two in one run, printed
// as one table. Run from a Release build with QT_QPA_PLATFORM=offscreen (or on a display):
//   vantrel_bench_window [--quick] [--rounds N] [--case NAME[;NAME...]]
// Exit status 0 when every case meets its target (in --quick mode: when every case ran); 1 when
// some case fell short; 2 when a case could not be run. --case runs the cases named (for a
// profiler, or to see how one case behaves after another).
#include "Components.h"
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "help/DocBrowser.h"
#include "help/HelpBrowser.h"
#include "octave/OctaveCommandLine.h"
#include "RawOctave.h"
#include "WindowSession.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <vector>

namespace {

constexpr int kTimeoutMs = 120000;
// More than the console's frame, so a repaint it has scheduled happens within it.
constexpr int kFrameMs = 25;
const QByteArray kFloodLine = QByteArray(79, 'a');
// Lines far wider than any console: what a line editor that echoes would wrap and redraw.
const QByteArray kLongLine = QByteArray(7999, 'b');
// Two- and three-byte characters among ASCII, as text in other languages and mathematics has.
const QByteArray kUtf8Line =
    QByteArrayLiteral("gr\xc3\xbc\xc3\x9f"
                      "e, \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
                      "\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x9c\x93 x=1");

struct Config {
    bool quick = false;
    // Empty: every case; otherwise only those named (for profiling one path, or a few cases in
    // the order of a full run).
    QStringList only;
    bool wants(const QString& name) const { return only.isEmpty() || only.contains(name); }
    int rounds = 7;
    int roundTrips = 200;
    // Lines of 80 bytes in the flood string: 2e5 makes the 16 MB.
    int floodLines = 200000;
    // Lines of 8000 bytes in the long-line flood: 2000 make the 16 MB.
    int longLines = 2000;
    int tinyRows = 100000;
    // One line of this many bytes with no line end.
    qint64 oneLineBytes = 100LL * 1000 * 1000;
    int utf8Lines = 100000;
    qint64 memoryBytes = 100LL * 1000 * 1000;
};

struct Row {
    QString name;
    double vantrel = 0;
    double raw = 0;
    QString unit;
    // The figure the target compares with: a ratio, or the absolute value where that is the target.
    std::optional<double> ratio;
    QString target;
    bool ok = false;
    QString detail;
    // The Vantrel side with its clock stopped at the window's promptShown signal instead of the
    // painted prompt: the figure this benchmark gave before it watched the screen.
    std::optional<double> atSignal;
};

// Calls back at every paint of a widget (when its paint event arrives).
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> painted) : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

class Failure {
public:
    explicit Failure(QString what) : m_what(std::move(what)) {}
    const QString& what() const { return m_what; }

private:
    QString m_what;
};

void require(bool ok, const QString& what)
{
    if (!ok)
        throw Failure(what);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A window's wait from `from` (its clock) to the painted prompt, and to the announced one.
struct Waited {
    double painted = 0;
    double signalled = 0;
};

Waited waitedSince(const WindowSession& window, qint64 from)
{
    return {double(window.promptPaintedAt() - from) / 1e6,
            double(window.promptShownAt() - from) / 1e6};
}

// The steady clock as QDeadlineTimer reads it, the one `vantrel` prints its painted prompt on.
qint64 steadyNs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

// Lets pending repaints and deferred deletions happen outside the timed parts.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString floodSetup(int lines, const QString& variable = QStringLiteral("s"))
{
    return QStringLiteral("%1 = repmat([repmat('a',1,79) \"\\n\"], 1, %2);")
        .arg(variable)
        .arg(lines);
}

qint64 procStatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// From here on the peak figure counts only what comes next.
bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

class Bench {
public:
    explicit Bench(const Config& config) : m_config(config)
    {
        m_octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
        require(!m_octave.isEmpty(), QStringLiteral("octave-cli is not on the PATH"));
        // The raw pipe keeps the plain markers: it is the yardstick, not the window.
        m_program = m_octave;
        m_args = octave_cmd::octaveArguments(octave_cmd::startupCode("<?>", "<!>"));
        // Where the window starts Octave when the settings name no directory.
        m_workDir = QCoreApplication::applicationDirPath();
    }

    const QString& octave() const { return m_octave; }

    void startRaw(RawOctave& raw)
    {
        QString error;
        require(raw.start(m_program, m_args, m_workDir, &error), error);
        require(raw.readUntilPrompt(kTimeoutMs), QStringLiteral("raw Octave showed no prompt"));
    }

    static void rawCommand(RawOctave& raw, const QByteArray& line)
    {
        require(raw.send(line + '\n') && raw.readUntilPrompt(kTimeoutMs),
                QStringLiteral("raw Octave did not answer ") + QString::fromUtf8(line));
    }

    static void windowCommand(WindowSession& window, const QString& line)
    {
        require(window.enter(line, kTimeoutMs),
                QStringLiteral("the window showed no prompt after ") + line);
    }

    // Runs a and b alternately, the first of each pair switching every round.
    void alternate(int rounds, const std::function<void()>& a, const std::function<void()>& b)
    {
        for (int i = 0; i < rounds; ++i) {
            if (i % 2 == 0) {
                a();
                b();
            } else {
                b();
                a();
            }
        }
    }

    // The old start case: the window built in this process, which has Qt loaded already.
    void runStartInProcess()
    {
        std::vector<double> v, s, r;
        auto window = [&] {
            WindowSession session(m_octave);
            const qint64 t = session.now();
            require(session.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
            const Waited w = waitedSince(session, t);
            v.push_back(w.painted);
            s.push_back(w.signalled);
            session.destroy();
            settle(20);
        };
        auto raw = [&] {
            RawOctave octave;
            QElapsedTimer t;
            t.start();
            startRaw(octave);
            r.push_back(msSince(t));
        };
        // The first window of the process also loads fonts and styles; that is not the case here.
        window();
        raw();
        v.clear();
        s.clear();
        r.clear();
        alternate(m_config.rounds, window, raw);
        addRatio(QStringLiteral("start, in process"), median(v), median(r), 1.15,
                 QStringLiteral("TMainForm built in the bench process"), median(s));
    }

    // What a person waits for after starting the program: the real `vantrel`, a copy beside its
    // own settings file, from the exec to the end of the paint that shows its first prompt.
    void runStart()
    {
        QTemporaryDir dir;
        require(dir.isValid(), QStringLiteral("no temporary folder"));
        const QString program = dir.filePath(QStringLiteral("vantrel"));
        require(QFile::copy(QStringLiteral(VANTREL_PROGRAM), program),
                QStringLiteral("cannot copy %1").arg(QStringLiteral(VANTREL_PROGRAM)));
        // On Linux the program is a first stage that exec's the window's program beside it.
        const QString windowProgram = QStringLiteral(VANTREL_WINDOW_PROGRAM);
        const QString windowCopy = dir.filePath(QFileInfo(windowProgram).fileName());
        require(QFile::exists(windowCopy) || QFile::copy(windowProgram, windowCopy),
                QStringLiteral("cannot copy %1").arg(windowProgram));
        const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
        const QByteArray settings = "[Octave]\r\nExePath=" + m_octave.toUtf8() +
                                    "\r\nLastDir=" + m_workDir.toUtf8() + "\r\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_BENCH_PAINTED"), QStringLiteral("1"));
        std::vector<double> v, r;
        auto window = [&] {
            // Each start finds the settings a first start finds, not what the last close wrote.
            QFile f(ini);
            require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        f.write(settings) == settings.size(),
                    QStringLiteral("cannot write %1").arg(ini));
            f.close();
            QProcess vantrel;
            vantrel.setProcessEnvironment(env);
            vantrel.setStandardOutputFile(QProcess::nullDevice());
            vantrel.setReadChannel(QProcess::StandardError);
            const qint64 t = steadyNs();
            vantrel.start(program, {QStringLiteral("--new-window")});
            const auto painted = paintedAt(vantrel);
            // SIGTERM is a close: the window saves and ends its Octave.
            vantrel.terminate();
            if (!vantrel.waitForFinished(kTimeoutMs))
                vantrel.kill();
            vantrel.waitForFinished();
            require(painted.has_value(), QStringLiteral("vantrel printed no painted prompt"));
            v.push_back(double(*painted - t) / 1e6);
        };
        auto raw = [&] {
            RawOctave octave;
            QElapsedTimer t;
            t.start();
            startRaw(octave);
            r.push_back(msSince(t));
        };
        // The first of each also fills the disk cache.
        window();
        raw();
        v.clear();
        r.clear();
        alternate(m_config.rounds, window, raw);
        addRatio(QStringLiteral("start"), median(v), median(r), 1.15,
                 QStringLiteral("exec of vantrel to its painted prompt, of Octave to its marker"));
    }

    // The steady time `vantrel` printed with VANTREL_BENCH_PAINTED; what else it said is shown
    // only when that line never came.
    static std::optional<qint64> paintedAt(QProcess& vantrel)
    {
        QByteArray said;
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired() && vantrel.state() != QProcess::NotRunning) {
            if (!vantrel.canReadLine() && !vantrel.waitForReadyRead(int(deadline.remainingTime())))
                continue;
            while (vantrel.canReadLine()) {
                const QByteArray line = vantrel.readLine();
                if (line.startsWith("painted "))
                    return line.mid(8).trimmed().toLongLong();
                said += line;
            }
        }
        std::fprintf(stderr, "vantrel said:\n%s%s\n", said.constData(),
                     vantrel.readAllStandardError().constData());
        return std::nullopt;
    }

    // What a person waits for after a command that makes a variable: from Enter until the
    // Workspace pane's row of it, with its class, has been painted. The variable's name sorts
    // first, so its row is on the screen. The raw side is the same command's round trip, what
    // Octave itself takes with that many variables.
    void runWorkspaceListing(int variables, double limitMs, int rounds)
    {
        const QString name = QStringLiteral("workspace, %1 variables").arg(variables);
        WindowSession window(m_octave);
        require(window.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
        RawOctave raw;
        startRaw(raw);
        const QString setup =
            QStringLiteral("for k = 1:%1, eval(sprintf('v%06d = %d;', k, k)); end; clear k")
                .arg(variables);
        windowCommand(window, setup);
        rawCommand(raw, setup.toUtf8());
        TMainForm* form = window.form();
        auto* view = component<TWorkspaceView>(form, "LVWorkspace");
        WorkspaceModel* model = view->workspaceModel();
        QString variable;
        const auto shown = [&] {
            const int row = model->rowOf(variable);
            return row >= 0 && model->variables()[row].detailed &&
                   model->variables()[row].className == QLatin1String("double");
        };
        // The model's change that shows the row, then the view's next paint.
        qint64 modelAt = 0;
        qint64 paintedAt = 0;
        const auto changed = [&] {
            if (modelAt == 0 && !variable.isEmpty() && shown())
                modelAt = window.now();
        };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, form, changed);
        QObject::connect(model, &QAbstractItemModel::dataChanged, form, changed);
        PaintWatch watch(view->viewport(), [&] {
            if (modelAt > 0 && paintedAt == 0)
                paintedAt = window.now();
        });
        const auto waitFor = [&](const std::function<bool()>& done) {
            QDeadlineTimer deadline(kTimeoutMs);
            while (!done() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            require(done(), QStringLiteral("the Workspace pane did not show the variable"));
        };
        waitFor([&] { return model->rowCount() >= variables; });
        settle(100);
        std::vector<double> v, r;
        int round = 0;
        alternate(
            rounds,
            [&] {
                const QString typed = QStringLiteral("a%1").arg(++round);
                window.type(typed + QStringLiteral(" = rand(3);"));
                settle(kFrameMs);
                modelAt = paintedAt = 0;
                variable = typed;
                const qint64 t = window.now();
                require(window.pressEnter(kTimeoutMs),
                        QStringLiteral("the window showed no prompt after ") + typed);
                waitFor([&] { return paintedAt > 0; });
                v.push_back(double(paintedAt - t) / 1e6);
                variable.clear();
                // Gone again before the next round, untimed.
                windowCommand(window, QStringLiteral("clear ") + typed);
                waitFor([&] { return model->rowOf(typed) < 0; });
                settle(50);
            },
            [&] {
                settle(kFrameMs);
                QElapsedTimer t;
                t.start();
                rawCommand(raw, "a1 = rand(3);");
                r.push_back(msSince(t));
                rawCommand(raw, "clear a1");
            });
        addAbsolute(name, median(v), median(r), QStringLiteral("ms"), limitMs,
                    QStringLiteral("<= %1 ms").arg(limitMs, 0, 'f', 0),
                    QStringLiteral("Enter to the new variable's row painted; raw: the command "
                                   "alone"));
    }

    // The same round trip with the Workspace pane shown (listed after every command) and hidden,
    // alternating in one window: what the pane costs the user's commands.
    void workspaceOpenClosed(WindowSession& window)
    {
        TMainForm* form = window.form();
        auto* action = component<QAction>(form, "ActViewWorkspace");
        auto listed = std::make_unique<QSignalSpy>(form, &TMainForm::workspaceListed);
        std::vector<double> open, closed;
        int n = 0;
        const auto once = [&](bool shown, std::vector<double>& into) {
            if (action->isChecked() != shown) {
                action->trigger();
                settle(50);
            }
            window.type(QStringLiteral("x=%1;").arg(++n));
            settle(kFrameMs);
            const qint64 t = window.now();
            require(window.pressEnter(kTimeoutMs),
                    QStringLiteral("the window showed no prompt after x=n;"));
            into.push_back(waitedSince(window, t).painted);
        };
        alternate(
            m_config.roundTrips, [&] { once(true, open); }, [&] { once(false, closed); });
        if (!action->isChecked())
            action->trigger();
        require(listed->count() > 0, QStringLiteral("the Workspace pane was never listed"));
        addRatio(QStringLiteral("workspace open/closed"), median(open), median(closed), 1.10,
                 QStringLiteral("round trip with the pane shown (Vantrel) and hidden (raw)"));
    }

    void runSession()
    {
        const auto wanted = [&](const char* name) { return m_config.wants(QLatin1String(name)); };
        if (!wanted("round trip") && !wanted("flood") && !wanted("flood, 1 MB") &&
            !wanted("tiny writes") && !wanted("stall") && !wanted("round trip, workspace") &&
            !wanted("workspace open/closed") && !wanted("long lines") && !wanted("one line") &&
            !wanted("UTF-8 lines"))
            return;
        WindowSession window(m_octave);
        require(window.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
        RawOctave raw;
        startRaw(raw);
        settle(50);
        if (wanted("round trip"))
            roundTrip(window, raw);
        if (wanted("round trip, workspace"))
            workspaceRoundTrip(window, raw);
        if (wanted("workspace open/closed"))
            workspaceOpenClosed(window);
        if (wanted("flood, 1 MB"))
            flood(window, raw, QStringLiteral("flood, 1 MB"), QStringLiteral("s1"),
                  m_config.floodLines / 16, 1.25);
        if (wanted("flood") || wanted("stall"))
            flood(window, raw, QStringLiteral("flood"), QStringLiteral("s"), m_config.floodLines,
                  1.15);
        if (wanted("long lines"))
            longLines(window, raw);
        if (wanted("one line"))
            oneLine(window, raw);
        if (wanted("UTF-8 lines"))
            utf8Lines(window, raw);
        if (wanted("tiny writes"))
            tinyWrites(window, raw);
        if (wanted("stall"))
            stall(window, raw);
    }

    void roundTrip(WindowSession& window, RawOctave& raw)
    {
        std::vector<double> v, r;
        for (int i = 0; i < 5; ++i) {
            windowCommand(window, QStringLiteral("x=1;"));
            rawCommand(raw, "x=1;");
        }
        settle(30);
        std::vector<double> s;
        alternate(
            m_config.roundTrips,
            [&] {
                // A person types at a person's pace: the echo of the keys is painted before Enter.
                window.type(QStringLiteral("x=1;"));
                settle(kFrameMs);
                const qint64 t = window.now();
                require(window.pressEnter(kTimeoutMs),
                        QStringLiteral("the window showed no prompt after x=1;"));
                const Waited w = waitedSince(window, t);
                v.push_back(w.painted);
                s.push_back(w.signalled);
            },
            [&] {
                // The raw side's command follows the same pause as the window's typing: an
                // Octave that has idled for a few milliseconds answers about a millisecond slower
                // than one that has just answered, whoever talks to it.
                settle(kFrameMs);
                QElapsedTimer t;
                t.start();
                rawCommand(raw, "x=1;");
                r.push_back(msSince(t));
            });
        addRatio(QStringLiteral("round trip"), median(v), median(r), 1.10, QString(), median(s));
    }

    // The Workspace pane shows 20 variables and lists them again after every command, in the
    // pause in which a person reads the answer; the wait after Enter must not grow by it.
    void workspaceRoundTrip(WindowSession& window, RawOctave& raw)
    {
        const QString setup =
            QStringLiteral("for k = 1:20, eval(sprintf('w%02d = %d;', k, k)); end; clear k");
        windowCommand(window, setup);
        rawCommand(raw, setup.toUtf8());
        TMainForm* form = window.form();
        require(component<QAction>(form, "ActViewWorkspace")->isChecked(),
                QStringLiteral("the Workspace pane is hidden"));
        auto listed = std::make_unique<QSignalSpy>(form, &TMainForm::workspaceListed);
        const auto waitForListing = [&] {
            require(listed->count() > 0 || listed->wait(kTimeoutMs),
                    QStringLiteral("the Workspace pane was not listed"));
        };
        waitForListing();
        std::vector<double> v, s, r;
        int n = 0;
        alternate(
            m_config.roundTrips,
            [&] {
                waitForListing();
                window.type(QStringLiteral("x=%1;").arg(++n));
                settle(kFrameMs);
                listed = std::make_unique<QSignalSpy>(form, &TMainForm::workspaceListed);
                const qint64 t = window.now();
                require(window.pressEnter(kTimeoutMs),
                        QStringLiteral("the window showed no prompt after x=n;"));
                const Waited w = waitedSince(window, t);
                v.push_back(w.painted);
                s.push_back(w.signalled);
            },
            [&] {
                // The raw side's command follows the same pause as the window's typing: an
                // Octave that has idled for a few milliseconds answers about a millisecond slower
                // than one that has just answered, whoever talks to it.
                settle(kFrameMs);
                QElapsedTimer t;
                t.start();
                rawCommand(raw, "x=1;");
                r.push_back(msSince(t));
            });
        waitForListing();
        require(component<TWorkspaceView>(form, "LVWorkspace")->workspaceModel()->rowCount() == 21,
                QStringLiteral("the Workspace pane does not show the 21 variables"));
        addRatio(QStringLiteral("round trip, workspace"), median(v), median(r), 1.25,
                 QStringLiteral("pane shown, 20 variables listed after each command"), median(s));
    }

    // fputs of a string of `lines` lines of 80 bytes, built in Octave as `variable` beforehand.
    void flood(WindowSession& window, RawOctave& raw, const QString& name, const QString& variable,
               int lines, double limit)
    {
        // The string is built once, before anything is timed; the stall case reuses the 16 MB.
        windowCommand(window, floodSetup(lines, variable));
        rawCommand(raw, floodSetup(lines, variable).toUtf8());
        if (!m_config.wants(name))
            return;
        const QString command = QStringLiteral("fputs(stdout, %1);").arg(variable);
        std::vector<double> v, sig, r;
        const qint64 bytes = qint64(lines) * 80;
        timedOutput(
            window, raw, command,
            [&](std::int64_t before) {
                // The prompt must not open before the output is in the console.
                require(window.outputLines() - before >= lines &&
                            window.lastOutputLine() == kFloodLine,
                        QStringLiteral("the window's prompt opened before the flood was shown"));
            },
            [&] {
                require(raw.stdoutBytes() >= bytes && raw.tail().endsWith(kFloodLine + '\n'),
                        QStringLiteral("raw Octave's flood came short"));
            },
            v, sig, r);
        const double mb = double(bytes) / 1e6;
        addRatio(name, median(v), median(r), limit,
                 QStringLiteral("%1 MB; window %2 MB/s, raw %3 MB/s")
                     .arg(mb, 0, 'f', 1)
                     .arg(mb / median(v) * 1000, 0, 'f', 0)
                     .arg(mb / median(r) * 1000, 0, 'f', 0),
                 median(sig));
    }

    // Octave's input is a terminal with its line editor for the window, a pipe for the raw
    // client: this is what the terminal costs on output that no echo may spoil.
    void longLines(WindowSession& window, RawOctave& raw)
    {
        const QString setup = QStringLiteral("t = repmat([repmat('b',1,7999) \"\\n\"], 1, %1);")
                                  .arg(m_config.longLines);
        windowCommand(window, setup);
        rawCommand(raw, setup.toUtf8());
        std::vector<double> v, s, r;
        const qint64 bytes = qint64(m_config.longLines) * 8000;
        timedOutput(
            window, raw, QStringLiteral("fputs(stdout, t);"),
            [&](std::int64_t before) {
                require(window.outputLines() - before >= m_config.longLines &&
                            window.lastOutputLine() == kLongLine,
                        QStringLiteral("the window's long lines came short or spoilt"));
            },
            [&] {
                require(raw.stdoutBytes() >= bytes &&
                            raw.tail().endsWith(kLongLine.right(60) + '\n'),
                        QStringLiteral("raw Octave's long lines came short"));
            },
            v, s, r);
        const double mb = double(bytes) / 1e6;
        addRatio(QStringLiteral("long lines"), median(v), median(r), 1.25,
                 QStringLiteral("%1 MB in lines of 8000 bytes").arg(mb, 0, 'f', 1), median(s));
    }

    // Output of one side, timed to its painted prompt (the window) or its marker (raw), each
    // round checked by the caller's checks.
    void timedOutput(WindowSession& window, RawOctave& raw, const QString& command,
                     const std::function<void(std::int64_t linesBefore)>& checkWindow,
                     const std::function<void()>& checkRaw, std::vector<double>& v,
                     std::vector<double>& s, std::vector<double>& r)
    {
        alternate(
            m_config.rounds,
            [&] {
                const std::int64_t before = window.outputLines();
                const qint64 t = window.now();
                windowCommand(window, command);
                const Waited w = waitedSince(window, t);
                v.push_back(w.painted);
                s.push_back(w.signalled);
                checkWindow(before);
                settle(30);
            },
            [&] {
                QElapsedTimer t;
                t.start();
                rawCommand(raw, command.toUtf8());
                r.push_back(msSince(t));
                checkRaw();
            });
    }

    // One line without a line end, far longer than the store holds in a line: it continues
    // over many lines of the store, most of which scroll away unseen.
    void oneLine(WindowSession& window, RawOctave& raw)
    {
        const QString setup = QStringLiteral("u = repmat('c', 1, %1);").arg(m_config.oneLineBytes);
        windowCommand(window, setup);
        rawCommand(raw, setup.toUtf8());
        std::vector<double> v, s, r;
        const qint64 bytes = m_config.oneLineBytes;
        const std::int64_t storeLines = bytes / ConsoleModel::kMaxLineCells;
        timedOutput(
            window, raw, QStringLiteral("fputs(stdout, u);"),
            [&](std::int64_t before) {
                const QByteArray last = window.lastOutputLine();
                require(window.outputLines() - before >= storeLines && !last.isEmpty() &&
                            last.count('c') == last.size(),
                        QStringLiteral("the window's one long line came short or spoilt"));
            },
            [&] {
                require(raw.stdoutBytes() >= bytes && raw.tail().endsWith(QByteArray(60, 'c')),
                        QStringLiteral("raw Octave's long line came short"));
            },
            v, s, r);
        addRatio(QStringLiteral("one line"), median(v), median(r), 1.3,
                 QStringLiteral("%1 MB without a line end").arg(double(bytes) / 1e6, 0, 'f', 1),
                 median(s));
    }

    // Short lines of two- and three-byte characters: every cell is decoded and measured.
    void utf8Lines(WindowSession& window, RawOctave& raw)
    {
        QStringList codes;
        for (const char c : kUtf8Line)
            codes << QString::number(static_cast<unsigned char>(c));
        const QString setup = QStringLiteral("w = repmat([char([%1]) \"\\n\"], 1, %2);")
                                  .arg(codes.join(u' '))
                                  .arg(m_config.utf8Lines);
        windowCommand(window, setup);
        rawCommand(raw, setup.toUtf8());
        std::vector<double> v, s, r;
        const qint64 bytes = qint64(m_config.utf8Lines) * (kUtf8Line.size() + 1);
        timedOutput(
            window, raw, QStringLiteral("fputs(stdout, w);"),
            [&](std::int64_t before) {
                require(window.outputLines() - before >= m_config.utf8Lines &&
                            window.lastOutputLine() == kUtf8Line,
                        QStringLiteral("the window's UTF-8 lines came short or spoilt"));
            },
            [&] {
                require(raw.stdoutBytes() >= bytes && raw.tail().endsWith(kUtf8Line + '\n'),
                        QStringLiteral("raw Octave's UTF-8 lines came short"));
            },
            v, s, r);
        addRatio(QStringLiteral("UTF-8 lines"), median(v), median(r), 1.3,
                 QStringLiteral("%1 lines of %2 bytes")
                     .arg(m_config.utf8Lines)
                     .arg(kUtf8Line.size() + 1),
                 median(s));
    }

    void tinyWrites(WindowSession& window, RawOctave& raw)
    {
        const QString command = QStringLiteral("disp(rand(%1,8))").arg(m_config.tinyRows);
        std::vector<double> v, s, r;
        alternate(
            std::max(1, m_config.rounds - 2),
            [&] {
                const qint64 t = window.now();
                windowCommand(window, command);
                const Waited w = waitedSince(window, t);
                v.push_back(w.painted);
                s.push_back(w.signalled);
                settle(30);
            },
            [&] {
                QElapsedTimer t;
                t.start();
                rawCommand(raw, command.toUtf8());
                r.push_back(msSince(t));
            });
        addRatio(QStringLiteral("tiny writes"), median(v), median(r), 1.10, command, median(s));
    }

    // The longest gap between two shots of a 1 ms timer while the flood runs.
    void stall(WindowSession& window, RawOctave& raw)
    {
        std::vector<double> v, r;
        auto measure = [](const std::function<void()>& run) {
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(1);
            QElapsedTimer clock;
            double last = 0;
            double worst = 0;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const double now = msSince(clock);
                worst = std::max(worst, now - last);
                last = now;
            });
            clock.start();
            tick.start();
            run();
            worst = std::max(worst, msSince(clock) - last);
            tick.stop();
            return worst;
        };
        alternate(
            m_config.rounds,
            [&] {
                v.push_back(
                    measure([&] { windowCommand(window, QStringLiteral("fputs(stdout, s);")); }));
                settle(30);
            },
            [&] {
                r.push_back(measure([&] {
                    require(raw.send("fputs(stdout, s);\n") &&
                                raw.readUntilPromptInEventLoop(kTimeoutMs),
                            QStringLiteral("raw Octave did not finish the flood"));
                }));
            });
        const double worst = *std::max_element(v.begin(), v.end());
        addAbsolute(QStringLiteral("stall"), median(v), median(r), QStringLiteral("ms"), 50,
                    QStringLiteral("<= 50 ms"),
                    QStringLiteral("worst round %1 ms").arg(worst, 0, 'f', 1));
    }

    void runClose()
    {
        std::vector<double> v, r, destroyed;
        RawOctave raw;
        startRaw(raw);
        auto window = [&] {
            WindowSession session(m_octave);
            require(session.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
            windowCommand(session, QStringLiteral("x=1;"));
            settle(50);
            QElapsedTimer t;
            t.start();
            require(session.close(), QStringLiteral("the window did not close with its settings"));
            v.push_back(msSince(t));
            t.restart();
            session.destroy();
            destroyed.push_back(msSince(t));
            settle(20);
        };
        auto pwd = [&] {
            QElapsedTimer t;
            t.start();
            rawCommand(raw, "pwd");
            r.push_back(msSince(t));
        };
        pwd();
        r.clear();
        alternate(m_config.rounds, window, pwd);
        const double limit = 1.5 * median(r) + 20;
        Row row;
        row.name = QStringLiteral("close");
        row.vantrel = median(v);
        row.raw = median(r);
        row.unit = QStringLiteral("ms");
        row.ratio = row.vantrel / row.raw;
        row.target = QStringLiteral("<= 1.5 x raw pwd + 20 ms");
        row.ok = row.vantrel <= limit;
        row.detail = QStringLiteral("limit %1 ms; ending the window and its Octave after: %2 ms")
                         .arg(limit, 0, 'f', 1)
                         .arg(median(destroyed), 0, 'f', 1);
        m_rows.push_back(row);
    }

    void runRestart()
    {
        std::vector<double> v, s, r;
        WindowSession window(m_octave);
        require(window.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
        auto restart = [&] {
            settle(50);
            const qint64 t = window.now();
            require(window.restart(kTimeoutMs), QStringLiteral("the restart showed no prompt"));
            const Waited w = waitedSince(window, t);
            v.push_back(w.painted);
            s.push_back(w.signalled);
        };
        auto rawStart = [&] {
            RawOctave octave;
            QElapsedTimer t;
            t.start();
            startRaw(octave);
            r.push_back(msSince(t));
        };
        alternate(m_config.rounds, restart, rawStart);
        const Row ratio =
            makeRatio(QStringLiteral("restart"), median(v), median(r), 1.2, QString(), median(s));
        Row row = ratio;
        row.target = QStringLiteral("<= 1.2 x raw start");
        m_rows.push_back(row);
    }

    // `doc NAME` at the prompt until the page is painted in the documentation pane, against
    // `help NAME` on the raw pipe (what a terminal offers). The first page of a window includes
    // opening the manual, with its collection made anew.
    void runDoc()
    {
        if (!m_config.wants(QLatin1String("doc, first page")) &&
            !m_config.wants(QLatin1String("doc")))
            return;
        QTemporaryDir cache;
        require(cache.isValid(), QStringLiteral("no folder for the manual's collection"));
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        WindowSession window(m_octave);
        require(window.open(kTimeoutMs), QStringLiteral("the window showed no prompt"));
        // doc.m runs the real program as the forwarder, as the installed window's Octave does.
        TMainForm* form = window.form();
        form->session()->setExtraEnvironment(
            form->editorHost()->octaveEnvironment(QStringLiteral(VANTREL_PROGRAM)));
        require(window.restart(kTimeoutMs), QStringLiteral("the restart showed no prompt"));
        RawOctave raw;
        startRaw(raw);
        settle(50);
        DocBrowser* doc = form->docBrowser();
        const auto docPage = [&](const QString& name) {
            QSignalSpy shown(doc, &DocBrowser::pageShown);
            window.type(QStringLiteral("doc ") + name);
            settle(kFrameMs);
            const qint64 t = window.now();
            require(window.pressEnter(kTimeoutMs),
                    QStringLiteral("the window showed no prompt after doc ") + name);
            require(shown.count() > 0 || shown.wait(kTimeoutMs),
                    QStringLiteral("no page for doc ") + name);
            doc->browser()->viewport()->repaint();
            require(
                doc->browser()->source().fragment() == QStringLiteral("index-") + name,
                QStringLiteral("doc %1 showed %2").arg(name, doc->browser()->source().toString()));
            return double(window.now() - t) / 1e6;
        };
        const auto rawHelp = [&](const QByteArray& name) {
            settle(kFrameMs);
            QElapsedTimer t;
            t.start();
            rawCommand(raw, "help " + name);
            return msSince(t);
        };
        const double first = docPage(QStringLiteral("sin"));
        const double firstRaw = rawHelp("sin");
        addAbsolute(QStringLiteral("doc, first page"), first, firstRaw, QStringLiteral("ms"), 250,
                    QStringLiteral("<= 250 ms"),
                    QStringLiteral("the manual opened and registered anew"));
        std::vector<double> v, r;
        int n = 0;
        alternate(
            m_config.quick ? 2 : 20,
            [&] { v.push_back(docPage(++n % 2 ? QStringLiteral("cos") : QStringLiteral("sin"))); },
            [&] { r.push_back(rawHelp(n % 2 ? "cos" : "sin")); });
        addRatio(QStringLiteral("doc"), median(v), median(r), 1.0);
        window.destroy();
        if (oldCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", oldCache);
    }

    void runMemory()
    {
        const auto child = [&](const QString& side, const QString& shape, qint64 bytes) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-child"), side, QString::number(bytes), shape});
            require(p.waitForFinished(kTimeoutMs * 2) && p.exitCode() == 0,
                    QStringLiteral("the memory run of the %1 side failed").arg(side));
            const QByteArray out = p.readAllStandardOutput();
            const qsizetype at = out.indexOf("memory-growth-kb ");
            require(at >= 0, QStringLiteral("the memory run printed no figure"));
            return out.mid(at + 17).trimmed().split('\n').value(0).toDouble() / 1024;
        };
        const QString lines = QStringLiteral("lines");
        const double v = child(QStringLiteral("window"), lines, m_config.memoryBytes);
        const double r = child(QStringLiteral("raw"), lines, m_config.memoryBytes);
        addAbsolute(QStringLiteral("memory"), v, r, QStringLiteral("MB"), 20,
                    QStringLiteral("<= 20 MB over idle"),
                    QStringLiteral("peak resident over idle after %1 MB of output")
                        .arg(double(m_config.memoryBytes) / 1e6, 0, 'f', 0));
        // A store full of lines as long as a line can be is the most it may ever hold.
        const double bound = double(ConsoleModel::kLineCount) * ConsoleModel::kMaxLineCells *
                             double(sizeof(ConsoleCell)) / (1024 * 1024);
        const QString one = QStringLiteral("one line");
        const double vOne = child(QStringLiteral("window"), one, m_config.oneLineBytes);
        const double rOne = child(QStringLiteral("raw"), one, m_config.oneLineBytes);
        addAbsolute(QStringLiteral("memory, one line"), vOne, rOne, QStringLiteral("MB"), bound,
                    QStringLiteral("<= %1 MB, the store").arg(bound, 0, 'f', 0),
                    QStringLiteral("peak resident over idle after one line of %1 MB")
                        .arg(double(m_config.oneLineBytes) / 1e6, 0, 'f', 0));
    }

    Row makeRatio(const QString& name, double v, double r, double limit,
                  const QString& detail = QString(), std::optional<double> atSignal = {})
    {
        Row row;
        row.name = name;
        row.vantrel = v;
        row.raw = r;
        row.unit = QStringLiteral("ms");
        row.ratio = v / r;
        row.target = QStringLiteral("<= %1").arg(limit, 0, 'f', 2);
        row.ok = *row.ratio <= limit;
        row.detail = detail;
        row.atSignal = atSignal;
        return row;
    }

    void addRatio(const QString& name, double v, double r, double limit,
                  const QString& detail = QString(), std::optional<double> atSignal = {})
    {
        m_rows.push_back(makeRatio(name, v, r, limit, detail, atSignal));
    }

    void addAbsolute(const QString& name, double v, double r, const QString& unit, double limit,
                     const QString& target, const QString& detail)
    {
        Row row;
        row.name = name;
        row.vantrel = v;
        row.raw = r;
        row.unit = unit;
        row.target = target;
        row.ok = v <= limit;
        row.detail = detail;
        m_rows.push_back(row);
    }

    const std::vector<Row>& rows() const { return m_rows; }

private:
    Config m_config;
    QString m_octave;
    QString m_program;
    QStringList m_args;
    QString m_workDir;
    std::vector<Row> m_rows;
};

QString figure(double value, const QString& unit)
{
    const int decimals = value < 10 ? 2 : 1;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(unit);
}

// The Vantrel figures stop at the painted prompt; "at signal" is the ratio the clock stopped at
// promptShown would give, kept for comparison with the figures before.
void printTable(const std::vector<Row>& rows, bool quick)
{
    std::printf("| %-21s | %11s | %11s | %6s | %9s | %-24s | %-6s |\n", "case", "Vantrel", "raw",
                "ratio", "at signal", "target", "result");
    std::printf("|-----------------------|------------:|------------:|-------:|----------:|"
                "--------------------------|--------|\n");
    for (const Row& row : rows) {
        const QString ratio = row.ratio ? QString::number(*row.ratio, 'f', 3) : QStringLiteral("-");
        const QString signal = row.atSignal && row.raw > 0
                                   ? QString::number(*row.atSignal / row.raw, 'f', 3)
                                   : QStringLiteral("-");
        std::printf("| %-21s | %11s | %11s | %6s | %9s | %-24s | %-6s |\n", qPrintable(row.name),
                    qPrintable(figure(row.vantrel, row.unit)),
                    qPrintable(figure(row.raw, row.unit)), qPrintable(ratio), qPrintable(signal),
                    qPrintable(row.target), row.ok ? "ok" : "short");
    }
    std::printf("\n");
    for (const Row& row : rows) {
        QString name = row.name;
        name.replace(u' ', u'_');
        const QString signal =
            row.atSignal ? QStringLiteral(" signal=%1").arg(*row.atSignal, 0, 'f', 4) : QString();
        std::printf("bench-window case=%s vantrel=%.4f raw=%.4f unit=%s ratio=%s%s result=%s%s%s\n",
                    qPrintable(name), row.vantrel, row.raw, qPrintable(row.unit),
                    row.ratio ? qPrintable(QString::number(*row.ratio, 'f', 4)) : "-",
                    qPrintable(signal), row.ok ? "ok" : "short", row.detail.isEmpty() ? "" : " # ",
                    qPrintable(row.detail));
    }
    if (quick)
        std::printf("(quick run: sizes and rounds too small for the ratios to mean anything)\n");
    std::fflush(stdout);
}

// One side of the memory case in a process of its own, so nothing earlier inflates the figures.
// shape: "lines" (lines of 80 bytes) or "one line" (the bytes without a line end).
int memoryChild(const QString& side, qint64 bytes, const QString& shape)
{
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    const int lines = 250000;
    const int repeats = int(std::max<qint64>(1, bytes / (qint64(lines) * 80)));
    const int chunkLines = int(std::min<qint64>(lines, bytes / 80));
    const bool oneLine = shape == QLatin1String("one line");
    const QString setup =
        oneLine ? QStringLiteral("u = repmat('c', 1, %1);").arg(bytes) : floodSetup(chunkLines);
    const QString command = oneLine
                                ? QStringLiteral("fputs(stdout, u);")
                                : QStringLiteral("for k=1:%1, fputs(stdout, s); end").arg(repeats);
    qint64 idle = 0;
    if (side == QLatin1String("window")) {
        WindowSession window(octave);
        if (!window.open(kTimeoutMs) || !window.enter(setup, kTimeoutMs))
            return 1;
        settle(300);
        idle = procStatusKb("VmRSS:");
        if (!resetPeakResident())
            return 1;
        if (!window.enter(command, kTimeoutMs))
            return 1;
        settle(300);
    } else {
        const QStringList args = octave_cmd::octaveArguments(octave_cmd::startupCode("<?>", "<!>"));
        RawOctave raw;
        QString error;
        if (!raw.start(octave, args, QCoreApplication::applicationDirPath(), &error) ||
            !raw.readUntilPrompt(kTimeoutMs) || !raw.send(setup.toUtf8() + '\n') ||
            !raw.readUntilPrompt(kTimeoutMs))
            return 1;
        settle(300);
        idle = procStatusKb("VmRSS:");
        if (!resetPeakResident())
            return 1;
        if (!raw.send(command.toUtf8() + '\n') || !raw.readUntilPrompt(kTimeoutMs))
            return 1;
    }
    const qint64 peak = procStatusKb("VmHWM:");
    std::printf("memory-growth-kb %lld\n", static_cast<long long>(peak - idle));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (qEnvironmentVariableIsEmpty("VANTREL_OCTAVE_DIR"))
        qputenv("VANTREL_OCTAVE_DIR", VANTREL_OCTAVE_FUNCTIONS);

    if (args.value(1) == QLatin1String("--memory-child"))
        return memoryChild(args.value(2), args.value(3).toLongLong(), args.value(4));

    Config config;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quick")) {
            config.quick = true;
            config.rounds = 1;
            config.roundTrips = 5;
            config.floodLines = 12500;
            config.longLines = 125;
            config.tinyRows = 1000;
            config.oneLineBytes = 1000 * 1000;
            config.utf8Lines = 1000;
            config.memoryBytes = 10LL * 1000 * 1000;
        } else if (args[i] == QLatin1String("--case") && i + 1 < args.size()) {
            // Case names hold commas: several are given as "a;b".
            config.only = args[++i].split(u';', Qt::SkipEmptyParts);
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            config.rounds = std::max(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds N] [--case NAME[;NAME...]]\n",
                         argv[0]);
            return 2;
        }
    }

    try {
        Bench bench(config);
        std::printf("Vantrel window against a raw pipe client: %s, %d cores, %d rounds%s\n\n",
                    qPrintable(bench.octave()), QThread::idealThreadCount(), config.rounds,
                    config.quick ? " (quick)" : "");
        std::fflush(stdout);
        const auto wanted = [&](const char* name) { return config.wants(QLatin1String(name)); };
        if (wanted("start"))
            bench.runStart();
        if (wanted("start, in process"))
            bench.runStartInProcess();
        bench.runSession();
        const int listingRounds = config.quick ? 1 : config.rounds;
        if (wanted("workspace, 10 variables"))
            bench.runWorkspaceListing(10, 20, listingRounds);
        if (wanted("workspace, 1000 variables"))
            bench.runWorkspaceListing(1000, 35, listingRounds);
        if (wanted("workspace, 100000 variables"))
            bench.runWorkspaceListing(config.quick ? 10000 : 100000, 700,
                                      std::min(listingRounds, 5));
        if (wanted("close"))
            bench.runClose();
        if (wanted("restart"))
            bench.runRestart();
        bench.runDoc();
        if (wanted("memory"))
            bench.runMemory();
        printTable(bench.rows(), config.quick);
        if (config.quick)
            return 0;
        const auto& rows = bench.rows();
        return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.ok; }) ? 0 : 1;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench failed: %s\n", qPrintable(failure.what()));
        return 2;
    }
}
