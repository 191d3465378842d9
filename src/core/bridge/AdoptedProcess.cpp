/*
 * Turns the pid and descriptors of an already running child into an OctaveTransport. adopt() hands
 * the descriptors to their owners first and checks the child afterwards, so an early return cleans
 * up through the destructor. Output then arrives through the pipe readers and the terminal
 * channel, while the pidfd's notifier leads to onExit(), which reaps the child, drains the pipes
 * and emits ended. m_running ties these together: it is true from adoption until the child is
 * reaped or terminate() is called, and signals go to the pid only during that time.
 */
#include "bridge/AdoptedProcess.h"

#include "bridge/PipeReader.h"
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

#endif

} // namespace

AdoptedProcess::AdoptedProcess() : m_terminal(new TerminalChannel(this))
{
    connect(m_terminal, &TerminalChannel::outputReady, this, &OctaveTransport::stdoutReady);
}

AdoptedProcess::~AdoptedProcess()
{
    // The order matters: terminate() waits on the pidfd that closeAll() closes.
    terminate();
    closeAll();
}

std::unique_ptr<AdoptedProcess> AdoptedProcess::adopt(const child_spawn::SpawnedChild& child,
                                                      int rows, int columns)
{
    std::unique_ptr<AdoptedProcess> p(new AdoptedProcess);
#ifdef Q_OS_LINUX
    // Held from here on, so that whatever happens below closes them.
    AdoptedProcess* self = p.get();
    p->m_stdout = new PipeReader(child.out, self);
    p->m_stderr = new PipeReader(child.err, self);
    p->m_terminal->adopt(child.master, child.slave, rows, columns);
    for (int fd : {child.out, child.err})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Signals and waits go only to a child of ours, never to a process someone else named.
    siginfo_t info{};
    // WNOHANG makes the call return 0 for a child that still runs as well as for an ended one, and
    // WNOWAIT leaves an ended one's status in place for reap(). For a pid that is not our child it
    // fails, m_running stays false and the destructor signals nobody.
    const bool ours =
        child.pid > 0 && ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    if (!ours || child.master < 0 || child.out < 0 || child.err < 0)
        return nullptr;
    // Set before the pidfd is tried: the destructor's terminate() does its work only while
    // m_running is true.
    p->m_pid = child.pid;
    p->m_running = true;
    p->m_pidfd = int(::syscall(SYS_pidfd_open, pid_t(child.pid), 0));
    if (p->m_pidfd < 0)
        return nullptr; // ended with its group by the destructor
    ::fcntl(p->m_pidfd, F_SETFD, FD_CLOEXEC);
    connect(p->m_stdout, &PipeReader::readyRead, self, &OctaveTransport::stdoutReady);
    connect(p->m_stderr, &PipeReader::readyRead, self, &OctaveTransport::stderrReady);
    // A pidfd turns readable when the child ends, also when it ended before we looked.
    p->m_exitWatch = new QSocketNotifier(p->m_pidfd, QSocketNotifier::Read, self);
    connect(p->m_exitWatch, &QSocketNotifier::activated, self, &AdoptedProcess::onExit);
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
    return m_stdout->take() + m_terminal->takeOutput();
}

QByteArray AdoptedProcess::readStderr()
{
    return m_stderr->take();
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
    // An exit(3) gives code 3 and no crash; a death by SIGKILL gives 9, the signal's number, and
    // counts as a crash.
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
    // Reached from the notifier and from checkBanner(); whichever comes second finds m_running
    // false, so ended is emitted once at most. After terminate() it is not emitted at all.
    if (!m_running || !reap(0))
        return;
    // A pidfd stays readable after the end, so an enabled notifier would fire on every turn of the
    // event loop.
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    // Its last output comes before its end.
    const qint64 out = m_stdout->available();
    const qint64 err = m_stderr->available();
    m_stdout->drain();
    m_stderr->drain();
    // Signals only for bytes this drain added: 100 before and 140 after emits, 100 and 100 does
    // not.
    if (m_stdout->available() > out)
        emit stdoutReady();
    if (m_stderr->available() > err)
        emit stderrReady();
    emit ended(m_exitCode, m_crashed);
}

OctaveTransport::BannerResult AdoptedProcess::checkBanner(QByteArrayView expected, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        m_stdout->drain();
        // Judged before the end is checked, so a banner from a child that has already ended still
        // counts.
        if (const auto verdict = judgeBanner(m_stdout->peek(), expected))
            return *verdict;
        if (!m_running || m_stdout->atEnd())
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
#ifdef Q_OS_LINUX
        // More output or its end, whichever comes first.
        pollfd fds[2] = {{m_stdout->descriptor(), POLLIN, 0}, {m_pidfd, POLLIN, 0}};
        if (::poll(fds, 2, int(deadline.remainingTime())) < 0 && errno != EINTR)
            return BannerResult::NoOutput;
        // Once this has cleared m_running, the next turn still drains and judges before it answers
        // Ended.
        if (fds[1].revents)
            onExit();
#endif
    }
}

void AdoptedProcess::interrupt()
{
#ifdef Q_OS_LINUX
    // The negative number addresses the process group whose id is the child's pid, so what Octave
    // runs in that group is interrupted too.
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
    // Set whether or not reap() saw the end in time, so that later calls leave the pid alone.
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
    m_stdout->drain();
    m_stderr->drain();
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
    delete m_stdout;
    m_stdout = nullptr;
    delete m_stderr;
    m_stderr = nullptr;
    // The notifier goes before the descriptor it watches is closed.
    delete m_exitWatch;
    m_exitWatch = nullptr;
#ifdef Q_OS_LINUX
    closeFd(m_pidfd);
#endif
    m_terminal->close();
}
