#include "bridge/OctaveProcess.h"

// Windows: a QProcess starts, reads and reaps Octave on three pipes. OctaveProcess.cpp holds the
// Unix child.
#ifdef Q_OS_WIN

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <utility>

#include <qt_windows.h>

namespace {

// Long enough for a killed child to be reaped, short enough not to stall the window.
constexpr int kReapMs = 3000;

} // namespace

OctaveProcess::OctaveProcess(QObject* parent) : OctaveTransport(parent) {}

OctaveProcess::~OctaveProcess()
{
    discardChild();
}

std::unique_ptr<OctaveProcess> OctaveProcess::adopt(const child_spawn::SpawnedChild&, int, int)
{
    return nullptr;
}

bool OctaveProcess::start(const LaunchSpec& spec, QString* error)
{
    discardChild();
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Failed to execute %1 : %2")
                         .arg(child_spawn::commandLine(spec), reason);
        return false;
    };
    // Checked here because the system's own report of a bad directory names no directory.
    if (!spec.workDir.isEmpty() && !QFileInfo(spec.workDir).isDir())
        return refuse(QStringLiteral("working directory \"%1\" does not exist").arg(spec.workDir));
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(spec.program);
    // The system takes the command line itself: everything after the program's token, as it is.
    if (!spec.windowsCommandLine.isEmpty()) {
        const QString& line = spec.windowsCommandLine;
        const qsizetype end = line.startsWith(QLatin1Char('"'))
                                  ? line.indexOf(QLatin1Char('"'), 1) + 1
                                  : line.indexOf(QLatin1Char(' '));
        m_process->setNativeArguments(end > 0 ? line.mid(end).trimmed() : QString());
    } else {
        m_process->setArguments(spec.arguments);
    }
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
    // A group of its own lets a console break event reach Octave without hitting us.
    m_process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* cpa) { cpa->flags |= CREATE_NEW_PROCESS_GROUP; });
    QProcess* child = m_process;
    connect(child, &QProcess::readyReadStandardOutput, this, &OctaveTransport::stdoutReady);
    connect(child, &QProcess::readyReadStandardError, this, &OctaveTransport::stderrReady);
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

qint64 OctaveProcess::write(const QByteArray& bytes)
{
    if (!isRunning())
        return -1;
    const qint64 accepted = m_process->write(bytes);
    // QProcess hands the bytes to the pipe only when the event loop next polls it; a command
    // should reach Octave at once.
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
        if (const auto verdict = judgeBanner(m_process->peek(expected.size()), expected))
            return *verdict;
        if (m_process->state() != QProcess::Running)
            return BannerResult::Ended;
        if (deadline.hasExpired())
            return BannerResult::NoOutput;
        m_process->waitForReadyRead(int(deadline.remainingTime()));
    }
}

bool OctaveProcess::waitForStdout(int msecs)
{
    return isRunning() && m_process->waitForReadyRead(msecs);
}

void OctaveProcess::interrupt()
{
    if (!isRunning())
        return;
    // Untested plan: a break event reaches only processes on our console, so borrow the child's
    // console for the call. The child leads its own group, so we do not get the event ourselves.
    const DWORD pidValue = DWORD(m_process->processId());
    if (::AttachConsole(pidValue)) {
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pidValue);
        ::FreeConsole();
    }
}

void OctaveProcess::terminate()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(kReapMs);
}

void OctaveProcess::discardChild()
{
    if (!m_process)
        return;
    QProcess* child = std::exchange(m_process, nullptr);
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
        child->kill();
        child->waitForFinished(kReapMs);
    }
    // Later, because we may be inside one of the child's own signals (a restart from ended).
    child->deleteLater();
}

OctaveTransport::WaitState OctaveProcess::waitState() const
{
    return WaitState::Unknown;
}

void OctaveProcess::pullPipes()
{
    // A poll of both pipes without waiting: whatever they hold is read in and announced.
    if (isRunning())
        m_process->waitForReadyRead(0);
}

QString OctaveProcess::currentDirectory() const
{
    return {};
}

void OctaveProcess::setTerminalSize(int, int) {}
void OctaveProcess::repeatTerminalSize() {}

bool OctaveProcess::readsSurviveInterrupt() const
{
    return true;
}

int OctaveProcess::pendingInput() const
{
    return -1;
}

bool OctaveProcess::hasTerminal() const
{
    return false;
}

#endif
