// Keeping the directory box, the script list and Octave's own directory in step.
#include "bridge/OctaveCommandLine.h"
#include "bridge/OctaveProcess.h"
#include "bridge/PwdReply.h"
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "widgets/Dialogs.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"

#include <QDeadlineTimer>
#include <QFileDialog>
#include <QTimer>

namespace {
// Long enough for a loaded machine, short enough that a wedged Octave does not hold a close.
constexpr int kPwdTimeoutMs = 2000;
} // namespace

QString TMainForm::GetOctaveDir()
{
    ReadOutputIdleTimer->stop();
    m_pumpSoon->stop();
    const QString shown = DECurrentDir->Directory();
    if (!OctaveProcess || !OctaveProcess->isRunning())
        return shown;
    // Whatever Octave has said so far goes to the console first, and a waiting marker is taken.
    ReadOutputIdleTimerTimer();
    // Only a primary prompt can take "pwd" as a command of its own: at ">>" it would become part
    // of the unfinished statement, and while busy the answer would be mixed with other output.
    if (m_attr.PromptState != psPrimary)
        return shown;
    if (OctaveProcess->write(octave_cmd::pwdCommand()) <= 0)
        return shown;
    QByteArray reply;
    const QDeadlineTimer deadline(kPwdTimeoutMs);
    while (!pwdReplyComplete(reply)) {
        reply += OctaveProcess->readStdout();
        if (pwdReplyComplete(reply) || deadline.hasExpired() || !OctaveProcess->isRunning())
            break;
        OctaveProcess->waitForStdout(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (const auto dir = parsePwdReply(reply))
        return *dir;
    return shown;
}

void TMainForm::ChangeOctaveDir(const QString& dir)
{
    OctavePrompt->WriteLine(
        (QStringLiteral("Changing Octave directory to \"") + dir + QStringLiteral("\" ..."))
            .toUtf8());
    if (OctaveProcess && OctaveProcess->isRunning()) {
        m_attr.PromptState = psBusy;
        sendLine(octave_cmd::cdCommand(dir));
        commandSent();
    }
    DECurrentDir->setDirectory(dir);
    FLBBrowser->setDirectory(dir);
}

void TMainForm::ActOctaveChDirExecute()
{
    QString dir;
    if (m_dialogs->runFileDialog(changeDirectoryDialog(), &dir))
        ChangeOctaveDir(dir);
}

void TMainForm::DECurrentDirAcceptDirectory(QString& value)
{
    ChangeOctaveDir(value);
}

void TMainForm::DECurrentDirKeyPress(QChar& key)
{
    if (key == QChar(13))
        ChangeOctaveDir(DECurrentDir->Directory());
}

void TMainForm::DECurrentDirEnter()
{
    DECurrentDir->setHint(DECurrentDir->Directory());
}

void TMainForm::DECurrentDirExit()
{
    DECurrentDir->setHint(QStringLiteral("Current Octave directory"));
}

void TMainForm::FLBBrowserDblClick()
{
    if (m_attr.PromptState == psBusy)
        return;
    m_attr.PromptState = psBusy;
    sendLine(octave_cmd::editCommand(FLBBrowser->FileName()));
    commandSent();
}
