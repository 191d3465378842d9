#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

// What starting Octave needs. On Linux the program and its arguments go to exec as they are; on
// Windows the command line is passed whole, as the system splits it for the program.
struct LaunchSpec {
    QString program;
    QStringList arguments;
    QString windowsCommandLine;
    QString workDir;
    // "NAME=value" entries added to the environment Octave inherits from us.
    QStringList extraEnvironment;
    // Linux: standard input on a terminal of its own (output stays on pipes), so that Octave's
    // line editor runs: it keeps figure windows live and formats to the terminal's width.
    bool terminalInput = false;
    int rows = 24;
    int columns = 80;
};

// The child behind the session: its start, its pipes, its signals and what the system says about
// it. OctaveProcess is the real one; the tests use a scripted one.
class OctaveTransport : public QObject {
    Q_OBJECT

public:
    enum class BannerResult { Ok, WrongBanner, NoOutput, Ended };
    Q_ENUM(BannerResult)

    // What the child's main thread is doing, as far as the system tells.
    enum class WaitState {
        Unknown,      // the system does not say
        Running,      // computing
        ReadingInput, // blocked reading its standard input
        Blocked,      // blocked in anything else: a sleep, a child, a file
    };
    Q_ENUM(WaitState)

    using QObject::QObject;

    // Starts the child, replacing none. On refusal false and "Failed to execute <line> : <why>".
    virtual bool start(const LaunchSpec& spec, QString* error) = 0;
    virtual bool isRunning() const = 0;
    virtual qint64 pid() const = 0;
    // Bytes accepted for the child's standard input; -1 when no child runs.
    virtual qint64 write(const QByteArray& bytes) = 0;
    // Everything that has arrived so far; never blocks. Still works after the child ended.
    virtual QByteArray readStdout() = 0;
    virtual QByteArray readStderr() = 0;
    // What the output so far says of the banner: Ok once it begins with all of expected,
    // WrongBanner once it departs from it, nothing while it is still a beginning of it.
    static std::optional<BannerResult> judgeBanner(QByteArrayView output, QByteArrayView expected)
    {
        const QByteArrayView seen = output.first(std::min(expected.size(), output.size()));
        if (seen.size() >= expected.size())
            return seen == expected ? BannerResult::Ok : BannerResult::WrongBanner;
        if (!expected.startsWith(seen))
            return BannerResult::WrongBanner;
        return std::nullopt;
    }
    // Ctrl+C for the child and whatever it runs.
    virtual void interrupt() = 0;
    // Ends the child and everything it started, as a terminal's hang-up does.
    virtual void terminate() = 0;
    virtual WaitState waitState() const = 0;
    // Takes in what waits in the pipes now (readyRead signals may fire from inside).
    virtual void pullPipes() {}
    // The child's working directory as the system knows it; empty where it does not say.
    virtual QString currentDirectory() const { return {}; }
    // The size Octave formats its output to, where it can follow it live.
    virtual void setTerminalSize(int rows, int columns)
    {
        Q_UNUSED(rows);
        Q_UNUSED(columns);
    }
    // Says the size again so that a line editor that was not listening when it changed (Octave
    // was starting or busy) learns it now.
    virtual void repeatTerminalSize() {}
    // A read of a pipe goes on after an interrupt: it needs a line end to return. A terminal's
    // line editor is interrupted by the signal itself.
    virtual bool readsSurviveInterrupt() const { return true; }
    // Bytes written to Octave's terminal that nobody has read yet; -1 without a terminal.
    virtual int pendingInput() const { return -1; }
    // Whether Octave's line editor has its terminal now: from just before it prints a prompt to
    // the end of the line. Cheap, unlike waitState(); false where it cannot be told.
    virtual bool lineEditorActive() const { return false; }

signals:
    void stdoutReady();
    void stderrReady();
    // The child ended; its last output is still waiting for readStdout / readStderr.
    void ended(int exitCode, bool crashed);
};
