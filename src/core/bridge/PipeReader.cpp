#include "PipeReader.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>

// Octave's pipes are read this way on Unix only; on Windows QProcess reads them, and this class
// is an empty shell.
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// As deep as Octave's pipes are made: one read can take all a pipe holds.
constexpr qsizetype kRoom = 1 << 20;
// One drain takes at most this much, so that a steady flood is shown as it comes.
constexpr qsizetype kDrainLimit = 1 << 20;

} // namespace

PipeReader::PipeReader(int fd, QObject* parent) : QObject(parent), m_fd(fd)
{
#ifndef Q_OS_WIN
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeReader::onActivated);
#else
    m_fd = -1;
#endif
}

PipeReader::~PipeReader()
{
    close();
}

void PipeReader::close()
{
    delete m_notifier;
    m_notifier = nullptr;
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

void PipeReader::onActivated()
{
    const qsizetype before = m_buffer.size();
    drain();
    if (m_buffer.size() > before)
        emit readyRead();
}

void PipeReader::drain()
{
#ifndef Q_OS_WIN
    qsizetype taken = 0;
    while (m_fd >= 0 && taken < kDrainLimit) {
        if (m_buffer.isEmpty() && m_buffer.capacity() == 0) {
            if (!m_lent.isNull() && m_lent.isDetached()) {
                m_buffer = std::move(m_lent);
                m_buffer.resize(0);
            }
            m_lent = QByteArray();
        }
        const qsizetype size = m_buffer.size();
        if (m_buffer.capacity() - size < kRoom / 4)
            m_buffer.reserve(size + kRoom);
        const qsizetype room = m_buffer.capacity() - size;
        m_buffer.resize(size + room);
        const ssize_t n = ::read(m_fd, m_buffer.data() + size, size_t(room));
        m_buffer.resize(size + std::max<ssize_t>(n, 0));
        if (n > 0) {
            taken += n;
            if (n < room)
                break; // the pipe is empty now
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            close(); // every writer has gone
        break;
    }
#endif
}

QByteArray PipeReader::take()
{
    drain();
    QByteArray out = std::move(m_buffer);
    m_buffer = QByteArray();
    m_lent = out;
    return out;
}

bool PipeReader::waitForMore(int msecs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(msecs);
    return false;
#else
    const qsizetype before = m_buffer.size();
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        drain();
        if (m_buffer.size() > before)
            return true;
        if (m_fd < 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
    }
#endif
}
