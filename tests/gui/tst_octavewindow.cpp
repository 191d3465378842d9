// The window against the real Octave: start, commands, errors, continuation, history, closing,
// Octave's end, the directory, the settings file and the restart.
#include "Components.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "editor/ScriptEditor.h"
#include "files/FilesPane.h"
#include "history/HistoryPane.h"
#include "ProcessGroups.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "WindowHarness.h"

#include <csignal>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <sys/stat.h>

namespace {

// A small program for Octave to run in place of a real one (an editor, a false Octave).
bool writeScript(const QString& path, const QByteArray& body)
{
    // The length is compared because a write that stops short counts as a failure too. The file is
    // closed before its permissions change, so its bytes are flushed and no writing handle stays
    // open when a test runs it: Linux refuses to execute a file that is still open for writing.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        return false;
    f.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Truncation matters to the tests that write the same settings file twice, since a shorter second
// text must leave no tail of the first. The destructor of the QFile closes and flushes the file
// before the caller goes on.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The window as the program makes it: Octave launched from the settings file, with the
// environment of the window's `edit` socket, before the window is built.
struct EarlyStart {
    WindowHarness& w;
    std::shared_ptr<PrelaunchedOctave> prelaunched;
    // The window's once built.
    EditServer* server = new EditServer;
    // Kept apart from the pointer above, which build() gives away: the tests compare this number
    // with the window's process afterwards to tell whether the early Octave was taken or replaced.
    // Zero means none was launched.
    qint64 pid = 0;

    // Holds a reference to the harness, and the destructor reads w.form through it, so an
    // EarlyStart has to be declared after its WindowHarness and die before it.
    explicit EarlyStart(WindowHarness& harness) : w(harness) {}
    // A test that fails between launch() and build() leaves w.form null, and then the server is
    // still this struct's to delete. Once the form exists the server has been passed to it and
    // must not be deleted here a second time.
    ~EarlyStart()
    {
        if (!w.form)
            delete server;
    }

    // In this process, or (Linux) by the program's first stage and handed over across its exec.
    bool launch(bool handedOver = false)
    {
        // The name has to exist first because it goes into the environment of the Octave launched
        // below. Listening under that name comes last, in the return statement, after the launch.
        server->reserveName();
        if (handedOver) {
            // The process is started on another path here, so its number comes back through the
            // pointer; in the other branch it is read from the transport.
            prelaunched = WindowHarness::handOver(w.iniPath(), server->serverName(), &pid);
        } else {
            prelaunched = TMainForm::prelaunchOctave(
                w.iniPath(), server->octaveEnvironment(QCoreApplication::applicationFilePath()));
            // Without a transport the number stays 0, which makes launch() return false instead of
            // leaving the test to compare against a process that never was.
            pid = prelaunched && prelaunched->transport() ? prelaunched->transport()->pid() : 0;
        }
        return server->listen() && prelaunched && pid > 0;
    }
    void build()
    {
        TMainForm::Options options;
        options.dialogs = &w.dialogs;
        options.iniFileName = w.iniPath();
        options.octaveCandidates = {WindowHarness::octave()};
        options.editServer = server;
        // The exchange leaves this struct's pointer null, so after build() it holds no share of
        // the early Octave, and only pid is left here to recognise it by.
        options.prelaunched = std::exchange(prelaunched, {});
        w.form = std::make_unique<TMainForm>(options);
    }
};

} // namespace

// The tests that need a window each build their own WindowHarness, with its own directory,
// settings file and Octave, so none relies on what another left. Commands go in through type(),
// which waits for the next prompt unless its second argument is false. Answers for boxes and file
// dialogs are queued in w.dialogs before the action that opens them, and a spy on promptShown is
// set up before the action that leads to the prompt.
class TestOctaveWindow : public QObject {
    Q_OBJECT

    // Who launched Octave before the window was built.
    static void launchers()
    {
        // Shared by the data functions of two tests, so that both run with the same launchers. The
        // handed-over row exists on Linux only, since that way of launching does.
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("the window's process") << false;
#ifdef Q_OS_LINUX
        QTest::newRow("the program's first stage") << true;
#endif
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase makes Qt Test skip the whole class, so a machine without Octave
        // reports a skip instead of a row of failures.
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void startShowsBannerThenPrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QCOMPARE(w.state(), psPrimary);
        QVERIFY(w.console()->IsInputOpen());
        // The match is at the very start: nothing may be shown ahead of the banner, neither a
        // blank line nor a message of the window itself. The next check makes sure that the marker
        // which announces a prompt is not shown as text.
        QVERIFY(w.text().startsWith(QStringLiteral("GNU Octave, version")));
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        QCOMPARE(QString::fromStdString(w.console()->model().promptCells().bytes()),
                 QStringLiteral(">"));
        // The path in use must be exactly the one the harness found, since later tests compare
        // saved settings against it.
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        // Found on the search path: no box, no dialog.
        QVERIFY(w.dialogs.informations.isEmpty());
        QVERIFY(w.dialogs.fileDialogTitles.isEmpty());
    }

    void answersInBlueErrorsInRed()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("x = 1")));
        QVERIFY(w.lines().contains(QStringLiteral(">x = 1")));
        // The answer "x = 1" and the entered line ">x = 1" differ only by the prompt's character,
        // so these two checks together show that the colour follows who wrote the line and not
        // what it says.
        QCOMPARE(w.colourOf(QStringLiteral("x = 1")), ConsoleColour::Blue);
        QCOMPARE(w.colourOf(QStringLiteral(">x = 1")), ConsoleColour::Black);
        QVERIFY(w.type(QStringLiteral("error('boom')")));
        // type() has returned at the next prompt by now, but the error line is still given time to
        // arrive before its colour is looked up.
        QTRY_VERIFY(w.lines().contains(QStringLiteral("error: boom")));
        QCOMPARE(w.colourOf(QStringLiteral("error: boom")), ConsoleColour::Red);
        // A command that fails is kept in the history like one that works, and the newest stands
        // last: row 0 is "x = 1", row 1 the failing call.
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->count(), 2);
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->item(1)->text(),
                 QStringLiteral("error('boom')"));
    }

    void continuationThroughTheSecondPrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("for i = 1:3")));
        // type() also returns at the continuation prompt, so an open block does not hang the test;
        // the state tells which of the two prompts came.
        QCOMPARE(w.state(), psSecondary);
        QCOMPARE(QString::fromStdString(w.console()->model().promptCells().bytes()),
                 QStringLiteral(">>"));
        QVERIFY(w.type(QStringLiteral("disp(i * 10)")));
        QCOMPARE(w.state(), psSecondary);
        QVERIFY(w.type(QStringLiteral("end")));
        QCOMPARE(w.state(), psPrimary);
        const QStringList lines = w.lines();
        // The result is -1 when the line is missing, and 0 cannot be right because the banner
        // comes first. The three lines after ">>end" must be the loop's output: i = 1, 2, 3 gives
        // 10, 20, 30, with no prompt or blank line in between.
        const int at = lines.indexOf(QStringLiteral(">>end"));
        QVERIFY(at > 0);
        QCOMPARE(lines.mid(at + 1, 3), (QStringList{"10", "20", "30"}));
    }

    void emptyLineIsSentAndKept()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // An empty string means Return alone. Octave must answer it with a new prompt, and the
        // history gets one row whose text is empty, not no row at all.
        QVERIFY(w.type(QString()));
        QCOMPARE(w.state(), psPrimary);
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->count(), 1);
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->item(0)->text(), QString());
    }

    // What the screen holds the moment the prompt is announced: the prompt's glyph and the caret
    // on the row below the entered line, not the frame before it.
    void promptIsOnTheScreenWhenShown()
    {
        WindowHarness w;
        QVERIFY(w.open());
        w.form->activateWindow();
        w.console()->setFocus();
        QTRY_VERIFY(w.console()->hasFocus());
        // Every line ends in a semicolon, so nothing is printed between the prompts. The last one
        // typed is "x=39;", and the picture below is taken as soon as its prompt is announced.
        for (int i = 0; i < 40; ++i)
            QVERIFY(w.type(QStringLiteral("x=%1;").arg(i)));

        // No events are processed between the return of type() and this grab, because doing so
        // would let a late repaint through and hide the very delay the test looks for. The fixed
        // pixel format makes the colours below comparable.
        const QImage screen = w.form->screen()
                                  ->grabWindow(w.form->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        QWidget* viewport = w.console()->viewport();
        // The caret's rectangle comes in viewport coordinates and the picture is of the whole
        // window, so it is moved by the viewport's place in the window. The call goes through
        // QWidget, where the function is public; being virtual, it still reaches the console's own
        // answer.
        const QRect caret = static_cast<QWidget*>(w.console())
                                ->inputMethodQuery(Qt::ImCursorRectangle)
                                .toRect()
                                .translated(viewport->mapTo(w.form.get(), QPoint(0, 0)));
        QVERIFY(!caret.isEmpty());
        // A caret outside the picture would make the pixel reads below meaningless, so the test
        // stops here first.
        QVERIFY(screen.rect().contains(caret));
        // Lightness runs from 0 to 255, so anything below 100 counts as ink on a light ground,
        // including the softened edges of a glyph that are dark enough.
        const auto dark = [](QColor c) { return c.lightness() < 100; };
        for (int y = caret.top(); y <= caret.bottom(); ++y)
            QVERIFY2(dark(screen.pixelColor(caret.left(), y)), "the caret is not on the screen");
        // The prompt's ">" left of the caret, and nothing but ground right of it.
        const int lh = w.console()->lineHeight();
        // A strip one text line high, from the left edge of the viewport to just before the caret.
        // With a caret bottom of 120 and a line height of 16 it covers y 106 to 119. It ends two
        // pixels left of the caret, so the caret's own dark column is not counted as the prompt.
        const QRect row(viewport->mapTo(w.form.get(), QPoint(0, 0)).x(), caret.bottom() - lh + 2,
                        caret.left() - viewport->mapTo(w.form.get(), QPoint(0, 0)).x() - 1, lh - 2);
        int promptPixels = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                promptPixels += dark(screen.pixelColor(x, y)) ? 1 : 0;
        // More than three dark pixels are asked for, so that a stray one does not pass for the
        // prompt's glyph.
        QVERIFY2(promptPixels > 3, "no prompt left of the caret on the screen");
        // Looks at 38 pixels to the right of the caret, along its middle height. In the frame
        // before the prompt this is where the typed "x=39;" would still stand, so one dark pixel
        // there means an old picture.
        for (int x = caret.right() + 2; x < caret.right() + 40; ++x)
            QVERIFY2(!dark(screen.pixelColor(x, caret.center().y())),
                     "the row of the prompt still shows what was typed");
    }

    void historyDoubleClickSendsOnlyWhenReady()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("y = 41 + 1")));
        component<QListWidget>(w.form, "LBHistory")->setCurrentRow(0);
        // Set up before the command is sent. The state is busy straight after sending, so the
        // prompt cannot have come yet and a plain wait is enough.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->historyPane()->sendCurrent();
        QCOMPARE(w.state(), psBusy);
        QVERIFY(prompt.wait(20000));
        // One "y = 42" comes from the typed command and the second from the history row, so the
        // count shows that it was really run again.
        QCOMPARE(w.lines().count(QStringLiteral("y = 42")), 2);
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->count(), 1); // not added again

        // While busy nothing is sent.
        QVERIFY(w.type(QStringLiteral("pause(1)"), false));
        w.form->historyPane()->sendCurrent();
        QVERIFY(w.waitForPrompt());
        // The prompt after pause(1) is already here. The extra 300 ms give a command that had been
        // queued by mistake the time to run and print a third "y = 42".
        QTest::qWait(300);
        QCOMPARE(w.lines().count(QStringLiteral("y = 42")), 2);
    }

    void closeRefusedWhileBusyAndAllowedAtThePrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Sent without waiting, so Octave is still inside the pause when the close is tried.
        QVERIFY(w.type(QStringLiteral("pause(3)"), false));
        QVERIFY(!w.form->close());
        QCOMPARE(w.dialogs.informationTexts().constLast(),
                 QStringLiteral("A process is running\r\nPlease wait until it finishes first"));
        // Settings are written by a close that goes through. A refused one must leave the disk
        // alone, and the check after the second close shows the other half.
        QVERIFY(!QFile::exists(w.iniPath()));
        QVERIFY(w.waitForPrompt());
        QVERIFY(w.form->close());
        QVERIFY(QFile::exists(w.iniPath()));
    }

    void typingDuringAFloodRunsExactlyWhatWasTyped()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The loop prints random numbers for 0.6 seconds, long enough for the keys below to arrive
        // while output is still coming.
        QVERIFY(w.type(QStringLiteral("tic; while toc<0.6, disp(rand), end"), false));
        // Keys while the numbers pour in: no line is open until the first one.
        QTRY_VERIFY(w.text().count(QStringLiteral("0.")) > 5);
        // Confirms the premise: no input line is open, so the keys that follow have to be kept by
        // the window until a prompt comes.
        QVERIFY(!w.console()->IsInputOpen());
        QTest::keyClicks(w.console(), QStringLiteral("aa=1; bb=2; x=99"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        // The queue is checked before the state. Between the end of the flood and the sending of
        // the kept line the session may already be at a prompt, so waiting for the prompt alone
        // could end one command too early.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->queuedCount(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Prompt, 20000);
        // All three values must be right at once: a lost or doubled key would spoil one of the
        // assignments or give an error, and "1 2 99" would not appear.
        QVERIFY(w.type(QStringLiteral("printf('%d %d %d\\n', aa, bb, x)")));
        QVERIFY2(w.lines().contains(QStringLiteral("1 2 99")), qPrintable(w.text().right(300)));
        QVERIFY(w.lines().contains(QStringLiteral(">aa=1; bb=2; x=99")));
    }

    void questionsAreAnswered_data()
    {
        QTest::addColumn<QString>("command");
        // The call to input has an empty prompt, so nothing is printed to announce the question;
        // the last text on the screen is the line from disp.
        QTest::newRow("input after disp")
            << QStringLiteral("disp('Your name?'); s = input('', 's')");
        // The prompt is in Octave's double quotes, so its \n is a real line end, and the answer
        // starts on an empty line below the question.
        QTest::newRow("prompt that ends its line") << QStringLiteral("s = input(\"n:\\n\", 's')");
    }

    void questionsAreAnswered()
    {
        QFETCH(QString, command);
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(command, false));
        // Waited for by state, since neither kind of question gives a text that would reliably
        // mark the moment. Typing before it would test the queue and not the answer.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 10000);
        QVERIFY(w.console()->IsInputOpen());
        QVERIFY(w.type(QStringLiteral("Bob")));
        // The brackets show the ends of the string: a stray blank or line end passed along with
        // the answer would make this differ from "<Bob>".
        QVERIFY(w.type(QStringLiteral("disp(['<' s '>'])")));
        QVERIFY2(w.lines().contains(QStringLiteral("<Bob>")), qPrintable(w.text().right(300)));
        // An answer is no command: it stays out of the history.
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")
                     ->findItems(QStringLiteral("Bob"), Qt::MatchExactly)
                     .size(),
                 0);
    }

    void interruptBreaksAQuestion()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("x = input('')"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 10000);
        // The spy exists before the trigger, and its count is looked at before waiting.
        // QSignalSpy::wait reports only signals that arrive during the wait, so a prompt already
        // announced inside trigger() would otherwise be missed. The same pair of checks is used
        // wherever an action may announce the prompt at once.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(10000));
        // The broken question must not have assigned anything, so exist gives 0 for the variable.
        QVERIFY(w.type(QStringLiteral("exist('x')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }

    void printedMarkerLookAlikesAreText()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // One look-alike goes to each stream, both on lines of their own. The pause keeps Octave
        // busy for 1.5 seconds, so that the checks below run while a wrongly recognised prompt
        // would show.
        QVERIFY(w.type(
            QStringLiteral("disp('<?>'); fputs(stderr, \"<!>\\n\"); pause(1.5); disp('done')"),
            false));
        QTRY_VERIFY(w.lines().contains(QStringLiteral("<?>")));
        // Still busy: the look-alike opened no prompt, and the window is not closed under it.
        QCOMPARE(w.state(), psBusy);
        // The refusal rests on the session still being busy. Had the printed text been taken for a
        // prompt, this close would go through.
        QVERIFY(!w.form->close());
        QVERIFY(w.waitForPrompt());
        QVERIFY2(w.lines().contains(QStringLiteral("done")), qPrintable(w.text().right(200)));
    }

    void aPwdScriptNeverRuns()
    {
        WindowHarness w;
        const QString dir = w.dir.filePath(QStringLiteral("trap"));
        QVERIFY(QDir().mkpath(dir));
        const QString ran = w.dir.filePath(QStringLiteral("RAN"));
        QFile script(dir + QStringLiteral("/pwd.m"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Octave prefers a function file in the current directory to a built-in of the same name.
        // If the window asked for the directory by calling pwd by name, this script would run,
        // leave the file RAN behind and answer "/etc".
        script.write("function d = pwd()\n  fclose(fopen('" + ran.toUtf8() +
                     "', 'w'));\n  d = '/etc';\nend\n");
        script.close();
        // Starting in the folder makes the script visible to Octave from its first prompt on. The
        // restart and the close further down are the other moments when the directory matters.
        QVERIFY(w.open("[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n"));
        QCOMPARE(w.form->session()->directory(), dir);
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.form->close());
        // Checked after the start, the restart and the close, so that one missing file covers all
        // three. The saved directory then shows that the right answer was still found.
        QVERIFY(!QFile::exists(ran));
        QVERIFY2(w.iniText().contains("LastDir=" + dir.toUtf8() + "\r\n"), w.iniText().constData());
    }

    void restartEndsWhatOctaveStarted()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The shell puts sleep in the background and prints its process number with $!, which is
        // how the test learns whom to look for later.
        QVERIFY(w.type(QStringLiteral("system('sleep 345 & echo $!');")));
        // toLongLong gives 0 for a line that is not wholly a number, so banner, prompts and the
        // entered line drop out and the printed process number is left.
        qint64 sleeper = 0;
        for (const QString& line : w.lines())
            if (line.toLongLong() > 0)
                sleeper = line.toLongLong();
        QVERIFY2(sleeper > 0, qPrintable(w.text().right(200)));
        // Makes sure the process was there before the restart; without this the check at the end
        // could pass for a sleep that never ran.
        QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(sleeper)));
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // Gone, or at most a zombie waiting for its reaper.
        auto alive = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(sleeper));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            // The state letter follows the name in brackets, and since a name may itself hold a
            // bracket the last one counts. In "345 (sleep) Z" it stands at index 10, so the letter
            // is at 12. A missing file means the process is gone altogether.
            return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
        };
        QTRY_VERIFY(!alive());
    }

    void cdFromTheBoxWhileBusyWaitsForThePrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Octave reports its directory with links resolved, so the path of the temporary folder is
        // resolved as well before the two are compared.
        const QString target = QDir(w.dir.path()).canonicalPath();
        QVERIFY(w.type(QStringLiteral("pause(1)"), false));
        QString value = target;
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        QVERIFY(w.waitForPrompt());
        // The first prompt belongs to the pause, and the change of directory follows it, so the
        // new directory is waited for.
        QTRY_COMPARE(w.form->session()->directory(), target);
        QVERIFY(w.console()->IsInputOpen());
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        // An ordinary command shows that the kept change did not use up or disturb the prompt the
        // user gets.
        QVERIFY(w.type(QStringLiteral("disp(7)")));
        QVERIFY(w.lines().contains(QStringLiteral("7")));
    }

    void outputFitsTheConsoleAndFollowsAResize()
    {
        WindowHarness w;
        QVERIFY(w.open());
        const QFontMetricsF metrics(w.console()->font());
        // Returns the number of columns Octave believes in, or a value that the checks at the end
        // reject: -1 if the command failed, -2 if a row is wider than the console, 0 if no size
        // line was found.
        auto check = [&](int width) {
            w.form->resize(width, 500);
            // The new size reaches the console through events, which have to run before the
            // command asks for the terminal's size. Clearing then leaves only lines made at this
            // width to be measured.
            QCoreApplication::processEvents();
            w.console()->ClearOutput();
            // The first statement prints rows and columns as two numbers. The second has no
            // semicolon, so Octave prints the 30 columns broken into blocks that fit the width it
            // knows.
            if (!w.type(QStringLiteral("disp(terminal_size()); rand(3,30)")))
                return -1;
            const int room = w.console()->viewport()->width();
            int widest = 0;
            int columns = 0;
            for (const QString& line : w.lines()) {
                widest = std::max(widest, int(metrics.horizontalAdvance(line)));
                const QStringList numbers = line.simplified().split(u' ');
                // Takes the first line of two fields whose second is a number above 10, so "24 80"
                // gives 80. The entered line also splits into two fields, but its second,
                // "rand(3,30)", reads as 0 and is passed over.
                if (columns == 0 && numbers.size() == 2 && numbers[1].toInt() > 10)
                    columns = numbers[1].toInt();
            }
            // No row of the matrix is wider than the console.
            return widest <= room ? columns : -2;
        };
        const int narrow = check(640);
        const int middle = check(800);
        const int wide = check(1600);
        // Any of the failure values stops here for the narrow window and at the comparisons below
        // for the others. Growth from 640 to 800 to 1600 pixels shows that Octave is told of each
        // resize.
        QVERIFY2(narrow > 20, qPrintable(QString::number(narrow)));
        QVERIFY2(middle > narrow, qPrintable(QString::number(middle)));
        QVERIFY2(wide > middle, qPrintable(QString::number(wide)));
    }

    void theLineEditorShowsNothing()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Far longer than a console row, and longer than the 4096 bytes a Linux terminal accepts
        // as one line in its line-by-line mode. The answer 10000 shows that nothing was cut off on
        // the way.
        const QString longLine =
            QStringLiteral("s = '") + QString(10000, u'x') + QStringLiteral("'; disp(numel(s))");
        QVERIFY(w.type(longLine));
        // Text that keys cannot type comes in as it does from the clipboard.
        auto paste = [&](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
            // Pasting only fills the input line; the Return key after it sends the command. The
            // spy is therefore in place before either of them.
            w.console()->Paste();
            QTest::keyClick(w.console(), Qt::Key_Return);
            return prompt.count() > 0 || prompt.wait(20000);
        };
        QVERIFY(paste(QStringLiteral("u = 'été ∑'; disp(u)")));
        // The tabs separate the numbers. If they were lost on the way the matrix would be the
        // single number 123, and the sum would not be 6.
        QVERIFY(paste(QStringLiteral("A=[1\t2\t3]; disp(sum(A))")));
        const QStringList lines = w.lines();
        QVERIFY(lines.contains(QStringLiteral("10000")));
        QVERIFY(lines.contains(QStringLiteral("été ∑")));
        QVERIFY2(lines.contains(QStringLiteral("6")), qPrintable(w.text().right(200)));
        // Each entered line once, as entered; nothing of a terminal in the text.
        QCOMPARE(w.text().count(QStringLiteral("disp(numel(s))")), 1);
        // Escape, bell and carriage return are what a line editor sends to redraw a line or to
        // complain, so none of them may reach the text.
        QVERIFY(!w.text().contains(QChar(27)));
        QVERIFY(!w.text().contains(QChar(7)));
        QVERIFY(!w.text().contains(u'\r'));
    }

    void aFailedCdShowsWhereOctaveIs()
    {
        WindowHarness w;
        QVERIFY(w.open());
        const QString before = w.form->session()->directory();
        // The folder is never created, so Octave's cd fails and its directory stays the one noted
        // just before.
        QString missing = w.dir.filePath(QStringLiteral("no such dir"));
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(missing);
        QVERIFY(w.waitForPrompt());
        // The box was asked for the missing folder and has to return to the directory Octave is
        // really in. The file list next to it must agree, or the user would open files from a
        // place Octave does not look in.
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), before);
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->Directory(), before);
        // And a cd typed at the prompt moves both.
        QVERIFY(w.type(QStringLiteral("cd '") + w.dir.path() + QStringLiteral("'")));
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(),
                     QDir(w.dir.path()).canonicalPath());
    }

    void whileOctaveStartsItCanBeInterruptedOrEndedByAClose()
    {
        WindowHarness w;
        const QString slow = w.dir.filePath(QStringLiteral("slow"));
        QVERIFY(QDir().mkpath(slow));
        QFile rc(slow + QStringLiteral("/.octaverc"));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        // Octave runs a .octaverc found in the directory it starts in. Ten minutes are far longer
        // than the waits in this test, so a prompt can come only through the interrupt.
        rc.write("pause(600);\n");
        rc.close();
        // The last argument keeps open() from waiting for a prompt, which would not come by itself
        // here.
        QVERIFY(w.open("[Octave]\r\nLastDir=" + slow.toUtf8() + "\r\n", false));
        // Greeted, then held up by its start file.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Starting,
                                  20000);
        QVERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        // A line typed now waits for the first prompt; an interrupt drops it, as a terminal
        // drops what was typed ahead.
        QTest::keyClicks(w.console(), QStringLiteral("early = 5;"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        // The line must be held by the window, not sent, or the check on the variable further down
        // would say nothing about dropping it.
        QCOMPARE(w.form->session()->queuedCount(), 1);
        // Interrupt skips the rest of the start file and the prompt comes.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->octaveProcess()->waitState(),
                                  OctaveTransport::WaitState::Blocked, 20000);
        // Octave is blocked in its pause by now. An interrupt sent earlier could reach it before
        // it had begun the start file, and the pause would then still hold it up.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        // A result of 0 shows that the line typed ahead was dropped with the interrupt and not run
        // at the first prompt.
        QVERIFY(w.type(QStringLiteral("exist('early')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));

        // Started again, still starting: the close asks, and No keeps the window.
        WindowHarness again;
        // Uses the slow folder of the first harness, which is still alive in this scope, so the
        // folder and its start file exist.
        QVERIFY(again.open("[Octave]\r\nLastDir=" + slow.toUtf8() + "\r\n", false));
        QTRY_COMPARE_WITH_TIMEOUT(again.form->session()->state(), OctaveSession::State::Starting,
                                  20000);
        // One answer for each close below: No keeps the window, Yes lets it go. The count of one
        // between them shows that the first close asked exactly once.
        again.dialogs.questionAnswers = {QMessageBox::No, QMessageBox::Yes};
        QVERIFY(!again.form->close());
        QCOMPARE(again.dialogs.questions.size(), 1);
        QVERIFY(again.form->close());
    }

    void whatOctavePrintsIsShownRight()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Two streams at full speed: no line of one is spliced into a line of the other.
        QVERIFY(w.type(QStringLiteral("for i=1:2e4, disp(i); fputs(stderr, sprintf('e%d\\n', i)); "
                                      "end"),
                       true, 60000));
        int outs = 0;
        int errs = 0;
        const QRegularExpression out(QStringLiteral("^[0-9]+$"));
        const QRegularExpression err(QStringLiteral("^e[0-9]+$"));
        const QStringList lines = w.lines();
        // Entered lines and empty ones are passed over; every other line must belong wholly to one
        // stream. That holds only because 40000 lines push the banner out of the console, as its
        // lines would fail here. The first kept line is left out.
        for (int i = 1; i < lines.size(); ++i) {
            if (lines[i].startsWith(u'>') || lines[i].isEmpty())
                continue;
            if (out.match(lines[i]).hasMatch())
                ++outs;
            else if (err.match(lines[i]).hasMatch())
                ++errs;
            else
                QFAIL(qPrintable(QStringLiteral("spliced line: ") + lines[i]));
        }
        // Far fewer than the 20000 lines sent on each stream are asked for, because the console
        // keeps only the end of the output. Both kinds must be there, or nothing was tested about
        // mixing them.
        QVERIFY(outs > 100 && errs > 100);
        // An escape before a line end swallows nothing; colours show, other sequences go.
        w.console()->ClearOutput();
        // The list is an escape (27) right before a line end (10), then "abc", then RED between a
        // colour sequence and its reset, and last a sequence that erases a line. Losing the line
        // end would spoil "abc"; showing a sequence would spoil "RED".
        QVERIFY(w.type(QStringLiteral("fputs(stdout, [27 10 'abc' 10 27 '[31mRED' 27 '[0m' 27 "
                                      "'[2K' 10])")));
        QVERIFY2(w.lines().contains(QStringLiteral("abc")), qPrintable(w.text()));
        QVERIFY2(w.lines().contains(QStringLiteral("RED")), qPrintable(w.text()));
        // The entered line holds "[31m" as typed text and is allowed to, so lines that start with
        // the prompt are exempt. In the output the sequence must have become a colour.
        for (const QString& line : w.lines())
            QVERIFY2(line.startsWith(u'>') || !line.contains(QStringLiteral("31m")),
                     qPrintable(line));
        // clc clears the console as Clear does.
        QVERIFY(w.type(QStringLiteral("disp('before clc')")));
        QVERIFY(w.type(QStringLiteral("clc")));
        QVERIFY(!w.text().contains(QStringLiteral("before clc")));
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
        // Sent without waiting, as no prompt follows a quit; the test watches for the window to
        // disappear instead.
        QVERIFY(w.type(QStringLiteral("quit"), false));
        QTRY_VERIFY(!w.form->isVisible());
        // The settings were saved during the close, before "quit" joined the history.
        const QByteArray ini = w.iniText();
        // The earlier command proves that the history was saved at all, so the missing "quit" in
        // the next check is not just a missing history.
        QVERIFY(ini.contains("a = 5\r\n"));
        QVERIFY(!ini.contains("=quit\r\n"));
    }

    void octaveKilledFromOutside()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy ended(w.form.get(), &TMainForm::octaveEnded);
        QVERIFY(w.type(QStringLiteral("disp('working'); pause(30)"), false));
        // Waiting for the printed word makes sure that Octave is in the middle of a command when
        // it is killed, not still reading the line.
        QTRY_VERIFY(w.lines().contains(QStringLiteral("working")));
        ::kill(pid_t(w.form->octaveProcess()->pid()), SIGKILL);
        QVERIFY(ended.wait(10000));
        // The signal and the message in the console need not come in the same moment, so the text
        // is waited for.
        QTRY_VERIFY(w.text().contains(QStringLiteral("Restart it with Ctrl+R.")));
        // A restart brings a new Octave without asking for the program again.
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.dialogs.fileDialogTitles.isEmpty());
        QVERIFY(w.type(QStringLiteral("1 + 1")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 2")));
        // Killed again: nothing runs any more, so closing is allowed.
        ::kill(pid_t(w.form->octaveProcess()->pid()), SIGKILL);
        // The window learns of the death through its event loop. Closing before that would still
        // look like closing on a running process.
        QTRY_VERIFY(!w.form->octaveProcess()->isRunning());
        QVERIFY(w.form->close());
    }

    void quitWithExitCodeShowsItsLastWords()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy ended(w.form.get(), &TMainForm::octaveEnded);
        // The words go out right before the process ends, so they may still be on their way when
        // its end is noticed. They have to be read to the end and shown all the same.
        QVERIFY(w.type(QStringLiteral("fputs(stderr, \"last words\\n\"); quit(3)"), false));
        QVERIFY(ended.wait(10000));
        // The first argument of the signal is the exit code, here the 3 given to quit.
        QCOMPARE(ended.at(0).at(0).toInt(), 3);
        QTRY_VERIFY(w.lines().contains(QStringLiteral("last words")));
        QVERIFY(w.text().contains(QStringLiteral("Octave has ended (exit code 3)")));
    }

    void changeDirectoryThroughTheBox()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QDir(w.dir.path()).mkdir(QStringLiteral("work"));
        const QString work = w.dir.filePath(QStringLiteral("work"));
        // Opening a temporary QFile for writing is enough to create an empty file; the object
        // closes it at the end of the statement.
        QFile(work + QStringLiteral("/f.m")).open(QIODevice::WriteOnly);
        QFile(work + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
        // Setting the text alone changes nothing in Octave. The change is asked for by the Enter
        // key (13) that is passed on below, as when a user types a path.
        component<TDirectoryEdit>(w.form, "DECurrentDir")->setDirectory(work);
        QChar enter(13);
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->KeyPress(enter);
        // Already busy when the signal returns, so the prompt cannot have been announced yet and
        // the plain wait that follows will not miss it.
        QCOMPARE(w.state(), psBusy);
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.lines().contains(QStringLiteral("Changing Octave directory to \"") + work +
                                   QStringLiteral("\" ...")));
        // Two files were made but one is listed: the browser shows the script and leaves the text
        // file out.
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
        // The path goes in through the box like any other; the check on pwd then shows that Octave
        // really entered the folder, quotes and all, and did not just survive the command.
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + path));
        // The name in the command is relative, so the file would land wherever Octave stood when
        // it ran. Both the odd folder and its parent are therefore looked at.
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
        // The script writes down its first argument, so the mere existence of the record tells
        // that it was run.
        QVERIFY(
            writeScript(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record.toUtf8() + "'\n"));
        // Octave gets its environment when it is launched, so the variable needs to be set only
        // while the window opens. It is given back before the result is checked, so that a failed
        // start does not leave it set for the tests that follow.
        const QByteArray oldEditor = qgetenv("EDITOR");
        qputenv("EDITOR", editor.toUtf8());
        WindowHarness w;
        const bool opened = w.open();
        qputenv("EDITOR", oldEditor);
        QVERIFY(opened);
        // The quote in the name makes sure that the path is passed on as it is and not through a
        // command that would have to escape it.
        const QString script = w.dir.filePath(QStringLiteral("it's.m"));
        QFile(script).open(QIODevice::WriteOnly);
        QString value = w.dir.path();
        // Moves Octave and the file list to the folder with the script, so that row 0 of the list
        // is that file.
        emit component<TDirectoryEdit>(w.form, "DECurrentDir")->AcceptDirectory(value);
        QVERIFY(w.waitForPrompt());
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->count(), 1);
        component<TFileListBox>(w.form, "FLBBrowser")->setCurrentRow(0);
        w.form->filesPane()->openCurrent();
        // Read straight after opening: had the window sent Octave an edit command, the state would
        // be busy here.
        QCOMPARE(w.state(), psPrimary);
        QCOMPARE(w.form->editorHost()->pane()->count(), 1);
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
        // A size set by hand gives the saved settings a known value, which is looked up in the
        // file as 700 and again in the next window.
        w.form->resize(700, 500);
        QVERIFY(w.form->close());
        const QByteArray ini = w.iniText();
        QVERIFY2(ini.contains("LastDir=" + there.toUtf8() + "\r\n"), ini.constData());
        QVERIFY(ini.contains("ExePath=" + WindowHarness::octave().toUtf8() + "\r\n"));
        QVERIFY(ini.contains("MainForm_Width=700\r\n"));

        // The next run comes back where this one was.
        w.form.reset();
        // Called without a settings text, so the file left by the close above is what this window
        // reads. Size, directory and history below all come from it.
        QVERIFY(w.open());
        QCOMPARE(w.form->size(), QSize(700, 500));
        QCOMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), there);
        // The two rows are the cd and the assignment from the first run; starting up adds none of
        // its own.
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->count(), 2);
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + there));
        QVERIFY(w.dialogs.informations.isEmpty());
    }

    void restartKeepsDirectoryAndHistoryLosesVariables()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QDir(w.dir.path()).mkdir(QStringLiteral("r"));
        const QString r = w.dir.filePath(QStringLiteral("r"));
        QVERIFY(w.type(QStringLiteral("cd '") + r + QStringLiteral("'")));
        // The variable exists only in the memory of the old process, so its absence after the
        // restart shows that a new one is answering.
        QVERIFY(w.type(QStringLiteral("secret = 12;")));
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QCOMPARE(w.dialogs.questions.size(), 1);
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        // The restart itself has to stay out of the history, which still holds just the cd and the
        // assignment.
        QCOMPARE(component<QListWidget>(w.form, "LBHistory")->count(), 2);
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + r));
        QVERIFY(w.type(QStringLiteral("exist('secret')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }

    void chooseAnotherOctave()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("old = 1;")));
        // Noted so that the test can tell a running Octave that was left alone from a new one that
        // looks the same.
        const qint64 oldPid = w.form->octaveProcess()->pid();
        const QString fake = w.dir.filePath(QStringLiteral("not-octave"));
        // The fake stays alive for 30 seconds after its line, so it has to be refused for what it
        // printed and not because it ended.
        QVERIFY(writeScript(fake, "#!/bin/sh\necho nothing to see\nsleep 30\n"));

        // A wrong choice is refused and the running Octave goes on; then Cancel.
        w.dialogs.fileAnswers = {fake, QString()};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        // The chosen program is checked while the event loop goes on, so the refusal arrives some
        // time after the trigger has returned.
        QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.informations.size(), 1, 10000);
        // The dialog came again and was cancelled.
        QTRY_COMPARE(w.dialogs.fileDialogTitles.size(), 2);
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        // The same process number and the old variable together show that the running Octave was
        // not touched by the failed choice.
        QVERIFY(w.type(QStringLiteral("disp(old)")));
        QVERIFY(w.lines().contains(QStringLiteral("1")));

        // A good choice replaces it, in the directory the old one was in.
        QVERIFY(w.type(QStringLiteral("cd '") + w.dir.path() + QStringLiteral("'")));
        // A link gives the same program under a second path. It works like the first, yet ExePath
        // and the saved settings can show which of the two was chosen.
        const QString link = w.dir.filePath(QStringLiteral("my-octave"));
        QVERIFY(QFile::link(WindowHarness::octave(), link));
        w.dialogs.fileAnswers = {link};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.form->octaveProcess()->pid() != oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, link);
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + w.dir.path()));
        QVERIFY(w.form->close());
        QVERIFY(w.iniText().contains("ExePath=" + link.toUtf8() + "\r\n"));
    }

    void replacingABusyOctaveAsksAndAGreeterThatEndsReplacesNothing()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("kept = 7;")));
        const qint64 oldPid = w.form->octaveProcess()->pid();
        // Busy: the question comes first, and No leaves it running.
        QVERIFY(w.type(QStringLiteral("pause(2)"), false));
        // The choice itself would be a good one, so the refusal below can only come from the No
        // given to the question.
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        w.dialogs.questionAnswers = {QMessageBox::No};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        QCOMPARE(w.dialogs.questions.size(), 1);
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        // Lets the pause run out, which also shows that the old Octave came back to its prompt
        // undisturbed.
        QVERIFY(w.waitForPrompt());

        // A program that greets like Octave and ends before its first prompt.
        const QString greeter = w.dir.filePath(QStringLiteral("greeter"));
        // This program passes the check of the banner and then fails. It shows that a greeting is
        // not enough: the old Octave may be let go only when the new one has reached a prompt.
        QVERIFY(writeScript(greeter, "#!/bin/sh\necho 'GNU Octave, version 0'\n"
                                     "echo 'cannot go on' >&2\nexit 1\n"));
        w.dialogs.fileAnswers = {greeter, QString()};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.informations.size(), 1, 10000);
        // The reason the program gave on its error stream has to reach the user in the box, since
        // its own output is never shown in a working session.
        QVERIFY(w.dialogs.informations[0].text.contains(QStringLiteral("cannot go on")));
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        // The variable from before both attempts is still there, so the original process has gone
        // on through them.
        QVERIFY(w.type(QStringLiteral("disp(kept)")));
        QVERIFY(w.lines().contains(QStringLiteral("7")));
    }

    void octaveLaunchedFirstIsTakenAndStillChecked_data()
    {
        launchers();
    }

    void octaveLaunchedFirstIsTakenAndStillChecked()
    {
        QFETCH(bool, handedOver);
        WindowHarness w;
        // Written before the launch, because the early Octave takes its program and directory from
        // this file, and the window later compares its own reading of the same file.
        QVERIFY(writeText(w.iniPath(), "[Octave]\r\nExePath=" + WindowHarness::octave().toUtf8() +
                                           "\r\nLastDir=" + w.dir.path().toUtf8() + "\r\n"));
        EarlyStart early(w);
        QVERIFY(early.launch(handedOver));
        early.build();
        // The spy needs the form, so it can only be made after build(), and it has to be there
        // before the window is shown, since the first prompt may come while that call runs.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // The same process number means that the window took over the running Octave and did not
        // start one of its own beside it.
        QCOMPARE(w.form->octaveProcess()->pid(), early.pid);
        QVERIFY(w.dialogs.informations.isEmpty());
        // Its banner was checked and shown, and it works where the settings said.
        QVERIFY(w.text().contains(QStringLiteral("GNU Octave")));
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + w.dir.path()));
    }

    void wrongProgramLaunchedFirstIsRefusedWithTheWindowShown_data()
    {
        launchers();
    }

    void wrongProgramLaunchedFirstIsRefusedWithTheWindowShown()
    {
        QFETCH(bool, handedOver);
        WindowHarness w;
        const QString fake = w.dir.filePath(QStringLiteral("fake octave"));
        // The shell starts sleep as a child process, so ending the shell alone would leave
        // something behind; the group check further down looks for that.
        QVERIFY(writeScript(fake, "#!/bin/sh\necho 'Hello there'\nsleep 30\n"));
        QVERIFY(writeText(w.iniPath(), "[Octave]\r\nExePath=" + fake.toUtf8() + "\r\n"));
        EarlyStart early(w);
        QVERIFY(early.launch(handedOver));
        early.build();
        // Both facts are noted inside the callback because they matter at the moment the box
        // appears; afterwards the window is visible anyway. As lists they also count: two boxes
        // would give two entries and fail the comparison.
        QList<bool> visibleAtBox;
        QList<bool> fakeGoneAtBox;
        w.dialogs.onInformation = [&](const FakeDialogs::Shown&) {
            visibleAtBox << w.form->isVisible();
            // Signal 0 sends nothing and only asks whether the process exists, so a result other
            // than 0 means it is gone.
            fakeGoneAtBox << (::kill(static_cast<pid_t>(early.pid), 0) != 0);
        };
        // The locate dialog then picks the real Octave.
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The executable you choose doesn't seem to be GNU "
                                            "Octave executable\r\nPlease choose the correct one")});
        QCOMPARE(visibleAtBox, QList<bool>{true});
        // Refused means ended before the user is asked, and what it started (its sleep) with it.
        QCOMPARE(fakeGoneAtBox, QList<bool>{true});
        // The child may need a moment longer than the shell that started it, so the end of the
        // whole group is waited for.
        QTRY_VERIFY(groupEnded(early.pid));
        QVERIFY(w.form->octaveProcess()->pid() != early.pid);
        QVERIFY(!w.text().contains(QStringLiteral("Hello there")));
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QCOMPARE(w.state(), psPrimary);
    }

    void octaveLaunchedFirstForOtherSettingsIsEnded_data()
    {
        // Each row changes one thing between the launch and the window, the directory or the
        // program, and on Linux both are repeated for an Octave that was handed over.
        QTest::addColumn<bool>("otherProgram");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("another directory") << false << false;
        QTest::newRow("another program") << true << false;
#ifdef Q_OS_LINUX
        QTest::newRow("another directory, handed over") << false << true;
        QTest::newRow("another program, handed over") << true << true;
#endif
    }

    void octaveLaunchedFirstForOtherSettingsIsEnded()
    {
        QFETCH(bool, otherProgram);
        QFETCH(bool, handedOver);
        WindowHarness w;
        const QString first = w.dir.filePath(QStringLiteral("first"));
        const QString second = w.dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        // The link leads to the same program, but the settings name another path, and that alone
        // has to count as another program.
        const QString link = w.dir.filePath(QStringLiteral("my-octave"));
        QVERIFY(QFile::link(WindowHarness::octave(), link));
        const QByteArray exe = WindowHarness::octave().toUtf8();
        QVERIFY(writeText(w.iniPath(),
                          "[Octave]\r\nExePath=" + exe + "\r\nLastDir=" + first.toUtf8() + "\r\n"));
        EarlyStart early(w);
        // Launched from the first version of the settings. The file is rewritten next, so the
        // window reads something that the running process was not started for.
        QVERIFY(early.launch(handedOver));
        // The settings change before the window reads them (another window closed meanwhile).
        QVERIFY(writeText(w.iniPath(),
                          "[Octave]\r\nExePath=" + (otherProgram ? link.toUtf8() : exe) +
                              "\r\nLastDir=" + (otherProgram ? first : second).toUtf8() + "\r\n"));
        early.build();
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QTRY_VERIFY(groupEnded(early.pid));
        // The window has started an Octave of its own for the new settings. No box is shown for
        // this, as the user has done nothing wrong.
        QVERIFY(w.form->octaveProcess()->pid() != early.pid);
        QVERIFY(w.dialogs.informations.isEmpty());
        QCOMPARE(w.form->octaveAttr().ExePath, otherProgram ? link : WindowHarness::octave());
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + (otherProgram ? first : second)));
    }

    void firstPromptKnowsTheConsoleWidth_data()
    {
        QTest::addColumn<bool>("launchedFirst");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("launched by the window") << false << false;
        // Launched before there was a window, at a made-up size.
        QTest::newRow("launched before the window") << true << false;
#ifdef Q_OS_LINUX
        QTest::newRow("handed over by the first stage") << true << true;
#endif
    }

    void firstPromptKnowsTheConsoleWidth()
    {
        QFETCH(bool, launchedFirst);
        QFETCH(bool, handedOver);
        WindowHarness w;
        // A narrow window gives the console a width that differs clearly from the usual terminal
        // of 80 columns, so a size left over from before cannot pass as right.
        const QByteArray ini = "[GUI]\r\nMainForm_Width=520\r\nMainForm_Height=400\r\n"
                               "[Octave]\r\nExePath=" +
                               WindowHarness::octave().toUtf8() + "\r\n";
        if (launchedFirst) {
            QVERIFY(writeText(w.iniPath(), ini));
            // Lives only in this block, while the harness outlives it. The form exists when the
            // block ends, so the destructor leaves the server alone.
            EarlyStart early(w);
            QVERIFY(early.launch(handedOver));
            early.build();
            QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
            w.form->showFirstTime();
            QVERIFY(prompt.count() > 0 || prompt.wait(20000));
            QCOMPARE(w.form->octaveProcess()->pid(), early.pid);
        } else {
            QVERIFY(w.open(ini));
        }
        w.console()->ClearOutput();
        QVERIFY(w.type(QStringLiteral("disp(terminal_size()(2))")));
        const QFontMetricsF metrics(w.console()->font());
        // The number of whole digits that fit once 8 pixels are taken off the viewport's width.
        // With a viewport of 508 and digits 8 wide, (508 - 8) / 8 is 62.5, which gives 62.
        const int fit =
            int((w.console()->viewport()->width() - 8) / metrics.horizontalAdvance(u'0'));
        // Staying below 80 keeps the comparison honest: an Octave that still believed in 80
        // columns could not match by chance.
        QVERIFY2(fit > 20 && fit < 80, qPrintable(QString::number(fit)));
        QVERIFY2(w.lines().contains(QString::number(fit)), qPrintable(w.text()));
    }

    void notOctaveIsRefusedWithoutHanging_data()
    {
        QTest::addColumn<QByteArray>("script");
        // All four programs sleep on after their output, so none is refused because it ended. The
        // silent one can be refused only by the time limit, the last two because the greeting must
        // be on standard output and spelled as Octave spells it.
        QTest::newRow("other banner") << QByteArray("#!/bin/sh\necho 'Hello there'\nsleep 30\n");
        QTest::newRow("silent") << QByteArray("#!/bin/sh\nsleep 30\n");
        QTest::newRow("stderr only") << QByteArray("#!/bin/sh\necho 'GNU Octave' >&2\nsleep 30\n");
        QTest::newRow("lower case") << QByteArray("#!/bin/sh\necho 'gnu octave'\nsleep 30\n");
    }

    void notOctaveIsRefusedWithoutHanging()
    {
        QFETCH(QByteArray, script);
        WindowHarness w;
        const QString fake = w.dir.filePath(QStringLiteral("fake octave"));
        QVERIFY(writeScript(fake, script));
        // A silent program is refused after a moment; the real Octave then has all the time
        // it needs.
        w.bannerTimeoutMs = 200;
        // The box comes after the fake is refused and before the real Octave is picked, which
        // makes it the right moment to lengthen the limit; 200 ms could be too short for a real
        // start.
        w.dialogs.onInformation = [&](const FakeDialogs::Shown&) {
            w.form->session()->setBannerTimeout(10000);
        };
        // The fake is configured; the locate dialog then picks the real Octave.
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        // Waits for the first prompt, so when it returns the fake has been refused and the Octave
        // from the dialog is running.
        QVERIFY(w.open("[Octave]\r\nExePath=" + fake.toUtf8() + "\r\n"));
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The executable you choose doesn't seem to be GNU "
                                            "Octave executable\r\nPlease choose the correct one")});
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QCOMPARE(w.state(), psPrimary);
    }

    void theWindowAnswersWhileAProgramIsChecked()
    {
        WindowHarness w;
        const QString silent = w.dir.filePath(QStringLiteral("silent"));
        // With exec the shell becomes the sleep, so the process number read below is the sleeping
        // program itself and killing it leaves no child behind.
        QVERIFY(writeScript(silent, "#!/bin/sh\nexec sleep 60\n"));
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QVERIFY(w.open("[Octave]\r\nExePath=" + silent.toUtf8() + "\r\n", false));
        // Shown, and still waiting for a greeting that never comes.
        QVERIFY(w.form->isVisible());
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Checking);
        const qint64 pid = w.form->octaveProcess()->pid();
        QVERIFY(pid > 0);
        // The event loop goes on meanwhile: timers fire, the File menu opens, keys are taken.
        QTimer ticker;
        // Five ticks of a 10 ms timer can be counted only if the event loop runs freely; a check
        // that blocked while waiting for the greeting would let none through.
        QSignalSpy ticks(&ticker, &QTimer::timeout);
        ticker.start(10);
        QTRY_VERIFY(ticks.count() >= 5);
        component<QMenu>(w.form, "MenuFile")->popup(w.form->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(component<QMenu>(w.form, "MenuFile")->isVisible());
        component<QMenu>(w.form, "MenuFile")->close();
        QTest::keyClicks(w.console(), QStringLiteral("typed"));
        // The typed text stays in the input line while there is no Octave to take it, and the
        // state after it is still the check.
        QTRY_COMPARE(QString::fromStdString(w.console()->model().inputText()),
                     QStringLiteral("typed"));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Checking);
        QVERIFY(w.dialogs.informations.isEmpty());
        // It ends without a word: refused at once, and the pick of the locate dialog runs.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        // A result of 0 means the signal was delivered, so the program was still being checked up
        // to this point and had not been refused on time.
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(prompt.wait(20000));
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The executable you choose doesn't seem to be GNU "
                                            "Octave executable\r\nPlease choose the correct one")});
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
    }

    void aSlowRestartKeepsTheOldOctaveAnswering()
    {
        // A wrapper that waits at a gate before it runs Octave, once the gate exists.
        WindowHarness w;
        const QString gate = w.dir.filePath(QStringLiteral("gate"));
        const QString wrapper = w.dir.filePath(QStringLiteral("octave-wrapper"));
        // With no gate the wrapper runs Octave at once, as at the first start. With one, opening
        // the pipe for reading blocks until somebody opens it for writing. The exec keeps the
        // process number, so the wrapper and its Octave are one process.
        QVERIFY(writeScript(wrapper, "#!/bin/sh\n[ -p '" + gate.toUtf8() + "' ] && read x < '" +
                                         gate.toUtf8() + "'\nexec '" +
                                         WindowHarness::octave().toUtf8() + "' \"$@\"\n"));
        QVERIFY(w.open("[Octave]\r\nExePath=" + wrapper.toUtf8() + "\r\n"));
        QVERIFY(w.type(QStringLiteral("old = 1;")));
        const qint64 oldPid = w.form->octaveProcess()->pid();
        // Made only after the first Octave is running, so that the restart is held up and the
        // start was not.
        QCOMPARE(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        // The new one waits at the gate; the old one answers meanwhile, in the same window.
        QVERIFY(w.form->session()->isReplacing());
        // The answer 2 needs the variable of the old process, so it is that one which replies
        // while the new one waits.
        QVERIFY(w.type(QStringLiteral("disp(old + 1)")));
        QVERIFY(w.lines().contains(QStringLiteral("2")));
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        // Made after the command above, so that the prompt of the old Octave is not counted as the
        // new one's.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QFile open(gate);
        // Opening a pipe for writing waits until a reader has it open, so this line returns once
        // the wrapper has arrived at the gate. The line written next ends its read.
        QVERIFY(open.open(QIODevice::WriteOnly));
        open.write("go\n");
        open.close();
        QVERIFY(prompt.wait(20000));
        QTRY_VERIFY(w.form->octaveProcess()->pid() != oldPid);
        QVERIFY(w.text().startsWith(QStringLiteral("GNU Octave")));
        QVERIFY(w.type(QStringLiteral("exist('old')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }
};

// Provides main() with a QApplication and runs the private slots in their order, each data
// function before its test. The moc output is included below because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_MAIN(TestOctaveWindow)
#include "tst_octavewindow.moc"
