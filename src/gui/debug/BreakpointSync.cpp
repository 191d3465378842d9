/*
 * Keeps the breakpoints shown in the editors in step with those Octave holds. toggle() and
 * setCondition() change nothing in the editor themselves: they build the full list wanted for the
 * file, push() sends it, and applyAnswer() shows what Octave reports back. Questions go through
 * ask(), as a hidden query when the session takes one, else as a quiet line whose answer file
 * stateChanged() picks up. Work that has to wait is parked in m_reparseLater, m_refreshWanted or
 * m_afterPrompt until stateChanged() finds the session ready. Editors can close during any such
 * wait, so the callbacks hold a QPointer and test it first.
 */
#include "debug/BreakpointSync.h"

#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "octave/OctaveCommandLine.h"
#include "octave/OctaveShadowing.h"
#include "session/OctaveSession.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

namespace {

using octave_breakpoints::Answer;

// Another hidden question (the workspace's listing, completion) may be under way: tried again
// every 50 ms for two seconds.
constexpr int kRetryMs = 50;
constexpr int kRetries = 40;
// Tabs opened behind the current one (a restored session) are listed this long after.
constexpr int kListLaterMs = 100;

// Copies the text as shown, unsaved edits included. Line numbers taken from it match the file
// Octave reads just while the editor is unmodified, which is why both callers test isModified()
// first.
QStringList textLines(const ScriptEditor* editor)
{
    QStringList out;
    out.reserve(editor->lines());
    for (int i = 0; i < editor->lines(); ++i)
        out << editor->text(i);
    return out;
}

// Strips the folder and the last suffix, so /work/fit.m gives fit and /work/fit.old.m gives
// fit.old.
QString nameOf(const ScriptEditor* editor)
{
    return QFileInfo(editor->filePath()).completeBaseName();
}

} // namespace

// An answer awaited through a file: once the file exists, stateChanged() hands its content to
// done. If the session ends first, done gets an empty text and ok false instead.
struct BreakpointSync::Pending {
    QString file;
    std::function<void(const QByteArray& text, bool ok)> done;
};

BreakpointSync::BreakpointSync(OctaveSession* session, EditorHost* editor, EnterLine enterLine,
                               QObject* parent)
    : QObject(parent), m_session(session), m_editor(editor), m_enterLine(std::move(enterLine))
{
    EditorPane* pane = m_editor->pane();
    connect(pane, &EditorPane::saved, this, &BreakpointSync::saved);
    // The signal tells of more than opened tabs, so the tabs are compared with those of the last
    // time. m_known is rebuilt from the open tabs, which lets closed ones drop out. A tab that is
    // not usable yet counts as known too; once it is saved under a name, saved() takes care of it.
    connect(pane, &EditorPane::stateChanged, this, [this] {
        // A script opened now shows the breakpoints Octave has in it already.
        QList<ScriptEditor*> fresh;
        EditorPane* p = m_editor->pane();
        QSet<ScriptEditor*> open;
        for (int i = 0; i < p->count(); ++i) {
            ScriptEditor* e = p->editorAt(i);
            open.insert(e);
            if (!m_known.contains(e) && usable(e, false))
                fresh << e;
        }
        m_known = open;
        if (!fresh.isEmpty())
            listAfterFirstFrame(fresh);
    });
    pane->setRunPreparation([this](ScriptEditor* e) { return prepareRun(e); });
    connect(session, &OctaveSession::stateChanged, this, &BreakpointSync::stateChanged);
    connect(session, &OctaveSession::lineSent, this,
            [this](const QByteArray& line, OctaveSession::Sent how, bool echo) {
                // A reply to a question of the running program is no command, so it must neither
                // request a refresh nor pass for the line offerFolder() waits for.
                if (how != OctaveSession::Sent::Answer)
                    lineSent(line, echo);
            });
}

// Defined here because destroying the list of Pending needs the complete type, which this file
// alone defines.
BreakpointSync::~BreakpointSync() = default;

void BreakpointSync::showMessage(const QString& text)
{
    m_editor->pane()->showMessage(text);
}

// Decides whether Octave could have breakpoints in this editor's file at all. With tell false it
// stays silent, for callers that act without a request from the user. The suffix test is case
// sensitive: NAME.M does not pass.
bool BreakpointSync::usable(ScriptEditor* editor, bool tell) const
{
    const QString file = editor->filePath();
    if (editor->isUntitled() || file.isEmpty() || !file.endsWith(QLatin1String(".m"))) {
        if (tell)
            m_editor->pane()->showMessage(
                QStringLiteral("Breakpoints need a function file saved as NAME.m"));
        return false;
    }
    return true;
}

// Removes the breakpoint on the line if there is one, else adds one. With breakpoints on 5 and 9,
// toggling 9 leaves one entry, the size differs and {5} is pushed; toggling 7 removes nothing, so
// after the checks {5, 9, 7} is pushed. Removing skips those checks and so works in a modified
// script too.
void BreakpointSync::toggle(ScriptEditor* editor, int line)
{
    if (!usable(editor, true))
        return;
    QList<Breakpoint> wanted = editor->breakpoints();
    const qsizetype before = wanted.size();
    wanted.removeIf([line](const Breakpoint& b) { return b.line == line; });
    if (wanted.size() == before) {
        if (editor->isModified()) {
            // Octave's lines are those of the file; the margin's those of the text shown.
            showMessage(QStringLiteral("Save the script first: breakpoints go on the lines of "
                                       "the file Octave reads"));
            return;
        }
        const auto refusal = octave_breakpoints::refusal(textLines(editor), line);
        if (refusal != octave_breakpoints::Refusal::None) {
            showMessage(octave_breakpoints::refusalText(refusal));
            return;
        }
        wanted << Breakpoint{line, {}};
    }
    push(editor, wanted, false);
}

// Sets the condition of the line's breakpoint and creates the breakpoint if there is none. An
// empty condition turns it into a plain breakpoint; it does not remove it.
void BreakpointSync::setCondition(ScriptEditor* editor, int line, const QString& condition)
{
    if (!usable(editor, true))
        return;
    if (editor->isModified()) {
        showMessage(QStringLiteral("Save the script first: breakpoints go on the lines of the "
                                   "file Octave reads"));
        return;
    }
    const auto refusal = octave_breakpoints::refusal(textLines(editor), line);
    if (refusal != octave_breakpoints::Refusal::None) {
        showMessage(octave_breakpoints::refusalText(refusal));
        return;
    }
    QList<Breakpoint> wanted = editor->breakpoints();
    bool found = false;
    for (Breakpoint& b : wanted) {
        if (b.line == line) {
            b.condition = condition.trimmed();
            found = true;
        }
    }
    if (!found)
        wanted << Breakpoint{line, condition.trimmed()};
    push(editor, wanted, false);
}

// Returns at once, with the menu still open. The menu deletes itself on closing and is a child of
// the editor, so a caller must not keep the pointer. The condition is captured as it is now, for
// the dialog to start from.
QMenu* BreakpointSync::showMenu(ScriptEditor* editor, int line, const QPoint& globalPos)
{
    auto* menu = new QMenu(editor);
    menu->setObjectName(QStringLiteral("BreakpointMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool has = editor->breakpointLines().contains(line);
    const QString condition = editor->breakpointCondition(line);
    QPointer<ScriptEditor> target(editor);
    QAction* toggleAction = menu->addAction(has ? QStringLiteral("Remove breakpoint")
                                                : QStringLiteral("Set breakpoint"));
    toggleAction->setObjectName(QStringLiteral("ActBreakpointToggle"));
    connect(toggleAction, &QAction::triggered, this, [this, target, line] {
        if (target)
            toggle(target, line);
    });
    QAction* edit =
        menu->addAction(condition.isEmpty() ? QStringLiteral("Set breakpoint condition…")
                                            : QStringLiteral("Edit breakpoint condition…"));
    edit->setObjectName(QStringLiteral("ActBreakpointCondition"));
    connect(edit, &QAction::triggered, this, [this, target, line, condition] {
        if (!target)
            return;
        QString text = condition;
        IDialogs* dialogs = m_editor->pane()->dialogs();
        // The editor can be closed while the dialog is up, hence the second test of target after
        // getText() returns.
        if (!dialogs->getText(
                target->window(), QStringLiteral("Breakpoint condition"),
                QStringLiteral("Stop at line %1 of %2 only when:").arg(line).arg(nameOf(target)),
                &text) ||
            !target)
            return;
        // Blank text where no condition was set leaves everything as it is and sets no breakpoint.
        // Blank text over an existing condition goes on, and clears it.
        if (text.trimmed().isEmpty() && condition.isEmpty())
            return;
        setCondition(target, line, text);
    });
    if (!condition.isEmpty()) {
        QAction* drop = menu->addAction(QStringLiteral("Remove breakpoint condition"));
        drop->setObjectName(QStringLiteral("ActBreakpointRemoveCondition"));
        connect(drop, &QAction::triggered, this, [this, target, line] {
            if (target)
                setCondition(target, line, {});
        });
    }
    menu->popup(globalPos);
    return menu;
}

// Returns true when a call that sets the breakpoints again is under way for this editor, and false
// when there is nothing to wait for or it could not be sent. At debug> it sends nothing.
bool BreakpointSync::prepareRun(ScriptEditor* editor)
{
    if (!usable(editor, false) || editor->breakpoints().isEmpty())
        return false;
    // The save before the run set them again already, after a clear.
    if (m_reparsing.contains(editor))
        return true;
    if (m_session->state() != OctaveSession::State::Prompt)
        return false;
    const int before = int(m_reparsing.size());
    // Starting at kRetries switches the timed retries off (40 < 40 fails): the run follows right
    // away, so a later attempt would come after it. A call that cannot be sent goes to
    // m_reparseLater.
    push(editor, editor->breakpoints(), true, kRetries);
    // push() leaves the editor in m_reparsing if the call went out and takes it out again if not.
    // The set growing from, say, 0 to 1 therefore means sent; an unchanged size means it was
    // shadowed or put off.
    return int(m_reparsing.size()) > before;
}

void BreakpointSync::saved(ScriptEditor* editor)
{
    // Octave drops a function's breakpoints when it reads its file again: they are set again
    // at the lines they moved to, after a clear, which also makes Octave read the new text now
    // (a save in the second of its last reading would leave the old one), for a call typed at
    // the prompt or made by a selection run from the editor too.
    if (!usable(editor, false))
        return;
    // At the prompt an empty list is pushed as well, for the clear that makes Octave read the new
    // text. Away from the prompt an editor without breakpoints has nothing worth putting off.
    if (m_session->state() == OctaveSession::State::Prompt) {
        push(editor, editor->breakpoints(), true);
        return;
    }
    if (editor->breakpoints().isEmpty())
        return;
    // A program that runs (or is stopped in) the old text goes on with it; the new lines are
    // Octave's once it is back at its prompt.
    if (!m_reparseLater.contains(editor))
        m_reparseLater << editor;
    showMessage(QStringLiteral("The breakpoints of %1 are set at their new lines when Octave "
                               "is back at its prompt")
                    .arg(nameOf(editor)));
}

// Sends the complete list for the file, not a difference, so wanted must hold the breakpoints to
// keep as well. With reparse the call also clears the function first. attempt counts the retries
// made so far.
void BreakpointSync::push(ScriptEditor* editor, const QList<Breakpoint>& wanted, bool reparse,
                          int attempt)
{
    const QString file = editor->filePath();
    QPointer<ScriptEditor> target(editor);
    // When files shadow what the call uses, nothing is sent and no retry follows. This stands
    // before the insert into m_reparsing, so that returning here leaves no entry behind to make
    // prepareRun() believe a call is under way.
    if (const QStringList shadows =
            m_session->shadowingFiles(octave_breakpoints::setCall(file, wanted, reparse));
        !shadows.isEmpty()) {
        showMessage(octave_shadowing::explanation(shadows));
        return;
    }
    // Marked before asking, because the callback is what unmarks it, and prepareRun() must see the
    // call from the moment it goes out.
    if (reparse)
        m_reparsing.insert(editor);
    const bool sent = ask(
        [file, wanted, reparse](const QString& answerFile) {
            return octave_breakpoints::setCall(file, wanted, reparse, answerFile);
        },
        [this, target, wanted, reparse](const QByteArray& text, bool ok) {
            if (!target)
                return;
            m_reparsing.remove(target);
            applyAnswer(target, wanted, reparse, text, ok);
        },
        true);
    if (sent)
        return;
    m_reparsing.remove(editor);
    // Counting from attempt 0 this makes up to 40 further tries, 50 ms apart, about two seconds.
    // The state is read again each time: once Octave has left its prompt, waiting on the timer is
    // pointless and the cases below decide.
    if (m_session->state() == OctaveSession::State::Prompt && attempt < kRetries) {
        QTimer::singleShot(kRetryMs, this, [this, target, wanted, reparse, attempt] {
            if (target)
                push(target, wanted, reparse, attempt + 1);
        });
        return;
    }
    // A reparse is put off to the next prompt, since the file has changed already and its
    // breakpoints must follow. A plain change by the user is dropped with a message, and the
    // editor goes on showing what was set before.
    if (reparse) {
        if (!m_reparseLater.contains(editor))
            m_reparseLater << editor;
        return;
    }
    showMessage(QStringLiteral("Breakpoints are set at Octave's prompt or at debug>; it is busy "
                               "now"));
}

void BreakpointSync::applyAnswer(ScriptEditor* editor, const QList<Breakpoint>& wanted,
                                 bool reparse, const QByteArray& text, bool ok)
{
    // One file was asked about, so one answer is expected. A failed question arrives here with
    // empty text, so this relies on the parser returning an entry for that too, as constFirst()
    // must not meet an empty list.
    const Answer answer = octave_breakpoints::parseAnswers(text, 1).constFirst();
    switch (answer.status) {
    case Answer::Status::Missing:
        showMessage(ok ? QStringLiteral("Octave did not answer about the breakpoint")
                       : QStringLiteral("Octave did not answer about the breakpoint in time"));
        return;
    case Answer::Status::Unresolved:
        if (reparse) {
            // Saved while Octave cannot reach the file: it has no breakpoints there.
            if (wanted.isEmpty())
                return;
            editor->setBreakpoints({});
            showMessage(QStringLiteral("Octave does not find %1 from its folder or path; its "
                                       "breakpoints are gone")
                            .arg(nameOf(editor)));
            return;
        }
        // Not from inside the query's answer: the session is still taking it in, and a line
        // typed now would be mistaken for the query's.
        QTimer::singleShot(0, this,
                           [this, target = QPointer<ScriptEditor>(editor), wanted, reparse] {
                               if (target)
                                   offerFolder(target, wanted, reparse);
                           });
        return;
    case Answer::Status::Listed:
        break;
    }
    // The reported list is taken even when Octave refused something, so the editor shows the
    // breakpoints that did get set beside the message about the failure.
    editor->setBreakpoints(answer.breakpoints);
    showMessage(answer.failure.isEmpty()
                    ? QString()
                    : QStringLiteral("Octave refused the breakpoint: %1").arg(answer.failure));
}

// Asks how to make the file reachable, enters the matching command and leaves the retry in
// m_afterPrompt. The retry runs in three steps: lineSent() sees the command go out, stateChanged()
// sees the prompt after it, and the stored function pushes the same list again. While
// m_afterPrompt is set, a further "unresolved" ends in a message instead of the same question.
void BreakpointSync::offerFolder(ScriptEditor* editor, const QList<Breakpoint>& wanted,
                                 bool reparse)
{
    const QString file = editor->filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const QString name = nameOf(editor);
    if (m_afterPrompt) {
        // Asked once already for this change: the folder did not help (another NAME first?).
        m_afterPrompt = nullptr;
        showMessage(QStringLiteral("No breakpoint: Octave does not find %1 as %2 from its folder "
                                   "or path")
                        .arg(name, QDir::toNativeSeparators(file)));
        return;
    }
    const int choice = m_editor->pane()->dialogs()->choose(
        editor->window(), QStringLiteral("Breakpoint"),
        QStringLiteral("Octave finds functions in its current folder and on its path; %1 is in "
                       "neither (or another %2 comes first), so it cannot stop in it.\r\n\r\n"
                       "Change Octave's folder to %3, or add that folder to the path?")
            .arg(QFileInfo(file).fileName(), name, QDir::toNativeSeparators(folder)),
        {QStringLiteral("Change folder"), QStringLiteral("Add to path")});
    // A negative choice means the question was dismissed: no command is entered and the editor
    // keeps the breakpoints it showed.
    if (choice < 0) {
        showMessage({});
        return;
    }
    const QString quoted = octave_cmd::quoteForOctave(folder);
    // lineSent() recognises this command by comparing bytes, so what is stored in m_afterLine and
    // what is entered must stay identical.
    const QByteArray line =
        (choice == 0 ? QStringLiteral("cd (%1)") : QStringLiteral("addpath (%1)"))
            .arg(quoted)
            .toUtf8();
    QPointer<ScriptEditor> target(editor);
    // Tried again at the prompt after that line.
    m_afterLine = line;
    m_afterPrompt = [this, target, wanted, reparse] {
        if (target)
            push(target, wanted, reparse);
    };
    // Comes last, because the line may be sent during this call, and lineSent() has to find
    // m_afterLine filled by then.
    m_enterLine(line);
}

// Lets a newly opened current tab paint before Octave is asked. If the current tab is not among
// the new ones, or has been painted already, there is nothing to wait for.
void BreakpointSync::listAfterFirstFrame(const QList<ScriptEditor*>& fresh)
{
    for (ScriptEditor* e : fresh)
        m_toList << e;
    ScriptEditor* current = m_editor->pane()->currentEditor();
    if (!current || !fresh.contains(current) || current->hasBeenPainted()) {
        listOpened();
        return;
    }
    // Both the first paint and the timer lead to listOpened(), whichever comes first; the timer
    // covers a tab that is not painted soon. The later call finds m_toList emptied and does
    // nothing.
    connect(current, &ScriptEditor::firstPainted, this, &BreakpointSync::listOpened,
            Qt::SingleShotConnection);
    QTimer::singleShot(kListLaterMs, this, &BreakpointSync::listOpened);
}

void BreakpointSync::listOpened()
{
    QList<ScriptEditor*> editors;
    // The list is emptied as it is taken, so nothing is listed twice. Tabs closed since, and
    // repeated entries, are skipped here.
    for (const QPointer<ScriptEditor>& e : std::exchange(m_toList, {}))
        if (e && !editors.contains(e.data()) && usable(e, false))
            editors << e;
    if (!editors.isEmpty())
        refresh(editors);
}

void BreakpointSync::refreshAll()
{
    QList<ScriptEditor*> editors;
    EditorPane* pane = m_editor->pane();
    for (int i = 0; i < pane->count(); ++i)
        if (ScriptEditor* e = pane->editorAt(i); usable(e, false))
            editors << e;
    if (!editors.isEmpty())
        refresh(editors);
}

// Asks about all the files in one question. The answers are matched by position alone: files[i],
// targets[i] and answers[i] belong together, so a tab closed meanwhile keeps its place as a null
// pointer rather than being removed.
void BreakpointSync::refresh(const QList<ScriptEditor*>& editors, int attempt)
{
    QStringList files;
    QList<QPointer<ScriptEditor>> targets;
    for (ScriptEditor* e : editors) {
        files << e->filePath();
        targets << e;
    }
    const bool sent = ask(
        [files](const QString& answerFile) {
            return octave_breakpoints::listCall(files, answerFile);
        },
        [targets](const QByteArray& text, bool ok) {
            if (!ok)
                return;
            const QList<Answer> answers =
                octave_breakpoints::parseAnswers(text, int(targets.size()));
            for (int i = 0; i < targets.size(); ++i) {
                // One Octave cannot reach keeps the dots it had: they are set again once the
                // user asks for a change there.
                if (targets[i] && answers[i].status == Answer::Status::Listed)
                    targets[i]->setBreakpoints(answers[i].breakpoints);
            }
        });
    if (sent)
        return;
    if (m_session->state() == OctaveSession::State::Prompt && attempt < kRetries) {
        QTimer::singleShot(kRetryMs, this, [this, targets, attempt] {
            // Closed tabs can be left out here, since the next refresh() builds its files and
            // targets afresh from the same list.
            QList<ScriptEditor*> still;
            for (const QPointer<ScriptEditor>& t : targets)
                if (t)
                    still << t;
            if (!still.isEmpty())
                refresh(still, attempt + 1);
        });
        return;
    }
    // Remembered for the next time stateChanged() finds Octave at its prompt or at debug>.
    m_refreshWanted = true;
}

void BreakpointSync::lineSent(const QByteArray& line, bool echo)
{
    // The window's own quiet lines (the directory box's cd, ours at debug>) change nothing here.
    if (echo && octave_breakpoints::mayChangeBreakpoints(line))
        m_refreshWanted = true;
    // Forgotten once matched, so the same command typed again later does not count.
    // m_afterLineSent tells the prompt that follows the command from one reported before it was
    // sent.
    if (!m_afterLine.isEmpty() && line == m_afterLine) {
        m_afterLine.clear();
        m_afterLineSent = true;
    }
}

void BreakpointSync::stateChanged()
{
    const OctaveSession::State state = m_session->state();
    if (state == OctaveSession::State::Ended || state == OctaveSession::State::NoOctave) {
        // No answer can come any more, so the waiting callbacks are told of failure. The list is
        // taken away first, which keeps the loop sound if a callback touches m_pending.
        const QList<Pending> dropped = std::exchange(m_pending, {});
        for (const Pending& p : dropped)
            p.done({}, false);
        m_reparsing.clear();
        return;
    }
    const bool atPrompt = state == OctaveSession::State::Prompt;
    if (!atPrompt && state != OctaveSession::State::Debugging)
        return;
    // Answers written by lines sent at debug>.
    for (qsizetype i = 0; i < m_pending.size();) {
        // A missing file means the line has not run yet, so the entry stays for a later change of
        // state.
        if (!QFileInfo::exists(m_pending[i].file)) {
            ++i;
            continue;
        }
        // Taken out before done runs, as done may ask again and append to the list. The index
        // stays put because the rest moves up: with entries a, b, c and b taken at 1, c is next at
        // 1.
        const Pending p = m_pending.takeAt(i);
        QFile f(p.file);
        const bool read = f.open(QIODevice::ReadOnly);
        const QByteArray text = read ? f.readAll() : QByteArray();
        f.close();
        // Removed whether or not it could be read; an unreadable file is reported as a failure,
        // not tried again.
        QFile::remove(p.file);
        p.done(text, read);
    }
    if (atPrompt && !m_reparseLater.isEmpty()) {
        // push() may put an editor back into m_reparseLater, so the loop runs over a list detached
        // from it.
        const QList<QPointer<ScriptEditor>> later = std::exchange(m_reparseLater, {});
        for (const QPointer<ScriptEditor>& e : later)
            if (e && !e->breakpoints().isEmpty())
                push(e, e->breakpoints(), true);
    }
    if (atPrompt && m_afterPrompt && m_afterLineSent) {
        m_afterLineSent = false;
        QTimer::singleShot(0, this, [this] {
            // A copy is called, so that resetting m_afterPrompt in the meantime does not destroy
            // the function while it runs.
            if (auto again = m_afterPrompt) {
                again();
                // Kept while the answer is awaited: a second "unresolved" then tells, not asks.
                QTimer::singleShot(5000, this, [this] { m_afterPrompt = nullptr; });
            }
        });
    }
    if (m_refreshWanted) {
        m_refreshWanted = false;
        // After the lines the prompt sends out first.
        QTimer::singleShot(0, this, [this] { refreshAll(); });
    }
}

// Returns true when the question went out and done is to receive the answer; on false done is not
// kept and the caller decides about retrying. code is called with an empty name for a query and
// with a file path for a line that writes its answer there. inTurn allows that second way at the
// prompt too; at debug> it is open to every question.
bool BreakpointSync::ask(const std::function<QByteArray(const QString& answerFile)>& code,
                         std::function<void(const QByteArray& text, bool ok)> done, bool inTurn)
{
    const OctaveSession::State state = m_session->state();
    if (state != OctaveSession::State::Prompt && state != OctaveSession::State::Debugging)
        return false;
    // done is passed as a copy, because the way through a file below still needs it when the query
    // is turned down.
    if (m_session->query(code({}), done))
        return true;
    // Another hidden question is out, or lines wait: a change goes as a quiet line whose answer
    // comes through a private file, and so keeps its place before the lines that come after it
    // (the run of F5, a call typed next), which a question asked again later would lose.
    if (state != OctaveSession::State::Debugging && !inTurn)
        return false;
    if (!m_answerFolder) {
        m_answerFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                         QStringLiteral("/vantrel-bp-XXXXXX"));
        // Dropped when it could not be created, so the next question tries again instead of
        // writing into a folder that is not there.
        if (!m_answerFolder->isValid()) {
            m_answerFolder.reset();
            return false;
        }
    }
    // The counter gives each question a file of its own (answer-1, answer-2), so answers of
    // several waiting lines cannot be mixed up.
    const QString file =
        QDir(m_answerFolder->path()).filePath(QStringLiteral("answer-%1").arg(++m_answerCounter));
    const QByteArray line = code(file);
    if (!m_session->shadowingFiles(line).isEmpty())
        return false;
    // Recorded before the line is submitted, so a change of state during submit() already finds
    // the entry.
    m_pending.append({file, std::move(done)});
    m_session->submit(line, false);
    return true;
}
