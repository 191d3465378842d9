#include "Components.h"
#include "debug/CallStackPane.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "history/HistoryModel.h"
#include "mainform/FormMain.h"
#include "session/OctaveSession.h"
#include "WindowHarness.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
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
        QVERIFY(step->isEnabled());
        QVERIFY(stepButton->isVisible());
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
