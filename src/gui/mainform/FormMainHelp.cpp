// The documentation pane in the window: Help -> Documentation, F1 on a name in the console or
// the editor, and `doc NAME` at Octave's prompt, which Vantrel's doc.m hands over the `edit`
// socket.
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "editor/ScriptEditor.h"
#include "FormMain.h"
#include "help/DocBrowser.h"
#include "help/DocTopic.h"

#include <QAction>
#include <QApplication>

namespace {

// The selection when there is one (its first line), else the name at the cursor.
QString editorWord(ScriptEditor* e)
{
    if (e->hasSelectedText())
        return e->selectedText().section(u'\n', 0, 0).trimmed();
    int line = 0, index = 0;
    e->getCursorPosition(&line, &index);
    // QScintilla counts the line's UTF-8 bytes.
    const QString text = e->text(line);
    const qsizetype at = QString::fromUtf8(text.toUtf8().left(index)).size();
    return doc_topic::wordAt(text, at);
}

QString consoleWord(const TCmdBox* box)
{
    const ConsoleModel& model = box->model();
    if (model.hasSelection()) {
        const std::string bytes = model.selectedBytes();
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
            .section(u'\n', 0, 0)
            .trimmed();
    }
    std::string before;
    const ConsoleLine& cells = model.inputCells();
    for (int i = 0; i < model.cursor() && i < cells.size(); ++i)
        before += cells[i].text();
    const std::string all = model.inputText();
    return doc_topic::wordAt(QString::fromUtf8(all.data(), qsizetype(all.size())),
                             QString::fromUtf8(before.data(), qsizetype(before.size())).size());
}

} // namespace

void TMainForm::createDocumentation()
{
    m_docBrowser = new DocBrowser(this, m_session);
    m_docBrowser->setManualLocator([this] { return doc_topic::manualFor(m_attr.ExePath); });
    ActHelpWord =
        new QAction(QStringLiteral("Documentation of the name at the cursor"), VantrelActionList);
    ActHelpWord->setObjectName(QStringLiteral("ActHelpWord"));
    ActHelpWord->setShortcut(QKeySequence(Qt::Key_F1));
    ActHelpWord->setShortcutContext(Qt::WindowShortcut);
    addAction(ActHelpWord);
}

void TMainForm::bindDocumentation()
{
    connect(m_editorHost->server(), &EditServer::docRequested, m_docBrowser,
            &DocBrowser::showTopic);
    connect(ActHelpWord, &QAction::triggered, this, &TMainForm::showDocumentationForFocus);
    // A help text asked of Octave takes its turn with the other panes' hidden questions.
    m_queryTurns.join([this] { return m_docBrowser->isAsking(); },
                      [this] { m_docBrowser->resume(); });
}

void TMainForm::showDocumentationForFocus()
{
    QWidget* focus = QApplication::focusWidget();
    EditorPane* pane = m_editorHost->pane();
    QString word;
    if (focus && pane && pane->isAncestorOf(focus)) {
        if (ScriptEditor* e = pane->currentEditor())
            word = editorWord(e);
    } else if (focus == OctavePrompt || (focus && OctavePrompt->isAncestorOf(focus))) {
        word = consoleWord(OctavePrompt);
    } else if (m_docBrowser->isPaneVisible()) {
        return;
    }
    m_docBrowser->showTopic(word);
}
