#pragma once

#include "bridge/OctaveTransport.h"

class PipeReader;
class QProcess;
class TerminalChannel;

// The real Octave child: a QProcess on three pipes, in a process group (on Unix a session) of its
// own, that dies with us.
class OctaveProcess : public OctaveTransport {
    Q_OBJECT

public:
    explicit OctaveProcess(QObject* parent = nullptr);
    ~OctaveProcess() override;

    bool start(const LaunchSpec& spec, QString* error) override;
    bool isRunning() const override;
    qint64 pid() const override;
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
    bool readsSurviveInterrupt() const override;
    int pendingInput() const override;
    // Whether standard input is a terminal (see LaunchSpec::terminalInput).
    bool hasTerminal() const;

    qint64 stdoutAvailable() const;
    // Blocks until more standard output arrives or msecs pass; false on timeout or end.
    bool waitForStdout(int msecs);

private:
    void discardChild();
    bool openOutputPipes(QString* error);
    void closeOutputPipes();

    QProcess* m_process = nullptr;
    // Unix: Octave's standard output and error come through pipes of our own, read straight into
    // reused buffers (QProcess would copy every read twice into fresh memory).
    PipeReader* m_stdout = nullptr;
    PipeReader* m_stderr = nullptr;
    int m_stdoutWrite = -1;
    int m_stderrWrite = -1;
    TerminalChannel* m_terminal;
};
