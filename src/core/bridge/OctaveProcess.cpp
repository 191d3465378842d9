#include "OctaveProcess.h"

#ifndef Q_OS_WIN
#include "PipeReader.h"
#endif

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdlib>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#endif

namespace {

// Long enough for a killed child to be reaped, short enough not to stall the window.
constexpr int kReapMs = 3000;

QString shownCommandLine(const LaunchSpec& spec)
{
    if (!spec.windowsCommandLine.isEmpty())
        return spec.windowsCommandLine;
    QString line = u'"' + spec.program + u'"';
    for (const QString& arg : spec.arguments)
        line += u' ' + arg;
    return line;
}

} // namespace

OctaveProcess::OctaveProcess(QObject* parent) : OctaveTransport(parent) {}

OctaveProcess::~OctaveProcess()
{
    discardChild();
    closeTerminal();
    closeOutputPipes();
}

bool OctaveProcess::start(const LaunchSpec& spec, QString* error)
{
    discardChild();

    auto refuse = [&](const QString& reason) {
        if (error)
            *error =
                QStringLiteral("Failed to execute %1 : %2").arg(shownCommandLine(spec), reason);
        return false;
    };
    // Checked here because the platform's own report of a bad directory names no directory.
    if (!spec.workDir.isEmpty() && !QFileInfo(spec.workDir).isDir())
        return refuse(QStringLiteral("working directory \"%1\" does not exist").arg(spec.workDir));

#ifdef Q_OS_LINUX
    if (spec.terminalInput && !openTerminal(spec, error))
        return false;
#endif
    if (!openOutputPipes(error)) {
        closeTerminal();
        return false;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
#ifndef Q_OS_WIN
    // The child's output goes to our pipes (below); QProcess keeps nothing of it.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
#endif
    // With a terminal the child's standard input is its slave side, opened in the child.
    if (m_master >= 0)
        m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProgram(spec.program);
#ifdef Q_OS_WIN
    // Windows takes the command line itself: everything after the program's token, as it is.
    if (!spec.windowsCommandLine.isEmpty()) {
        const QString& line = spec.windowsCommandLine;
        const qsizetype end = line.startsWith(QLatin1Char('"'))
                                  ? line.indexOf(QLatin1Char('"'), 1) + 1
                                  : line.indexOf(QLatin1Char(' '));
        m_process->setNativeArguments(end > 0 ? line.mid(end).trimmed() : QString());
    } else {
        m_process->setArguments(spec.arguments);
    }
#else
    // An argument list straight to exec: nothing in a path or an argument is split or expanded.
    m_process->setArguments(spec.arguments);
#endif
    if (!spec.workDir.isEmpty())
        m_process->setWorkingDirectory(spec.workDir);
    if (!spec.extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : spec.extraEnvironment) {
            const qsizetype eq = entry.indexOf(u'=');
            if (eq > 0)
                env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        m_process->setProcessEnvironment(env);
    }
#ifdef Q_OS_WIN
    // A group of its own lets a console break event reach Octave without hitting us.
    m_process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* cpa) { cpa->flags |= CREATE_NEW_PROCESS_GROUP; });
#else
    const char* slave = m_master >= 0 ? m_slavePath.constData() : nullptr;
    const int outFd = m_stdoutWrite;
    const int errFd = m_stderrWrite;
    m_process->setChildProcessModifier([slave, outFd, errFd] {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        // A session and group of its own: interrupt and hang-up reach Octave and what it runs,
        // never us, and a terminal we were started from does not reach Octave.
        ::setsid();
#ifdef Q_OS_LINUX
        if (slave) {
            // Opened by the session leader, the terminal becomes Octave's controlling one.
            const int fd = ::open(slave, O_RDWR);
            if (fd >= 0) {
                ::ioctl(fd, TIOCSCTTY, 0);
                ::dup2(fd, STDIN_FILENO);
                if (fd != STDIN_FILENO)
                    ::close(fd);
            }
        }
#endif
#ifdef Q_OS_LINUX
        // Octave must not outlive us, even when we are killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
#ifdef F_SETPIPE_SZ
        // Room for a burst of output while the window paints: with the default 64 KB Octave
        // stops writing after a fraction of a millisecond until we read again.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
        ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    });
#endif

    QProcess* child = m_process;
    connect(child, &QProcess::readyReadStandardOutput, this, &OctaveProcess::stdoutReady);
    connect(child, &QProcess::readyReadStandardError, this, &OctaveProcess::stderrReady);
    connect(child, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        emit ended(exitCode, status == QProcess::CrashExit);
    });

    child->start(QIODevice::ReadWrite);
    if (!child->waitForStarted(-1)) {
        const QString reason = child->errorString();
        discardChild();
        return refuse(reason);
    }
#ifndef Q_OS_WIN
    // Only the child writes: the end of the pipe is the end of its output.
    ::close(m_stdoutWrite);
    ::close(m_stderrWrite);
    m_stdoutWrite = -1;
    m_stderrWrite = -1;
#endif
    return true;
}

#ifndef Q_OS_WIN
bool OctaveProcess::openOutputPipes(QString* error)
{
    closeOutputPipes();
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(::strerror(errno));
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    m_stdoutWrite = out[1];
    m_stderrWrite = err[1];
    m_stdout = new PipeReader(out[0], this);
    m_stderr = new PipeReader(err[0], this);
    connect(m_stdout, &PipeReader::readyRead, this, &OctaveProcess::stdoutReady);
    connect(m_stderr, &PipeReader::readyRead, this, &OctaveProcess::stderrReady);
    return true;
}

void OctaveProcess::closeOutputPipes()
{
    for (PipeReader** reader : {&m_stdout, &m_stderr}) {
        if (!*reader)
            continue;
        // Later: we may be inside its own signal.
        (*reader)->disconnect(this);
        (*reader)->deleteLater();
        *reader = nullptr;
    }
    for (int* fd : {&m_stdoutWrite, &m_stderrWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}
#else
bool OctaveProcess::openOutputPipes(QString*)
{
    return true;
}
void OctaveProcess::closeOutputPipes() {}
#endif

#ifdef Q_OS_LINUX
bool OctaveProcess::openTerminal(const LaunchSpec& spec, QString* error)
{
    closeTerminal();
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("Failed to execute \"%1\" : %2: %3")
                         .arg(spec.program, QString::fromLatin1(what),
                              QString::fromLocal8Bit(::strerror(errno)));
        closeTerminal();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("no terminal");
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("no terminal");
    m_slavePath = QByteArray(name);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail("no terminal");
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        // No echo: the line editor then shows nothing of what it reads (no echo, no wrap
        // redraws), and the console shows the line itself. Signals stay, so Ctrl+C interrupts;
        // flow control goes, so a Ctrl+S in a pasted line cannot stop Octave's output.
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | IEXTEN);
        t.c_lflag |= ISIG;
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR);
        t.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    setTerminalSize(spec.rows, spec.columns);
    // Kept open: the settings live as long as a side is, and it tells what waits unread.
    m_slave = slave;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_masterRead = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_masterRead, &QSocketNotifier::activated, this, &OctaveProcess::readTerminal);
    m_masterWrite = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_masterWrite->setEnabled(false);
    connect(m_masterWrite, &QSocketNotifier::activated, this, &OctaveProcess::flushTerminal);
    return true;
}

void OctaveProcess::closeTerminal()
{
    delete m_masterRead;
    m_masterRead = nullptr;
    delete m_masterWrite;
    m_masterWrite = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    m_slavePath.clear();
    m_toTerminal.clear();
}

void OctaveProcess::flushTerminal()
{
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
        m_toTerminal.clear();
    }
    if (m_masterWrite)
        m_masterWrite->setEnabled(false);
}

void OctaveProcess::readTerminal()
{
    // What a program writes to the terminal itself (/dev/tty) is output like any other.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_fromTerminal.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno != EAGAIN))
            m_masterRead->setEnabled(false); // the other side is closed
        break;
    }
    if (!m_fromTerminal.isEmpty())
        emit stdoutReady();
}
#else
bool OctaveProcess::openTerminal(const LaunchSpec&, QString*)
{
    return true;
}
void OctaveProcess::closeTerminal() {}
void OctaveProcess::flushTerminal() {}
void OctaveProcess::readTerminal() {}
#endif

void OctaveProcess::repeatTerminalSize()
{
#ifdef Q_OS_LINUX
    if (m_master < 0 || m_rows <= 0 || m_columns <= 0)
        return;
    // The system signals only a change: one column less, then the size itself.
    const int rows = m_rows;
    const int columns = m_columns;
    setTerminalSize(rows, std::max(1, columns - 1));
    setTerminalSize(rows, columns);
#endif
}

int OctaveProcess::pendingInput() const
{
#ifdef Q_OS_LINUX
    if (m_slave < 0)
        return -1;
    int waiting = 0;
    if (::ioctl(m_slave, FIONREAD, &waiting) != 0)
        return -1;
    return waiting + int(m_toTerminal.size());
#else
    return -1;
#endif
}

void OctaveProcess::setTerminalSize(int rows, int columns)
{
#ifdef Q_OS_LINUX
    if (m_master < 0 || rows <= 0 || columns <= 0)
        return;
    m_rows = rows;
    m_columns = columns;
    // The line editor hears of it at once (SIGWINCH) and Octave formats to it from the next
    // output on.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::min(rows, 9999));
    size.ws_col = static_cast<unsigned short>(std::min(columns, 9999));
    ::ioctl(m_master, TIOCSWINSZ, &size);
#else
    Q_UNUSED(rows);
    Q_UNUSED(columns);
#endif
}

bool OctaveProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 OctaveProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

void OctaveProcess::terminate()
{
    if (!isRunning())
        return;
#ifndef Q_OS_WIN
    const pid_t pid = static_cast<pid_t>(m_process->processId());
    // Octave itself at once (a hang-up would make it write a crash dump of the workspace), then
    // what it started hears a hang-up as from a closed terminal: `system('sleep 345')` ends.
    ::kill(pid, SIGKILL);
    ::kill(-pid, SIGHUP);
    ::kill(-pid, SIGCONT);
#endif
    m_process->kill();
    m_process->waitForFinished(kReapMs);
    closeTerminal();
}

void OctaveProcess::interrupt()
{
    if (!isRunning())
        return;
#ifdef Q_OS_WIN
    // Untested plan: a break event reaches only processes on our console, so borrow the child's
    // console for the call. The child leads its own group, so we do not get the event ourselves.
    const DWORD pidValue = static_cast<DWORD>(m_process->processId());
    if (::AttachConsole(pidValue)) {
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pidValue);
        ::FreeConsole();
    }
#else
    ::kill(-static_cast<pid_t>(m_process->processId()), SIGINT);
#endif
}

qint64 OctaveProcess::write(const QByteArray& bytes)
{
    if (!isRunning())
        return -1;
    if (m_master >= 0) {
        // The line editor would take control characters for keys (Ctrl+S searches, Ctrl+A
        // moves): each goes behind Ctrl+V, its quoted insert. TAB is bound to insert itself.
        QByteArray escaped;
        escaped.reserve(bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            const bool control = (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) && c != '\t' &&
                                 !(c == '\n' && i + 1 == bytes.size());
            if (control)
                escaped += '\x16';
            escaped += c;
        }
        m_toTerminal += escaped;
        flushTerminal();
        return bytes.size();
    }
    const qint64 accepted = m_process->write(bytes);
    // QProcess hands the bytes to the pipe only when the event loop next polls it, and a repaint
    // of the whole window can come first; a command should reach Octave at once. A pipe that is
    // full keeps the rest for the event loop as before.
    if (accepted > 0)
        m_process->waitForBytesWritten(0);
    return accepted;
}

QByteArray OctaveProcess::readStdout()
{
#ifndef Q_OS_WIN
    QByteArray out = m_stdout ? m_stdout->take() : QByteArray();
#else
    QByteArray out = m_process ? m_process->readAllStandardOutput() : QByteArray();
#endif
    if (!m_fromTerminal.isEmpty())
        out += std::exchange(m_fromTerminal, {});
    return out;
}

QByteArray OctaveProcess::readStderr()
{
#ifndef Q_OS_WIN
    return m_stderr ? m_stderr->take() : QByteArray();
#else
    return m_process ? m_process->readAllStandardError() : QByteArray();
#endif
}

qint64 OctaveProcess::stdoutAvailable() const
{
#ifndef Q_OS_WIN
    return m_stdout ? m_stdout->available() : 0;
#else
    return m_process ? m_process->bytesAvailable() : 0;
#endif
}

OctaveTransport::BannerResult OctaveProcess::checkBanner(QByteArrayView expected, int timeoutMs)
{
    if (!m_process)
        return BannerResult::Ended;
    const QDeadlineTimer deadline(timeoutMs);
#ifndef Q_OS_WIN
    if (!m_stdout)
        return BannerResult::Ended;
    for (;;) {
        m_stdout->drain();
        const QByteArrayView seen =
            m_stdout->peek().first(std::min<qsizetype>(expected.size(), m_stdout->peek().size()));
        if (seen.size() >= expected.size())
            return seen == expected ? BannerResult::Ok : BannerResult::WrongBanner;
        if (!expected.startsWith(seen))
            return BannerResult::WrongBanner;
        if (m_stdout->atEnd())
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
        m_stdout->waitForMore(static_cast<int>(deadline.remainingTime()));
    }
#else
    for (;;) {
        const QByteArray seen = m_process->peek(expected.size());
        if (seen.size() >= expected.size())
            return seen == expected ? BannerResult::Ok : BannerResult::WrongBanner;
        if (!expected.startsWith(seen))
            return BannerResult::WrongBanner;
        if (m_process->state() != QProcess::Running)
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
        m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
#endif
}

bool OctaveProcess::waitForStdout(int msecs)
{
#ifndef Q_OS_WIN
    return m_stdout && m_stdout->waitForMore(msecs);
#else
    return isRunning() && m_process->waitForReadyRead(msecs);
#endif
}

OctaveTransport::WaitState OctaveProcess::waitState() const
{
#ifdef Q_OS_LINUX
    if (!isRunning())
        return WaitState::Unknown;
    // The main thread's system call: "0 0x0 ..." is read(0, ...) on x86-64, "running" while it
    // computes. Readable for our own child under the default ptrace rules.
    QFile file(QStringLiteral("/proc/%1/syscall").arg(m_process->processId()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return WaitState::Unknown;
    // Readable means the system tells; a reading it cannot give now ("-1": blocked outside a
    // system call, say in a page fault) is a passing state, not a reason to stop asking.
    const QByteArray line = file.read(256);
    if (line.isEmpty())
        return WaitState::Unknown;
    if (line.startsWith("running"))
        return WaitState::Running;
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool ok = false;
    const long number = fields.value(0).toLong(&ok);
    if (!ok)
        return WaitState::Unknown;
    if (number < 0)
        return WaitState::Blocked;
    const quint64 first = fields.size() > 1 ? fields[1].toULongLong(nullptr, 16) : ~0ull;
    if (number == SYS_read && first == 0)
        return WaitState::ReadingInput;
        // The line editor waits in a select on standard input alone (nfds 1), waking to keep the
        // figure windows drawn; only the line editor puts the terminal out of canonical mode.
#ifdef SYS_pselect6
    const bool selecting = number == SYS_pselect6;
#else
    const bool selecting = false;
#endif
#ifdef SYS_select
    const bool selectingOld = number == SYS_select;
#else
    const bool selectingOld = false;
#endif
    if ((selecting || selectingOld) && first == 1 && m_master >= 0) {
        termios t{};
        if (::tcgetattr(m_master, &t) == 0 && !(t.c_lflag & ICANON))
            return WaitState::ReadingInput;
    }
    return WaitState::Blocked;
#else
    return WaitState::Unknown;
#endif
}

void OctaveProcess::pullPipes()
{
    if (!isRunning())
        return;
#ifndef Q_OS_WIN
    // Whatever the pipes hold is read in now, for the caller to take.
    if (m_stdout)
        m_stdout->drain();
    if (m_stderr)
        m_stderr->drain();
#else
    // A poll of both pipes without waiting: whatever they hold is read in and announced.
    m_process->waitForReadyRead(0);
#endif
}

QString OctaveProcess::currentDirectory() const
{
#ifdef Q_OS_LINUX
    if (!isRunning())
        return {};
    const QByteArray link = "/proc/" + QByteArray::number(m_process->processId()) + "/cwd";
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return {};
    const QByteArray dir(buffer, n);
    // A directory removed under Octave has no name any more.
    if (dir.endsWith(" (deleted)"))
        return {};
    return QFile::decodeName(dir);
#else
    return {};
#endif
}

void OctaveProcess::discardChild()
{
    if (!m_process)
        return;
    QProcess* child = m_process;
    m_process = nullptr;
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
#ifndef Q_OS_WIN
        if (child->processId() > 0) {
            ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
            ::kill(-static_cast<pid_t>(child->processId()), SIGHUP);
            ::kill(-static_cast<pid_t>(child->processId()), SIGCONT);
        }
#endif
        child->kill();
        child->waitForFinished(kReapMs);
    }
    // Later, because we may be inside one of the child's own signals (a restart from ended).
    child->deleteLater();
    closeTerminal();
    closeOutputPipes();
}
