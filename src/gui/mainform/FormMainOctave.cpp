// The session and the launch policy joined to the window: its dialogs, its console, its prompt.
#include "app/ProgramPath.h"
#include "console/TCmdBox.h"
#include "files/FilesPane.h"
#include "FormMain.h"
#include "launch/LaunchHandoff.h"
#include "launch/StartFolder.h"
#include "session/LaunchPolicy.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"
#include "widgets/Pictures.h"
#include "widgets/TDirectoryEdit.h"
#include "workspace/OctaveFunctions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

namespace {

#ifdef Q_OS_LINUX
// Octave's line editor keeps figure windows live and formats to the console's width.
constexpr bool kLineEditing = true;
#else
constexpr bool kLineEditing = false;
#endif

// The functions the hidden queries call, on Octave's path from its start.
QStringList octavePathFolders()
{
    const QString functions = octave_functions::folder(program_path::path());
    return functions.isEmpty() ? QStringList() : QStringList{functions};
}

} // namespace

bool TMainForm::chooseFirstOctave(const QString& iniFile, const QStringList& candidates,
                                  QString* exe, QString* workDir)
{
    // The same choices as the first launch (LaunchPolicy::launchFirst).
    return octave_launch::firstChoice(
        iniFile, candidates.isEmpty() ? octave_launch::searchPath() : candidates,
        start_folder::fallback(program_path::path()), exe, workDir);
}

std::shared_ptr<PrelaunchedOctave> TMainForm::prelaunchOctave(const QString& iniFile,
                                                              const QStringList& environment)
{
    QString exe;
    QString workDir;
    if (!chooseFirstOctave(iniFile, {}, &exe, &workDir))
        return nullptr;
    OctaveLaunchSettings settings;
    settings.program = exe;
    settings.workDir = workDir;
    // As the window's own environment adds it to the editor's entries (editorEnvironment).
    settings.extraEnvironment = QStringList(environment) << launch_handoff::figuresEntry(iniFile);
    settings.pathFolders = octavePathFolders();
    settings.lineEditing = kLineEditing;
    return PrelaunchedOctave::launch(octave_launch::makeTransport(), settings);
}

void TMainForm::prelaunchFirstOctave()
{
    if (m_session->hasPrelaunched())
        return;
    QString exe;
    QString workDir;
    if (chooseFirstOctave(VantrelIniPropStorage->effectiveIniFileName(), m_options.octaveCandidates,
                          &exe, &workDir))
        m_session->prelaunch(exe, workDir);
}

void TMainForm::createSession()
{
    m_session = new OctaveSession(&octave_launch::makeTransport, this);
    m_session->setObjectName(QStringLiteral("OctaveSession"));
    m_session->setLineEditing(kLineEditing);
    m_session->setPathFolders(octavePathFolders());
    // The window holds none of it: the first start takes it or ends it.
    m_session->setPrelaunched(std::exchange(m_options.prelaunched, {}));
    OctavePrompt->viewport()->installEventFilter(this);
    updateTerminalSize();
    m_partialLineTimer = new QTimer(this);
    m_partialLineTimer->setSingleShot(true);
    m_partialLineTimer->setInterval(30);
    connect(m_partialLineTimer, &QTimer::timeout, OctavePrompt, &TCmdBox::FlushStreams);
    connect(m_session, &OctaveSession::output, this, &TMainForm::onSessionOutput);
    connect(m_session, &OctaveSession::stateChanged, this, &TMainForm::onSessionState);
    connect(m_session, &OctaveSession::lineSent, this, &TMainForm::onLineSent);
    connect(m_session, &OctaveSession::ended, this, &TMainForm::onOctaveEnded);
    connect(m_session, &OctaveSession::directoryChanged, this, &TMainForm::followOctaveDirectory);
    connect(m_session, &OctaveSession::writeFailed, this, [this] {
        if (!m_closeAccepted)
            m_dialogs->information(
                this, QString(), QStringLiteral("Something's wrong... not all input are written"));
    });

    LaunchPolicy::Dialogs dialogs;
    dialogs.chooseProgram = [this](QString* program) {
        return m_dialogs->runFileDialog(locateDialog(), program);
    };
    dialogs.inform = [this](const QString& caption, const QString& text) {
        m_dialogs->information(this, caption, text);
    };
    dialogs.confirmReplacingBusy = [this] {
        return m_dialogs->question(this, QStringLiteral("Octave is busy"),
                                   QStringLiteral("Octave is still running a command.\r\n"
                                                  "End it and start the new Octave?")) ==
               QMessageBox::Yes;
    };
    m_launch = new LaunchPolicy(m_session, std::move(dialogs), this);
    m_launch->setCandidates(m_options.octaveCandidates);
    connect(m_launch, &LaunchPolicy::exePathChanged, this,
            [this](const QString& exe) { m_attr.ExePath = exe; });
    connect(m_launch, &LaunchPolicy::restarted, OctavePrompt, &TCmdBox::ClearOutput);
    connect(m_launch, &LaunchPolicy::nowUsing, this, &TMainForm::nowUsing);
    connect(m_launch, &LaunchPolicy::launched, this, &TMainForm::finishLaunch);
}

void TMainForm::updateTerminalSize()
{
    // Whole characters of the console's font that fit beside its margins, so that a row that
    // Octave makes as wide as the terminal never wraps in the console.
    const QFontMetricsF metrics(OctavePrompt->font());
    const qreal advance = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    const int columns = int((OctavePrompt->viewport()->width() - 8) / advance);
    const int rows = OctavePrompt->viewport()->height() / std::max(1, OctavePrompt->lineHeight());
    m_session->setTerminalSize(std::max(rows, 2), std::max(columns, 20));
}

void TMainForm::followOctaveDirectory()
{
    // Where Octave really is, also after a `cd` from the box that Octave refused; the box is
    // left alone while the user types a new directory into it.
    const QString dir = m_session->directory();
    if (dir.isEmpty())
        return;
    const QLineEdit* box = DECurrentDir->lineEdit();
    const bool typing = box->hasFocus() && box->isModified();
    if (!typing && DECurrentDir->Directory() != dir)
        DECurrentDir->setDirectory(dir);
    m_filesPane->setDirectory(dir);
}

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
    emit promptShown(m_attr.PromptState);
}

void TMainForm::onSessionState(OctaveSession::State state, OctaveSession::State previous)
{
    m_attr.PromptState = m_session->promptState();
    switch (state) {
    case OctaveSession::State::Prompt:
    case OctaveSession::State::Continuation:
        m_settleTimer->stop();
        followOctaveDirectory();
        ShowPrompt();
        // The prompt is what the user waits for: its frame goes out before the history list
        // and the toolbar catch up, which then share the next frame. A line waiting to go out
        // takes the prompt at once (a paste): one frame for all of them, as before.
        if (m_session->queuedCount() == 0)
            OctavePrompt->paintNow();
        flushHistory();
        updateActions();
        break;
    case OctaveSession::State::Asking:
        // Octave reads its input: what the user types now is the answer, on the line of the
        // question.
        if (!OctavePrompt->IsInputOpen())
            OctavePrompt->OpenInlineInput(ConsoleColour::Black, ConsoleColour::White);
        updateActions();
        break;
    case OctaveSession::State::Debugging:
        // Stopped at `debug>`, which Octave printed: the user types commands after it.
        m_settleTimer->stop();
        if (!OctavePrompt->IsInputOpen())
            OctavePrompt->OpenInlineInput(ConsoleColour::Black, ConsoleColour::White);
        followOctaveDirectory();
        flushHistory();
        updateActions();
        break;
    case OctaveSession::State::Running:
        // Laying out and painting the list and the toolbar while Octave works on the command
        // slows Octave down measurably, and a quick command would only make the stop button
        // flash. So the window catches up when the prompt comes back, or after a moment.
        if (previous != OctaveSession::State::Asking || !m_settleTimer->isActive())
            commandSent();
        break;
    case OctaveSession::State::Checking:
    case OctaveSession::State::Starting:
    case OctaveSession::State::NoOctave:
    case OctaveSession::State::Ended:
        updateActions();
        break;
    }
}

void TMainForm::onSessionOutput(const QByteArray& bytes, OctaveSession::Stream stream)
{
    // Each stream makes its own lines, so that a line of one is never spliced into a line of
    // the other; a line without its end shows once its stream has been quiet for a moment.
    if (stream == OctaveSession::Stream::Stderr)
        OctavePrompt->WriteStreamText(ConsoleModel::kStdErr, bytes, ConsoleColour::Red,
                                      ConsoleColour::White);
    else
        OctavePrompt->WriteStreamText(ConsoleModel::kStdOut, bytes, ConsoleColour::Blue,
                                      ConsoleColour::White);
    m_partialLineTimer->start();
}

void TMainForm::onLineSent(const QByteArray& line, OctaveSession::Sent how, bool echo)
{
    if (!echo)
        return;
    // A line that waited is shown at the prompt it went out at, as if typed there.
    if (how == OctaveSession::Sent::Queued)
        OctavePrompt->EnterLine(line);
    if (how != OctaveSession::Sent::Answer)
        addToHistory(QString::fromUtf8(line));
}

void TMainForm::ReadOutputIdleTimerTimer()
{
    // Output is taken in as it arrives; the tick only makes sure nothing stays behind.
    m_session->pump();
}

void TMainForm::ActOctaveInterruptExecute()
{
    if (!m_session->canInterrupt())
        return;
    m_session->interrupt();
}

void TMainForm::finishLaunch()
{
    ReadOutputIdleTimer->start();
    m_attr.PromptState = m_session->promptState();
    ShowPrompt();
    updateActions();
}

void TMainForm::nowUsing(const QString& exe)
{
    OctavePrompt->FlushStreams();
    if (OctavePrompt->model().outputColumn() > 0)
        OctavePrompt->WriteText("\n");
    OctavePrompt->WriteLine((QStringLiteral("Now using ") + exe).toUtf8());
}

void TMainForm::ActOctaveChooseExeExecute()
{
    m_launch->chooseOther(GetOctaveDir());
}

void TMainForm::FormDestroy()
{
    if (m_launch)
        m_launch->stop();
    if (m_session)
        m_session->terminate();
}

void TMainForm::onOctaveEnded(int exitCode, bool crashed)
{
    ReadOutputIdleTimer->stop();
    OctavePrompt->FlushStreams();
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

void TMainForm::updateActions()
{
    ActOctaveInterrupt->setEnabled(m_session->canInterrupt());
    // Stopped at debug> is not busy: the button says so, and there it quits debugging.
    const bool stopped = m_session->state() == OctaveSession::State::Debugging;
    if (stopped != ActOctaveInterrupt->property("Stopped").toBool()) {
        ActOctaveInterrupt->setProperty("Stopped", stopped);
        ActOctaveInterrupt->setIcon(stopped ? style()->standardIcon(QStyle::SP_MediaPause)
                                            : Pictures::interruptIcon());
        ActOctaveInterrupt->setToolTip(
            stopped ? QStringLiteral("Stopped in the debugger: quit debugging (dbquit all)")
                    : QStringLiteral("Interrupt the running command"));
    }
}
