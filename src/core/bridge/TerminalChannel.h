#pragma once

#include <QByteArray>
#include <QObject>
#include <utility>

class QSocketNotifier;

// Octave's terminal as its parent sees it (Linux): the master side with what waits to be written
// to it and what came from it, and a slave side of our own that tells what waits unread.
class TerminalChannel : public QObject {
    Q_OBJECT

public:
    explicit TerminalChannel(QObject* parent = nullptr);
    ~TerminalChannel() override;

    // Takes the two sides of the terminal a child was started on (child_spawn::spawn).
    void adopt(int master, int slave, int rows, int columns);
    void close();

    bool isOpen() const { return m_master >= 0; }
    int master() const { return m_master; }

    // Queued behind what waits and written as far as the terminal takes it now.
    void write(const QByteArray& bytes);
    // What a program wrote to the terminal itself (/dev/tty), since the last call.
    QByteArray takeOutput() { return std::exchange(m_fromTerminal, {}); }
    void setSize(int rows, int columns);
    // Says the size again, for a line editor that was not listening when it changed.
    void repeatSize();
    int pendingInput() const;

signals:
    void outputReady();

private:
    void watch();
    void flush();
    void read();

    int m_master = -1;
    // Kept open: the settings live as long as a side is, and it tells what waits unread.
    int m_slave = -1;
    QByteArray m_toTerminal;
    QByteArray m_fromTerminal;
    QSocketNotifier* m_masterRead = nullptr;
    QSocketNotifier* m_masterWrite = nullptr;
    int m_rows = 0;
    int m_columns = 0;
};
