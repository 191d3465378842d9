#include "OctaveProcess.h"

#include "bridge/ChildSpawn.h"
#include "bridge/TerminalChannel.h"

#ifndef Q_OS_WIN
#include "PipeReader.h"
#endif

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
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

OctaveProcess::OctaveProcess(QObject* parent)
    : OctaveTransport(parent), m_terminal(new TerminalChannel(this))
{
    connect(m_terminal, &TerminalChannel::outputReady, this, &OctaveTransport::stdoutReady);
}

OctaveProcess::~OctaveProcess()
{
    discardChild();
    m_terminal->close();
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
    if (spec.terminalInput) {
        QString why;
        if (!m_terminal->open(spec.rows, spec.columns, &why)) {
            if (error)
                *error = QStringLiteral("Failed to execute \"%1\" : %2").arg(spec.program, why);
            return false;
        }
    }
#endif
    if (!openOutputPipes(error)) {
        m_terminal->close();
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
    if (m_terminal->isOpen())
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
    const char* slave = m_terminal->isOpen() ? m_terminal->slavePath().constData() : nullptr;
    const int outFd = m_stdoutWrite;
    const int errFd = m_stderrWrite;
    m_process->setChildProcessModifier([slave, outFd, errFd] {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        child_spawn::setUpChild(slave);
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

void OctaveProcess::repeatTerminalSize()
{
    m_terminal->repeatSize();
}

int OctaveProcess::pendingInput() const
{
    return m_terminal->pendingInput();
}

void OctaveProcess::setTerminalSize(int rows, int columns)
{
    m_terminal->setSize(rows, columns);
}

bool OctaveProcess::readsSurviveInterrupt() const
{
    return !m_terminal->isOpen();
}

bool OctaveProcess::hasTerminal() const
{
    return m_terminal->isOpen();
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
    child_spawn::endGroup(m_process->processId());
#endif
    m_process->kill();
    m_process->waitForFinished(kReapMs);
    m_terminal->close();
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
    if (m_terminal->isOpen()) {
        m_terminal->write(bytes);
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
    out += m_terminal->takeOutput();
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
        if (const auto verdict = judgeBanner(m_stdout->peek(), expected))
            return *verdict;
        if (m_stdout->atEnd())
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
        m_stdout->waitForMore(static_cast<int>(deadline.remainingTime()));
    }
#else
    for (;;) {
        if (const auto verdict = judgeBanner(m_process->peek(expected.size()), expected))
            return *verdict;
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
    if (!isRunning())
        return WaitState::Unknown;
    return child_spawn::waitState(m_process->processId(), m_terminal->master());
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
    return isRunning() ? child_spawn::currentDirectory(m_process->processId()) : QString();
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
        child_spawn::endGroup(child->processId());
#endif
        child->kill();
        child->waitForFinished(kReapMs);
    }
    // Later, because we may be inside one of the child's own signals (a restart from ended).
    child->deleteLater();
    m_terminal->close();
    closeOutputPipes();
}
