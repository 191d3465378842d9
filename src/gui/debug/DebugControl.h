#pragma once

#include <functional>
#include <QByteArray>
#include <QList>
#include <QObject>

class BreakpointSync;
class EditorHost;
class OctaveSession;
class QAction;
class ScriptEditor;
class QMenuBar;
class QToolBar;
class QWidget;

// The debugger's commands for a program stopped at `debug>`: the Debug menu, its keys (which
// work in the console and in the editor, also in the editor's own window) and the toolbar's
// step buttons, the stop's arrow in the editor, and its breakpoints (BreakpointSync). Lines go
// through the window's enterLine, so they show in the console and stay in the history as typed ones
// do.
class DebugControl : public QObject {
    Q_OBJECT

public:
    using EnterLine = std::function<void(const QByteArray& line)>;

    DebugControl(QWidget* window, OctaveSession* session, EditorHost* editor, EnterLine enterLine);

    void addMenu(QMenuBar* bar);
    // The step buttons, shown only while Octave is stopped.
    void addButtons(QToolBar* bar, QWidget* before);
    // Enabled actions and which F5 is live: continue while stopped, the editor's run otherwise.
    void update();

private:
    QAction* make(const char* name, const QString& text, const QKeySequence& keys,
                  const QByteArray& line);
    void stopChanged();

    OctaveSession* m_session;
    EditorHost* m_editor;
    EnterLine m_enterLine;
    QWidget* m_window;
    QAction* m_step = nullptr;
    QAction* m_stepIn = nullptr;
    QAction* m_stepOut = nullptr;
    QAction* m_continue = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_stopOnError = nullptr;
    QAction* m_breakpoint = nullptr;
    QList<QAction*> m_buttons;
    BreakpointSync* m_breakpoints = nullptr;
};
