// Finding, checking and starting Octave; pumping its output into the console.
#include "bridge/OctaveCommandLine.h"
#include "bridge/OctaveProcess.h"
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTimer>

namespace {

const QString kNotOctave =
    QStringLiteral("The executable you choose doesn't seem to be GNU Octave executable\r\n"
                   "Please choose the correct one");
const QString kNoneChosen =
    QStringLiteral("You haven't chosen any GNU Octave executable\r\n"
                   "Please set it later under Octave->Choose Octave executable");
const QString kInformation = QStringLiteral("Information");

} // namespace

void TMainForm::ShowPrompt()
{
    switch (m_attr.PromptState) {
    case psPrimary:
        OctavePrompt->OpenInputLine(octave_markers::kPrimaryPrompt, ConsoleColour::Black,
                                    ConsoleColour::White, ConsoleColour::Black,
                                    ConsoleColour::White);
        break;
    case psSecondary:
        OctavePrompt->OpenInputLine(octave_markers::kSecondaryPrompt, ConsoleColour::Black,
                                    ConsoleColour::White, ConsoleColour::Black,
                                    ConsoleColour::White);
        break;
    case psBusy:
        return;
    }
    m_promptSeen = true;
    m_inlineInput = false;
    m_quietTimer->stop();
    updateActions();
    emit promptShown(m_attr.PromptState);
    m_settleTimer->stop();
    flushHistory();
    if (!m_typedAhead.isEmpty())
        QTimer::singleShot(0, this, &TMainForm::enterTypedAhead);
}

void TMainForm::enterTypedAhead()
{
    if (m_typedAhead.isEmpty() || m_attr.PromptState == psBusy || !OctavePrompt->IsInputOpen() ||
        m_inlineInput)
        return;
    // Entered as if typed at this prompt: the same echo, history and state change as Enter.
    const QByteArray line = m_typedAhead.takeFirst();
    OctavePrompt->model().insertText(line.toStdString());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(OctavePrompt, &enter);
}

void TMainForm::octaveWentQuiet()
{
    if (m_attr.PromptState != psBusy || !m_promptSeen || OctavePrompt->IsInputOpen() ||
        !OctaveProcess || !OctaveProcess->isRunning())
        return;
    // A '<' held back as a possible marker start is plain text once Octave has gone quiet.
    if (const QByteArray held = m_scanners[0].flush(); !held.isEmpty())
        OctavePrompt->WriteText(held);
    if (const QByteArray held = m_scanners[1].flush(); !held.isEmpty()) {
        OctavePrompt->SetOutputColors(ConsoleColour::Red, ConsoleColour::White);
        OctavePrompt->WriteText(held);
        OctavePrompt->SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    }
    // Text without a line end at the bottom is Octave asking something ("n? ", "keyboard> ").
    m_inlineAfterQuestion = OctavePrompt->model().outputColumn() > 0;
    m_inlineInput = true;
    OctavePrompt->OpenInlineInput(ConsoleColour::Black, ConsoleColour::White);
}

void TMainForm::ActOctaveInterruptExecute()
{
    // At a prompt there is nothing to stop, and a signal would only print a stray marker.
    if (!OctaveProcess || !OctaveProcess->isRunning() || !m_promptSeen ||
        m_attr.PromptState != psBusy)
        return;
    m_typedAhead.clear();
    OctaveProcess->interrupt();
}

bool TMainForm::LocateOctave()
{
    QString chosen;
    if (!m_dialogs->runFileDialog(locateDialog(), &chosen)) {
        m_dialogs->information(this, kInformation, kNoneChosen);
        return false;
    }
    m_attr.ExePath = chosen;
    return true;
}

TMainForm::LaunchResult TMainForm::launch(const QString& exePath, const QString& workDir,
                                          QString* error)
{
    // One real start checks and runs: with --interactive Octave greets first, so the banner is
    // read from this very process and stays in the pipe for the console to show.
    auto* process = new ::OctaveProcess(this);
    if (!process->startCommandLine(octave_cmd::octaveCommandLine(exePath), workDir, error)) {
        delete process;
        return LaunchResult::StartFailed;
    }
    if (process->checkBanner() != ::OctaveProcess::BannerResult::Ok) {
        process->terminate();
        delete process;
        return LaunchResult::NotOctave;
    }
    adoptProcess(process);
    m_verifiedExe = exePath;
    return LaunchResult::Ok;
}

void TMainForm::adoptProcess(::OctaveProcess* process)
{
    if (OctaveProcess) {
        m_octaveEndExpected = true;
        OctaveProcess->disconnect(this);
        OctaveProcess->terminate();
        OctaveProcess->deleteLater();
    }
    m_octaveEndExpected = false;
    m_promptSeen = false;
    m_typedAhead.clear();
    m_inlineInput = false;
    OctaveProcess = process;
    OctaveProcess->setObjectName(QStringLiteral("OctaveProcess"));
    for (auto& scanner : m_scanners)
        scanner.flush();
    connect(OctaveProcess, &::OctaveProcess::stdoutReady, this, &TMainForm::schedulePump);
    connect(OctaveProcess, &::OctaveProcess::stderrReady, this, &TMainForm::schedulePump);
    connect(OctaveProcess, &::OctaveProcess::ended, this, &TMainForm::onOctaveEnded);
}

void TMainForm::finishLaunch()
{
    ReadOutputIdleTimer->start();
    ShowPrompt();
    updateActions();
    // The banner is already waiting.
    schedulePump();
}

bool TMainForm::launchFromSearchPath()
{
    QStringList candidates = m_options.octaveCandidates;
    if (candidates.isEmpty()) {
        for (const char* name : {"octave-cli", "octave"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!found.isEmpty())
                candidates << found;
        }
#ifdef Q_OS_WIN
        // The installer's usual places, newest first.
        const QStringList roots = {qEnvironmentVariable("ProgramFiles"),
                                   qEnvironmentVariable("LOCALAPPDATA") +
                                       QStringLiteral("/Programs")};
        for (const QString& root : roots) {
            QDir dir(root + QStringLiteral("/GNU Octave"));
            const auto versions = dir.entryList({QStringLiteral("Octave-*")}, QDir::Dirs,
                                                QDir::Name | QDir::Reversed);
            for (const QString& v : versions)
                candidates << dir.filePath(v + QStringLiteral("/mingw64/bin/octave-cli.exe"));
        }
#endif
    }
    for (const QString& candidate : candidates) {
        if (!isExistingFile(candidate))
            continue;
        QString error;
        if (launch(candidate, m_attr.LastDir, &error) == LaunchResult::Ok) {
            m_attr.ExePath = QFileInfo(candidate).absoluteFilePath();
            m_verifiedExe = m_attr.ExePath;
            finishLaunch();
            return true;
        }
    }
    return false;
}

void TMainForm::reportLaunchFailure(LaunchResult result, const QString& error)
{
    m_dialogs->information(this, kInformation,
                           result == LaunchResult::NotOctave ? kNotOctave : error);
}

void TMainForm::StartOctave()
{
    for (;;) {
        if (m_attr.ExePath.isEmpty() && !LocateOctave())
            return;
        QString error;
        const LaunchResult result = launch(m_attr.ExePath, m_attr.LastDir, &error);
        if (result == LaunchResult::Ok) {
            finishLaunch();
            return;
        }
        reportLaunchFailure(result, error);
        if (!LocateOctave())
            return;
    }
}

void TMainForm::ActOctaveChooseExeExecute()
{
    QString chosen;
    for (;;) {
        if (!m_dialogs->runFileDialog(locateDialog(), &chosen))
            return;
        const QString workDir = GetOctaveDir();
        QString error;
        // The running Octave keeps working until the new one has passed the check.
        const LaunchResult result = launch(chosen, workDir, &error);
        if (result == LaunchResult::Ok) {
            // The old output stays: it is the user's work. The new banner follows below it.
            m_attr.ExePath = chosen;
            m_attr.PromptState = psBusy;
            if (OctavePrompt->model().outputColumn() > 0)
                OctavePrompt->WriteText("\n");
            OctavePrompt->WriteLine((QStringLiteral("Now using ") + chosen).toUtf8());
            finishLaunch();
            return;
        }
        reportLaunchFailure(result, error);
        if (OctaveProcess && OctaveProcess->isRunning())
            ReadOutputIdleTimer->start();
    }
}

void TMainForm::FormDestroy()
{
    if (OctaveProcess && OctaveProcess->isRunning()) {
        m_octaveEndExpected = true;
        OctaveProcess->terminate();
    }
}

void TMainForm::schedulePump()
{
    if (!ReadOutputIdleTimer->isActive())
        return;
    // Each notification already carries everything the pipe held, so the drain can run at once;
    // the prompt then opens within the same turn of the event loop that brought the marker.
    if (m_pumping) {
        if (!m_pumpSoon->isActive())
            m_pumpSoon->start();
        return;
    }
    ReadOutputIdleTimerTimer();
}

void TMainForm::ReadOutputIdleTimerTimer()
{
    const QScopedValueRollback<bool> pumping(m_pumping, true);
    ReadOutput(Pipe::Stdout);
    OctavePrompt->SetOutputColors(ConsoleColour::Red, ConsoleColour::White);
    ReadOutput(Pipe::Stderr);
    OctavePrompt->SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
}

void TMainForm::ReadOutput(Pipe pipe)
{
    if (!OctaveProcess)
        return;
    // Once the child has ended the pipes are drained by onOctaveEnded instead.
    if (!OctaveProcess->isRunning())
        return;
    const QByteArray bytes =
        pipe == Pipe::Stdout ? OctaveProcess->readStdout() : OctaveProcess->readStderr();
    auto& scanner = m_scanners[pipe == Pipe::Stdout ? 0 : 1];
    const PromptScanner::Drain drain = scanner.scan(bytes, m_attr.PromptState);
    // The output goes in before the prompt opens: whoever the prompt wakes finds it all there.
    if (!drain.text.isEmpty()) {
        OctavePrompt->WriteText(drain.text);
        if (!drain.promptOpened && m_attr.PromptState == psBusy && !OctavePrompt->IsInputOpen())
            m_quietTimer->start();
    }
    if (drain.promptOpened) {
        m_attr.PromptState = drain.state;
        ShowPrompt();
    }
}

void TMainForm::onOctaveEnded(int exitCode, bool crashed)
{
    auto* process = qobject_cast<::OctaveProcess*>(sender());
    if (process && process != OctaveProcess)
        return;
    ReadOutputIdleTimer->stop();
    m_pumpSoon->stop();
    if (m_octaveEndExpected)
        return;
    // Its last words matter most: show everything it left in the pipes, errors in red.
    QByteArray out = m_scanners[0].flush() + OctaveProcess->readStdout();
    QByteArray err = m_scanners[1].flush() + OctaveProcess->readStderr();
    if (!out.isEmpty())
        OctavePrompt->WriteText(out);
    if (!err.isEmpty()) {
        OctavePrompt->SetOutputColors(ConsoleColour::Red, ConsoleColour::White);
        OctavePrompt->WriteText(err);
    }
    OctavePrompt->SetOutputColors(ConsoleColour::Red, ConsoleColour::White);
    const QString how = crashed ? QStringLiteral("Octave has stopped unexpectedly")
                                : QStringLiteral("Octave has ended (exit code %1)").arg(exitCode);
    if (OctavePrompt->model().outputColumn() > 0)
        OctavePrompt->WriteText("\n");
    OctavePrompt->WriteLine((how + QStringLiteral(". Restart it with Ctrl+R.")).toUtf8());
    OctavePrompt->SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    m_attr.PromptState = psBusy;
    updateActions();
    emit octaveEnded(exitCode);
}

void TMainForm::sendLine(const QByteArray& line)
{
    if (OctaveProcess)
        OctaveProcess->write(line);
}

void TMainForm::updateActions()
{
    const bool running = OctaveProcess && OctaveProcess->isRunning();
    // An interrupt during Octave's own start can end it, so wait for its first prompt.
    ActOctaveInterrupt->setEnabled(running && m_promptSeen && m_attr.PromptState == psBusy);
    if (running && m_promptSeen && m_attr.PromptState == psBusy && !OctavePrompt->IsInputOpen())
        m_quietTimer->start();
}
