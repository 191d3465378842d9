#include "OctaveProcess.h"

#include "OctaveCommandLine.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Long enough for a killed child to be reaped, short enough not to stall the window.
constexpr int kReapMs = 3000;

QString shownCommandLine(const QString& program, const QStringList& args)
{
    QString line = u'"' + program + u'"';
    for (const QString& arg : args)
        line += u' ' + arg;
    return line;
}

} // namespace

OctaveProcess::OctaveProcess(QObject* parent) : QObject(parent) {}

OctaveProcess::~OctaveProcess()
{
    discardChild();
}

bool OctaveProcess::startCommandLine(const QString& commandLine, const QString& workDir,
                                     QString* error)
{
    const QStringList parts = octave_cmd::splitWindowsCommandLine(commandLine);
    if (parts.isEmpty()) {
        if (error)
            *error = QStringLiteral("Failed to execute : empty command line");
        return false;
    }
#ifdef Q_OS_WIN
    // Windows takes the line itself: everything after the program's token, byte for byte.
    const qsizetype end = commandLine.startsWith(QLatin1Char('"'))
                              ? commandLine.indexOf(QLatin1Char('"'), 1) + 1
                              : commandLine.indexOf(QLatin1Char(' '));
    m_nativeArguments = end > 0 ? commandLine.mid(end).trimmed() : QString();
    const bool started = start(parts.first(), {}, workDir, error);
    m_nativeArguments.clear();
    return started;
#else
    return start(parts.first(), parts.mid(1), workDir, error);
#endif
}

bool OctaveProcess::start(const QString& program, const QStringList& args, const QString& workDir,
                          QString* error)
{
    discardChild();

    auto refuse = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Failed to execute %1 : %2")
                         .arg(shownCommandLine(program, args), reason);
        return false;
    };
    // Checked here because the platform's own report of a bad directory names no directory.
    if (!workDir.isEmpty() && !QFileInfo(workDir).isDir())
        return refuse(QStringLiteral("working directory \"%1\" does not exist").arg(workDir));

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(program);
    m_process->setArguments(args);
#ifdef Q_OS_WIN
    if (!m_nativeArguments.isEmpty())
        m_process->setNativeArguments(m_nativeArguments);
#endif
    if (!workDir.isEmpty())
        m_process->setWorkingDirectory(workDir);
#ifdef Q_OS_WIN
    // A group of its own lets a console break event reach Octave without hitting us.
    m_process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* cpa) { cpa->flags |= CREATE_NEW_PROCESS_GROUP; });
#else
    // A group of its own lets interrupt and terminate reach the programs Octave runs as well.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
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
    // Only Octave itself: an editor it opened for `edit` lives in its group and may hold unsaved
    // work, so the programs it started in the background are left alone.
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

OctaveProcess::BannerResult OctaveProcess::checkBanner(QByteArrayView expected, int timeoutMs)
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

void OctaveProcess::discardChild()
{
    if (!m_process)
        return;
    QProcess* child = m_process;
    m_process = nullptr;
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
#ifndef Q_OS_WIN
        if (child->processId() > 0)
            ::kill(-static_cast<pid_t>(child->processId()), SIGKILL);
#endif
        child->kill();
        child->waitForFinished(kReapMs);
    }
    // Later, because we may be inside one of the child's own signals (a restart from ended).
    child->deleteLater();
}
