#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// The read end of one of Octave's output pipes (Unix). What arrives is read into one buffer that
// is handed out without a copy and, once the caller has let go of it, filled again: a flood
// costs no allocation and no fresh pages per read.
class PipeReader : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor (made non-blocking here) and closes it when destroyed.
    explicit PipeReader(int fd, QObject* parent = nullptr);
    ~PipeReader() override;

    // Everything read so far, including what the pipe holds now.
    QByteArray take();
    qint64 available() const { return m_buffer.size(); }
    // What has been read and not taken yet.
    QByteArrayView peek() const { return m_buffer; }
    // Reads what the pipe holds now, without waiting; at most one pipe's worth.
    void drain();
    // Waits up to msecs for more bytes; false on timeout or at the end of the pipe.
    bool waitForMore(int msecs);
    // The writing side is closed and everything has been read.
    bool atEnd() const { return m_fd < 0; }
    int descriptor() const { return m_fd; }

signals:
    void readyRead();

private:
    void onActivated();
    void close();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
    // The buffer last handed out: when its taker has let go, its room is used again.
    QByteArray m_lent;
};
