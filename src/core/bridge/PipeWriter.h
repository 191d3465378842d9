#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// The write end of Octave's standard input when it is a pipe (Unix, no terminal): what the pipe
// does not take at once waits here and goes as soon as there is room.
class PipeWriter : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor (made non-blocking here) and closes it when destroyed.
    explicit PipeWriter(int fd, QObject* parent = nullptr);
    ~PipeWriter() override;

    void write(const QByteArray& bytes);
    // Bytes written that the pipe has not taken yet.
    qsizetype pending() const { return m_pending.size(); }

private:
    void flush();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};
