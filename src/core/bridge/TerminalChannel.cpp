/*
 * Carries bytes between this process and the master side of a terminal without blocking. Outgoing
 * bytes are quoted and queued, and flush writes until the terminal is full, then the write
 * notifier calls it again. Incoming bytes gather in one buffer until the owner, told by
 * outputReady, takes them. On Linux adopt supplies the descriptors and starts the notifiers, and
 * close undoes both.
 */
#include "bridge/TerminalChannel.h"

#include "bridge/ChildSpawn.h"

#include <algorithm>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

TerminalChannel::TerminalChannel(QObject* parent) : QObject(parent) {}

TerminalChannel::~TerminalChannel()
{
    close();
}

void TerminalChannel::adopt(int master, int slave, int rows, int columns)
{
#ifdef Q_OS_LINUX
    if (m_master != master)
        close();
    m_master = master;
    m_slave = slave;
    m_rows = rows;
    m_columns = columns;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Nothing this process starts later (another Octave, an editor) holds them open.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    if (m_slave >= 0)
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    watch();
#else
    Q_UNUSED(master);
    Q_UNUSED(slave);
    Q_UNUSED(rows);
    Q_UNUSED(columns);
#endif
}

void TerminalChannel::watch()
{
    m_masterRead = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_masterRead, &QSocketNotifier::activated, this, &TerminalChannel::read);
    m_masterWrite = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // Room to write is the usual state, so this one is enabled only while flush has a remainder;
    // otherwise it would fire endlessly.
    m_masterWrite->setEnabled(false);
    connect(m_masterWrite, &QSocketNotifier::activated, this, &TerminalChannel::flush);
}

void TerminalChannel::close()
{
    // The notifiers go first, so that none watches a descriptor already closed.
    delete m_masterRead;
    m_masterRead = nullptr;
    delete m_masterWrite;
    m_masterWrite = nullptr;
#ifdef Q_OS_LINUX
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
#endif
    m_master = -1;
    m_slave = -1;
    // Unsent input dies with the terminal, but m_fromTerminal stays and can still be taken.
    m_toTerminal.clear();
}

void TerminalChannel::write(const QByteArray& bytes)
{
    // Quoted before queueing, so flush can stop at any byte and resume without quoting twice.
    m_toTerminal += child_spawn::quotedForLineEditor(bytes);
    flush();
}

void TerminalChannel::flush()
{
#ifdef Q_OS_LINUX
    while (!m_toTerminal.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_toTerminal.constData(), size_t(m_toTerminal.size()));
        if (n > 0) {
            m_toTerminal.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The line editor takes a long line bit by bit; the rest goes when there is room.
            m_masterWrite->setEnabled(true);
            return;
        }
        // Any other result drops the rest, which also ends the loop.
        m_toTerminal.clear();
    }
#endif
    if (m_masterWrite)
        m_masterWrite->setEnabled(false);
}

void TerminalChannel::read()
{
#ifdef Q_OS_LINUX
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_fromTerminal.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A closed side stays readable, so the notifier would otherwise fire without end.
        if (n == 0 || (n < 0 && errno != EAGAIN))
            m_masterRead->setEnabled(false); // the other side is closed
        break;
    }
#endif
    if (!m_fromTerminal.isEmpty())
        emit outputReady();
}

void TerminalChannel::setSize(int rows, int columns)
{
    if (m_master < 0 || rows <= 0 || columns <= 0)
        return;
    m_rows = rows;
    m_columns = columns;
    child_spawn::setTerminalSize(m_master, rows, columns);
}

void TerminalChannel::repeatSize()
{
    if (m_master < 0 || m_rows <= 0 || m_columns <= 0)
        return;
    // The system signals only a change: one column less, then the size itself.
    const int rows = m_rows;
    // setSize overwrites m_columns, hence the copy: 24 by 80 goes out as 24 by 79, then 24 by 80.
    const int columns = m_columns;
    setSize(rows, std::max(1, columns - 1));
    setSize(rows, columns);
}

int TerminalChannel::pendingInput() const
{
#ifdef Q_OS_LINUX
    if (m_slave < 0)
        return -1;
    int waiting = 0;
    if (::ioctl(m_slave, FIONREAD, &waiting) != 0)
        return -1;
    // Unread in the terminal plus still queued here: 10 and 5 give 15. -1 means the count is
    // unknown.
    return waiting + int(m_toTerminal.size());
#else
    return -1;
#endif
}
