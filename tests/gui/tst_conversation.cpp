// The conversation with the real Octave at the console: typing, continuation, questions, what
// Octave prints and the interrupt of a question.

#include "Components.h"
#include "HistoryRows.h"
#include "OctaveGate.h"
#include "session/OctaveSession.h"
#include "WindowHarness.h"

#include <array>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QListView>
#include <QRegularExpression>
#include <QScreen>

// Puts a live Octave behind a real window, types into its console and checks the text, colours,
// prompt state and history that come of it. Each test opens a WindowHarness of its own before it
// types, so no window or Octave session is carried from one test to the next. Typing normally ends
// with a wait for the next prompt. Where a command stays busy or stops at a question, type() is
// given false, and the test then waits on the session's state or on text in the console. Signal
// spies are set up ahead of the action they watch, because the signal may come before the wait
// begins.
class TestConversation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class, so a machine without Octave reports skipped tests and
        // no failures.
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void answersInBlueErrorsInRed()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("x = 1")));
        // The entered line is stored with its prompt glyph and Octave's answer without it. That
        // one character tells the two lines apart in the colour checks below.
        QVERIFY(w.lines().contains(QStringLiteral(">x = 1")));
        QCOMPARE(w.colourOf(QStringLiteral("x = 1")), ConsoleColour::Blue);
        QCOMPARE(w.colourOf(QStringLiteral(">x = 1")), ConsoleColour::Black);
        QVERIFY(w.type(QStringLiteral("error('boom')")));
        // The message is polled for, so the check does not depend on it having arrived by the time
        // type() returns.
        QTRY_VERIFY(w.lines().contains(QStringLiteral("error: boom")));
        QCOMPARE(w.colourOf(QStringLiteral("error: boom")), ConsoleColour::Red);
        // A command that fails goes into the history like any other: row 0 is "x = 1" and row 1
        // the failing line.
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 2);
        QCOMPARE(history_rows::text(component<QListView>(w.form, "LBHistory"), 1),
                 QStringLiteral("error('boom')"));
    }

    void continuationThroughTheSecondPrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("for i = 1:3")));
        // type() counts the second prompt as a prompt too, so it returns here although the block
        // is still open.
        QCOMPARE(w.state(), psSecondary);
        QCOMPARE(QString::fromStdString(w.console()->model().promptCells().bytes()),
                 QStringLiteral(">>"));
        QVERIFY(w.type(QStringLiteral("disp(i * 10)")));
        QCOMPARE(w.state(), psSecondary);
        QVERIFY(w.type(QStringLiteral("end")));
        QCOMPARE(w.state(), psPrimary);
        const QStringList lines = w.lines();
        // The loop runs once "end" closes it, so its output has to follow that line directly: i *
        // 10 for 1 to 3 gives 10, 20 and 30. A missing line would make indexOf return -1, which
        // the next check catches.
        const int at = lines.indexOf(QStringLiteral(">>end"));
        QVERIFY(at > 0);
        QCOMPARE(lines.mid(at + 1, 3), (QStringList{"10", "20", "30"}));
    }

    void emptyLineIsSentAndKept()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QString()));
        QCOMPARE(w.state(), psPrimary);
        // A new window starts with an empty history, so the bare Return alone accounts for this
        // one row.
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 1);
        QCOMPARE(history_rows::text(component<QListView>(w.form, "LBHistory"), 0), QString());
    }

    // What the screen holds the moment the prompt is announced: the prompt's glyph and the caret
    // on the row below the entered line, not the frame before it.
    void promptIsOnTheScreenWhenShown()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The checks below read pixels from the screen, so the window is activated and the console
        // has the focus before anything is typed.
        w.form->activateWindow();
        w.console()->setFocus();
        QTRY_VERIFY(w.console()->hasFocus());
        // The semicolon keeps Octave from printing, so the rows above the last prompt are entered
        // lines, "x=0;" to "x=39;".
        for (int i = 0; i < 40; ++i)
            QVERIFY(w.type(QStringLiteral("x=%1;").arg(i)));

        // The screen itself is grabbed because QWidget::grab() would paint the widget afresh and
        // so hide a stale frame.
        const QImage screen = w.form->screen()
                                  ->grabWindow(w.form->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        QWidget* viewport = w.console()->viewport();
        // The caret's rectangle comes in viewport coordinates and is moved into those of the form,
        // which the grabbed picture uses. The call goes through QWidget, where the method is
        // public.
        const QRect caret = static_cast<QWidget*>(w.console())
                                ->inputMethodQuery(Qt::ImCursorRectangle)
                                .toRect()
                                .translated(viewport->mapTo(w.form.get(), QPoint(0, 0)));
        QVERIFY(!caret.isEmpty());
        QVERIFY(screen.rect().contains(caret));
        const auto dark = [](QColor c) { return c.lightness() < 100; };
        // Every pixel in the caret's left column has to be dark, so a caret that is missing or
        // drawn on another row fails.
        for (int y = caret.top(); y <= caret.bottom(); ++y)
            QVERIFY2(dark(screen.pixelColor(caret.left(), y)), "the caret is not on the screen");
        // The prompt's ">" left of the caret, and nothing but ground right of it.
        const int lh = w.console()->lineHeight();
        // The strip runs from the viewport's left edge to two pixels before the caret, so the
        // caret's own pixels are not counted as the prompt. With a line height of 16 and a caret
        // bottom of 315 it covers rows 301 to 314.
        const QRect row(viewport->mapTo(w.form.get(), QPoint(0, 0)).x(), caret.bottom() - lh + 2,
                        caret.left() - viewport->mapTo(w.form.get(), QPoint(0, 0)).x() - 1, lh - 2);
        int promptPixels = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                promptPixels += dark(screen.pixelColor(x, y)) ? 1 : 0;
        QVERIFY2(promptPixels > 3, "no prompt left of the caret on the screen");
        // Looks at 38 pixels to the right of the caret, at half its height, where letters left
        // over from the last entered line would be crossed.
        for (int x = caret.right() + 2; x < caret.right() + 40; ++x)
            QVERIFY2(!dark(screen.pixelColor(x, caret.center().y())),
                     "the row of the prompt still shows what was typed");
    }

    void typingDuringAFloodRunsExactlyWhatWasTyped()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The numbers pour in until some have come after the line typed below.
        const QString stop = w.dir.filePath(QStringLiteral("stop"));
        // The loop ends once the file exists, so no prompt comes back until the test creates it.
        QVERIFY(
            w.type(QStringLiteral("while ~exist('%1', 'file'), disp(rand), end").arg(stop), false));
        // Keys while the numbers pour in: no line is open until the first one.
        QTRY_VERIFY(w.text().count(QStringLiteral("0.")) > 5);
        QVERIFY(!w.console()->IsInputOpen());
        QTest::keyClicks(w.console(), QStringLiteral("aa=1; bb=2; x=99"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        // Counted as lines written, not as lines the store still holds: it keeps only the last
        // 1024, which a quick flood has filled already.
        const ConsoleModel& model = w.console()->model();
        const auto written = [&model] { return model.firstLineNumber() + model.lastUsedRow(); };
        const std::int64_t typedAt = written();
        QTRY_VERIFY(written() > typedAt + 5);
        // Opening for writing creates the empty file that ends Octave's loop; the temporary QFile
        // closes it again at once.
        QVERIFY(QFile(stop).open(QIODevice::WriteOnly));
        // Both waits are needed, in this order. The queue can be empty while its last line is
        // still running, and a prompt seen first could be the one between the loop's end and the
        // queued line.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->queuedCount(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Prompt, 20000);
        // Printing the three values back shows that each assignment ran with the digits that were
        // typed.
        QVERIFY(w.type(QStringLiteral("printf('%d %d %d\\n', aa, bb, x)")));
        QVERIFY2(w.lines().contains(QStringLiteral("1 2 99")), qPrintable(w.text().right(300)));
        // The line also has to stand whole in the console, with none of the pouring numbers mixed
        // into it.
        QVERIFY(w.lines().contains(QStringLiteral(">aa=1; bb=2; x=99")));
    }

    void questionsAreAnswered_data()
    {
        // In both rows the question leaves the cursor on an empty line: disp ends its own line
        // before an empty prompt, and the second prompt ends in a line end. The question must be
        // noticed without any text beside the cursor.
        QTest::addColumn<QString>("command");
        QTest::newRow("input after disp")
            << QStringLiteral("disp('Your name?'); s = input('', 's')");
        QTest::newRow("prompt that ends its line") << QStringLiteral("s = input(\"n:\\n\", 's')");
    }

    void questionsAreAnswered()
    {
        QFETCH(QString, command);
        WindowHarness w;
        QVERIFY(w.open());
        // The command stops at its question, so the test waits for the Asking state and not for a
        // prompt.
        QVERIFY(w.type(command, false));
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 10000);
        QVERIFY(w.console()->IsInputOpen());
        QVERIFY(w.type(QStringLiteral("Bob")));
        // The brackets make a stray blank or line end in the answer visible, since "<Bob>" must
        // match the whole line.
        QVERIFY(w.type(QStringLiteral("disp(['<' s '>'])")));
        QVERIFY2(w.lines().contains(QStringLiteral("<Bob>")), qPrintable(w.text().right(300)));
        // An answer is no command: it stays out of the history.
        QVERIFY(!history_rows::shown(component<QListView>(w.form, "LBHistory"))
                     .contains(QStringLiteral("Bob")));
    }

    void interruptBreaksAQuestion()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("x = input('')"), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 10000);
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        // wait() returns true for a new signal only, so a prompt that came during trigger() is
        // caught by the count.
        QVERIFY(prompt.count() > 0 || prompt.wait(10000));
        // The interrupt breaks off the assignment, so x must not exist and exist() answers 0.
        QVERIFY(w.type(QStringLiteral("exist('x')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }

    void printedMarkerLookAlikesAreText()
    {
        WindowHarness w;
        QVERIFY(w.open());
        OctaveGate gate;
        QVERIFY(gate.isValid());
        // The gate's text stands between the look-alikes and the last disp, so Octave has printed
        // them but stays busy until the gate opens.
        QVERIFY(w.type(QStringLiteral("disp('<?>'); fputs(stderr, \"<!>\\n\"); ") + gate.hold() +
                           QStringLiteral(" disp('done')"),
                       false));
        QTRY_VERIFY(w.lines().contains(QStringLiteral("<?>")));
        // Still busy: the look-alike opened no prompt, and the window is not closed under it.
        QCOMPARE(w.state(), psBusy);
        QVERIFY(!w.form->close());
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        QVERIFY2(w.lines().contains(QStringLiteral("done")), qPrintable(w.text().right(200)));
    }

    void outputFitsTheConsoleAndFollowsAResize()
    {
        WindowHarness w;
        QVERIFY(w.open());
        const QFontMetricsF metrics(w.console()->font());
        // Returns the columns Octave believes it has, -1 if the command did not come back to a
        // prompt, or -2 if a line is wider than the viewport.
        auto check = [&](int width) {
            w.form->resize(width, 500);
            // Lets the events of the resize run before Octave is asked for its size.
            QCoreApplication::processEvents();
            w.console()->ClearOutput();
            if (!w.type(QStringLiteral("disp(terminal_size()); rand(3,30)")))
                return -1;
            const int room = w.console()->viewport()->width();
            int widest = 0;
            int columns = 0;
            for (const QString& line : w.lines()) {
                widest = std::max(widest, int(metrics.horizontalAdvance(line)));
                const QStringList numbers = line.simplified().split(u' ');
                // terminal_size() prints rows and columns, so "24 80" gives 80. The echoed command
                // also splits into two parts at its blank, but its second part is no integer and
                // toInt() makes it 0.
                if (columns == 0 && numbers.size() == 2 && numbers[1].toInt() > 10)
                    columns = numbers[1].toInt();
            }
            // No row of the matrix is wider than the console.
            return widest <= room ? columns : -2;
        };
        const int narrow = check(640);
        const int middle = check(800);
        const int wide = check(1600);
        // The error values fail here as well: -1 and -2 are below 20, and each later width must
        // beat the one before.
        QVERIFY2(narrow > 20, qPrintable(QString::number(narrow)));
        QVERIFY2(middle > narrow, qPrintable(QString::number(middle)));
        QVERIFY2(wide > middle, qPrintable(QString::number(wide)));
    }

    void theLineEditorShowsNothing()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // numel counts the characters back, so a line cut short on its way would print something
        // other than 10000.
        const QString longLine =
            QStringLiteral("s = '") + QString(10000, u'x') + QStringLiteral("'; disp(numel(s))");
        QVERIFY(w.type(longLine));
        // Text that keys cannot type comes in as it does from the clipboard.
        auto paste = [&](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
            w.console()->Paste();
            QTest::keyClick(w.console(), Qt::Key_Return);
            return prompt.count() > 0 || prompt.wait(20000);
        };
        QVERIFY(paste(QStringLiteral("u = 'été ∑'; disp(u)")));
        // A tab reaching a line editor as a key would ask for completion. As text it separates the
        // three numbers, whose sum is 6.
        QVERIFY(paste(QStringLiteral("A=[1\t2\t3]; disp(sum(A))")));
        const QStringList lines = w.lines();
        QVERIFY(lines.contains(QStringLiteral("10000")));
        QVERIFY(lines.contains(QStringLiteral("été ∑")));
        QVERIFY2(lines.contains(QStringLiteral("6")), qPrintable(w.text().right(200)));
        // Each entered line once, as entered; nothing of a terminal in the text.
        QCOMPARE(w.text().count(QStringLiteral("disp(numel(s))")), 1);
        // Escape, bell and carriage return are what a line editor sends to redraw its line or to
        // complain.
        QVERIFY(!w.text().contains(QChar(27)));
        QVERIFY(!w.text().contains(QChar(7)));
        QVERIFY(!w.text().contains(u'\r'));
    }

    void whatOctavePrintsIsShownRight()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Every line of both streams comes in, however the two take turns on a loaded machine:
        // the console keeps only its last lines, which may all be of one stream.
        std::array<qsizetype, 2> lineEnds{0, 0};
        // Counts at the session, before the console drops old lines: index 1 is standard error,
        // index 0 the other stream.
        connect(w.form->session(), &OctaveSession::output, this,
                [&lineEnds](const QByteArray& bytes, OctaveSession::Stream stream) {
                    lineEnds[stream == OctaveSession::Stream::Stderr ? 1 : 0] += bytes.count('\n');
                });
        // Two streams at full speed: no line of one is spliced into a line of the other.
        QVERIFY(w.type(QStringLiteral("for i=1:2e4, disp(i); fputs(stderr, sprintf('e%d\\n', i)); "
                                      "end"),
                       true, 60000));
        int outs = 0;
        int errs = 0;
        const QRegularExpression out(QStringLiteral("^[0-9]+$"));
        const QRegularExpression err(QStringLiteral("^e[0-9]+$"));
        const QStringList lines = w.lines();
        // The first line held is left out, and so are entered and empty lines. What remains must
        // match one pattern as a whole: a splice such as "12e7" matches neither.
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
        // Guards against a loop that found next to nothing to check.
        QVERIFY(outs + errs > 500);
        // The loop writes 2e4 lines to each stream. Standard error must carry exactly those, while
        // standard output may hold further line ends.
        QCOMPARE(lineEnds[1], 20000);
        QVERIFY(lineEnds[0] >= 20000);
        // An escape before a line end swallows nothing; colours show, other sequences go.
        w.console()->ClearOutput();
        // 27 is the escape character and 10 a line end. The first escape stands alone before a
        // line end, then "abc" follows, then a word in red, a colour reset and an erase-line
        // sequence.
        QVERIFY(w.type(QStringLiteral("fputs(stdout, [27 10 'abc' 10 27 '[31mRED' 27 '[0m' 27 "
                                      "'[2K' 10])")));
        QVERIFY2(w.lines().contains(QStringLiteral("abc")), qPrintable(w.text()));
        QVERIFY2(w.lines().contains(QStringLiteral("RED")), qPrintable(w.text()));
        // Entered lines are exempt because the command itself contains "31m" as typed text.
        for (const QString& line : w.lines())
            QVERIFY2(line.startsWith(u'>') || !line.contains(QStringLiteral("31m")),
                     qPrintable(line));
        // clc clears the console as Clear does.
        QVERIFY(w.type(QStringLiteral("disp('before clc')")));
        QVERIFY(w.type(QStringLiteral("clc")));
        QVERIFY(!w.text().contains(QStringLiteral("before clc")));
    }
};

// The class is declared in a .cpp with Q_OBJECT, so its moc output has to be included here for the
// program to link.
QTEST_MAIN(TestConversation)
#include "tst_conversation.moc"
