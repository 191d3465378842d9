/*
 * Drives OctaveProcess with a real octave-cli and with short shell scripts, and checks PipeReader
 * and child_ends on their own. Most cases follow one path: a LaunchSpec is filled and started,
 * output is read up to a prompt marker, a command is written, and the reply is read up to the next
 * marker. The marker has to be read before the next command goes out, because replies are often
 * compared as exact bytes and output left over would be taken for part of the new reply. A child
 * that ends by itself is reported through the ended signal while the event loop runs, so those
 * cases wait with the QTRY macros. The scripts share one temporary directory that lives as long as
 * the test object.
 */
#include "bridge/ChildEnds.h"
#include "bridge/OctaveProcess.h"
#include "bridge/PipeReader.h"

#include "octave/OctaveCommandLine.h"
#include "OctaveGate.h"
#include "ReadOutput.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The child process seam, driven by the real octave-cli and by small stand-in scripts.
class TestBridgeProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void startsOctaveAndKeepsBanner();
    void answersCommand();
    void interruptStopsLongLoop();
    void terminateEndsOctaveAndWhatItStartedAndReaps();
    void waitStateTellsReadingFromComputing();
    void endedReportsExitCode();
    void endedLeavesLastOutputReadable();
    void cdAndDirectorySurviveOddNames_data();
    void cdAndDirectorySurviveOddNames();

    void bannerCheckAgainstStandIns_data();
    void bannerCheckAgainstStandIns();
    void refusedStart_data();
    void refusedStart();
    void startReplacesEarlierChild();
    void startFindsABareNameOnThePath();
    void inputClosedByTheChildEndsOnlyTheWrite();
    void childEndsTellOfEveryEndAndKeepTheHandlerBefore();
    void restartFromEndedHandler();
    void idleObjectIsHarmless();
    void pipeReaderGivesEveryPieceWholeAndSeesTheEnd_data();
    void pipeReaderGivesEveryPieceWholeAndSeesTheEnd();
    void floodOfAStandInComesWholeAndInOrder();

private:
    bool startOctave(OctaveProcess& proc, const QString& workDir = {});
    static bool startProgram(OctaveProcess& proc, const QString& program, const QStringList& args,
                             const QString& workDir, QString* error = nullptr);
    QString writeScript(const QString& name, const QByteArray& body);

    // Empty until initTestCase has searched the PATH.
    QString m_octave;
    // Holds the scripts of all cases and is removed with the test object; a name used twice
    // overwrites the earlier script.
    QTemporaryDir m_scripts;
};

namespace {

// Standard output until it ends with suffix, the output ends or the bound passes.
QByteArray readUntil(OctaveProcess& proc, const QByteArray& suffix, int msecs = 20000)
{
    // Only the end of the bytes collected so far counts, so a marker with more output behind it
    // does not match. Callers check the result themselves, since running into the bound also
    // returns what was read.
    return readStdoutUntil(
        proc, [&](const QByteArray& got) { return got.endsWith(suffix); }, msecs);
}

// Alive means present and not a zombie: a killed child must be reaped.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has been reaped has no entry here any more.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // last closing one is the fixed point. In "42 (sleep) S 1" it is at index 9, and the state
    // letter follows two further on, at 11.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// Counts the calls of the SIGCHLD handler below. A signal handler may write to this type, and it
// is at namespace scope because a handler cannot capture a local.
volatile sig_atomic_t s_heardBefore = 0;

int openDescriptors()
{
    // The entries are links, many of them to pipes or sockets, which QDir lists only with the
    // System filter. The number is meant for comparison with another call, not as an exact total.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

void TestBridgeProcess::initTestCase()
{
    m_octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    // A failure in initTestCase keeps Qt Test from running the test functions at all, including
    // those that need only scripts.
    QVERIFY2(!m_octave.isEmpty(), "octave-cli not on PATH");
    QVERIFY(m_scripts.isValid());
}

bool TestBridgeProcess::startOctave(OctaveProcess& proc, const QString& workDir)
{
    // The options the window starts Octave with, with plain markers to look for.
    QString error;
    if (!startProgram(proc, m_octave,
                      octave_cmd::octaveArguments(octave_cmd::startupCode("<?>", "<!>")), workDir,
                      &error)) {
        // The caller's QVERIFY shows no more than "false", so the reason is logged here.
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

bool TestBridgeProcess::startProgram(OctaveProcess& proc, const QString& program,
                                     const QStringList& args, const QString& workDir,
                                     QString* error)
{
    LaunchSpec spec;
    spec.program = program;
    spec.arguments = args;
    spec.workDir = workDir;
    return proc.start(spec, error);
}

QString TestBridgeProcess::writeScript(const QString& name, const QByteArray& body)
{
    const QString path = m_scripts.filePath(name);
    QFile file(path);
    // An empty path tells the caller that the script could not be written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The first line lets the kernel run the file directly. The file is closed before anyone
    // starts it, since Linux refuses to execute a file that is still open for writing.
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestBridgeProcess::startsOctaveAndKeepsBanner()
{
    OctaveProcess proc;
    QVERIFY(startOctave(proc));
    QVERIFY(proc.isRunning());
    QVERIFY(proc.pid() > 0);
    QCOMPARE(proc.checkBanner(), OctaveProcess::BannerResult::Ok);
    // "GNU Octave", the text the check looks for, is ten bytes long; at least those must still be
    // waiting unread.
    QVERIFY(proc.stdoutAvailable() >= 10);
    // The check only looked: the console still gets the whole banner.
    const QByteArray all = readUntil(proc, "<?>");
    QVERIFY2(all.startsWith("GNU Octave, version"), all.left(40).constData());
    QVERIFY(all.endsWith("<?>"));
}

void TestBridgeProcess::answersCommand()
{
    OctaveProcess proc;
    QVERIFY(startOctave(proc));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));

    // The return value counts bytes, line feed included.
    QCOMPARE(proc.write("x=1\n"), 4);
    // The exact comparison also shows that the input is not echoed, as it would be on a terminal.
    QCOMPARE(readUntil(proc, "<?>"), QByteArray("x = 1\n<?>"));

    // An open block asks for more with the continuation marker.
    proc.write("if true\n");
    QVERIFY(readUntil(proc, "<!>").endsWith("<!>"));
    proc.write("disp(42)\nend\n");
    // The line inside the block may bring another continuation marker first, so only the printed
    // value and the closing prompt are checked.
    const QByteArray rest = readUntil(proc, "<?>");
    QVERIFY2(rest.contains("42\n") && rest.endsWith("<?>"), rest.constData());
}

void TestBridgeProcess::interruptStopsLongLoop()
{
    OctaveProcess proc;
    QVERIFY(startOctave(proc));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));

    proc.write("disp('looping'); for i=1:1e9, end\n");
    // The printed word proves that the line is already running. An interrupt sent earlier could
    // reach Octave at its prompt and leave the loop untouched.
    QVERIFY(readUntil(proc, "looping\n").endsWith("looping\n"));
    proc.interrupt();
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));
    QVERIFY(proc.isRunning());
    // The loop variable keeps the value it had when the loop was broken off; 1 means the loop did
    // not run to its end.
    proc.write("disp(i < 1e9)\n");
    QCOMPARE(readUntil(proc, "<?>"), QByteArray("1\n<?>"));
}

void TestBridgeProcess::terminateEndsOctaveAndWhatItStartedAndReaps()
{
    OctaveProcess proc;
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QVERIFY(startOctave(proc));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));
    // The shell prints the process id of the sleep it put in the background and then exits, so the
    // sleep is neither our child nor waited for by Octave.
    proc.write("system('sleep 345 & echo $!');\n");
    const QByteArray reply = readUntil(proc, "<?>");
    // The reply looks like "12345\n<?>", and the part before the line feed is the id. A reply
    // without a number there gives 0 and fails the next check with its text shown.
    const qint64 sleeper = reply.left(reply.indexOf('\n')).toLongLong();
    QVERIFY2(sleeper > 0, reply.constData());
    QVERIFY(processAlive(sleeper));

    const qint64 pid = proc.pid();
    proc.terminate();
    // Nothing is waited for here: when terminate returns, the signal has been sent once and the
    // child has been reaped. A zombie would still have its directory under /proc, which is why the
    // path is checked as well.
    QVERIFY(!proc.isRunning());
    QCOMPARE(ended.count(), 1);
    QVERIFY(!processAlive(pid));
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    // What Octave started goes with it, as with a terminal that is closed.
    QTRY_VERIFY(!processAlive(sleeper));
    // A second call without a child must be harmless, and a write then reports -1.
    proc.terminate();
    QCOMPARE(proc.write("x\n"), -1);
}

void TestBridgeProcess::waitStateTellsReadingFromComputing()
{
    OctaveProcess proc;
    QVERIFY(startOctave(proc));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));
    QTRY_COMPARE(proc.waitState(), OctaveTransport::WaitState::ReadingInput);
    OctaveGate gate;
    QVERIFY(gate.isValid());
    // The code from the gate keeps Octave busy waiting for something other than its standard
    // input, which must show as Blocked.
    proc.write(gate.hold().toUtf8() + "\n");
    QTRY_COMPARE(proc.waitState(), OctaveTransport::WaitState::Blocked);
    // Written while Octave is held, so the line waits in the pipe and is read only once the gate
    // opens.
    proc.write("x = input('');\n");
    QVERIFY(gate.open());
    // Now input waits on standard input, which counts as reading just as the prompt does.
    QTRY_COMPARE_WITH_TIMEOUT(proc.waitState(), OctaveTransport::WaitState::ReadingInput, 5000);
    // The first line answers input and is not run as a command; the second prints the value it
    // stored.
    proc.write("5\ndisp(x)\n");
    QVERIFY(readUntil(proc, "5\n<?>").endsWith("5\n<?>"));
}

void TestBridgeProcess::endedReportsExitCode()
{
    OctaveProcess proc;
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QVERIFY(startOctave(proc));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));
    proc.write("quit(3)\n");
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    // The first argument of the signal is the exit code; the second is false for an exit through
    // quit.
    QCOMPARE(ended.at(0).at(0).toInt(), 3);
    QCOMPARE(ended.at(0).at(1).toBool(), false);
    QVERIFY(!proc.isRunning());
}

void TestBridgeProcess::endedLeavesLastOutputReadable()
{
    OctaveProcess proc;
    QByteArray out;
    QByteArray err;
    // Connected ahead of the spy below. Slots run in the order of their connection, so both
    // buffers are filled by the time the spy counts the signal.
    connect(&proc, &OctaveProcess::ended, this, [&] {
        out = proc.readStdout();
        err = proc.readStderr();
    });
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QVERIFY(startOctave(proc));
    // Nothing is read until the end: all of it must still be there then.
    proc.write("disp('last words')\nerror('boom')\nexit(4)\n");
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.at(0).at(0).toInt(), 4);
    QVERIFY2(out.startsWith("GNU Octave"), out.left(20).constData());
    QVERIFY2(out.contains("last words\n"), out.right(60).constData());
    QVERIFY2(err.contains("error: boom"), err.constData());
    // The two streams must stay apart although both are read only at the end.
    QVERIFY(!out.contains("error: boom"));
}

void TestBridgeProcess::cdAndDirectorySurviveOddNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("single quote") << QStringLiteral("it's");
    // Put between single quotes without escaping, this name would close the literal and run the
    // disp call, and the reply would then hold the word INJECTED.
    QTest::newRow("code in the name") << QStringLiteral("x'); disp('INJECTED'); ('");
    QTest::newRow("spaces") << QStringLiteral("a  b");
    QTest::newRow("non-ascii") << QStringLiteral("Ökonomie");
    QTest::newRow("line feed") << QStringLiteral("two\nlines'; disp('INJECTED'); '");
}

void TestBridgeProcess::cdAndDirectorySurviveOddNames()
{
    QFETCH(QString, name);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // The system reports the current directory with links resolved. The base path is therefore
    // made canonical first, or the exact comparison at the end would fail wherever the temporary
    // directory is reached through a link.
    const QString dir = QDir(QDir(base.path()).canonicalPath()).filePath(name);
    QVERIFY(QDir().mkpath(dir));
    QFile probe(QDir(dir).filePath(QStringLiteral("probe.m")));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.close();

    OctaveProcess proc;
    // Started one level above the target, so that the probe file is found only if the cd took
    // effect.
    QVERIFY(startOctave(proc, base.path()));
    QVERIFY(readUntil(proc, "<?>").endsWith("<?>"));

    proc.write(octave_cmd::cdCommand(dir));
    QByteArray reply = readUntil(proc, "<?>");
    QVERIFY2(!reply.contains("INJECTED") && !reply.contains("error"), reply.constData());
    proc.write("disp(exist('probe.m', 'file'))\n");
    // In Octave, exist answers 2 for a file.
    QCOMPARE(readUntil(proc, "<?>"), QByteArray("2\n<?>"));

    // The system knows where Octave is, whatever the name holds.
    QCOMPARE(proc.currentDirectory(), dir);
    QVERIFY(proc.readStderr().isEmpty());
}

void TestBridgeProcess::bannerCheckAgainstStandIns_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<OctaveProcess::BannerResult>("expected");
    using R = OctaveProcess::BannerResult;
    // The bound is long wherever the bytes or the child's end must decide, so a slow machine
    // cannot turn the answer into NoOutput. It is 300 ms only where nothing reaches standard
    // output and the bound itself has to end the wait.
    QTest::newRow("other text then waits")
        << QByteArray("printf 'Hello, world'; sleep 60") << 60000 << R::WrongBanner;
    QTest::newRow("lower case") << QByteArray("printf 'gnu octave, version'") << 60000
                                << R::WrongBanner;
    QTest::newRow("leading space")
        << QByteArray("printf ' GNU Octave'; sleep 60") << 60000 << R::WrongBanner;
    QTest::newRow("nothing, sleeps") << QByteArray("sleep 60") << 300 << R::NoOutput;
    QTest::newRow("stderr only") << QByteArray("printf 'GNU Octave, version 7' >&2; sleep 60")
                                 << 300 << R::NoOutput;
    // After the first piece, 3 of the 10 expected bytes match. That is neither right nor wrong
    // yet, so the check has to go on waiting.
    QTest::newRow("banner in two pieces")
        << QByteArray("printf 'GNU'; sleep 0.3; printf ' Octave, version 7'; sleep 60") << 60000
        << R::Ok;
    // A complete banner wins even though the child may be gone by the time it is looked at.
    QTest::newRow("banner, then exits")
        << QByteArray("printf 'GNU Octave, version 7\\n'") << 60000 << R::Ok;
    QTest::newRow("exits at once") << QByteArray("exit 0") << 60000 << R::Ended;
    // The 7 bytes match as far as they go, so the answer is Ended and not WrongBanner.
    QTest::newRow("half a banner, then exits")
        << QByteArray("printf 'GNU Oct'") << 60000 << R::Ended;
}

void TestBridgeProcess::bannerCheckAgainstStandIns()
{
    QFETCH(QByteArray, body);
    QFETCH(int, timeoutMs);
    QFETCH(OctaveProcess::BannerResult, expected);
    const QString script = writeScript(QStringLiteral("standin.sh"), body);
    OctaveProcess proc;
    QString error;
    QVERIFY2(startProgram(proc, script, {}, {}, &error), qPrintable(error));
    QCOMPARE(proc.checkBanner("GNU Octave", timeoutMs), expected);
    // After a good check the banner must still be there to read, even from a child that has
    // already exited.
    if (expected == OctaveProcess::BannerResult::Ok)
        QVERIFY(readUntil(proc, "version 7").startsWith("GNU Octave, version 7"));
    proc.terminate();
    QVERIFY(!proc.isRunning());
}

void TestBridgeProcess::refusedStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("not executable") << QStringLiteral("noexec");
    QTest::newRow("missing working directory") << QStringLiteral("nodir");
    QTest::newRow("name not on the search path") << QStringLiteral("unknown name");
}

void TestBridgeProcess::refusedStart()
{
    QFETCH(QString, kind);
    // Used as it is by the "missing" kind; the blanks in the name also test the quoting in the
    // error text.
    QString program = m_scripts.filePath(QStringLiteral("no such program"));
    QString workDir;
    if (kind == u"noexec") {
        program = writeScript(QStringLiteral("plain file"), "exit 0");
        // writeScript sets the execute permission, so it is taken away again here.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    } else if (kind == u"nodir") {
        program = writeScript(QStringLiteral("fine.sh"), "exit 0");
        workDir = m_scripts.filePath(QStringLiteral("gone"));
    } else if (kind == u"unknown name") {
        program = QStringLiteral("vantrel-no-such-program");
    }

    const int descriptors = openDescriptors();
    OctaveProcess proc;
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QString error;
    QVERIFY(!startProgram(proc, program, {QStringLiteral("--arg")}, workDir, &error));
    // The text quotes the program, adds the arguments and ends with a reason; the size check makes
    // sure that the reason is not empty.
    const QString prefix = QStringLiteral("Failed to execute \"%1\" --arg : ").arg(program);
    QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
    QVERIFY(!proc.isRunning());
    QCOMPARE(proc.write("x\n"), -1);
    QVERIFY(proc.readStdout().isEmpty());
    // An object whose start was refused answers as if its child had ended, but it sends no ended
    // signal.
    QCOMPARE(proc.checkBanner(), OctaveProcess::BannerResult::Ended);
    QCOMPARE(ended.count(), 0);
    // No descriptor and no child left behind.
    QCOMPARE(openDescriptors(), descriptors);
    // waitpid gives -1 when there is no child at all. It would give 0 for one still running and a
    // process id for one left as a zombie, so children of earlier cases must be gone too.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
}

void TestBridgeProcess::startReplacesEarlierChild()
{
    // With exec the sleep takes over the shell's process, so ending that one process id leaves
    // nothing behind.
    const QString first = writeScript(QStringLiteral("first.sh"), "echo first; exec sleep 60");
    const QString second = writeScript(QStringLiteral("second.sh"), "echo second; exec sleep 60");
    OctaveProcess proc;
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QVERIFY(startProgram(proc, first, {}, {}));
    QVERIFY(readUntil(proc, "\n").startsWith("first"));
    const qint64 oldPid = proc.pid();

    QVERIFY(startProgram(proc, second, {}, {}));
    QVERIFY(!processAlive(oldPid));
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(oldPid)));
    QVERIFY(proc.pid() != oldPid);
    // Only the new child's pipes are left.
    QCOMPARE(readUntil(proc, "\n"), QByteArray("second\n"));
    // A child that is replaced goes without the signal; only the later terminate sends it.
    QCOMPARE(ended.count(), 0);
    proc.terminate();
    QCOMPARE(ended.count(), 1);
}

void TestBridgeProcess::startFindsABareNameOnThePath()
{
    OctaveProcess proc;
    QString error;
    // Without further arguments the shell's $0 is the name it was started under, so the output
    // shows that the child received the full path found and not the bare name.
    QVERIFY2(startProgram(proc, QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("echo $0")}, {}, &error),
             qPrintable(error));
    QCOMPARE(readUntil(proc, "\n"),
             QStandardPaths::findExecutable(QStringLiteral("sh")).toUtf8() + '\n');
}

void TestBridgeProcess::inputClosedByTheChildEndsOnlyTheWrite()
{
    // A write to a pipe nobody reads any more fails with a broken pipe, which must not end us;
    // the child itself hears of a broken pipe as any program does.
    const QString script = writeScript(
        QStringLiteral("deaf.sh"),
        "exec 0<&-; echo \"$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\"; exec sleep 60");
    OctaveProcess proc;
    // Started while this process ignores a broken pipe.
    struct sigaction ignore {};
    // An ignored signal stays ignored across exec, while a handler is reset. The child would
    // therefore inherit this setting unless the start puts it back to the default.
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    QCOMPARE(::sigaction(SIGPIPE, &ignore, &before), 0);
    // The result is kept and checked only after the old action is restored, since a failing
    // QVERIFY returns at once and would leave the signal ignored for later cases.
    const bool started = startProgram(proc, script, {}, {});
    ::sigaction(SIGPIPE, &before, nullptr);
    QVERIFY(started);
    // The script closes its input before it prints this line, so once the line is here the write
    // below has no reader left.
    const QByteArray ignored = readUntil(proc, "\n").trimmed();
    bool ok = false;
    // The mask is hexadecimal, with bit n-1 standing for signal n. Where SIGPIPE is 13, the bit
    // tested is 0x1000.
    const quint64 mask = ignored.toULongLong(&ok, 16);
    QVERIFY2(ok, ignored.constData());
    QCOMPARE(mask & (quint64(1) << (SIGPIPE - 1)), quint64(0));
    // Written while a broken pipe would end this process.
    const QByteArray line(100000, 'x');
    // The full size is reported even though nobody reads the bytes; -1 is the answer of an object
    // without a child.
    QCOMPARE(proc.write(line), qint64(line.size()));
    QVERIFY(proc.isRunning());
    proc.terminate();
}

void TestBridgeProcess::childEndsTellOfEveryEndAndKeepTheHandlerBefore()
{
    // Where no pidfd watches a child, SIGCHLD does; a handler that was there first still hears
    // it. Installed before the first watch, which takes the signal over.
    struct sigaction counting {};
    counting.sa_handler = [](int) { s_heardBefore = s_heardBefore + 1; };
    sigemptyset(&counting.sa_mask);
    QCOMPARE(::sigaction(SIGCHLD, &counting, nullptr), 0);
    int looks = 0;
    // The first argument is the key under which unwatch later removes the callback.
    QVERIFY(child_ends::watch(this, [&] { ++looks; }));

    LaunchSpec spec;
    spec.program = writeScript(QStringLiteral("ends.sh"), "exit 7");
    auto runOne = [&] {
        QString error;
        // spawn hands over a bare process id and three descriptors, so this code has to reap the
        // child and close all three.
        const std::optional<child_spawn::SpawnedChild> child = child_spawn::spawn(spec, &error);
        if (!child)
            qWarning("%s", qPrintable(error));
        QVERIFY(child);
        int status = 0;
        QCOMPARE(::waitpid(pid_t(child->pid), &status, 0), pid_t(child->pid));
        QCOMPARE(WEXITSTATUS(status), 7);
        for (int fd : {child->in, child->out, child->err})
            ::close(fd);
    };
    runOne();
    // The callback arrives through the event loop and is waited for. The earlier handler must have
    // run by then, so its count is compared directly.
    QTRY_COMPARE(looks, 1);
    QCOMPARE(s_heardBefore, 1);

    // Unwatched, it is not asked again.
    child_ends::unwatch(this);
    runOne();
    QTRY_COMPARE(s_heardBefore, 2);
    // Gives a callback that was wrongly kept the chance to run; without this the unchanged count
    // would prove little.
    QCoreApplication::processEvents();
    QCOMPARE(looks, 1);
}

void TestBridgeProcess::restartFromEndedHandler()
{
    // A handler that starts the next child as soon as the last one ended, as a restart may.
    const QString quick = writeScript(QStringLiteral("quick.sh"), "echo done");
    const QString stays = writeScript(QStringLiteral("stays.sh"), "echo again; exec sleep 60");
    OctaveProcess proc;
    QByteArray lastWords;
    int restarts = 0;
    connect(&proc, &OctaveProcess::ended, this, [&] {
        // Read before the next start, because afterwards the object serves the new child's pipes.
        lastWords = proc.readStdout();
        // Only the first end starts another child. The terminate below sends the signal again,
        // which raises the count to 2 without a new start.
        if (restarts++ == 0)
            startProgram(proc, stays, {}, {});
    });
    QVERIFY(startProgram(proc, quick, {}, {}));
    QTRY_COMPARE(restarts, 1);
    QCOMPARE(lastWords, QByteArray("done\n"));
    QVERIFY(proc.isRunning());
    QCOMPARE(readUntil(proc, "\n"), QByteArray("again\n"));
    proc.terminate();
    QCOMPARE(restarts, 2);
}

void TestBridgeProcess::idleObjectIsHarmless()
{
    OctaveProcess proc;
    QVERIFY(!proc.isRunning());
    QCOMPARE(proc.pid(), 0);
    QCOMPARE(proc.write("x\n"), -1);
    QVERIFY(proc.readStdout().isEmpty());
    QVERIFY(proc.readStderr().isEmpty());
    QCOMPARE(proc.stdoutAvailable(), 0);
    QVERIFY(!proc.waitForStdout(0));
    // Never started counts as Ended, the same answer as for a refused start.
    QCOMPARE(proc.checkBanner(), OctaveProcess::BannerResult::Ended);
    proc.terminate();
    // pid() is 0 here, and kill with 0 signals the caller's whole process group, so nothing may be
    // sent without a child.
    proc.interrupt();
}

QTEST_GUILESS_MAIN(TestBridgeProcess)
#include "tst_bridge_process.moc"

void TestBridgeProcess::pipeReaderGivesEveryPieceWholeAndSeesTheEnd_data()
{
    QTest::addColumn<bool>("keep");
    // The reader fills its buffer again once the taker has let go of it; a taker that holds on
    // must keep its bytes as they were.
    QTest::newRow("taker keeps every piece") << true;
    QTest::newRow("taker lets go at once") << false;
}

void TestBridgeProcess::pipeReaderGivesEveryPieceWholeAndSeesTheEnd()
{
    QFETCH(bool, keep);
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    PipeReader reader(fds[0]);
    QList<QByteArray> written;
    QList<QByteArray> taken;
    QByteArray all;
    for (int i = 0; i < 40; ++i) {
        // Sizes from a byte to most of a default pipe, each piece its own pattern.
        const QByteArray piece(1 + (i * 7919) % 60000, char('a' + i % 26));
        // Sizes run from 1 (i = 0) and reach, for example, 55434 (i = 7), but never pass 60000.
        // Each piece thus fits an empty pipe of the default 65536 bytes, and the write cannot
        // block although this same thread does the reading.
        QCOMPARE(::write(fds[1], piece.constData(), size_t(piece.size())), ssize_t(piece.size()));
        written << piece;
        const QByteArray got = reader.take();
        QCOMPARE(got, piece);
        all += got;
        // The list shares its bytes with got instead of copying them, so a reader that refilled
        // the buffer too early would change the stored piece.
        if (keep)
            taken << got;
    }
    for (qsizetype i = 0; i < taken.size(); ++i)
        QVERIFY2(taken[i] == written[i], qPrintable(QStringLiteral("piece %1 changed").arg(i)));
    // An empty pipe whose write end is open is not at its end; the end shows in the take after the
    // close.
    QVERIFY(!reader.atEnd());
    ::close(fds[1]);
    QVERIFY(reader.take().isEmpty());
    QVERIFY(reader.atEnd());
    QVERIFY(!reader.waitForMore(100));
}

void TestBridgeProcess::floodOfAStandInComesWholeAndInOrder()
{
    // More than the pipe holds and more than one read takes, numbered so that a lost, doubled
    // or reordered piece shows.
    const QString script = writeScript(
        QStringLiteral("flood.sh"),
        "i=0; while [ $i -lt 60000 ]; do echo \"line $i of the flood\"; i=$((i+1)); done; "
        "echo done >&2");
    OctaveProcess proc;
    QByteArray out;
    QByteArray err;
    // A piece may stop in the middle of a line, so pieces are only joined here and split into
    // lines at the end. The script writes about 1.4 MB, far more than a default pipe holds.
    connect(&proc, &OctaveProcess::stdoutReady, this, [&] { out += proc.readStdout(); });
    connect(&proc, &OctaveProcess::stderrReady, this, [&] { err += proc.readStderr(); });
    QSignalSpy ended(&proc, &OctaveProcess::ended);
    QVERIFY(startProgram(proc, script, {}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    // Fetches whatever was not yet read when the child ended.
    out += proc.readStdout();
    err += proc.readStderr();
    QCOMPARE(err, QByteArray("done\n"));
    const QList<QByteArray> lines = out.split('\n');
    // The last line feed leaves an empty item after the 60000 lines. The count also keeps the
    // index in the loop below within the list.
    QCOMPARE(lines.size(), 60001);
    for (int i = 0; i < 60000; ++i)
        QCOMPARE(lines[i], "line " + QByteArray::number(i) + " of the flood");
}
