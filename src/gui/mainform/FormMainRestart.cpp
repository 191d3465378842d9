// Restarting Octave in the directory it was in.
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
    if (!editorsAllowClose())
        return;
    if (m_dialogs->question(this, QStringLiteral("Confirm restarting Octave"), restartQuestion()) !=
        QMessageBox::Yes)
        return;
    if (!confirmReplacingBusy())
        return;
    if (m_verifiedExe.isEmpty()) {
        // No Octave ever passed the check in this run: go through the whole launch.
        m_session->terminate();
        OctavePrompt->ClearOutput();
        StartOctave();
        return;
    }
    const QString dir = GetOctaveDir();
    const QString workDir = QDir(dir).exists() ? dir : m_attr.LastDir;
    // The old Octave is only replaced once the new one shows its first prompt, so a failed
    // restart loses nothing.
    const LaunchResult result = m_session->replace(m_verifiedExe, workDir);
    if (!result.ok()) {
        reportLaunchFailure(result);
        return;
    }
    m_replacing = Replacing::Restart;
    if (!m_session->isReplacing())
        onReplaced(); // the old one had ended: the new one is already in its place
}
