// Restarting Octave in the directory it was in.
#include "bridge/OctaveProcess.h"
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QTimer>

namespace {

QString centred(const QString& text, int width)
{
    if (text.size() >= width)
        return text;
    QString line = QString(width / 2 - text.size() / 2, QLatin1Char(' ')) + text;
    return line.leftJustified(width, QLatin1Char(' '));
}

} // namespace

QString TMainForm::restartQuestion()
{
    return centred(QStringLiteral("Are you sure about it?"), 37) + QStringLiteral("\r\n") +
           QStringLiteral("You will lose all current information");
}

void TMainForm::ActOctaveRestartExecute()
{
    if (m_dialogs->question(this, QStringLiteral("Confirm restarting Octave"), restartQuestion()) !=
        QMessageBox::Yes)
        return;
    ReadOutputIdleTimer->stop();
    m_pumpSoon->stop();
    if (m_verifiedExe.isEmpty()) {
        // No Octave ever passed the check in this run: go through the whole launch.
        m_attr.PromptState = psBusy;
        OctavePrompt->ClearOutput();
        StartOctave();
        return;
    }
    const QString dir = GetOctaveDir();
    // The new Octave's first marker must open the prompt, so nothing of the old state survives.
    m_attr.PromptState = psBusy;
    QString error;
    const QString workDir = QDir(dir).exists() ? dir : m_attr.LastDir;
    if (launch(m_verifiedExe, workDir, &error) != LaunchResult::Ok) {
        // The old Octave is only replaced once a new one runs, so a failed restart loses nothing.
        m_dialogs->information(this, QString(),
                               error.isEmpty() ? QStringLiteral("Octave could not be restarted: "
                                                                "the program did not start as "
                                                                "Octave.")
                                               : error);
        if (OctaveProcess && OctaveProcess->isRunning()) {
            m_attr.PromptState = psPrimary;
            ReadOutputIdleTimer->start();
        }
        updateActions();
        return;
    }
    OctavePrompt->ClearOutput();
    finishLaunch();
}
