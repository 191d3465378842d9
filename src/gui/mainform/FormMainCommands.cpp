// The user's side of the conversation: entering commands, the history list, closing, the
// console's clear and save.
#include "bridge/OctaveProcess.h"
#include "console/TCmdBox.h"
#include "FormMain.h"
#include "widgets/Dialogs.h"

#include <QFileDialog>
#include <QListWidget>

void TMainForm::OctavePromptInput(TCmdBox*, const QByteArray& input)
{
    if (m_inlineInput) {
        m_inlineInput = false;
        if (m_attr.PromptState == psBusy && !m_inlineAfterQuestion && !input.isEmpty()) {
            // Typed ahead while Octave computes: it becomes a command at the next prompt, so the
            // prompt that ends the running command is not mistaken for this one's.
            m_typedAhead << input;
            updateActions();
            return;
        }
        // An answer to Octave's own question goes straight to it; no prompt follows from it.
        sendLine(input + '\n');
        updateActions();
        return;
    }
    if (input == "quit" || input == "exit") {
        // When the close is accepted the settings are saved by now, without this word.
        close();
    }
    // The command goes out first: the list's bookkeeping can wait, Octave should not.
    m_attr.PromptState = psBusy;
    const QByteArray line = input + '\n';
    const qint64 written = OctaveProcess ? OctaveProcess->write(line) : -1;
    addToHistory(QString::fromUtf8(input));
    commandSent();
    if (written != line.size() && !m_closeAccepted)
        m_dialogs->information(this, QString(),
                               QStringLiteral("Something's wrong... not all input are written"));
}

void TMainForm::addToHistory(const QString& entry)
{
    m_pendingHistory << entry;
}

void TMainForm::commandSent()
{
    // Laying out and painting the list and the toolbar while Octave works on the command slows
    // Octave down measurably, and a quick command would only make the stop button flash. So the
    // window catches up when the prompt comes back, or after a moment when it does not.
    if (!m_settleTimer->isActive())
        m_settleTimer->start();
}

void TMainForm::flushHistory()
{
    if (m_pendingHistory.isEmpty())
        return;
    LBHistory->addItems(m_pendingHistory);
    m_pendingHistory.clear();
    LBHistory->scrollToBottom();
}

void TMainForm::LBHistoryDblClick()
{
    flushHistory();
    QListWidgetItem* item = LBHistory->currentItem();
    if (!item || LBHistory->currentRow() < 0)
        return;
    const QByteArray line = item->text().toUtf8() + '\n';
    if (m_attr.PromptState == psBusy)
        return;
    m_attr.PromptState = psBusy;
    sendLine(line);
    commandSent();
}

void TMainForm::FormCloseQuery(bool& canClose)
{
    if (m_attr.PromptState == psBusy && OctaveProcess && OctaveProcess->isRunning()) {
        m_dialogs->information(this, QString(),
                               QStringLiteral("A process is running\r\n"
                                              "Please wait until it finishes first"));
        canClose = false;
    }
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
