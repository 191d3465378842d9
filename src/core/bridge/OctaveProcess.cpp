#include "OctaveProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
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

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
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
    m_process->setChildProcessModifier([] {
        // A session and group of its own: interrupt and hang-up reach Octave and what it runs,
        // never us, and a terminal we were started from does not reach Octave.
        ::setsid();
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
    return true;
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
    return m_process ? m_process->readAllStandardOutput() : QByteArray();
}

QByteArray OctaveProcess::readStderr()
{
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

qint64 OctaveProcess::stdoutAvailable() const
{
    return m_process ? m_process->bytesAvailable() : 0;
}

OctaveTransport::BannerResult OctaveProcess::checkBanner(QByteArrayView expected, int timeoutMs)
{
    if (!m_process)
        return BannerResult::Ended;
    const QDeadlineTimer deadline(timeoutMs);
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
}

bool OctaveProcess::waitForStdout(int msecs)
{
    return isRunning() && m_process->waitForReadyRead(msecs);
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
    const QByteArray line = file.read(256);
    if (line.isEmpty())
        return WaitState::Unknown;
    if (line.startsWith("running"))
        return WaitState::Running;
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool ok = false;
    const long number = fields.value(0).toLong(&ok);
    if (!ok || number < 0)
        return WaitState::Unknown;
    if (number == SYS_read && fields.size() > 1 && fields[1].toULongLong(nullptr, 16) == 0)
        return WaitState::ReadingInput;
    return WaitState::Blocked;
#else
    return WaitState::Unknown;
#endif
}

void OctaveProcess::pullPipes()
{
    if (!isRunning())
        return;
    // A poll of both pipes without waiting: whatever they hold is read in and announced.
    m_process->waitForReadyRead(0);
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
}
