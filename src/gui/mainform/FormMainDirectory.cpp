// Keeping the directory box, the file browser and Octave's own directory in step.
#include "console/TCmdBox.h"
#include "files/FilesPane.h"
#include "FormMain.h"
#include "octave/OctaveCommandLine.h"
#include "widgets/Dialogs.h"
#include "widgets/TDirectoryEdit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

QString TMainForm::GetOctaveDir()
{
    // The prompt tells where Octave is after every command: no question that could run the
    // user's own `pwd.m`, and no wait.
    const QString known = m_session->directory();
    return known.isEmpty() ? DECurrentDir->Directory() : known;
}

void TMainForm::ChangeOctaveDir(const QString& dir)
{
    ChangeOctaveDir(dir, octave_cmd::cdCommand(dir).chopped(1));
}

void TMainForm::ChangeOctaveDir(const QString& dir, const QByteArray& command)
{
    OctavePrompt->FlushStreams();
    OctavePrompt->WriteLine(
        (QStringLiteral("Changing Octave directory to \"") + dir + QStringLiteral("\" ..."))
            .toUtf8());
    // Through the queue like any line: while Octave is busy it waits for the next prompt. The
    // box and the list follow when the prompt says where Octave really is.
    m_session->submit(command, false);
    DECurrentDir->setDirectory(dir);
    m_filesPane->setDirectory(dir);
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
    if (key != QChar(13))
        return;
    ChangeOctaveDir(DECurrentDir->Directory());
    // Enter hands the box's text to Octave: from then on the box shows Octave's answer.
    DECurrentDir->lineEdit()->setModified(false);
}

void TMainForm::DECurrentDirEnter()
{
    DECurrentDir->setHint(DECurrentDir->Directory());
}

void TMainForm::DECurrentDirExit()
{
    DECurrentDir->setHint(QStringLiteral("Current Octave directory"));
}
