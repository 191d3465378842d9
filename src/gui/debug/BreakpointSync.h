#pragma once

#include "editor/OctaveBreakpoints.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class EditorHost;
class OctaveSession;
class QMenu;
class QPoint;
class QTemporaryDir;
class ScriptEditor;

// The editor's breakpoints and Octave's kept in line. The margins hold the list (their dots move
// with the text); every change, and every save, is made in Octave through the breakpoint helper,
// and the dots then show what Octave lists. Typed lines that may change breakpoints make the
// margins ask Octave again at the next prompt.
class BreakpointSync : public QObject {
    Q_OBJECT

public:
    using EnterLine = std::function<void(const QByteArray& line)>;
    using Breakpoint = octave_breakpoints::Breakpoint;

    BreakpointSync(OctaveSession* session, EditorHost* editor, EnterLine enterLine,
                   QObject* parent = nullptr);
    ~BreakpointSync() override;

    // A click in the margin, or F12: sets the line's breakpoint, or clears the one there.
    void toggle(ScriptEditor* editor, int line);
    // An empty condition makes the breakpoint at line an unconditional one.
    void setCondition(ScriptEditor* editor, int line, const QString& condition);
    // The margin's context menu for line, shown at globalPos (and deleted when it closes).
    QMenu* showMenu(ScriptEditor* editor, int line, const QPoint& globalPos);
    // Before Run: sets the script's breakpoints again after a clear, so that the text on disk
    // runs with them. True when Octave will have read the file anew before the run's line.
    bool prepareRun(ScriptEditor* editor);
    // Asks Octave what it has in every open script, now or at the next prompt.
    void refreshAll();

private:
    struct Pending;
    void push(ScriptEditor* editor, const QList<Breakpoint>& wanted, bool reparse, int attempt = 0);
    void applyAnswer(ScriptEditor* editor, const QList<Breakpoint>& wanted, bool reparse,
                     const QByteArray& text, bool ok);
    void offerFolder(ScriptEditor* editor, const QList<Breakpoint>& wanted, bool reparse);
    void saved(ScriptEditor* editor);
    void refresh(const QList<ScriptEditor*>& editors, int attempt = 0);
    // Scripts just opened: listed once the current one's text has been painted (or a moment
    // later for tabs behind it), so that the question to Octave never delays the text.
    void listAfterFirstFrame(const QList<ScriptEditor*>& fresh);
    void listOpened();
    void stateChanged();
    void lineSent(const QByteArray& line, bool echo);
    bool usable(ScriptEditor* editor, bool tell) const;
    // A hidden question for Octave, at the prompt or at `debug>`. When the session cannot take
    // it now (at the prompt only when inTurn: a change that lines sent after it must find made)
    // it goes as a line that is neither shown nor kept, in turn with the lines, and its answer
    // comes through a file that is read when Octave is back at a prompt. False: not now.
    bool ask(const std::function<QByteArray(const QString& answerFile)>& code,
             std::function<void(const QByteArray& text, bool ok)> done, bool inTurn = false);
    void showMessage(const QString& text);

    OctaveSession* m_session;
    EditorHost* m_editor;
    EnterLine m_enterLine;
    std::unique_ptr<QTemporaryDir> m_answerFolder;
    QList<Pending> m_pending;
    int m_answerCounter = 0;
    // Scripts whose breakpoints are to be set again at their new lines at the next prompt.
    QList<QPointer<ScriptEditor>> m_reparseLater;
    // Scripts whose breakpoints are being set again after a clear just now.
    QSet<ScriptEditor*> m_reparsing;
    // A change the user made, to try again once Octave went to the file's folder or path.
    std::function<void()> m_afterPrompt;
    QByteArray m_afterLine;
    bool m_afterLineSent = false;
    QSet<ScriptEditor*> m_known;
    QList<QPointer<ScriptEditor>> m_toList;
    bool m_refreshWanted = false;
};
