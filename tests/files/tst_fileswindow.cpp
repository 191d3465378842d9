/*
 * Drives the whole main window with Octave running behind it, by clicks, keys and menu actions,
 * and checks where the keyboard ends up and what Octave was told. Each test opens its own
 * WindowHarness on a temporary folder and works in a fixed order, later steps building on the
 * tabs, focus and console text the earlier ones left. Octave answers in its own time, so the tests
 * wait for the promptShown signal, for the harness's prompt or for a condition tried again and
 * again before they look at the outcome.
 */
#include "Components.h"
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "editor/ScriptEditor.h"
#include "files/FilesPane.h"
#include "history/HistoryModel.h"
#include "mainform/FormMain.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "WindowHarness.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Settings with nothing but the folder to start in. The folder has to exist and be filled before
// the window opens, as the tests then look for its entries in the list.
QByteArray iniInDir(const QString& dir)
{
    return "[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n";
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// No widget at all may have the focus, hence the null check. isAncestorOf() is false for the
// widget itself, so the focus has to be on something inside the pane.
bool editorHasFocus(const TMainForm& form)
{
    QWidget* focused = QApplication::focusWidget();
    return focused && form.editorHost()->pane()->isAncestorOf(focused);
}

// The events go to the viewport because visualItemRect() gives its coordinates. The entry is made
// current first, then clicked and double-clicked at its middle.
void doubleClick(QListWidget* list, const QString& name)
{
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    list->setCurrentItem(found.constFirst());
    const QPoint at = list->visualItemRect(found.constFirst()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// The Files pane, the menus and the focus in the real window against the real Octave.
class TestFilesWindow : public QObject {
    Q_OBJECT

private slots:
    void keyboardFollowsTheEye()
    {
        WindowHarness w;
        const QString dir = w.dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeBytes(dir + QStringLiteral("/hello.m"), "focus_probe = 7;\n"));
        QVERIFY(writeBytes(dir + QStringLiteral("/other.m"), "disp(1)\n"));
        QVERIFY(w.open(iniInDir(dir)));
        w.form->activateWindow();
        // Focus is given to widgets of the active window, so the checks below mean nothing before
        // this holds.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QCOMPARE(QApplication::focusWidget(), w.console());
        auto* list = component<TFileListBox>(w.form, "FLBBrowser");
        QTRY_VERIFY(!list->findItems(QStringLiteral("hello.m"), Qt::MatchExactly).isEmpty());

        // A double-click on a script: typing goes into it.
        doubleClick(list, QStringLiteral("hello.m"));
        QTRY_VERIFY(editorHasFocus(*w.form));
        QCOMPARE(w.form->windowTitle(), QStringLiteral("hello.m - ") +
                                            QDir::toNativeSeparators(dir) +
                                            QStringLiteral(" - Vantrel"));
        ScriptEditor* editor = w.form->editorHost()->pane()->currentEditor();
        // The keys go to whatever has the focus, not to the editor by name, so the next check
        // proves where typing lands. It also shows that the caret of a newly opened script is at
        // its start.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("% "));
        QVERIFY(editor->text().startsWith(QStringLiteral("% ")));

        // A run from the editor leaves the keyboard there.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        QVERIFY(prompt.wait(20000));
        // Checked after the prompt is back, since the end of a run is when the console could have
        // taken the keyboard.
        QVERIFY(editorHasFocus(*w.form));

        // Ctrl+0 to the console, Ctrl+Shift+0 back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), w.console());
        // The title goes on naming the script although the console has the focus now.
        QCOMPARE(w.form->windowTitle(), QStringLiteral("hello.m - ") +
                                            QDir::toNativeSeparators(dir) +
                                            QStringLiteral(" - Vantrel"));
        QTest::keyClick(w.console(), Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(editorHasFocus(*w.form));

        // What `edit name` at the prompt hands the window (the forwarder's request on the edit
        // socket): the keyboard goes to the script it opens.
        w.console()->setFocus();
        emit w.form->editorHost()->server()->openRequested(dir + QStringLiteral("/other.m"));
        // The test emits the signal itself, so no request passes through the socket. The two tabs
        // are hello.m and other.m.
        QTRY_COMPARE(w.form->editorHost()->pane()->count(), 2);
        QTRY_VERIFY(editorHasFocus(*w.form));
        QCOMPARE(w.form->editorHost()->pane()->currentEditor()->displayName(),
                 QStringLiteral("other.m"));

        // A click on a place in an error message.
        w.console()->setFocus();
        ErrorLocation place;
        place.target = dir + QStringLiteral("/hello.m");
        place.line = 1;
        // hello.m is open already, so this goes to its tab and adds none: the count is still 2 and
        // becomes 3 with the new tab below.
        w.form->editorHost()->openLocation(place);
        QTRY_VERIFY(editorHasFocus(*w.form));
        QCOMPARE(w.form->editorHost()->pane()->currentEditor()->displayName(),
                 QStringLiteral("hello.m"));

        // A new tab from the File menu.
        w.console()->setFocus();
        component<QAction>(w.form, "MenuFileNew")->trigger();
        QCOMPARE(w.form->editorHost()->pane()->count(), 3);
        QTRY_VERIFY(editorHasFocus(*w.form));

        // What was opened is remembered, newest first, and kept in a section of its own.
        QCOMPARE(w.form->recentFiles(),
                 (QStringList{dir + QStringLiteral("/other.m"), dir + QStringLiteral("/hello.m")}));
        // Going back to hello.m did not move it ahead of other.m, and the new tab, which has no
        // file, is not listed. In the settings File1 is the newest.
        QVERIFY(w.form->saveSettings());
        QVERIFY(w.iniText().contains("[RecentFiles]\r\nCount=2\r\nFile1=" + dir.toUtf8() +
                                     "/other.m\r\nFile2=" + dir.toUtf8() + "/hello.m\r\n"));
    }

    void doubleClickOnAFolderTakesOctaveThere()
    {
        WindowHarness w;
        const QString there = w.dir.filePath(QStringLiteral("it's here"));
        QVERIFY(QDir().mkpath(there));
        QVERIFY(writeBytes(there + QStringLiteral("/inside.m"), "disp(2)\n"));
        QVERIFY(w.open(iniInDir(w.dir.path())));
        auto* list = component<TFileListBox>(w.form, "FLBBrowser");
        QTRY_VERIFY(!list->findItems(QStringLiteral("it's here"), Qt::MatchExactly).isEmpty());
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        doubleClick(list, QStringLiteral("it's here"));
        QVERIFY(prompt.wait(20000));
        // The list and the directory box may follow a little after the prompt, so both are tried
        // again.
        QTRY_COMPARE(list->Directory(), there);
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), there);
        QCOMPARE(list->count(), 1);
        // As the directory box does it: a note, no typed line, nothing for the history.
        QVERIFY(w.lines().contains(QStringLiteral("Changing Octave directory to \"") + there +
                                   QStringLiteral("\" ...")));
        QVERIFY(w.form->history()->entries().isEmpty());
        // Asks Octave for its own working directory, so the move is not judged by the window
        // alone. The history is checked before this, as a typed line could add an entry.
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + there));

        // Up goes back.
        QTest::mouseClick(component<QWidget>(w.form, "TBFilesUp"), Qt::LeftButton);
        QVERIFY(w.waitForPrompt());
        QTRY_COMPARE(list->Directory(), w.dir.path());
    }

    void workspaceSavedAndLoadedThroughTheMenus()
    {
        WindowHarness w;
        QVERIFY(w.open(iniInDir(w.dir.path())));
        // A name that would end a quoted string if not escaped.
        const QString file = w.dir.filePath(QStringLiteral("it's ws'); disp('pwned.mat"));
        QVERIFY(w.type(QStringLiteral("round_trip = [4 2]; other_name = 'kept';")));
        w.dialogs.fileAnswers = {file};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "MenuFileSaveWorkspace")->trigger();
        QVERIFY(prompt.wait(20000));
        QVERIFY(QFileInfo(file).isFile());
        // Removes both variables, so the values printed below can come only from the loaded file.
        QVERIFY(w.type(QStringLiteral("clear")));
        w.dialogs.fileAnswers = {file};
        component<QAction>(w.form, "MenuFileLoadWorkspace")->trigger();
        QVERIFY(w.waitForPrompt());
        QVERIFY(w.type(QStringLiteral("disp(round_trip), disp(other_name)")));
        QVERIFY(w.lines().contains(QStringLiteral("   4   2")));
        QVERIFY(w.lines().contains(QStringLiteral("kept")));
        QVERIFY(!w.lines().contains(QStringLiteral("pwned")));
        QCOMPARE(w.dialogs.fileDialogTitles,
                 (QStringList{QStringLiteral("Save workspace"), QStringLiteral("Load workspace")}));

        // Cancelled: nothing goes to Octave.
        const qsizetype entries = w.form->history()->entries().size();
        // The number of entries was taken just before, so what the earlier commands left in the
        // history does not matter.
        component<QAction>(w.form, "MenuFileLoadWorkspace")->trigger();
        QCOMPARE(w.form->history()->entries().size(), entries);
    }

    void findInTheConsole()
    {
        WindowHarness w;
        QVERIFY(w.open(iniInDir(w.dir.path())));
        QVERIFY(w.type(QStringLiteral("disp('first marker'); disp('second MARKER')")));
        w.console()->setFocus();
        QTest::keyClick(w.console(), Qt::Key_F, Qt::ControlModifier);
        auto* field = component<QLineEdit>(w.form, "EDConsoleFind");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("marker"));
        QTest::keyClick(field, Qt::Key_Return);
        // The typed line first, then the output, then round again.
        const ConsoleModel& m = w.console()->model();
        const auto selectedRow = [&] {
            return QString::fromStdString(
                m.lineBytes(static_cast<int>(m.selectionStart().line - m.firstLineNumber())));
        };
        QVERIFY(selectedRow().contains(QStringLiteral("disp('first marker')")));
        // Case does not matter, so there are four matches: two in the typed line and one in each
        // line of output. The first Return took the first match; these two pass the second, still
        // in the typed line, and reach the third.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(selectedRow(), QStringLiteral("first marker"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(selectedRow(), QStringLiteral("second MARKER"));
        QCOMPARE(QString::fromStdString(m.selectedBytes()), QStringLiteral("MARKER"));
        // Shift+Return goes backwards, from the fourth match to the third.
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(selectedRow(), QStringLiteral("first marker"));
        QTest::keyClick(field, Qt::Key_Escape);
        // Escape has to hide the bar and also give the keyboard back to the console.
        QTRY_COMPARE(QApplication::focusWidget(), w.console());
        QVERIFY(!component<QWidget>(w.form, "ConsoleFindBar")->isVisible());
    }
};

QTEST_MAIN(TestFilesWindow)
#include "tst_fileswindow.moc"
