#include "bridge/AdoptedProcess.h"

#include "bridge/TerminalChannel.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Long enough for a killed child to be reaped, short enough not to stall the window.
constexpr int kReapMs = 3000;

#ifdef Q_OS_LINUX
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void prepare(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Nothing this process starts later (another Octave, an editor) holds it open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}
#endif

} // namespace

AdoptedProcess::AdoptedProcess() : m_terminal(new TerminalChannel(this))
{
    connect(m_terminal, &TerminalChannel::outputReady, this, &OctaveTransport::stdoutReady);
}

AdoptedProcess::~AdoptedProcess()
{
    terminate();
    closeAll();
}

std::unique_ptr<AdoptedProcess> AdoptedProcess::adopt(const child_spawn::SpawnedChild& child,
                                                      int rows, int columns)
{
    std::unique_ptr<AdoptedProcess> p(new AdoptedProcess);
#ifdef Q_OS_LINUX
    p->m_out = child.out;
    p->m_err = child.err;
    p->m_terminal->adopt(child.master, child.slave, rows, columns);
    // Signals and waits go only to a child of ours, never to a process someone else named.
    siginfo_t info{};
    const bool ours =
        child.pid > 0 && ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    if (!ours || child.master < 0 || child.out < 0 || child.err < 0)
        return nullptr;
    p->m_pid = child.pid;
    p->m_running = true;
    p->m_pidfd = int(::syscall(SYS_pidfd_open, pid_t(child.pid), 0));
    if (p->m_pidfd < 0)
        return nullptr; // ended with its group by the destructor
    prepare(p->m_out);
    prepare(p->m_err);
    prepare(p->m_pidfd);
    p->m_outRead = new QSocketNotifier(p->m_out, QSocketNotifier::Read, p.get());
    connect(p->m_outRead, &QSocketNotifier::activated, p.get(), &AdoptedProcess::readOut);
    p->m_errRead = new QSocketNotifier(p->m_err, QSocketNotifier::Read, p.get());
    connect(p->m_errRead, &QSocketNotifier::activated, p.get(), &AdoptedProcess::readErr);
    // A pidfd turns readable when the child ends, also when it ended before we looked.
    p->m_exitWatch = new QSocketNotifier(p->m_pidfd, QSocketNotifier::Read, p.get());
    connect(p->m_exitWatch, &QSocketNotifier::activated, p.get(), &AdoptedProcess::onExit);
    return p;
#else
    Q_UNUSED(child);
    Q_UNUSED(rows);
    Q_UNUSED(columns);
    return nullptr;
#endif
}

bool AdoptedProcess::start(const LaunchSpec& spec, QString* error)
{
    if (error)
        *error = QStringLiteral("Failed to execute \"%1\" : an adopted Octave is not started again")
                     .arg(spec.program);
    return false;
}

qint64 AdoptedProcess::write(const QByteArray& bytes)
{
    if (!m_running)
        return -1;
    m_terminal->write(bytes);
    return bytes.size();
}

QByteArray AdoptedProcess::readStdout()
{
    return std::exchange(m_stdout, {}) + m_terminal->takeOutput();
}

QByteArray AdoptedProcess::readStderr()
{
    return std::exchange(m_stderr, {});
}

bool AdoptedProcess::drain(int fd, QByteArray& into)
{
#ifdef Q_OS_LINUX
    if (fd < 0)
        return false;
    QSocketNotifier* notifier = fd == m_out ? m_outRead : m_errRead;
    if (notifier && !notifier->isEnabled())
        return false;
    const qsizetype before = into.size();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An ended pipe stays readable: it is not watched any more.
        if ((n == 0 || errno != EAGAIN) && notifier)
            notifier->setEnabled(false);
        break;
    }
    return into.size() > before;
#else
    Q_UNUSED(fd);
    Q_UNUSED(into);
    return false;
#endif
}

void AdoptedProcess::readOut()
{
    if (drain(m_out, m_stdout))
        emit stdoutReady();
}

void AdoptedProcess::readErr()
{
    if (drain(m_err, m_stderr))
        emit stderrReady();
}

bool AdoptedProcess::reap(int waitMs)
{
#ifdef Q_OS_LINUX
    if (!m_running)
        return true;
    if (waitMs > 0 && m_pidfd >= 0) {
        pollfd exit{m_pidfd, POLLIN, 0};
        while (::poll(&exit, 1, waitMs) < 0 && errno == EINTR) {
        }
    }
    int status = 0;
    const pid_t reaped = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    if (reaped < 0 && errno == ECHILD) {
        // Reaped by someone else: it ended, how is lost.
        m_running = false;
        m_exitCode = -1;
        m_crashed = true;
        return true;
    }
    if (reaped != pid_t(m_pid))
        return false;
    m_running = false;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    m_crashed = !WIFEXITED(status);
    return true;
#else
    Q_UNUSED(waitMs);
    return true;
#endif
}

void AdoptedProcess::onExit()
{
    if (!m_running || !reap(0))
        return;
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    // Its last output comes before its end, as QProcess tells it.
    readOut();
    readErr();
    emit ended(m_exitCode, m_crashed);
}

OctaveTransport::BannerResult AdoptedProcess::checkBanner(QByteArrayView expected, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QByteArrayView seen =
            QByteArrayView(m_stdout).first(std::min<qsizetype>(m_stdout.size(), expected.size()));
        if (seen.size() >= expected.size())
            return seen == expected ? BannerResult::Ok : BannerResult::WrongBanner;
        if (!expected.startsWith(seen))
            return BannerResult::WrongBanner;
        if (!m_running)
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
#ifdef Q_OS_LINUX
        pollfd fds[3] = {{m_outRead->isEnabled() ? m_out : -1, POLLIN, 0},
                         {m_errRead->isEnabled() ? m_err : -1, POLLIN, 0},
                         {m_pidfd, POLLIN, 0}};
        if (::poll(fds, 3, int(deadline.remainingTime())) < 0 && errno != EINTR)
            return BannerResult::NoOutput;
        if (fds[0].revents)
            readOut();
        if (fds[1].revents)
            readErr();
        if (fds[2].revents)
            onExit();
#endif
    }
}

void AdoptedProcess::interrupt()
{
#ifdef Q_OS_LINUX
    if (m_running)
        ::kill(-pid_t(m_pid), SIGINT);
#endif
}

void AdoptedProcess::terminate()
{
    if (!m_running)
        return;
    child_spawn::endGroup(m_pid);
    reap(kReapMs);
    m_running = false;
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    m_terminal->close();
}

OctaveTransport::WaitState AdoptedProcess::waitState() const
{
    return m_running ? child_spawn::waitState(m_pid, m_terminal->master()) : WaitState::Unknown;
}

void AdoptedProcess::pullPipes()
{
    if (!m_running)
        return;
    readOut();
    readErr();
}

QString AdoptedProcess::currentDirectory() const
{
    return m_running ? child_spawn::currentDirectory(m_pid) : QString();
}

void AdoptedProcess::setTerminalSize(int rows, int columns)
{
    m_terminal->setSize(rows, columns);
}

void AdoptedProcess::repeatTerminalSize()
{
    m_terminal->repeatSize();
}

int AdoptedProcess::pendingInput() const
{
    return m_terminal->pendingInput();
}

void AdoptedProcess::closeAll()
{
    delete m_outRead;
    m_outRead = nullptr;
    delete m_errRead;
    m_errRead = nullptr;
    delete m_exitWatch;
    m_exitWatch = nullptr;
#ifdef Q_OS_LINUX
    closeFd(m_out);
    closeFd(m_err);
    closeFd(m_pidfd);
#endif
    m_terminal->close();
}
