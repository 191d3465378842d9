#include "app/TerminationSignals.h"
#include "editor/EditForwarding.h"
#include "ReadOnlyPath.h"
#include "settings/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The program as a user starts it, copied to program; on Linux with the window's program that its
// first stage exec's, beside it.
bool copyProgram(const QString& program)
{
    const QString window = QStringLiteral(VANTREL_WINDOW_PROGRAM);
    const QString windowCopy = QFileInfo(program).dir().filePath(QFileInfo(window).fileName());
    return QFile::copy(QStringLiteral(VANTREL_PROGRAM), program) &&
           (QFile::exists(windowCopy) || QFile::copy(window, windowCopy));
}

#ifdef Q_OS_LINUX
// The field after the command name in /proc/PID/stat: the state, then the parent.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << pid;
    }
    return children;
}

// At its prompt Octave's main thread sits in a wait for its standard input: a read on a pipe, a
// select or poll when line editing reads a terminal.
bool waitsForInput(qint64 pid)
{
#if defined(__x86_64__)
    const QByteArray call =
        readAll(QStringLiteral("/proc/%1/syscall").arg(pid)).split(' ').value(0);
    return call == "0" || call == "7" || call == "270" || call == "271";
#else
    Q_UNUSED(pid);
    return true;
#endif
}

// The signal's handler is installed: its bit is set in the mask of caught signals.
bool catches(qint64 pid, int number)
{
    const QList<QByteArray> lines = readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1;
    }
    return false;
}

// The main thread waits in an event loop (Qt's loop polls).
bool inEventLoop(qint64 pid)
{
#if defined(__x86_64__)
    const QByteArray call =
        readAll(QStringLiteral("/proc/%1/syscall").arg(pid)).split(' ').value(0);
    return call == "7" || call == "271";
#else
    Q_UNUSED(pid);
    return true;
#endif
}

// Ready for a signal once it has been seen catching it and waiting in its loop. Kept once seen:
// QTRY_VERIFY looks at its condition once more after the wait, and a loop that has just woken
// for a timer is not in its poll at that instant.
auto readyForSignal(qint64 pid, int number)
{
    return [pid, number, seen = false]() mutable {
        seen = seen || (catches(pid, number) && inEventLoop(pid));
        return seen;
    };
}

// Gone, or a zombie that nobody has reaped yet: either way it has stopped running.
bool hasEnded(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields[0] == "Z" || fields[0] == "X";
}
#endif

// Starts the copied program with only `path` to look for Octave in.
void startWithPath(QProcess& vantrel, const QString& program, const QString& path)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path);
    vantrel.setProcessEnvironment(env);
    vantrel.setProgram(program);
    // A window of its own, never one handed to another window of this user.
    vantrel.setArguments({QStringLiteral("--new-window")});
    vantrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vantrel.start();
}

#ifdef Q_OS_UNIX
int modeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
#endif

} // namespace

// SIGTERM, SIGHUP and SIGINT reach the program as a close: the catcher on its own, then the real
// program. A kill leaves unsaved text and leftovers that the next start takes care of.
class TestTermination : public QObject {
    Q_OBJECT

private slots:
    void catcher_data();
    void catcher();
    void oneCatcherAtATime();
    void programSavesAndEndsOctave_data();
    void programSavesAndEndsOctave();
    void signalWhileTheStartAsks();
    void octaveEndsWhenTheProgramIsKilled();
    void wrongProgramIsEndedWhileTheWindowAsks();
    void unsavedTextAndLeftoversAfterAKill();
    void unsavedTextOfALogoutWithAReadOnlySettingsFile();
};

void TestTermination::catcher_data()
{
    QTest::addColumn<int>("number");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGTERM, as kill sends it") << int(SIGTERM);
    QTest::newRow("SIGHUP, as a logout sends it") << int(SIGHUP);
    QTest::newRow("SIGINT, as Ctrl+C in the terminal sends it") << int(SIGINT);
#endif
}

void TestTermination::catcher()
{
#ifdef Q_OS_UNIX
    QFETCH(int, number);

    // What was there before comes back when the catcher goes.
    const auto before = std::signal(number, SIG_IGN);
    {
        TerminationSignals catcher;
        QVERIFY(catcher.isActive());
        QSignalSpy received(&catcher, &TerminationSignals::received);
        // Twice in a row: each one is reported, none is lost in the socket.
        QCOMPARE(::raise(number), 0);
        QCOMPARE(::raise(number), 0);
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toInt(), number);
        QCOMPARE(received.at(1).at(0).toInt(), number);
    }
    QVERIFY(std::signal(number, before) == SIG_IGN);
#else
    QSKIP("no such signals here");
#endif
}

void TestTermination::oneCatcherAtATime()
{
#ifdef Q_OS_UNIX
    const auto before = std::signal(SIGTERM, SIG_IGN);
    {
        TerminationSignals first;
        TerminationSignals second;
        QVERIFY(first.isActive());
        QVERIFY(!second.isActive());
        QSignalSpy heard(&first, &TerminationSignals::received);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(heard.count(), 1);
    }
    {
        // Once the first is gone, a new one can listen.
        TerminationSignals again;
        QVERIFY(again.isActive());
    }
    std::signal(SIGTERM, before);
#else
    QSKIP("no such signals here");
#endif
}

void TestTermination::programSavesAndEndsOctave_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("busy");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGINT, Ctrl+C in the starting terminal") << int(SIGINT) << false;
    // The window's close would refuse; a logout must not be refused.
    QTest::newRow("SIGTERM while Octave is busy") << int(SIGTERM) << true;
#endif
}

void TestTermination::programSavesAndEndsOctave()
{
#ifdef Q_OS_LINUX
    QFETCH(int, number);
    QFETCH(bool, busy);

    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not on the PATH");

    // The settings file is the one beside the program, so the program is copied next to its own.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("vantrel"));
    QVERIFY(copyProgram(program));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    if (busy) {
        // Octave runs the start file of the directory it starts in before its first prompt.
        QVERIFY(writeAll(work + QStringLiteral("/.octaverc"), "pause(600);\n"));
    }
    const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
    QVERIFY(writeAll(ini, "[GUI.LBHistory_Items]\r\nCount=2\r\nItem0=x = 1\r\nItem1=disp(x)\r\n"
                          "\r\n[Octave]\r\nExePath=" +
                              octave.toUtf8() + "\r\nLastDir=" + work.toUtf8() + "\r\n"));

    QProcess vantrel;
    vantrel.setProgram(program);
    // A window of its own, never one handed to another window of this user.
    vantrel.setArguments({QStringLiteral("--new-window")});
    vantrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vantrel.start();
    QVERIFY(vantrel.waitForStarted());
    auto stop = qScopeGuard([&] {
        vantrel.kill();
        vantrel.waitForFinished();
    });
    // Octave is started once the window is built; the program listens for signals before that.
    QList<qint64> children;
    QTRY_VERIFY_WITH_TIMEOUT(!(children = childrenOf(vantrel.processId())).isEmpty(), 20000);
    if (!busy) {
        // At its prompt Octave waits for its standard input.
        QTRY_VERIFY_WITH_TIMEOUT(waitsForInput(children[0]), 20000);
    }

    QCOMPARE(::kill(pid_t(vantrel.processId()), number), 0);
    QVERIFY(vantrel.waitForFinished(20000));
    stop.dismiss();
    QCOMPARE(vantrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vantrel.exitCode(), 0);
    for (qint64 child : children)
        QTRY_VERIFY(hasEnded(child));

    // Written as the window's close writes it: the layout, the history, the Octave pair.
    const IniDocument saved = IniDocument::parse(readAll(ini));
    QVERIFY(saved.value("GUI", "MainForm_Width").has_value());
    QCOMPARE(saved.value("GUI.LBHistory_Items", "Count"), QByteArray("2"));
    QCOMPARE(saved.value("GUI.LBHistory_Items", "Item1"), QByteArray("disp(x)"));
    QCOMPARE(saved.value("Octave", "ExePath"), octave.toUtf8());
    QCOMPARE(saved.value("Octave", "LastDir"), work.toUtf8());
#else
    QSKIP("finds Octave through /proc");
#endif
}

void TestTermination::octaveEndsWhenTheProgramIsKilled()
{
#ifdef Q_OS_LINUX
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not on the PATH");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("vantrel"));
    QVERIFY(copyProgram(program));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("vantrel.ini")),
                     "[Octave]\r\nExePath=" + octave.toUtf8() +
                         "\r\nLastDir=" + dir.path().toUtf8() + "\r\n"));
    QProcess vantrel;
    vantrel.setProgram(program);
    // A window of its own, never one handed to another window of this user.
    vantrel.setArguments({QStringLiteral("--new-window")});
    vantrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vantrel.start();
    QVERIFY(vantrel.waitForStarted());
    QList<qint64> children;
    QTRY_VERIFY_WITH_TIMEOUT(!(children = childrenOf(vantrel.processId())).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(waitsForInput(children[0]), 20000);
    // No chance to clean up: Octave must still not outlive the program (nor spin on alone).
    vantrel.kill();
    QVERIFY(vantrel.waitForFinished(20000));
    for (qint64 child : children)
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(child), 10000);
#else
    QSKIP("finds Octave through /proc");
#endif
}

void TestTermination::signalWhileTheStartAsks()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("vantrel"));
    QVERIFY(copyProgram(program));
    const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
    QVERIFY(writeAll(ini, "[GUI.LBHistory_Items]\r\nCount=1\r\nItem0=kept\r\n\r\n[Octave]\r\n"
                          "ExePath=/no/such/octave\r\n"));

    // No Octave anywhere: the start shows its box and waits in the box's own event loop.
    QProcess vantrel;
    startWithPath(vantrel, program, dir.path());
    QVERIFY(vantrel.waitForStarted());
    auto stop = qScopeGuard([&] {
        vantrel.kill();
        vantrel.waitForFinished();
    });
    const qint64 pid = vantrel.processId();
    auto pidReady = readyForSignal(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(pidReady(), 20000);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(vantrel.waitForFinished(20000));
    stop.dismiss();
    QCOMPARE(vantrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vantrel.exitCode(), 0);
    const IniDocument saved = IniDocument::parse(readAll(ini));
    QVERIFY(saved.value("GUI", "MainForm_Width").has_value());
    QCOMPARE(saved.value("GUI.LBHistory_Items", "Item0"), QByteArray("kept"));
#else
    QSKIP("watches the program through /proc");
#endif
}

void TestTermination::wrongProgramIsEndedWhileTheWindowAsks()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("vantrel"));
    QVERIFY(copyProgram(program));
    // It says who it is and who started it, then waits as a slow program would.
    const QString fake = dir.filePath(QStringLiteral("not octave"));
    const QString said = dir.filePath(QStringLiteral("said"));
    QVERIFY(writeAll(fake, "#!/bin/sh\necho $$ $PPID > '" + said.toUtf8() +
                               "'\necho 'Hello there'\nexec sleep 60\n"));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
    QVERIFY(writeAll(ini, "[Octave]\r\nExePath=" + fake.toUtf8() + "\r\n"));

    // No Octave to fall back to: the refusal's box waits in its own event loop.
    QProcess vantrel;
    startWithPath(vantrel, program, dir.path());
    QVERIFY(vantrel.waitForStarted());
    auto stop = qScopeGuard([&] {
        vantrel.kill();
        vantrel.waitForFinished();
    });
    const qint64 pid = vantrel.processId();
    QList<QByteArray> fakeSaid;
    QTRY_VERIFY_WITH_TIMEOUT((fakeSaid = readAll(said).trimmed().split(' ')).size() == 2, 20000);
    QCOMPARE(fakeSaid[1].toLongLong(), pid);
    // Refused and ended, with the window asking and still running.
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(fakeSaid[0].toLongLong()), 20000);
    auto pidReady = readyForSignal(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(pidReady(), 20000);
    QCOMPARE(vantrel.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(vantrel.waitForFinished(20000));
    stop.dismiss();
    QCOMPARE(vantrel.exitCode(), 0);
#else
    QSKIP("watches the program through /proc");
#endif
}

namespace {

// A copied program whose settings open work.m with unsaved text that a logout left, as the next
// start shows it: the window then holds unsaved text without anything typed.
// A window under the sanitizers, with the whole suite beside it, can take long to start.
constexpr int kStartMs = 60000;

struct UnsavedScene {
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("vantrel"));
    QString script = dir.filePath(QStringLiteral("work.m"));
    QString copies = dir.filePath(QStringLiteral("vantrel.recovery"));
    QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
    // The windows' temporary and runtime folder: a window that another test starts meanwhile
    // would clean up the leftovers of the one killed here before they are looked at.
    QString temp = dir.filePath(QStringLiteral("tmp"));
    QByteArray unsaved = "x = 2; % not saved\n";

    bool make(const QString& octave)
    {
        return dir.isValid() && copyProgram(program) && writeAll(script, "x = 1;\n") &&
               QDir().mkpath(copies) && QDir().mkpath(temp) &&
               QFile::setPermissions(temp,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
               writeAll(copies + QStringLiteral("/unsaved-1.m"), unsaved) &&
               writeAll(ini, "[Octave]\r\nExePath=" + octave.toUtf8() +
                                 "\r\nLastDir=" + dir.path().toUtf8() +
                                 "\r\n\r\n[Editor.Files]\r\nFile1=" + script.toUtf8() +
                                 "\r\nLine1=0\r\nColumn1=0\r\nRecovery1=" + copies.toUtf8() +
                                 "/unsaved-1.m\r\nCount=1\r\nCurrent=1\r\n");
    }
    QStringList runningCopies(qint64 pid) const
    {
        return QDir(copies).entryList({QStringLiteral("running-%1-*").arg(pid)}, QDir::Files);
    }
    // The text of the window's copy, without the line that names the script.
    QByteArray copiedText(qint64 pid) const
    {
        const QStringList names = runningCopies(pid);
        if (names.size() != 1)
            return "<" + QByteArray::number(names.size()) + " copies>";
        const QByteArray bytes = readAll(copies + QLatin1Char('/') + names.constFirst());
        return bytes.mid(bytes.indexOf('\n') + 1);
    }
    void start(QProcess& vantrel) const
    {
        vantrel.setProgram(program);
        // A window of its own: another one that is open would be handed the start and raised.
        vantrel.setArguments({QStringLiteral("--new-window")});
        vantrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp);
        vantrel.setProcessEnvironment(environment);
        vantrel.start();
    }
};

} // namespace

void TestTermination::unsavedTextAndLeftoversAfterAKill()
{
#ifdef Q_OS_LINUX
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not on the PATH");
    UnsavedScene scene;
    QVERIFY(scene.make(octave));
    const auto socketOf = [&](qint64 pid) {
        return QDir(scene.temp)
            .filePath(edit_forwarding::serverName(edit_forwarding::userTag(), pid, 1));
    };
    const auto inputrcOf = [&](qint64 pid) {
        return scene.temp + QStringLiteral("/vantrel-%1.inputrc").arg(pid);
    };

    QProcess first;
    scene.start(first);
    QVERIFY(first.waitForStarted());
    const qint64 killed = first.processId();
    // Within a few seconds of the change a copy is made, for the owner only.
    QTRY_VERIFY_WITH_TIMEOUT(!scene.runningCopies(killed).isEmpty(), kStartMs);
    QCOMPARE(modeOf(scene.copies), 0700);
    QCOMPARE(modeOf(scene.copies + QLatin1Char('/') + scene.runningCopies(killed).constFirst()),
             0600);
    QCOMPARE(scene.copiedText(killed), scene.unsaved);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketOf(killed)), kStartMs);
    QVERIFY(QFileInfo::exists(inputrcOf(killed)));
    first.kill();
    QVERIFY(first.waitForFinished(kStartMs));
    // Nothing was cleaned up on the way out.
    QCOMPARE(scene.runningCopies(killed).size(), 1);
    QVERIFY(QFileInfo::exists(socketOf(killed)));
    QVERIFY(QFileInfo::exists(inputrcOf(killed)));

    // The next start takes the text back and cleans up after the killed window only.
    QProcess second;
    scene.start(second);
    QVERIFY(second.waitForStarted());
    auto stop = qScopeGuard([&] {
        second.kill();
        second.waitForFinished();
    });
    const qint64 pid = second.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!scene.runningCopies(pid).isEmpty(), kStartMs);
    QCOMPARE(scene.copiedText(pid), scene.unsaved);
    QVERIFY(scene.runningCopies(killed).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketOf(pid)), kStartMs);
    QVERIFY(!QFileInfo::exists(socketOf(killed)));
    QVERIFY(!QFileInfo::exists(inputrcOf(killed)));
    QVERIFY(QFileInfo::exists(inputrcOf(pid)));
    auto pidReady = readyForSignal(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(pidReady(), kStartMs);

    // A logout now keeps the text once more, named in the settings file.
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(second.waitForFinished(kStartMs));
    stop.dismiss();
    QCOMPARE(second.exitCode(), 0);
    const IniDocument saved = IniDocument::parse(readAll(scene.ini));
    const std::optional<QByteArray> copy = saved.value("Editor.Files", "Recovery1");
    QVERIFY(copy.has_value());
    QCOMPARE(readAll(QString::fromUtf8(*copy)), scene.unsaved);
    QCOMPARE(modeOf(QString::fromUtf8(*copy)), 0600);
    QVERIFY(scene.runningCopies(pid).isEmpty());
    QCOMPARE(readAll(scene.script), QByteArray("x = 1;\n"));
#else
    QSKIP("watches the program through /proc");
#endif
}

void TestTermination::unsavedTextOfALogoutWithAReadOnlySettingsFile()
{
#ifdef Q_OS_LINUX
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not on the PATH");
    UnsavedScene scene;
    QVERIFY(scene.make(octave));
    const QByteArray iniBefore = readAll(scene.ini);
    ReadOnlyPath locked(scene.ini);
    if (!locked.isLocked())
        QSKIP("no file can be made read-only here");

    // A logout at once, before any copy of the window's own: the settings file cannot name a
    // copy, so the window's copy stays where the next start looks.
    QProcess first;
    scene.start(first);
    QVERIFY(first.waitForStarted());
    const qint64 ended = first.processId();
    auto endedReady = readyForSignal(ended, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(endedReady(), kStartMs);
    QCOMPARE(::kill(pid_t(ended), SIGTERM), 0);
    QVERIFY(first.waitForFinished(kStartMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scene.copiedText(ended), scene.unsaved);
    QCOMPARE(QDir(scene.copies).entryList({QStringLiteral("unsaved-*")}, QDir::Files),
             QStringList());

    QProcess second;
    scene.start(second);
    QVERIFY(second.waitForStarted());
    auto stop = qScopeGuard([&] {
        second.kill();
        second.waitForFinished();
    });
    const qint64 pid = second.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!scene.runningCopies(pid).isEmpty(), kStartMs);
    QCOMPARE(scene.copiedText(pid), scene.unsaved);
    QVERIFY(scene.runningCopies(ended).isEmpty());
    auto pidReady = readyForSignal(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(pidReady(), kStartMs);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(second.waitForFinished(kStartMs));
    stop.dismiss();
    QCOMPARE(scene.copiedText(pid), scene.unsaved);
    QCOMPARE(readAll(scene.ini), iniBefore);
#else
    QSKIP("watches the program through /proc");
#endif
}

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
