// Restarting Octave in the directory it was in.
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "session/LaunchPolicy.h"
#include "widgets/Dialogs.h"

namespace {

QString centred(const QString& text, int width)
{
    if (text.size() >= width)
        return text;
    // Both halves round down: 22 characters in a width of 37 get 18 - 11 = 7 spaces before them
    // and 8 after.
    QString line = QString(width / 2 - text.size() / 2, QLatin1Char(' ')) + text;
    return line.leftJustified(width, QLatin1Char(' '));
}

} // namespace

QString TMainForm::restartQuestion()
{
    // 37 is the length of the second line; rewording that line changes the width needed here.
    return centred(QStringLiteral("Are you sure about it?"), 37) + QStringLiteral("\r\n") +
           QStringLiteral("You will lose all current information");
}

void TMainForm::ActOctaveRestartExecute()
{
    // A refusal here ends the restart before the question is asked.
    if (!editorsAllowClose())
        return;
    if (m_dialogs->question(this, QStringLiteral("Confirm restarting Octave"), restartQuestion()) !=
        QMessageBox::Yes)
        return;
    m_launch->restart(GetOctaveDir());
}
