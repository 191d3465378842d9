#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The least a front end can do: Octave on three bare pipes, a write, and blocking reads until the
// prompt marker. The yardstick the window is measured against.
class RawOctave {
public:
    RawOctave() = default;
    RawOctave(const RawOctave&) = delete;
    RawOctave& operator=(const RawOctave&) = delete;
    ~RawOctave();

    bool start(const QString& program, const QStringList& args, const QString& workDir,
               QString* error);
    bool send(QByteArrayView bytes);
    // Reads both pipes until standard output shows a marker; false on timeout or end. The bytes
    // before the marker are counted, and the last few kept, so callers can check what came.
    bool readUntilPrompt(int timeoutMs);
    // The same, driven by the Qt event loop through socket notifiers, so timers on this thread
    // keep running while the output streams in.
    bool readUntilPromptInEventLoop(int timeoutMs);
    void stop();

    bool isRunning() const { return m_pid > 0; }
    qint64 stdoutBytes() const { return m_stdoutBytes; }
    const QByteArray& tail() const { return m_tail; }

private:
    // Takes one read's worth from fd; true once the marker has been seen.
    bool consume(int fd, bool* ended);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    qint64 m_stdoutBytes = 0;
    QByteArray m_tail;
    QByteArray m_buffer;
};
