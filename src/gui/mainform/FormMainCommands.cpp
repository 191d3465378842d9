// The user's side of the conversation: entering commands, the history they go to, closing, the
// console's clear and save.
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "widgets/Dialogs.h"

#include <QFileDialog>

void TMainForm::OctavePromptInput(TCmdBox*, const QByteArray& input)
{
    if ((input == "quit" || input == "exit") && !m_session->isBusy()) {
        // When the close is accepted the settings are saved by now, without this word.
        close();
    }
    if (!m_session->isRunning()) {
        // Nothing can take it, but what the user typed is kept.
        addToHistory(QString::fromUtf8(input));
        commandSent();
        if (!m_closeAccepted)
            m_dialogs->information(
                this, QString(), QStringLiteral("Something's wrong... not all input are written"));
        return;
    }
    // At a prompt it goes out now, while Octave asks it is the answer, and while Octave runs or
    // starts it waits for the next prompt.
    m_session->submit(input);
}

void TMainForm::enterLine(const QByteArray& line)
{
    const OctaveSession::State state = m_session->state();
    const bool atPrompt =
        (state == OctaveSession::State::Prompt || state == OctaveSession::State::Continuation ||
         state == OctaveSession::State::Debugging) &&
        m_session->queuedCount() == 0;
    // At a prompt it shows now; a line that has to wait shows at its prompt.
    if (atPrompt)
        OctavePrompt->EnterLine(line);
    m_session->submit(line);
}

void TMainForm::addToHistory(const QString& entry)
{
    m_history->append(entry);
}

void TMainForm::commandSent()
{
    if (!m_settleTimer->isActive())
        m_settleTimer->start();
}

void TMainForm::flushHistory()
{
    // The list catches up when Octave's answer is on screen.
    m_historyPane->flush();
}

void TMainForm::FormCloseQuery(bool& canClose)
{
    // Unsaved scripts are asked about first, unless the busy rule below refuses anyway.
    if (!(m_session->isRunning() && m_session->isBusy()) && !editorsAllowClose()) {
        canClose = false;
        return;
    }
    if (!m_session->isRunning())
        return;
    if (m_session->isBusy()) {
        m_dialogs->information(this, QString(),
                               QStringLiteral("A process is running\r\n"
                                              "Please wait until it finishes first"));
        canClose = false;
        return;
    }
    if (m_session->state() == OctaveSession::State::Starting &&
        m_dialogs->question(this, QStringLiteral("Octave is starting"),
                            QStringLiteral("Octave has not finished starting.\r\n"
                                           "End it and close Vantrel?")) != QMessageBox::Yes)
        canClose = false;
}

void TMainForm::ActClearPromptExecute()
{
    OctavePrompt->ClearOutput();
}

void TMainForm::ActSaveOutputExecute()
{
    QString fileName;
    if (!m_dialogs->runFileDialog(saveOutputDialog(), &fileName))
        return;
    QString error;
    if (!OctavePrompt->SaveLines(fileName, &error))
        m_dialogs->information(this, QStringLiteral("Error"), error);
}
