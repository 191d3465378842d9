#include "Components.h"
#include "debug/CallStackPane.h"
#include "editor/ConsoleLinks.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/OctaveBreakpoints.h"
#include "editor/ScriptEditor.h"
#include "history/HistoryModel.h"
#include "mainform/FormMain.h"
#include "OctaveGate.h"
#include "session/OctaveSession.h"
#include "WindowHarness.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Line 3 calls a subfunction, line 5 is empty: a breakpoint there moves to Octave's line 6.
constexpr char kFunction[] = "function z = f1(x)\n"
                             "  y = x + 1;\n"
                             "  z = g1(y);\n"
                             "  z = z * 2;\n"
                             "\n"
                             "  z = z + 0;\n"
                             "end\n"
                             "function w = g1(v)\n"
                             "  w = v - 3;\n"
                             "end\n";

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QAction* action(const TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

ScriptEditor* editorOf(const TMainForm& form, const QString& path)
{
    return form.editorHost()->pane()->editorFor(path);
}

int stopLine(const TMainForm& form, const QString& path)
{
    ScriptEditor* e = editorOf(form, path);
    return e ? e->stopLine() : -1;
}

// A window on Octave in a folder of its own, with f1.m there.
struct DebugWindow : WindowHarness {
    QString work;
    QString f1;
    bool start(const QByteArray& function = kFunction)
    {
        work = dir.filePath(QStringLiteral("work"));
        f1 = work + QStringLiteral("/f1.m");
        return QDir().mkpath(work) && writeBytes(f1, function) &&
               open("[Octave]\r\nLastDir=" + work.toUtf8() + "\r\n");
    }
    ScriptEditor* edit(const QString& path, int line = 0)
    {
        return form->editorHost()->openFile(path, line) ? editorOf(*form, path) : nullptr;
    }
    // What dbstatus lists for name, typed at the prompt: "3 6?x > 5" (a condition after ?).
    QString listed(const QString& name)
    {
        const QString tag = QStringLiteral("L%1").arg(++m_asked);
        if (!type(QStringLiteral("printf ('%s:', '%1'); s__ = dbstatus ('%2'); for k__ = 1:numel "
                                 "(s__), printf (' %d', s__(k__).line); if (! isempty "
                                 "(s__(k__).cond)) printf ('?%s', s__(k__).cond); end; end; "
                                 "printf ('|\\n')")
                      .arg(tag, name)))
            return QStringLiteral("(no prompt)");
        const QRegularExpression answer(tag + QStringLiteral(":([^|\n]*)\\|"));
        QRegularExpressionMatch m;
        if (!QTest::qWaitFor([&] { return (m = answer.match(text())).hasMatch(); }, 5000))
            return QStringLiteral("(no answer)");
        return m.captured(1).trimmed();
    }
    QStringList history() const { return form->history()->entries(); }
    OctaveSession* session() const { return form->session(); }

private:
    int m_asked = 0;
};

// Where the margin of line (1-based) is, in the editor's viewport.
QPoint marginPoint(ScriptEditor* e, int line)
{
    const long pos = e->positionFromLineIndex(line - 1, 0);
    const int y = int(e->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos)) +
                  e->textHeight(line - 1) / 2;
    return {4, y};
}

// The margin's context menu at line, as a right click there opens it.
QMenu* marginMenu(ScriptEditor* e, int line)
{
    const QPoint at = marginPoint(e, line);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, e->viewport()->mapToGlobal(at));
    QApplication::sendEvent(e->viewport(), &event);
    QMenu* menu = nullptr;
    for (QMenu* m : e->findChildren<QMenu*>(QStringLiteral("BreakpointMenu")))
        if (m->isVisible())
            menu = m;
    return menu;
}

void choose(QMenu* menu, const char* action)
{
    QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY2(a, action);
    menu->close();
    a->trigger();
}

// The names the Workspace pane lists.
QStringList listed(const TMainForm& form)
{
    QStringList names;
    for (const WorkspaceVariable& v :
         component<TWorkspaceView>(&form, "LVWorkspace")->workspaceModel()->variables())
        names << v.name;
    return names;
}

QStringList frameTitles(const CallStack& stack)
{
    QStringList titles;
    for (const CallFrame& frame : stack.frames)
        titles << call_stack::title(frame) + u':' + QString::number(frame.line);
    return titles;
}

} // namespace

// The debugger in the real window against the real Octave: stops, steps, the arrow, the keys.
class TestDebugWindow : public QObject {
    Q_OBJECT

private slots:
    void stepThroughAStop()
    {
        WindowHarness w;
        const QString dir = w.dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/f1.m");
        QVERIFY(writeBytes(file, kFunction));
        QVERIFY(w.open("[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n"));
        OctaveSession* session = w.form->session();

        QAction* step = action(*w.form, "ActDebugStep");
        QAction* cont = action(*w.form, "ActDebugContinue");
        QAction* quit = action(*w.form, "ActDebugQuit");
        QVERIFY(step && cont && quit && action(*w.form, "ActDebugStepIn") &&
                action(*w.form, "ActDebugStepOut") && action(*w.form, "ActDebugStopOnError"));
        QVERIFY(w.form->findChild<QMenu*>(QStringLiteral("MenuDebug")));
        QVERIFY(!step->isEnabled());
        auto* stepButton = component<QToolButton>(w.form, "TBDebugStep");
        QVERIFY(!stepButton->isVisible());

        // F12 on the cursor's line sets a breakpoint Octave lists; on a line without code
        // it is Octave's next line that gets the dot; a click in the margin clears it.
        QVERIFY(w.form->editorHost()->openFile(file, 5));
        ScriptEditor* editor = editorOf(*w.form, file);
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F12);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{6}, 10000);
        emit editor->marginClicked(1, 5, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{}, 10000);
        editor->setCursorPosition(2, 0);
        QTest::keyClick(editor, Qt::Key_F12);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{3}, 10000);
        QVERIFY(w.type(QStringLiteral("bps = dbstatus ('f1'); printf ('bp:%d|', bps.line)")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("bp:3|")));
        QVERIFY(!w.text().contains(QStringLiteral("bp:6|")));
        // Nothing of the helper's is left behind.
        QVERIFY(w.type(QStringLiteral("printf ('ans:%d\\n', exist ('ans', 'var'))")));
        QTRY_VERIFY2(w.text().contains(QStringLiteral("ans:0")), qPrintable(w.text().right(300)));

        QVERIFY(w.type(QStringLiteral("f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), OctaveSession::State::Debugging, 20000);
        QTRY_COMPARE(session->debugStop().line, 3);
        QCOMPARE(QFileInfo(session->debugStop().file).canonicalFilePath(),
                 QFileInfo(file).canonicalFilePath());
        // Stopped is not busy: the keys are live, the buttons show, the arrow is on the line.
        QTRY_COMPARE(stopLine(*w.form, file), 3);
        QTRY_VERIFY(step->isEnabled());
        QTRY_VERIFY(stepButton->isVisible());
        QCOMPARE(w.state(), psBusy);

        // F10 from the console steps over the call.
        w.console()->setFocus();
        QTest::keyClick(w.console(), Qt::Key_F10);
        QTRY_COMPARE_WITH_TIMEOUT(session->debugStop().line, 4, 20000);
        QTRY_COMPARE(stopLine(*w.form, file), 4);
        QTRY_COMPARE(session->state(), OctaveSession::State::Debugging);
        QVERIFY(w.form->history()->entries().contains(QStringLiteral("dbstep")));

        // F5 from the editor continues to the prompt; the arrow goes.
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F5);
        QVERIFY(w.waitForPrompt());
        QCOMPARE(session->state(), OctaveSession::State::Prompt);
        QVERIFY(!session->isDebugging());
        QTRY_COMPARE(stopLine(*w.form, file), 0);
        QVERIFY(!step->isEnabled());
        QTRY_VERIFY(!stepButton->isVisible());

        // Shift+F5 quits from a nested stop back to the prompt.
        QVERIFY(w.type(QStringLiteral("f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), OctaveSession::State::Debugging, 20000);
        QVERIFY(w.type(QStringLiteral("f1 (2)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(session->debugStop().level, 1, 20000);
        QTRY_COMPARE(session->state(), OctaveSession::State::Debugging);
        QTest::keyClick(w.console(), Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(w.waitForPrompt());
        QVERIFY(!session->isDebugging());
        QTRY_COMPARE(stopLine(*w.form, file), 0);
    }

    // A breakpoint moves with its line while the text is edited; the save sets it again there
    // in Octave, which has read the new text (a breakpoint there stops the new code).
    void breakpointsFollowTheirLines_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("editAt"); // 0-based line
        QTest::addColumn<QString>("insert");
        QTest::addColumn<int>("remove"); // lines removed at editAt
        QTest::addColumn<int>("moved");
        QTest::newRow("a line inserted above") << 3 << 0 << "% a note\n" << 0 << 4;
        QTest::newRow("two lines inserted above, in a subfunction") << 9 << 7 << "% one\n% two\n"
                                                                    << 0 << 11;
        QTest::newRow("a line deleted above") << 6 << 4 << "" << 1 << 5;
        QTest::newRow("a line inserted below") << 3 << 5 << "  z = z + 0;\n" << 0 << 3;
    }
    void breakpointsFollowTheirLines()
    {
        QFETCH(int, line);
        QFETCH(int, editAt);
        QFETCH(QString, insert);
        QFETCH(int, remove);
        QFETCH(int, moved);
        DebugWindow w;
        QVERIFY(w.start());
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        emit editor->marginClicked(1, line - 1, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{line}, 10000);
        if (remove > 0) {
            editor->setSelection(editAt, 0, editAt + remove, 0);
            editor->removeSelectedText();
        }
        editor->insertAt(insert, editAt, 0);
        QCOMPARE(editor->breakpointLines(), QList<int>{moved});
        QVERIFY(w.form->editorHost()->pane()->save(editor));
        QCOMPARE(w.listed(QStringLiteral("f1")), QString::number(moved));
        QCOMPARE(editor->breakpointLines(), QList<int>{moved});
        // Octave runs the saved text and stops on the moved line, this very second too.
        QVERIFY(w.type(QStringLiteral("r = f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
        QCOMPARE(w.session()->debugStop().line, moved);
        QVERIFY(w.type(QStringLiteral("dbquit")));
    }

    // A condition from the margin's menu is Octave's condition; its dot is another one.
    void conditionsFromTheMenu()
    {
        DebugWindow w;
        QVERIFY(w.start());
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        QMenu* menu = marginMenu(editor, 3);
        QVERIFY(menu);
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("ActBreakpointCondition")));
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("ActBreakpointRemoveCondition")));
        w.dialogs.textAnswers << QStringLiteral("x > 5");
        choose(menu, "ActBreakpointCondition");
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpoints(),
                                  (QList<octave_breakpoints::Breakpoint>{{3, "x > 5"}}), 10000);
        QCOMPARE(w.listed(QStringLiteral("f1")), QStringLiteral("3?x > 5"));
        // It stops only when the condition holds.
        QVERIFY(w.type(QStringLiteral("r = f1 (1)")));
        QVERIFY(!w.session()->isDebugging());
        QVERIFY(w.type(QStringLiteral("r = f1 (6)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
        QVERIFY(w.type(QStringLiteral("dbquit")));

        // Edited: the menu offers the old one; a condition Octave cannot parse is refused and
        // told, and the old one stays.
        menu = marginMenu(editor, 3);
        QVERIFY(menu);
        w.dialogs.textAnswers << QStringLiteral("x >(");
        choose(menu, "ActBreakpointCondition");
        QTRY_VERIFY_WITH_TIMEOUT(
            w.form->editorHost()->pane()->message().contains(QStringLiteral("refused")), 10000);
        QVERIFY(w.dialogs.textQuestions.constLast().text.endsWith(QStringLiteral("[x > 5]")));
        QCOMPARE(w.listed(QStringLiteral("f1")), QStringLiteral("3?x > 5"));
        QCOMPARE(editor->breakpointCondition(3), QStringLiteral("x > 5"));

        // Removed: a plain breakpoint stays.
        menu = marginMenu(editor, 3);
        QVERIFY(menu);
        choose(menu, "ActBreakpointRemoveCondition");
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpoints(),
                                  (QList<octave_breakpoints::Breakpoint>{{3, ""}}), 10000);
        QCOMPARE(w.listed(QStringLiteral("f1")), QStringLiteral("3"));
        menu = marginMenu(editor, 3);
        QVERIFY(menu);
        choose(menu, "ActBreakpointToggle");
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{}, 10000);
        QCOMPARE(w.listed(QStringLiteral("f1")), QString());
        // Nothing of the helper's is left behind.
        QVERIFY(w.type(QStringLiteral("printf ('ans:%d\\n', exist ('ans', 'var'))")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("ans:0")));
    }

    // Breakpoints typed at the prompt show in the margin; a script opened later shows those
    // Octave has in it already.
    void typedBreakpointsShow_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("dots");
        QTest::newRow("dbstop in at") << "dbstop in f1 at 4" << QList<int>{3, 4};
        QTest::newRow("call form, a subfunction's line")
            << "dbstop ('f1', '9');" << QList<int>{3, 9};
        QTest::newRow("dbclear of the line") << "dbclear ('f1', '3');" << QList<int>{};
        QTest::newRow("dbclear all") << "dbclear all" << QList<int>{};
        QTest::newRow("clear of the function") << "clear f1" << QList<int>{};
    }
    void typedBreakpointsShow()
    {
        QFETCH(QString, line);
        QFETCH(QList<int>, dots);
        DebugWindow w;
        QVERIFY(w.start());
        QVERIFY(w.type(QStringLiteral("dbstop f1 3")));
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{3}, 10000);
        QVERIFY(w.type(line));
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), dots, 10000);
    }

    // The listing waits for the text's first frame; a script that is not painted soon (here
    // the window is hidden) is listed all the same.
    void breakpointsReachAnUnpaintedScript()
    {
        DebugWindow w;
        QVERIFY(w.start());
        QVERIFY(w.type(QStringLiteral("dbstop f1 3")));
        w.form->hide();
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{3}, 10000);
        QVERIFY(!editor->hasBeenPainted());
    }

    // F5 saves and runs the text on disk now, with the script's breakpoints, also when the
    // file's time stamp does not tell Octave it changed (a save in the same second).
    void runKeepsBreakpointsAndRunsTheNewText()
    {
        DebugWindow w;
        QVERIFY(w.start());
        const QString script = w.work + QStringLiteral("/runme.m");
        QVERIFY(writeBytes(script, "v = 1;\nprintf ('v=%d\\n', v);\n"));
        ScriptEditor* editor = w.edit(script, 2);
        QVERIFY(editor);
        // Every save gets the same old time stamp: only a fresh reading can give the new text.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800);
        connect(w.form->editorHost()->pane(), &EditorPane::saved, this, [&] {
            QFile f(script);
            QVERIFY(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(old, QFileDevice::FileModificationTime));
        });
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F12);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{2}, 10000);
        for (int v = 1; v <= 3; ++v) {
            if (v > 1) {
                editor->setSelection(0, 0, 0, 5);
                editor->replaceSelectedText(QStringLiteral("v = %1").arg(v));
            }
            editor->setFocus();
            QTest::keyClick(editor, Qt::Key_F5);
            QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
            QCOMPARE(w.session()->debugStop().line, 2);
            QTest::keyClick(editor, Qt::Key_F5);
            QTRY_VERIFY2_WITH_TIMEOUT(w.text().contains(QStringLiteral("v=%1").arg(v)),
                                      qPrintable(w.text().right(400)), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Prompt, 20000);
            QCOMPARE(editor->breakpointLines(), QList<int>{2});
        }
        QCOMPARE(w.listed(QStringLiteral("runme")), QStringLiteral("2"));
    }

    // F5 while a hidden question of the panes is still out: the breakpoints are set again before
    // the run goes, not after it, and the run stops at them.
    void runBehindAHiddenQueryStopsAtTheBreakpoints()
    {
        DebugWindow w;
        QVERIFY(w.start());
        const QString script = w.work + QStringLiteral("/runme.m");
        QVERIFY(writeBytes(script, "v = 1;\nprintf ('v=%d\\n', v);\n"));
        ScriptEditor* editor = w.edit(script, 2);
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F12);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{2}, 10000);
        OctaveGate gate;
        QVERIFY(gate.isValid());
        bool answered = false;
        const auto held = [&] {
            return w.session()->query(
                gate.hold().toUtf8(), [&](const QByteArray&, bool) { answered = true; }, 60000);
        };
        // Asked once the panes have had their turns after the prompt.
        QVERIFY(QTest::qWaitFor(held, 10000));
        editor->setSelection(0, 0, 0, 5);
        editor->replaceSelectedText(QStringLiteral("v = 2"));
        QTest::keyClick(editor, Qt::Key_F5);
        QVERIFY(gate.open());
        QTRY_VERIFY(answered);
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
        QCOMPARE(w.session()->debugStop().line, 2);
        QTest::keyClick(editor, Qt::Key_F5);
        QTRY_VERIFY2_WITH_TIMEOUT(w.text().contains(QStringLiteral("v=2")),
                                  qPrintable(w.text().right(400)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Prompt, 20000);
        QCOMPARE(editor->breakpointLines(), QList<int>{2});
        // The line that set them again was the window's own: neither shown nor kept.
        QVERIFY(!w.text().contains(QStringLiteral("__vantrel_breakpoint__")));
        QVERIFY(!w.history().join(u'\n').contains(QStringLiteral("__vantrel_breakpoint__")));
    }

    // A function saved in the second Octave last read it is read anew: a call right after the
    // save runs the saved text.
    void savedFunctionIsReadAnew()
    {
        DebugWindow w;
        QVERIFY(w.start());
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800);
        const auto backdate = [&] {
            QFile f(w.f1);
            QVERIFY(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(old, QFileDevice::FileModificationTime));
        };
        backdate();
        connect(w.form->editorHost()->pane(), &EditorPane::saved, this, backdate);
        QVERIFY(w.type(QStringLiteral("printf ('r:%d\\n', f1 (1))")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("r:-2")));
        editor->setSelection(5, 0, 5, 12);
        editor->replaceSelectedText(QStringLiteral("  z = z + 100;"));
        QVERIFY(w.form->editorHost()->pane()->save(editor));
        QVERIFY(w.type(QStringLiteral("printf ('r:%d\\n', f1 (1))")));
        QTRY_VERIFY2(w.text().contains(QStringLiteral("r:98")), qPrintable(w.text().right(300)));
    }

    // The stop's text and its code line in the console open the file at the stopped line.
    void stopIsALink()
    {
        DebugWindow w;
        QVERIFY(w.start());
        QVERIFY(w.type(QStringLiteral("dbstop f1 9")));
        QVERIFY(w.type(QStringLiteral("f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
        EditorPane* pane = w.form->editorHost()->pane();
        QTRY_COMPARE(pane->count(), 1);
        // The console's lines that link to the file (the stop and its code below it), one
        // point of each.
        QList<QPoint> rows;
        QWidget* viewport = w.console()->viewport();
        const auto findLinks = [&] {
            w.console()->flushUpdates();
            rows.clear();
            QSet<qint64> seen;
            for (int y = 2; y < viewport->height(); y += 3) {
                for (int x = 4; x < viewport->width(); x += 6) {
                    const auto loc = w.form->editorHost()->links()->locationAt({x, y});
                    if (!loc || loc->line != 9 ||
                        QFileInfo(loc->target).canonicalFilePath() !=
                            QFileInfo(w.f1).canonicalFilePath())
                        continue;
                    const qint64 line = w.console()->positionAt(QPointF(x, y)).line;
                    if (!seen.contains(line)) {
                        seen.insert(line);
                        rows << QPoint(x, y);
                    }
                    break;
                }
            }
            return rows.size() == 2;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(findLinks(), qPrintable(w.text().right(400)), 5000);
        for (const QPoint& at : std::as_const(rows)) {
            QVERIFY(pane->closeTab(0));
            QCOMPARE(pane->count(), 0);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTRY_COMPARE(pane->count(), 1);
            int line = 0, index = 0;
            pane->currentEditor()->getCursorPosition(&line, &index);
            QCOMPARE(line, 8);
        }
        QVERIFY(w.type(QStringLiteral("dbquit")));
    }

    // A file Octave does not reach: the user chooses to go to its folder or to add it to the
    // path (then the breakpoint is set), or cancels (nothing changes).
    void fileOutsideThePath_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("change folder") << 0;
        QTest::newRow("add to path") << 1;
        QTest::newRow("cancel") << -1;
    }
    void fileOutsideThePath()
    {
        QFETCH(int, choice);
        DebugWindow w;
        QVERIFY(w.start());
        const QString other = w.dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(other));
        const QString f2 = other + QStringLiteral("/f2.m");
        QVERIFY(writeBytes(f2, "function f2\n  disp (2);\nend\n"));
        ScriptEditor* editor = w.edit(f2);
        QVERIFY(editor);
        w.dialogs.choiceAnswers << choice;
        emit editor->marginClicked(1, 1, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.choices.size(), 1, 10000);
        QVERIFY(w.dialogs.choices.constFirst().text.contains(QStringLiteral("f2.m")));
        if (choice < 0) {
            QVERIFY(w.type(QStringLiteral("printf ('pwd:%s\\n', pwd ())")));
            QTRY_VERIFY(w.text().contains(QStringLiteral("pwd:") + w.work));
            QCOMPARE(editor->breakpointLines(), QList<int>{});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{2}, 10000);
        QCOMPARE(w.listed(QStringLiteral("f2")), QStringLiteral("2"));
        QVERIFY(w.history().contains(choice == 0 ? QStringLiteral("cd ('%1')").arg(other)
                                                 : QStringLiteral("addpath ('%1')").arg(other)));
        QCOMPARE(w.dialogs.choices.size(), 1);
    }

    // What Octave 7.3 cannot keep gets no dot, and the status bar says why.
    void breakpointsOctaveCannotKeep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("said");
        QTest::newRow("a classdef method")
            << "Pt"
            << QByteArray("classdef Pt\n  methods\n    function n = norm2 (p)\n      n = 1;\n"
                          "    end\n  end\nend\n")
            << 4 << "classdef";
        QTest::newRow("a function inside a script")
            << "sfun"
            << QByteArray("1;\nfunction r = twice (x)\n  r = 2 * x;\nend\n"
                          "disp (twice (2));\n")
            << 3 << "inside a script";
    }
    void breakpointsOctaveCannotKeep()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, said);
        DebugWindow w;
        QVERIFY(w.start());
        const QString path = w.work + u'/' + name + QStringLiteral(".m");
        QVERIFY(writeBytes(path, text));
        ScriptEditor* editor = w.edit(path);
        QVERIFY(editor);
        emit editor->marginClicked(1, line - 1, Qt::NoModifier);
        QVERIFY(w.form->editorHost()->pane()->message().contains(said));
        QCOMPARE(editor->breakpointLines(), QList<int>{});
        QVERIFY(w.type(QStringLiteral("printf ('n:%d\\n', numel (dbstatus ()))")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("n:0")));
    }

    // At debug> a click in the margin sets and clears breakpoints of the running function
    // without a line in the console or the history.
    void breakpointsWhileStopped()
    {
        DebugWindow w;
        QVERIFY(w.start());
        ScriptEditor* editor = w.edit(w.f1);
        QVERIFY(editor);
        emit editor->marginClicked(1, 2, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{3}, 10000);
        QVERIFY(w.type(QStringLiteral("r = f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->state(), OctaveSession::State::Debugging, 20000);
        const QStringList historyBefore = w.history();
        emit editor->marginClicked(1, 5, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), (QList<int>{3, 6}), 10000);
        emit editor->marginClicked(1, 2, Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(editor->breakpointLines(), QList<int>{6}, 10000);
        QTRY_COMPARE(w.session()->state(), OctaveSession::State::Debugging);
        QCOMPARE(w.history(), historyBefore);
        QVERIFY2(!w.text().contains(QStringLiteral("__vantrel")), qPrintable(w.text()));
        QVERIFY2(!w.text().contains(QStringLiteral("debug> debug>")), qPrintable(w.text()));
        // The program goes on to the line set while it was stopped.
        QVERIFY(w.type(QStringLiteral("dbcont"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.session()->debugStop().line, 6, 20000);
        QVERIFY(w.type(QStringLiteral("dbcont")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("r = -2")));
        QCOMPARE(w.listed(QStringLiteral("f1")), QStringLiteral("6"));
    }

    void callStackAndWorkspaceFollowTheFrame()
    {
        WindowHarness w;
        const QString dir = w.dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/f1.m");
        QVERIFY(writeBytes(file, kFunction));
        QVERIFY(w.open("[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n"));
        OctaveSession* session = w.form->session();
        CallStackPane* pane = w.form->callStackPane();
        auto* frames = component<QTreeWidget>(w.form, "LVCallStack");
        QVERIFY(!frames->isVisible());

        QVERIFY(w.type(QStringLiteral("top_only = 7;")));
        QTRY_VERIFY(listed(*w.form).contains(QStringLiteral("top_only")));
        w.console()->setFocus();
        QVERIFY(w.type(QStringLiteral("dbstop ('f1', '9'); f1 (1)"), false));
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), OctaveSession::State::Debugging, 20000);
        QTRY_COMPARE(stopLine(*w.form, file), 9);
        // The frames while stopped, the innermost marked; the Workspace lists its variables,
        // and the keyboard is still the console's: what is typed goes to Octave.
        QTRY_COMPARE(frameTitles(pane->stack()),
                     (QStringList{QStringLiteral("f1>g1:9"), QStringLiteral("f1:3")}));
        QCOMPARE(pane->stack().current, 0);
        QVERIFY(frames->isVisible());
        QCOMPARE(frames->topLevelItemCount(), 3);
        QTRY_COMPARE(listed(*w.form), QStringList{QStringLiteral("v")});
        QTRY_VERIFY(w.console()->hasFocus());
        // Stopped is no busy Octave: the stop button says so.
        QVERIFY(action(*w.form, "ActOctaveInterrupt")->property("Stopped").toBool());

        // A click on the caller moves there: the arrow and the Workspace follow.
        QTest::mouseClick(frames->viewport(), Qt::LeftButton, {},
                          frames->visualItemRect(frames->topLevelItem(1)).center());
        QTRY_COMPARE_WITH_TIMEOUT(session->debugStop().line, 3, 20000);
        QTRY_COMPARE(stopLine(*w.form, file), 3);
        QTRY_COMPARE(pane->stack().current, 1);
        QTRY_COMPARE(listed(*w.form), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QVERIFY(w.form->history()->entries().contains(QStringLiteral("dbup 1")));
        // The next command is typed at debug>, not into the list of frames.
        QVERIFY(w.console()->hasFocus());
        // The top level, then back to the innermost frame with a line typed at debug>.
        QTest::mouseClick(frames->viewport(), Qt::LeftButton, {},
                          frames->visualItemRect(frames->topLevelItem(2)).center());
        QTRY_VERIFY_WITH_TIMEOUT(pane->stack().atTopLevel(), 20000);
        QTRY_VERIFY(listed(*w.form).contains(QStringLiteral("top_only")));
        QTRY_COMPARE(stopLine(*w.form, file), 0);
        // Tab completes at debug> from the frame's names, and the line runs there.
        w.console()->setFocus();
        QTest::keyClicks(w.console(), QStringLiteral("top_o"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QTRY_COMPARE(QString::fromStdString(w.console()->model().inputText()),
                     QStringLiteral("top_only"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.text().contains(QStringLiteral("top_only = 7")), 20000);
        QTRY_COMPARE(session->state(), OctaveSession::State::Debugging);
        QVERIFY(w.type(QStringLiteral("dbdown 2"), false));
        QTRY_COMPARE_WITH_TIMEOUT(pane->stack().current, 0, 20000);
        QTRY_COMPARE(listed(*w.form), QStringList{QStringLiteral("v")});
        QTRY_COMPARE(stopLine(*w.form, file), 9);

        // Nothing of the queries shows, and none of them left a variable in a frame.
        QVERIFY(!w.text().contains(QStringLiteral("vantrel-")));
        QVERIFY(w.type(QStringLiteral("printf ('vars:%s|\\n', strjoin (who (), ','))"), false));
        QTRY_VERIFY2(w.text().contains(QStringLiteral("vars:v|")), qPrintable(w.text().right(200)));

        // After debugging the top level's variables again, and no frames.
        QVERIFY(w.type(QStringLiteral("dbquit")));
        QCOMPARE(session->state(), OctaveSession::State::Prompt);
        QTRY_VERIFY(!frames->isVisible());
        QVERIFY(pane->stack().frames.isEmpty());
        QTRY_VERIFY(listed(*w.form).contains(QStringLiteral("top_only")));
        QVERIFY(!listed(*w.form).contains(QStringLiteral("v")));
        QVERIFY(!action(*w.form, "ActOctaveInterrupt")->property("Stopped").toBool());
    }
};

QTEST_MAIN(TestDebugWindow)
#include "tst_debugwindow.moc"
