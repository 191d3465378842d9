#pragma once

#include "bridge/ChildSpawn.h"
#include "bridge/OctaveTransport.h"

#include <memory>

class PipeReader;
class PipeWriter;
class QProcess;
class QSocketNotifier;
class TerminalChannel;

// The real Octave child, in a process group (on Unix a session) of its own, that dies with us.
// On Unix it is started by child_spawn, its output read from pipes of our own, its standard input
// a terminal with its line editor (or a pipe), its end watched through a pidfd (SIGCHLD where
// there is none); the program's first stage spawns one the same way, which the window's program
// takes over with adopt(). On Windows a QProcess starts, reads and reaps it.
class OctaveProcess : public OctaveTransport {
    Q_OBJECT

public:
    explicit OctaveProcess(QObject* parent = nullptr);
    ~OctaveProcess() override;

    // A child this process spawned before (the first stage, before its exec), with its terminal
    // and pipes. Null when child.pid is not a child of ours or its end cannot be watched; the
    // descriptors are closed then, and a child of ours is ended with its group.
    static std::unique_ptr<OctaveProcess> adopt(const child_spawn::SpawnedChild& child,
                                                int rows = 24, int columns = 80);

    bool start(const LaunchSpec& spec, QString* error) override;
    bool isRunning() const override;
    qint64 pid() const override;
    qint64 write(const QByteArray& bytes) override;
    QByteArray readStdout() override;
    QByteArray readStderr() override;
    // Whether standard output begins with expected, without taking the bytes away: waits at most
    // timeoutMs, deciding early on a mismatch or when the child ends. It blocks, so it is only for
    // callers without an event loop to wait in (the bridge's tests); the session judges the
    // banner as it arrives.
    BannerResult checkBanner(QByteArrayView expected = "GNU Octave", int timeoutMs = 10000);
    void interrupt() override;
    void terminate() override;
    WaitState waitState() const override;
    void pullPipes() override;
    QString currentDirectory() const override;
    void setTerminalSize(int rows, int columns) override;
    void repeatTerminalSize() override;
    bool readsSurviveInterrupt() const override;
    int pendingInput() const override;
    bool lineEditorActive() const override;
    // Whether standard input is a terminal (see LaunchSpec::terminalInput).
    bool hasTerminal() const;

    qint64 stdoutAvailable() const;
    // Blocks until more standard output arrives or msecs pass; false on timeout, at the end of
    // the output and once the child has ended.
    bool waitForStdout(int msecs);

private:
    // Ends a child still running with its group, silently, and lets go of all it held.
    void discardChild();
#ifdef Q_OS_WIN
    QProcess* m_process = nullptr;
#else
    bool take(const child_spawn::SpawnedChild& child, int rows, int columns);
    bool watchEnd();
    bool hasEnded() const;
    // Waits up to msecs for standard output or the child's end, whichever comes first.
    void waitForOutputOrEnd(int msecs);
    // Reaps the child if it ended (waiting up to waitMs for that); true once it is reaped.
    bool reap(int waitMs);
    void onExit();
    void closeAll();

    qint64 m_pid = 0;
    bool m_running = false;
    int m_exitCode = 0;
    bool m_crashed = false;
    int m_pidfd = -1;
    QSocketNotifier* m_exitWatch = nullptr;
    PipeReader* m_stdout = nullptr;
    PipeReader* m_stderr = nullptr;
    PipeWriter* m_stdin = nullptr;
    TerminalChannel* m_terminal;
#endif
};
