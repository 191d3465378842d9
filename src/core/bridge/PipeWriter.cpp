#include "bridge/PipeWriter.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// A write to a pipe whose reader has gone raises SIGPIPE, which would end us: it is held back for
// the write and, when the write raised it, taken. The signal's disposition stays whatever the
// program chose, so nothing is changed for anyone else.
ssize_t writeHoldingBrokenPipe(int fd, const char* data, size_t size)
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    sigset_t pending;
    ::sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE);
    const ssize_t n = ::write(fd, data, size);
    const int why = errno;
    if (n < 0 && why == EPIPE && !pendingBefore) {
        ::sigpending(&pending);
        int taken = 0;
        if (sigismember(&pending, SIGPIPE))
            ::sigwait(&brokenPipe, &taken);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = why;
    return n;
}
#endif

} // namespace

PipeWriter::PipeWriter(int fd, QObject* parent) : QObject(parent), m_fd(fd)
{
#ifndef Q_OS_WIN
    // A child that has gone makes a write fail, not end us. Left alone when someone else chose.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeWriter::flush);
#else
    m_fd = -1;
#endif
}

PipeWriter::~PipeWriter()
{
    delete m_notifier;
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void PipeWriter::write(const QByteArray& bytes)
{
    m_pending += bytes;
    flush();
}

void PipeWriter::flush()
{
#ifndef Q_OS_WIN
    while (!m_pending.isEmpty() && m_fd >= 0) {
        const ssize_t n =
            writeHoldingBrokenPipe(m_fd, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_notifier->setEnabled(true);
            return;
        }
        // The reader has gone: nothing will take the rest.
        m_pending.clear();
    }
#endif
    if (m_notifier)
        m_notifier->setEnabled(false);
}
