// The window against the real Octave: its directory, the history, closing the window and
// Octave's end.

#include "Components.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "files/FilesPane.h"
#include "history/HistoryPane.h"
#include "HistoryRows.h"
#include "OctaveGate.h"
#include "session/OctaveSession.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "WindowHarness.h"

#include <csignal>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

// Runs the window against a live Octave and checks what passes between them besides plain typing:
// lines sent from the history, directory changes, the end or restart of Octave, and the settings
// saved on closing. Each test opens its own WindowHarness, whose folder also holds the files and
// directories the test makes. An OctaveGate keeps Octave busy until the test opens it, which makes
// the busy cases repeatable. Settings are read after the window has closed, since closing writes
// them.
class TestDirectoryHistoryClose : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void historyDoubleClickSendsOnlyWhenReady()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The answer "y = 42" differs from the command's text, so counting that line counts the
        // runs.
        QVERIFY(w.type(QStringLiteral("y = 41 + 1")));
        history_rows::setCurrent(component<QListView>(w.form, "LBHistory"), 0);
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QSignalSpy sent(w.form->session(), &OctaveSession::lineSent);
        w.form->historyPane()->sendCurrent();
        QTRY_COMPARE(sent.count(), 1);
        QVERIFY(prompt.wait(20000));
        // One answer is from the typed line and one from the line sent out of the history.
        QCOMPARE(w.lines().count(QStringLiteral("y = 42")), 2);
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")),
                 1); // not added again

        // At the prompt while a hidden question of the window's is out: sent once it is over.
        {
            OctaveGate held;
            QVERIFY(held.isValid());
            bool answered = false;
            // query() is tried again until it returns true, for ten seconds at most, as the
            // session may not take a question at once. The callback notes that the answer has
            // come.
            const auto ask = [&] {
                return w.form->session()->query(
                    held.hold().toUtf8(), [&](const QByteArray&, bool) { answered = true; }, 60000);
            };
            QVERIFY(QTest::qWaitFor(ask, 10000));
            w.form->historyPane()->sendCurrent();
            // The hidden question does not make the window busy, so to the user it still stands at
            // the prompt.
            QCOMPARE(w.state(), psPrimary);
            // Set up before the gate opens, because the waiting line goes out once the question is
            // over and its prompt is the one to catch.
            QSignalSpy again(w.form.get(), &TMainForm::promptShown);
            QVERIFY(held.open());
            QVERIFY(again.wait(20000));
            QVERIFY(answered);
            QCOMPARE(w.lines().count(QStringLiteral("y = 42")), 3);
        }

        // While busy nothing is sent, nor kept to be sent at the prompt: the answer to the next
        // command comes with nothing before it and nothing waits behind it.
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold(), false));
        // The line may wait for the listing's question first; busy is once it went out.
        QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Running);
        // Unlike the case above, Octave is running a command of the user's here, so this call must
        // have no effect at all.
        w.form->historyPane()->sendCurrent();
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        // A full round trip: a line wrongly kept would show up as a queued line or as a fourth
        // answer in the checks below.
        QVERIFY(w.type(QStringLiteral("disp('after')")));
        QCOMPARE(w.form->session()->queuedCount(), 0);
        QCOMPARE(w.lines().count(QStringLiteral("y = 42")), 3);
    }

    void closeRefusedWhileBusyAndAllowedAtThePrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold(), false));
        // close() returns false when the window refuses, and the message checked next tells the
        // user why.
        QVERIFY(!w.form->close());
        QCOMPARE(w.dialogs.informationTexts().constLast(),
                 QStringLiteral("A process is running\r\nPlease wait until it finishes first"));
        // A refused close must not save the settings, so the file does not exist until the second
        // close below.
        QVERIFY(!QFile::exists(w.iniPath()));
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        QVERIFY(w.form->close());
        QVERIFY(QFile::exists(w.iniPath()));
    }

    void aPwdScriptNeverRuns()
    {
        WindowHarness w;
        const QString dir = w.dir.filePath(QStringLiteral("trap"));
        QVERIFY(QDir().mkpath(dir));
        const QString ran = w.dir.filePath(QStringLiteral("RAN"));
        QFile script(dir + QStringLiteral("/pwd.m"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // A pwd.m in the current directory would be found before Octave's own function. If it were
        // ever called, it would leave the file RAN behind and report /etc as the directory.
        script.write("function d = pwd()\n  fclose(fopen('" + ran.toUtf8() +
                     "', 'w'));\n  d = '/etc';\nend\n");
        script.close();
        // LastDir makes Octave start inside the folder with the script, so the trap lies ready
        // from the first moment.
        QVERIFY(w.open("[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n"));
        QCOMPARE(w.form->session()->directory(), dir);
        // The restart asks for confirmation, so the answer is laid out before the action is
        // triggered.
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.form->close());
        // Looked at last, after a start, a restart and a close, so that a call of the script in
        // any of them is found.
        QVERIFY(!QFile::exists(ran));
        // The folder itself must be saved; "/etc" here would mean that the script's answer was
        // believed.
        QVERIFY2(w.iniText().contains("LastDir=" + dir.toUtf8() + "\r\n"), w.iniText().constData());
    }

    void cdFromTheBoxWhileBusyWaitsForThePrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The canonical path is taken because the temporary folder may be reached through a link,
        // and the session's directory is compared with it as text.
        const QString target = QDir(w.dir.path()).canonicalPath();
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold(), false));
        QString value = target;
        // Emitting the signal stands for a directory chosen in the box while the command typed
        // above is still held by the gate.
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        // Polled for, since the change waits for the prompt and its result may come after
        // waitForPrompt() has returned.
        QTRY_COMPARE(w.form->session()->directory(), target);
        QVERIFY(w.console()->IsInputOpen());
        // A marker in the text would mean that the window's own exchange with Octave had leaked
        // into the console.
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        QVERIFY(w.type(QStringLiteral("disp(7)")));
        QVERIFY(w.lines().contains(QStringLiteral("7")));
    }

    void aFailedCdShowsWhereOctaveIs()
    {
        WindowHarness w;
        QVERIFY(w.open());
        const QString before = w.form->session()->directory();
        QString missing = w.dir.filePath(QStringLiteral("no such dir"));
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(missing);
        QVERIFY(w.waitForPrompt());
        // The box must go back to the directory Octave is still in and not keep the name that
        // failed. The file list has to agree with it.
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), before);
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->Directory(), before);
        // And a cd typed at the prompt moves both.
        QVERIFY(w.type(QStringLiteral("cd '") + w.dir.path() + QStringLiteral("'")));
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(),
                     QDir(w.dir.path()).canonicalPath());
    }

    void quitClosesAndCapitalQuitDoesNot()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Only the exact word closes: this one is an ordinary (failing) command.
        QVERIFY(w.type(QStringLiteral("Quit")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("error: 'Quit' undefined")));
        QVERIFY(w.form->isVisible());
        QVERIFY(w.type(QStringLiteral("a = 5")));
        // No prompt follows a quit, so the test waits for the window to disappear instead.
        QVERIFY(w.type(QStringLiteral("quit"), false));
        QTRY_VERIFY(!w.form->isVisible());
        // The settings were saved during the close, before "quit" joined the history.
        const QByteArray ini = w.iniText();
        QVERIFY(ini.contains("a = 5\r\n"));
        // The equals sign and the line end pin the match to an entry that is exactly "quit", so
        // the word inside a longer entry does not count.
        QVERIFY(!ini.contains("=quit\r\n"));
    }

    void octaveKilledFromOutside()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy ended(w.form.get(), &TMainForm::octaveEnded);
        // The pause keeps Octave in the middle of a command, and "working" on the screen shows
        // that it got there before it is killed.
        QVERIFY(w.type(QStringLiteral("disp('working'); pause(30)"), false));
        QTRY_VERIFY(w.lines().contains(QStringLiteral("working")));
        ::kill(pid_t(w.form->octaveProcess()->pid()), SIGKILL);
        QVERIFY(ended.wait(10000));
        QTRY_VERIFY(w.text().contains(QStringLiteral("Restart it with Ctrl+R.")));
        // A restart brings a new Octave without asking for the program again.
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        // The count catches a prompt announced before the wait starts; wait() by itself would look
        // for another one.
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // No file dialog was opened, so the restart used the program already known.
        QVERIFY(w.dialogs.fileDialogTitles.isEmpty());
        QVERIFY(w.type(QStringLiteral("1 + 1")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 2")));
        // Killed again: nothing runs any more, so closing is allowed.
        ::kill(pid_t(w.form->octaveProcess()->pid()), SIGKILL);
        // The end of the process is learnt through the event loop, so it is waited for before the
        // window is asked to close.
        QTRY_VERIFY(!w.form->octaveProcess()->isRunning());
        QVERIFY(w.form->close());
    }

    void quitWithExitCodeShowsItsLastWords()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy ended(w.form.get(), &TMainForm::octaveEnded);
        QVERIFY(w.type(QStringLiteral("fputs(stderr, \"last words\\n\"); quit(3)"), false));
        QVERIFY(ended.wait(10000));
        // The signal's first argument is the exit code, here the 3 given to quit.
        QCOMPARE(ended.at(0).at(0).toInt(), 3);
        // The text on standard error may be shown after the end is announced, so it is polled for
        // and not read at once.
        QTRY_VERIFY(w.lines().contains(QStringLiteral("last words")));
        QVERIFY(w.text().contains(QStringLiteral("Octave has ended (exit code 3)")));
    }

    void changeDirectoryThroughTheBox()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QDir(w.dir.path()).mkdir(QStringLiteral("work"));
        const QString work = w.dir.filePath(QStringLiteral("work"));
        // Opening a temporary QFile for writing creates an empty file, which is closed again at
        // the end of the statement.
        QFile(work + QStringLiteral("/f.m")).open(QIODevice::WriteOnly);
        QFile(work + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
        component<TDirectoryEdit>(w.form, "DECurrentDir")->setDirectory(work);
        // Character 13 is Return: setting the box's text is followed by the key that accepts it.
        QChar enter(13);
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->KeyPress(enter);
        // Checked before any event can run, so the window must turn busy within the key's own
        // handler.
        QCOMPARE(w.state(), psBusy);
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.lines().contains(QStringLiteral("Changing Octave directory to \"") + work +
                                   QStringLiteral("\" ...")));
        // The folder holds two files, but the browser lists the script and leaves out notes.txt.
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->count(), 1);
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->item(0)->text(),
                 QStringLiteral("f.m"));
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + work));
    }

    void quotesInNamesRunNothing()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // A folder whose name would end the quoted string and run code if not escaped.
        const QString evil = QStringLiteral("it's'; fclose(fopen('pwned','w')); '");
        QVERIFY(QDir(w.dir.path()).mkdir(evil));
        const QString path = w.dir.filePath(evil);
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QString value = path;
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        // Coming back to a prompt is not enough, so pwd below proves that the change to the oddly
        // named folder took place.
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + path));
        // The name in fopen is relative, so the file would land wherever Octave stood when it ran.
        // Both the new folder and its parent are therefore looked at.
        QVERIFY(!QFile::exists(path + QStringLiteral("/pwned")));
        QVERIFY(!QFile::exists(w.dir.filePath(QStringLiteral("pwned"))));
    }

    void doubleClickOpensTheScriptInTheWindowsEditor()
    {
        // The user's own $EDITOR is set up to record a run; the window opens the script itself,
        // so it never runs and Octave is not asked.
        QTemporaryDir tools;
        const QString record = tools.filePath(QStringLiteral("edited.txt"));
        const QString editor = tools.filePath(QStringLiteral("editor.sh"));
        QVERIFY(
            writeScript(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record.toUtf8() + "'\n"));
        const QByteArray oldEditor = qgetenv("EDITOR");
        qputenv("EDITOR", editor.toUtf8());
        // Octave takes over the environment when it starts, so the variable is needed just while
        // the window opens. The result is kept in a bool because a QVERIFY that failed here would
        // return before the old value was put back.
        WindowHarness w;
        const bool opened = w.open();
        qputenv("EDITOR", oldEditor);
        QVERIFY(opened);
        const QString script = w.dir.filePath(QStringLiteral("it's.m"));
        QFile(script).open(QIODevice::WriteOnly);
        QString value = w.dir.path();
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        QVERIFY(w.waitForPrompt());
        // The script is the one entry the browser shows for this folder, which makes row 0 the
        // right row to open.
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->count(), 1);
        component<TFileListBox>(w.form, "FLBBrowser")->setCurrentRow(0);
        w.form->filesPane()->openCurrent();
        // The state is still the primary prompt right after the call, so no command was started
        // for it.
        QCOMPARE(w.state(), psPrimary);
        QCOMPARE(w.form->editorHost()->pane()->count(), 1);
        // The quote in "it's.m" must come through unchanged in the editor's path.
        QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(), script);
        // A round trip through Octave: an edit it had been given would have run by now.
        QVERIFY(w.type(QStringLiteral("system('true');")));
        QVERIFY(!QFile::exists(record));
    }

    void closeSavesOctavesDirectoryAndNextRunStartsThere()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QDir(w.dir.path()).mkdir(QStringLiteral("there"));
        const QString there = w.dir.filePath(QStringLiteral("there"));
        // Changed by Octave itself, not through the box: the box still shows the old directory.
        QVERIFY(w.type(QStringLiteral("cd '") + there + QStringLiteral("'")));
        QVERIFY(w.type(QStringLiteral("z = 7;")));
        // A size set by hand, so that the saved width and the next window's size can be checked
        // against known numbers.
        w.form->resize(700, 500);
        QVERIFY(w.form->close());
        const QByteArray ini = w.iniText();
        // What counts is the directory Octave is in at the close, even though the change never
        // went through the box.
        QVERIFY2(ini.contains("LastDir=" + there.toUtf8() + "\r\n"), ini.constData());
        QVERIFY(ini.contains("ExePath=" + WindowHarness::octave().toUtf8() + "\r\n"));
        QVERIFY(ini.contains("MainForm_Width=700\r\n"));

        // The next run comes back where this one was.
        w.form.reset();
        QVERIFY(w.open());
        QCOMPARE(w.form->size(), QSize(700, 500));
        QCOMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), there);
        // The two commands of the first run, the cd and "z = 7;", come back from the settings; pwd
        // has not been typed yet.
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 2);
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + there));
        // Neither run may have shown the user a message.
        QVERIFY(w.dialogs.informations.isEmpty());
    }
};

QTEST_MAIN(TestDirectoryHistoryClose)
#include "tst_directoryhistoryclose.moc"
