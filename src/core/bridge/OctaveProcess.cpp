#include "bridge/OctaveProcess.h"

// The Unix child; OctaveProcessWindows.cpp holds the Windows one.
#ifndef Q_OS_WIN

#include "bridge/ChildEnds.h"
#include "bridge/PipeReader.h"
#include "bridge/PipeWriter.h"
#include "bridge/TerminalChannel.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

namespace {

// Long enough for a killed child to be reaped, short enough not to stall the window.
constexpr int kReapMs = 3000;
// Without a pidfd a wait cannot include the child's end, so it looks again this often.
constexpr int kEndLookMs = 50;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

OctaveProcess::OctaveProcess(QObject* parent)
    : OctaveTransport(parent), m_terminal(new TerminalChannel(this))
{
    connect(m_terminal, &TerminalChannel::outputReady, this, &OctaveTransport::stdoutReady);
}

OctaveProcess::~OctaveProcess()
{
    discardChild();
}

std::unique_ptr<OctaveProcess> OctaveProcess::adopt(const child_spawn::SpawnedChild& child,
                                                    int rows, int columns)
{
    auto process = std::make_unique<OctaveProcess>();
    if (!process->take(child, rows, columns))
        return nullptr; // what was taken is closed, a child of ours ended, by the destructor
    return process;
}

bool OctaveProcess::start(const LaunchSpec& spec, QString* error)
{
    discardChild();
    // As a shell finds it: a bare name on the PATH, a relative path from our own folder.
    LaunchSpec resolved = spec;
    if (!spec.program.contains(u'/'))
        resolved.program = QStandardPaths::findExecutable(spec.program);
    else
        resolved.program = QFileInfo(spec.program).absoluteFilePath();
    if (resolved.program.isEmpty()) {
        if (error)
            *error = QStringLiteral("Failed to execute %1 : %2")
                         .arg(child_spawn::commandLine(spec),
                              QString::fromLocal8Bit(::strerror(ENOENT)));
        return false;
    }
    const std::optional<child_spawn::SpawnedChild> child = child_spawn::spawn(resolved, error);
    if (!child)
        return false;
    if (!take(*child, spec.rows, spec.columns)) {
        discardChild();
        if (error)
            *error = QStringLiteral("Failed to execute %1 : its end cannot be watched")
                         .arg(child_spawn::commandLine(resolved));
        return false;
    }
    return true;
}

bool OctaveProcess::take(const child_spawn::SpawnedChild& child, int rows, int columns)
{
    // Held from here on, so that whatever happens below closes them; nothing this process
    // starts later (another Octave, an editor) holds them open.
    for (int fd : {child.out, child.err}) {
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (child.out >= 0)
        m_stdout = new PipeReader(child.out, this);
    if (child.err >= 0)
        m_stderr = new PipeReader(child.err, this);
    if (child.in >= 0)
        m_stdin = new PipeWriter(child.in, this);
    if (child.master >= 0)
        m_terminal->adopt(child.master, child.slave, rows, columns);
    else if (child.slave >= 0)
        ::close(child.slave);
    if (m_stdout)
        connect(m_stdout, &PipeReader::readyRead, this, &OctaveTransport::stdoutReady);
    if (m_stderr)
        connect(m_stderr, &PipeReader::readyRead, this, &OctaveTransport::stderrReady);
    // Signals and waits go only to a child of ours, never to a process someone else named.
    siginfo_t info{};
    const bool ours =
        child.pid > 0 && ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    if (!ours)
        return false;
    m_pid = child.pid;
    m_running = true;
    if (!m_stdout || !m_stderr || (!m_stdin && !m_terminal->isOpen()))
        return false;
    return watchEnd();
}

bool OctaveProcess::watchEnd()
{
#ifdef Q_OS_LINUX
    m_pidfd = int(::syscall(SYS_pidfd_open, pid_t(m_pid), 0));
    if (m_pidfd >= 0) {
        ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
        // A pidfd turns readable when the child ends, also when it ended before we looked.
        m_exitWatch = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitWatch, &QSocketNotifier::activated, this, &OctaveProcess::onExit);
        return true;
    }
#endif
    if (!child_ends::watch(this, [this] { onExit(); }))
        return false;
    // It may have ended before the handler was there to hear it.
    QMetaObject::invokeMethod(this, &OctaveProcess::onExit, Qt::QueuedConnection);
    return true;
}

bool OctaveProcess::hasEnded() const
{
    if (!m_running)
        return true;
    siginfo_t info{};
    // Reaped by someone else counts as ended.
    return ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

void OctaveProcess::waitForOutputOrEnd(int msecs)
{
    pollfd fds[2] = {{m_stdout ? m_stdout->descriptor() : -1, POLLIN, 0}, {m_pidfd, POLLIN, 0}};
    // A signal cuts the wait short; the caller looks again.
    ::poll(fds, 2, m_pidfd >= 0 ? msecs : std::min(msecs, kEndLookMs));
}

bool OctaveProcess::reap(int waitMs)
{
    if (!m_running)
        return true;
    const QDeadlineTimer deadline(waitMs);
    if (m_pidfd >= 0) {
        pollfd exit{m_pidfd, POLLIN, 0};
        while (waitMs > 0 && ::poll(&exit, 1, int(deadline.remainingTime())) < 0 &&
               errno == EINTR) {
        }
    } else {
        // A killed child ends within a moment.
        while (!hasEnded() && !deadline.hasExpired())
            ::usleep(1000);
    }
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    while (reaped < 0 && errno == EINTR);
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
}

void OctaveProcess::onExit()
{
    if (!m_running || !reap(0))
        return;
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    child_ends::unwatch(this);
    // Its last output comes before its end.
    const QPointer<OctaveProcess> self(this);
    const qint64 out = m_stdout->available();
    const qint64 err = m_stderr->available();
    m_stdout->drain();
    m_stderr->drain();
    const bool moreOut = m_stdout->available() > out;
    const bool moreErr = m_stderr->available() > err;
    const qint64 pid = m_pid;
    const int exitCode = m_exitCode;
    const bool crashed = m_crashed;
    if (moreOut)
        emit stdoutReady();
    if (self && moreErr)
        emit stderrReady();
    // Unless a reader of that output went on to start another child or to delete this one.
    if (self && m_pid == pid && !m_running)
        emit ended(exitCode, crashed);
}

void OctaveProcess::terminate()
{
    if (!m_running)
        return;
    child_spawn::endGroup(m_pid);
    if (!reap(kReapMs)) {
        m_running = false;
        m_exitCode = SIGKILL;
        m_crashed = true;
    }
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    child_ends::unwatch(this);
    m_terminal->close();
    emit ended(m_exitCode, m_crashed);
}

void OctaveProcess::discardChild()
{
    if (m_running) {
        child_spawn::endGroup(m_pid);
        reap(kReapMs);
        m_running = false;
    }
    closeAll();
}

void OctaveProcess::closeAll()
{
    child_ends::unwatch(this);
    // Later, because we may be inside one of their own signals (a restart from ended).
    if (m_exitWatch) {
        m_exitWatch->setEnabled(false);
        m_exitWatch->disconnect(this);
        m_exitWatch->deleteLater();
        m_exitWatch = nullptr;
    }
    closeFd(m_pidfd);
    for (PipeReader** reader : {&m_stdout, &m_stderr}) {
        if (!*reader)
            continue;
        (*reader)->disconnect(this);
        (*reader)->deleteLater();
        *reader = nullptr;
    }
    delete m_stdin;
    m_stdin = nullptr;
    m_terminal->close();
    m_pid = 0;
}

bool OctaveProcess::isRunning() const
{
    return m_running;
}

qint64 OctaveProcess::pid() const
{
    return m_running ? m_pid : 0;
}

qint64 OctaveProcess::write(const QByteArray& bytes)
{
    if (!m_running)
        return -1;
    if (m_terminal->isOpen())
        m_terminal->write(bytes);
    else if (m_stdin)
        m_stdin->write(bytes);
    else
        return -1;
    return bytes.size();
}

QByteArray OctaveProcess::readStdout()
{
    QByteArray out = m_stdout ? m_stdout->take() : QByteArray();
    // Appended only when there is some: the reader's buffer is handed out without a copy.
    QByteArray fromTerminal = m_terminal->takeOutput();
    if (!fromTerminal.isEmpty())
        out += fromTerminal;
    return out;
}

QByteArray OctaveProcess::readStderr()
{
    return m_stderr ? m_stderr->take() : QByteArray();
}

qint64 OctaveProcess::stdoutAvailable() const
{
    return m_stdout ? m_stdout->available() : 0;
}

OctaveTransport::BannerResult OctaveProcess::checkBanner(QByteArrayView expected, int timeoutMs)
{
    if (!m_stdout)
        return BannerResult::Ended;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Looked at before the pipe is read: what it wrote before its end is in the pipe.
        const bool ended = hasEnded();
        m_stdout->drain();
        if (const auto verdict = judgeBanner(m_stdout->peek(), expected))
            return *verdict;
        if (ended || m_stdout->atEnd())
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
        waitForOutputOrEnd(int(deadline.remainingTime()));
    }
}

bool OctaveProcess::waitForStdout(int msecs)
{
    if (!m_stdout)
        return false;
    const qint64 before = m_stdout->available();
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        const bool ended = hasEnded();
        m_stdout->drain();
        if (m_stdout->available() > before)
            return true;
        if (ended || m_stdout->atEnd() || deadline.hasExpired())
            return false;
        waitForOutputOrEnd(int(deadline.remainingTime()));
    }
}

void OctaveProcess::interrupt()
{
    if (m_running)
        ::kill(-pid_t(m_pid), SIGINT);
}

OctaveTransport::WaitState OctaveProcess::waitState() const
{
    return m_running ? child_spawn::waitState(m_pid, m_terminal->master()) : WaitState::Unknown;
}

void OctaveProcess::pullPipes()
{
    if (!m_running)
        return;
    // Whatever the pipes hold is read in now, for the caller to take.
    m_stdout->drain();
    m_stderr->drain();
}

QString OctaveProcess::currentDirectory() const
{
    return m_running ? child_spawn::currentDirectory(m_pid) : QString();
}

void OctaveProcess::setTerminalSize(int rows, int columns)
{
    m_terminal->setSize(rows, columns);
}

void OctaveProcess::repeatTerminalSize()
{
    m_terminal->repeatSize();
}

bool OctaveProcess::readsSurviveInterrupt() const
{
    return !m_terminal->isOpen();
}

int OctaveProcess::pendingInput() const
{
    return m_terminal->pendingInput();
}

bool OctaveProcess::lineEditorActive() const
{
    return m_running && child_spawn::lineEditorActive(m_terminal->master());
}

bool OctaveProcess::hasTerminal() const
{
    return m_terminal->isOpen();
}

#endif
