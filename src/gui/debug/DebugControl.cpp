/*
 * Builds the debugger's actions once and shares them between the Debug menu, the toolbar and the
 * keyboard. Those with a fixed Octave line are wired to m_enterLine by make(); stop on error and
 * the breakpoint toggle get handlers in the constructor. The session's signals drive the rest:
 * stateChanged leads to update(), which decides what is enabled, which buttons show and who holds
 * F5, and debugStopChanged leads to stopChanged(), which moves the editor's arrow and then updates
 * too. Without an editor there is no BreakpointSync and no arrow.
 */
#include "DebugControl.h"
#include "debug/BreakpointSync.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "octave/OctaveCommandLine.h"
#include "session/OctaveSession.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {
const QKeySequence kContinueKey(Qt::Key_F5);
} // namespace

DebugControl::DebugControl(QWidget* window, OctaveSession* session, EditorHost* editor,
                           EnterLine enterLine)
    : QObject(window), m_session(session), m_editor(editor), m_enterLine(std::move(enterLine)),
      m_window(window)
{
    m_step = make("ActDebugStep", QStringLiteral("&Step"), QKeySequence(Qt::Key_F10), "dbstep");
    m_stepIn =
        make("ActDebugStepIn", QStringLiteral("Step &in"), QKeySequence(Qt::Key_F11), "dbstep in");
    m_stepOut = make("ActDebugStepOut", QStringLiteral("Step &out"),
                     QKeySequence(Qt::SHIFT | Qt::Key_F11), "dbstep out");
    // F5 is the editor's run until a program stops (update).
    m_continue = make("ActDebugContinue", QStringLiteral("&Continue"), {}, "dbcont");
    m_quit = make("ActDebugQuit", QStringLiteral("&Quit debugging"),
                  QKeySequence(Qt::SHIFT | Qt::Key_F5), "dbquit all");
    m_stopOnError = make("ActDebugStopOnError", QStringLiteral("Stop on &error"), {}, {});
    m_stopOnError->setCheckable(true);
    m_breakpoint = make("ActDebugBreakpoint", QStringLiteral("Toggle &breakpoint"),
                        QKeySequence(Qt::Key_F12), {});
    connect(m_breakpoint, &QAction::triggered, this, [this] {
        // m_breakpoints is null without an editor, and the test also keeps m_editor from being
        // used then.
        if (ScriptEditor* e = m_breakpoints ? m_editor->pane()->currentEditor() : nullptr) {
            int line = 0;
            int column = 0;
            e->getCursorPosition(&line, &column);
            m_breakpoints->toggle(e, line + 1);
        }
    });
    if (m_editor) {
        // Takes m_enterLine because the parameter enterLine was moved from in the initializer
        // list.
        m_breakpoints = new BreakpointSync(session, editor, m_enterLine, this);
        connect(m_editor->pane(), &EditorPane::breakpointToggled, m_breakpoints,
                &BreakpointSync::toggle);
        connect(m_editor->pane(), &EditorPane::breakpointMenuRequested, m_breakpoints,
                &BreakpointSync::showMenu);
    }
    connect(m_stopOnError, &QAction::triggered, this, [this](bool on) {
        // While Octave asks, the line would be its answer.
        if (m_session->state() == OctaveSession::State::Asking || !m_session->isRunning()) {
            // The action has already flipped its mark when triggered arrives, so !on restores it;
            // setChecked() does not emit triggered, so this handler is not entered again.
            m_stopOnError->setChecked(!on);
            return;
        }
        m_enterLine(on ? "dbstop if error" : "dbclear if error");
    });
    QStyle* style = window->style();
    m_step->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
    m_stepIn->setIcon(style->standardIcon(QStyle::SP_ArrowRight));
    m_stepOut->setIcon(style->standardIcon(QStyle::SP_ArrowLeft));
    m_continue->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
    m_quit->setIcon(style->standardIcon(QStyle::SP_MediaStop));

    connect(session, &OctaveSession::stateChanged, this, &DebugControl::update);
    connect(session, &OctaveSession::debugStopChanged, this, &DebugControl::stopChanged);
    update();
}

QAction* DebugControl::make(const char* name, const QString& text, const QKeySequence& keys,
                            const QByteArray& line)
{
    auto* action = new QAction(text, m_window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    // The editor may be a window of its own: the keys work in every window of the program.
    action->setShortcutContext(Qt::ApplicationShortcut);
    if (!line.isEmpty()) {
        // Drops the mnemonic mark and adds the line: "Step &in" with "dbstep in" becomes "Step in
        // (dbstep in)".
        action->setToolTip(text.mid(text.startsWith(u'&') ? 1 : 0).remove(u'&') +
                           QStringLiteral(" (") + QString::fromLatin1(line) + u')');
        connect(action, &QAction::triggered, this, [this, line] {
            // Tested at the trigger and not left to the enabled flag alone: these lines belong
            // only at the debugger's prompt.
            if (m_session->state() == OctaveSession::State::Debugging)
                m_enterLine(line);
        });
    }
    // A shortcut works only for an action that sits on a widget; the window holds it even before
    // addMenu() is called.
    m_window->addAction(action);
    return action;
}

void DebugControl::addMenu(QMenuBar* bar)
{
    QMenu* menu = bar->addMenu(QStringLiteral("&Debug"));
    menu->setObjectName(QStringLiteral("MenuDebug"));
    menu->addActions({m_step, m_stepIn, m_stepOut, m_continue, m_quit});
    menu->addSeparator();
    menu->addAction(m_breakpoint);
    menu->addAction(m_stopOnError);
}

void DebugControl::addButtons(QToolBar* bar, QWidget* before)
{
    // Stays null when before is not on the bar, and insertWidget() then appends the buttons at the
    // end.
    QAction* at = nullptr;
    for (QAction* action : bar->actions())
        if (bar->widgetForAction(action) == before)
            at = action;
    for (QAction* action : {m_step, m_stepIn, m_stepOut, m_continue, m_quit}) {
        auto* button = new QToolButton(bar);
        // ActDebugStep gives TBDebugStep.
        button->setObjectName(QStringLiteral("TB") + action->objectName().mid(3));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFixedSize(23, 22);
        // insertWidget() returns the action that stands for the button; a toolbar's widget is
        // shown and hidden through it, so m_buttons keeps that and not the button.
        m_buttons << bar->insertWidget(at, button);
    }
    update();
}

void DebugControl::update()
{
    const bool stopped = m_session->state() == OctaveSession::State::Debugging;
    for (QAction* action : {m_step, m_stepIn, m_stepOut, m_continue})
        action->setEnabled(stopped);
    m_quit->setEnabled(stopped);
    m_stopOnError->setEnabled(m_session->isRunning());
    // Goes by isDebugging() and not by stopped, so the buttons can stay in place, greyed, when the
    // session counts as debugging without being at the prompt.
    for (QAction* button : m_buttons)
        button->setVisible(m_session->isDebugging());
    // One F5 at a time: two would make the key ambiguous and neither would run.
    QAction* run =
        m_editor ? m_editor->pane()->findChild<QAction*>(QStringLiteral("ActEditorRun")) : nullptr;
    // In both branches the key is taken from one action before the other gets it.
    if (stopped) {
        if (run)
            run->setShortcut({});
        m_continue->setShortcut(kContinueKey);
    } else {
        m_continue->setShortcut({});
        if (run)
            run->setShortcut(kContinueKey);
    }
}

void DebugControl::stopChanged()
{
    if (!m_editor)
        return;
    const OctaveSession::Stop stop = m_session->debugStop();
    // The arrow shows where the program is; the keyboard stays where the user typed the line
    // that stopped there (at `debug>` the next command is typed as well).
    const QPointer<QWidget> focus = QApplication::focusWidget();
    m_editor->showStop(m_session->isDebugging() ? stop.file : QString(), stop.line);
    // The QPointer is null if the widget was deleted during showStop(), and then no focus is given
    // back.
    if (focus && QApplication::focusWidget() != focus)
        focus->setFocus(Qt::OtherFocusReason);
    update();
}
