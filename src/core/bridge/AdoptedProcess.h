#pragma once

#include "bridge/ChildSpawn.h"
#include "bridge/OctaveTransport.h"

#include <memory>

class PipeReader;
class QSocketNotifier;
class TerminalChannel;

// An Octave child that this process did not start through QProcess: one the program's first stage
// forked before it exec'd the window's program (Linux). It reads the child's pipes and terminal
// with the pieces OctaveProcess uses and learns of its end through a pidfd. It cannot start another
// child: a restart goes through OctaveProcess.
class AdoptedProcess : public OctaveTransport {
    Q_OBJECT

public:
    // Null when child.pid is not a child of this process or its end cannot be watched; the fds
    // are then closed, and a child of ours is ended with its group.
    static std::unique_ptr<AdoptedProcess> adopt(const child_spawn::SpawnedChild& child,
                                                 int rows = 24, int columns = 80);
    ~AdoptedProcess() override;

    bool start(const LaunchSpec& spec, QString* error) override;
    bool isRunning() const override { return m_running; }
    qint64 pid() const override { return m_pid; }
    qint64 write(const QByteArray& bytes) override;
    QByteArray readStdout() override;
    QByteArray readStderr() override;
    BannerResult checkBanner(QByteArrayView expected = "GNU Octave",
                             int timeoutMs = 10000) override;
    void interrupt() override;
    void terminate() override;
    WaitState waitState() const override;
    void pullPipes() override;
    QString currentDirectory() const override;
    void setTerminalSize(int rows, int columns) override;
    void repeatTerminalSize() override;
    bool readsSurviveInterrupt() const override { return false; }
    int pendingInput() const override;

private:
    AdoptedProcess();
    // Reaps the child once its pidfd says it ended (or waits up to waitMs for that).
    bool reap(int waitMs);
    void onExit();
    void closeAll();

    qint64 m_pid = 0;
    bool m_running = false;
    int m_exitCode = 0;
    bool m_crashed = false;
    int m_pidfd = -1;
    PipeReader* m_stdout = nullptr;
    PipeReader* m_stderr = nullptr;
    QSocketNotifier* m_exitWatch = nullptr;
    TerminalChannel* m_terminal;
};
