#pragma once

#include "bridge/OctaveTransport.h"

#include <functional>

// An Octave that says what the test tells it to, remembers what it was sent, and never runs.
class ScriptedTransport : public OctaveTransport {
    Q_OBJECT

public:
    // How start goes.
    bool refuseStart = false;
    // What the program does, called by start() once spec is set: refuse to start (refuseStart),
    // or plan what it prints and when it ends.
    std::function<void(ScriptedTransport&)> onStart;
    WaitState wait = WaitState::ReadingInput;
    QString directory;
    // Unread input on a terminal; -1: pipes, no terminal.
    int pending = -1;
    // Whether the line editor has the terminal.
    bool editing = false;

    LaunchSpec spec;
    QByteArray written;
    int interrupts = 0;
    bool terminated = false;
    // Told when the session ends this child (it may delete it right after).
    std::function<void()> onTerminate;

    bool start(const LaunchSpec& s, QString* error) override
    {
        spec = s;
        if (onStart)
            onStart(*this);
        if (refuseStart) {
            if (error)
                *error = QStringLiteral("Failed to execute \"%1\" : refused").arg(s.program);
            return false;
        }
        m_running = true;
        return true;
    }
    bool isRunning() const override { return m_running; }
    qint64 pid() const override { return m_running ? 4242 : 0; }
    qint64 write(const QByteArray& bytes) override
    {
        if (!m_running)
            return -1;
        written += bytes;
        return bytes.size();
    }
    QByteArray readStdout() override { return std::exchange(m_out, {}); }
    QByteArray readStderr() override { return std::exchange(m_err, {}); }
    void interrupt() override { ++interrupts; }
    void terminate() override
    {
        terminated = true;
        m_running = false;
        if (onTerminate)
            onTerminate();
    }
    bool lineEditorActive() const override { return editing; }
    WaitState waitState() const override { return wait; }
    QString currentDirectory() const override { return directory; }
    int pendingInput() const override { return pending; }
    bool readsSurviveInterrupt() const override { return pending < 0; }

    // The start-up code the session gave it through its environment, and the token of its
    // markers in it.
    QString startupCode() const
    {
        for (const QString& entry : spec.extraEnvironment) {
            if (entry.startsWith(QStringLiteral("VANTREL_START=")))
                return entry.mid(14);
        }
        return {};
    }
    QByteArray token() const
    {
        const QString code = startupCode();
        const qsizetype at = code.indexOf(QStringLiteral("m = '<"));
        return at < 0 ? QByteArray() : code.mid(at + 6, 16).toLatin1();
    }
    // Its primary prompt as Octave prints it.
    QByteArray prompt(const QByteArray& dir, int command = 1) const
    {
        const QByteArray t = token();
        return '<' + t + '?' + QByteArray::number(command) + '?' + dir + t + '>';
    }

    // Printed before anyone looks: it waits unannounced, as in a pipe nobody reads yet.
    void printed(const QByteArray& bytes) { m_out += bytes; }
    // What Octave prints; announced like a pipe's data.
    void out(const QByteArray& bytes)
    {
        m_out += bytes;
        emit stdoutReady();
    }
    void err(const QByteArray& bytes)
    {
        m_err += bytes;
        emit stderrReady();
    }
    void end(int exitCode = 0)
    {
        m_running = false;
        emit ended(exitCode, false);
    }

private:
    bool m_running = false;
    QByteArray m_out;
    QByteArray m_err;
};
