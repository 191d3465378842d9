// Octave on a terminal of its own, spawned as the program's first stage spawns it and taken over
// by the window's process (OctaveProcess::adopt), or started by the window: the same transport
// either way. The real octave-cli and small stand-ins.
#include "bridge/ChildSpawn.h"
#include "bridge/OctaveProcess.h"
#include "session/OctaveLaunch.h"

#include "ProcessGroups.h"
#include "ReadOutput.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

class TestBridgeAdopted : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void octaveAnswersAtItsTerminal_data();
    void octaveAnswersAtItsTerminal();
    void interruptAndTerminateReachTheGroup_data();
    void interruptAndTerminateReachTheGroup();
    void endOnItsOwnIsToldAfterItsLastOutput_data();
    void endOnItsOwnIsToldAfterItsLastOutput();
    void refusedSpawnLeavesNothing_data();
    void refusedSpawnLeavesNothing();
    void notOurChildIsLeftAlone();

private:
    // Octave with its line editor as the window starts it: spawned as the first stage spawns it
    // and adopted here, or started here (the "adopted" column of the tests' data).
    std::unique_ptr<OctaveProcess> octaveOnTerminal(const QString& workDir);
    static void addStarts();
    // Standard output until it holds what, the output or Octave ends, or the bound passes.
    static QByteArray readUntil(OctaveProcess& p, const QByteArray& what, int msecs = 20000);

    QString m_octave;
    QString m_inputrc;
    MarkerScanner::Markers m_markers;
    QTemporaryDir m_dir;
};

void TestBridgeAdopted::initTestCase()
{
    m_octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (m_octave.isEmpty())
        QSKIP("octave-cli is not installed");
    m_inputrc = octave_launch::writeInputrc();
    QVERIFY(!m_inputrc.isEmpty());
}

void TestBridgeAdopted::cleanup()
{
    QFile::remove(m_inputrc);
    m_inputrc = octave_launch::writeInputrc();
}

void TestBridgeAdopted::addStarts()
{
    QTest::addColumn<bool>("adopted");
    QTest::newRow("spawned by the first stage, adopted") << true;
    QTest::newRow("started by the window") << false;
}

std::unique_ptr<OctaveProcess> TestBridgeAdopted::octaveOnTerminal(const QString& workDir)
{
    QFETCH(bool, adopted);
    OctaveLaunchSettings settings;
    settings.program = m_octave;
    settings.workDir = workDir;
    settings.lineEditing = true;
    m_markers = MarkerScanner::makeMarkers();
    const LaunchSpec spec = octave_launch::makeSpec(settings, m_markers, 24, 80, m_inputrc);
    QString error;
    if (!adopted) {
        auto started = std::make_unique<OctaveProcess>();
        if (started->start(spec, &error) && started->hasTerminal())
            return started;
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    const auto child = child_spawn::spawn(spec, &error);
    if (!child) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return OctaveProcess::adopt(*child);
}

QByteArray TestBridgeAdopted::readUntil(OctaveProcess& p, const QByteArray& what, int msecs)
{
    return readStdoutUntil(
        p, [&](const QByteArray& got) { return got.contains(what); }, msecs);
}

void TestBridgeAdopted::octaveAnswersAtItsTerminal_data()
{
    addStarts();
}

void TestBridgeAdopted::octaveAnswersAtItsTerminal()
{
    const QString work = m_dir.filePath(QStringLiteral("a dir"));
    QVERIFY(QDir().mkpath(work));
    std::unique_ptr<OctaveProcess> p = octaveOnTerminal(work);
    QVERIFY(p);
    QVERIFY(p->isRunning());
    QCOMPARE(p->checkBanner("GNU Octave", 20000), OctaveTransport::BannerResult::Ok);
    const QByteArray prompt = m_markers.token + '>';
    QVERIFY(readUntil(*p, prompt).startsWith("GNU Octave"));
    // At its prompt the line editor waits on its terminal, in the folder it was started in.
    QTRY_COMPARE_WITH_TIMEOUT(p->waitState(), OctaveTransport::WaitState::ReadingInput, 10000);
    QVERIFY(p->lineEditorActive());
    QCOMPARE(p->currentDirectory(), work);

    const QByteArray line = "disp(3 * 11)\n";
    QCOMPARE(p->write(line), qint64(line.size()));
    QVERIFY(readUntil(*p, prompt).contains("33\n<" + m_markers.token));
    // The terminal's size is the width Octave formats to, changed live while its line editor
    // listens (a size said while it runs is heard at its next read: the session says it again).
    QTRY_COMPARE_WITH_TIMEOUT(p->waitState(), OctaveTransport::WaitState::ReadingInput, 10000);
    p->setTerminalSize(30, 57);
    p->write("disp(terminal_size()(2))\n");
    QVERIFY(readUntil(*p, "57").contains("57"));
    // Errors come on standard error.
    p->write("error('boom')\n");
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p->readStderr()).contains("error: boom"), 10000);
}

void TestBridgeAdopted::interruptAndTerminateReachTheGroup_data()
{
    addStarts();
}

void TestBridgeAdopted::interruptAndTerminateReachTheGroup()
{
    std::unique_ptr<OctaveProcess> p = octaveOnTerminal(m_dir.path());
    QVERIFY(p);
    const QByteArray prompt = m_markers.token + '>';
    QVERIFY(readUntil(*p, prompt).contains(prompt));
    // As the session does: the line goes out once the line editor reads, so that the interrupt
    // meets the loop, not the moments after the prompt in which the line editor starts.
    QTRY_COMPARE_WITH_TIMEOUT(p->waitState(), OctaveTransport::WaitState::ReadingInput, 10000);
    p->write("for i = 1:1e9, end\n");
    QTRY_COMPARE_WITH_TIMEOUT(p->waitState(), OctaveTransport::WaitState::Running, 10000);
    // The line editor gives the terminal back with the line (it may still be taking the line in
    // when the loop is first seen): a prompt printed after that is no prompt.
    QTRY_VERIFY_WITH_TIMEOUT(!p->lineEditorActive(), 10000);
    p->interrupt();
    QVERIFY(readUntil(*p, prompt).contains(prompt));

    // What Octave started ends with it, and it is reaped.
    p->write("system('sleep 345');\n");
    const qint64 pid = p->pid();
    QTRY_COMPARE_WITH_TIMEOUT(p->waitState(), OctaveTransport::WaitState::Blocked, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!p->lineEditorActive(), 10000);
    QVERIFY(!groupEnded(pid));
    p->terminate();
    QVERIFY(!p->isRunning());
    QTRY_VERIFY(groupEnded(pid));
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(p->write("1\n"), qint64(-1));
    QCOMPARE(p->waitState(), OctaveTransport::WaitState::Unknown);
}

void TestBridgeAdopted::endOnItsOwnIsToldAfterItsLastOutput_data()
{
    addStarts();
}

void TestBridgeAdopted::endOnItsOwnIsToldAfterItsLastOutput()
{
    std::unique_ptr<OctaveProcess> p = octaveOnTerminal(m_dir.path());
    QVERIFY(p);
    const QByteArray prompt = m_markers.token + '>';
    QVERIFY(readUntil(*p, prompt).contains(prompt));
    QSignalSpy ended(p.get(), &OctaveTransport::ended);
    p->write("disp('last words'); exit(3)\n");
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.at(0).at(0).toInt(), 3);
    QCOMPARE(ended.at(0).at(1).toBool(), false);
    QVERIFY(!p->isRunning());
    QVERIFY(p->readStdout().contains("last words"));
    // Ended is ended: no second word of it.
    QTest::qWait(0);
    QCOMPARE(ended.count(), 1);
}

void TestBridgeAdopted::refusedSpawnLeavesNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such program")
        << QStringLiteral("/no/such/octave") << QString() << QStringLiteral("No such file");
    QTest::newRow("not executable")
        << QStringLiteral("plain file") << QString() << QStringLiteral("Permission denied");
    QTest::newRow("no such directory")
        << QString() << QStringLiteral("/no/such/dir") << QStringLiteral("does not exist");
    QTest::newRow("a name for the search path")
        << QStringLiteral("octave-cli") << QString() << QStringLiteral("not started this way");
}

void TestBridgeAdopted::refusedSpawnLeavesNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, workDir);
    QFETCH(QString, reason);
    if (program.isEmpty())
        program = m_octave;
    if (program == QStringLiteral("plain file")) {
        program = m_dir.filePath(program);
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    LaunchSpec spec;
    spec.program = program;
    spec.workDir = workDir;
    spec.terminalInput = true;
    const int before = openDescriptors();
    QString error;
    QVERIFY(!child_spawn::spawn(spec, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(program), qPrintable(error));
    // No descriptor and no child left behind.
    QCOMPARE(openDescriptors(), before);
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
}

void TestBridgeAdopted::notOurChildIsLeftAlone()
{
    // A handoff that names some other process (our parent here) is refused: nothing is sent to
    // it, and the descriptors it came with are closed.
    int pipes[2];
    QCOMPARE(::pipe(pipes), 0);
    int more[2];
    QCOMPARE(::pipe(more), 0);
    child_spawn::SpawnedChild other{::getppid(), pipes[0], pipes[1], more[0], more[1]};
    QVERIFY(!OctaveProcess::adopt(other));
    QCOMPARE(::kill(::getppid(), 0), 0);
    for (int fd : {pipes[0], pipes[1], more[0], more[1]})
        QCOMPARE(::fcntl(fd, F_GETFD), -1);
}

QTEST_GUILESS_MAIN(TestBridgeAdopted)
#include "tst_bridge_adopted.moc"
