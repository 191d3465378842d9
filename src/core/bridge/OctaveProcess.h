#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// The one seam in front of the Octave child: its start, its three pipes, interrupt and end.
class OctaveProcess : public QObject {
    Q_OBJECT

public:
    enum class BannerResult { Ok, WrongBanner, NoOutput, Ended };
    Q_ENUM(BannerResult)

    explicit OctaveProcess(QObject* parent = nullptr);
    ~OctaveProcess() override;

    // Starts program with args in workDir (empty: ours), replacing any earlier child. On refusal
    // returns false and, if error is given, "Failed to execute <command line> : <reason>".
    bool start(const QString& program, const QStringList& args, const QString& workDir,
               QString* error = nullptr);

    // Starts the program a Windows command line names. On Windows the line is passed as it is;
    // elsewhere it is split by the Windows rules into the program and its arguments.
    bool startCommandLine(const QString& commandLine, const QString& workDir,
                          QString* error = nullptr);

    bool isRunning() const;
    qint64 pid() const;

    // Kills the child (on Unix its whole process group) and reaps it.
    void terminate();
    // Ctrl+C for the child: interrupts a running command.
    void interrupt();

    // Bytes accepted for the child's standard input; -1 when no child runs.
    qint64 write(const QByteArray& bytes);
    // Everything that has arrived so far; never blocks. Still works after the child ended.
    QByteArray readStdout();
    QByteArray readStderr();
    qint64 stdoutAvailable() const;

    // Whether standard output begins with expected, looked at without taking the bytes away. Waits
    // at most timeoutMs; decides early on a mismatch or when the child ends.
    BannerResult checkBanner(QByteArrayView expected = "GNU Octave", int timeoutMs = 10000);

    // Blocks until more standard output arrives or msecs pass; false on timeout or end.
    bool waitForStdout(int msecs);

signals:
    void stdoutReady();
    void stderrReady();
    // The child ended; its last output is still waiting for readStdout / readStderr.
    void ended(int exitCode, bool crashed);

private:
    void discardChild();

    QProcess* m_process = nullptr;
#ifdef Q_OS_WIN
    QString m_nativeArguments;
#endif
};
