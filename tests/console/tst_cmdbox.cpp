/*
 * Drives a live console widget with synthetic keys, mouse and wheel events and clipboard text,
 * then checks the signals it raises, the bytes in its model, the pixels it paints and the paint
 * events it costs. Qt Test runs init(), one test slot and cleanup() per data row, so state does
 * not carry over between tests; a slot ending in _data supplies the rows for its namesake. Output
 * is written first and painted later, so tests that depend on geometry or pixels show the box,
 * wait for exposure and call flushUpdates() or paintNow() before they measure.
 */
#include "console/TCmdBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// Black and white are passed twice, so prompt and caret come out dark on white. The pixel tests
// rely on that when they search the prompt's row for dark columns.
void openPrompt(TCmdBox& box, const char* prompt = ">")
{
    box.OpenInputLine(prompt, ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                      ConsoleColour::White);
}

// Types text key by key; characters outside ASCII come as keys the keyboard layout produced.
void typeText(QWidget* widget, const QString& text)
{
    // The loop goes by UTF-16 unit, so a character outside the basic plane would arrive as two
    // separate key events.
    for (const QChar ch : text) {
        // A character below 0x80 has a key code that keyClick can derive from it. Others, such as
        // U+00E9, are sent with an unknown key and carry their meaning in the event's text alone.
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Gives the text being edited without its prompt: after openPrompt() and typing "par" it is "par".
// A QByteArray lets QCOMPARE print both sides when they differ.
QByteArray inputText(const TCmdBox& box)
{
    return QByteArray::fromStdString(box.model().inputText());
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Tests read this as a running total, so they install the filter after earlier paints have
    // been delivered, or compare against a moment they know.
    int paints = 0;

protected:
    // The base class returns false, so the paint event still reaches the widget and counting does
    // not change what is drawn. Qt removes the filter by itself when the counter goes out of scope
    // before the widget.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

// The console widget: keys, clipboard, mouse, painting and scrolling around the model.
class TestCmdBox : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keysEditAndEnterRaisesInput_data();
    void keysEditAndEnterRaisesInput();
    void typingWithoutAnInputLineOpensOne();
    void enterLineShowsTheLineAndKeepsWhatIsTyped();
    void upAndDownRecallButNotWithAlt();
    void inlineInputAnswersAQuestion();
    void pasteOfSeveralLinesEntersThemOneByOne();
    void autoEnterIsNeverRaisedInsideOpenInputLine();
    void ctrlCCopiesOrInterrupts();
    void ctrlXCutsTheInputSelection();
    void mouseSelectsAcrossLinesAndCopies();
    void doubleClickSelectsAWord();
    void contextMenuActions();
    void manyWritesCostOneRepaint();
    void followsNewestUnlessScrolledUp();
    void inputLineBelowAFullStore();
    void paintsColoursPromptAndCaret();
    void caretRectIsWhereTheCaretIsPainted_data();
    void caretRectIsWhereTheCaretIsPainted();
    void saveLinesWritesTheFileOrReportsWhy();
    void takesFocusItself();
    void tabKey_data();
    void tabKey();
    void promptIsPaintedWhenItOpens();
    void keyRepaintsOnlyTheInputLine();
    void outputRepaintsOnlyTheRowsItChanged_data();
    void outputRepaintsOnlyTheRowsItChanged();
    void streamsAndClearScreen();
    void longLineIsShownWhereverItIsScrolled();
    void plainTextWrapsLikeStyledText_data();
    void plainTextWrapsLikeStyledText();
    void escapeColoursAndBoldArePainted();
    void scrollBarOnTheScreenFollowsTheOutput_data();
    void scrollBarOnTheScreenFollowsTheOutput();
    void promptFramePaintsTheBarAfterwards();
    void wheelFramePaintsTheBarAfterwards();

private:
    // Rebuilt by init() for each data row. tabKey() and plainTextWrapsLikeStyledText() make boxes
    // of their own, since they need a parent window or two boxes side by side.
    std::unique_ptr<TCmdBox> m_box;
};

// The clipboard belongs to the whole application and outlives the box, so it is emptied here;
// otherwise a copy made by one test could satisfy a check in the next.
void TestCmdBox::init()
{
    m_box = std::make_unique<TCmdBox>();
    // The width decides where lines wrap and the height how many rows overflow into the scroll
    // bar. Tests that need other proportions resize the box again before showing it.
    m_box->resize(400, 200);
    QApplication::clipboard()->clear();
}

void TestCmdBox::cleanup()
{
    // Qt drops events posted to an object that is destroyed, so an update still queued for this
    // box cannot arrive during the next test.
    m_box.reset();
}

void TestCmdBox::keysEditAndEnterRaisesInput_data()
{
    // Steps: plain text is typed; <Key> or <Mods-Key> clicks a key (S Shift, C Ctrl).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a command") << QStringList{"x = 1", "<Return>"} << QByteArray("x = 1");
    // Both characters lie above 0x7f and take the key event path of typeText(). U+00E9 must come
    // back as two bytes and U+20AC as three.
    QTest::newRow("UTF-8 text") << QStringList{"\u00e9\u20ac", "<Return>"}
                                << QByteArray("\xc3\xa9\xe2\x82\xac");
    QTest::newRow("spaces are kept") << QStringList{"  a  ", "<Return>"} << QByteArray("  a  ");
    // Enter on an untouched prompt still raises Input, with no bytes.
    QTest::newRow("empty line") << QStringList{"<Return>"} << QByteArray();
    // Traced: "ac", Left and "b" give "abc"; End and "d" give "abcd"; Home and Delete leave "bcd";
    // End and Backspace leave "bc".
    QTest::newRow("Left, End, Home, Delete, Backspace")
        << QStringList{"ac",     "<Left>",   "b",     "<End>",       "d",
                       "<Home>", "<Delete>", "<End>", "<Backspace>", "<Return>"}
        << QByteArray("bc");
    // Two Shift+Left select "lo"; "p" replaces the selection, giving "help", and "!" follows it.
    QTest::newRow("Shift+Left selects, typing replaces")
        << QStringList{"hello", "<S-Left>", "<S-Left>", "p!", "<Return>"} << QByteArray("help!");
    // The selection covers "abc" but not the prompt, so "z" replaces the text and the finished
    // line reads ">z".
    QTest::newRow("Ctrl+A selects behind the prompt")
        << QStringList{"abc", "<C-A>", "z", "<Return>"} << QByteArray("z");
    QTest::newRow("Shift+Enter enters") << QStringList{"a", "<S-Return>"} << QByteArray("a");
    QTest::newRow("Ctrl+Enter enters") << QStringList{"a", "<C-Return>"} << QByteArray("a");
    QTest::newRow("keypad Enter enters") << QStringList{"a", "<Enter>"} << QByteArray("a");
}

// Replays the steps in order against one open prompt, then checks the signal's arguments and the
// line left in the output.
void TestCmdBox::keysEditAndEnterRaisesInput()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, expected);

    TCmdBox& box = *m_box;
    QSignalSpy spy(&box, &TCmdBox::Input);
    openPrompt(box);
    for (const QString& step : steps) {
        // The leading '<' alone marks a key step, so text to be typed in a data row must not begin
        // with that character.
        if (!step.startsWith(QLatin1Char('<'))) {
            typeText(&box, step);
            continue;
        }
        // Strips the brackets and then the two characters of the modifier: "<S-Left>" becomes
        // "S-Left", then "Left" with Shift. One modifier per step is understood.
        QString name = step.mid(1, step.size() - 2);
        Qt::KeyboardModifiers mods;
        if (name.startsWith(QLatin1String("S-")))
            mods = Qt::ShiftModifier;
        else if (name.startsWith(QLatin1String("C-")))
            mods = Qt::ControlModifier;
        if (mods != Qt::NoModifier)
            name = name.mid(2);
        // QKeySequence looks up the key code by name. The modifier was taken off first because
        // keyClick expects it as an argument of its own.
        const QKeySequence seq(name);
        QVERIFY2(!seq.isEmpty(), qPrintable(name));
        QTest::keyClick(&box, static_cast<Qt::Key>(seq[0].key()), mods);
    }
    // However many keys a row uses, just one of them may enter the line.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<TCmdBox*>(), &box);
    QCOMPARE(spy.at(0).at(1).toByteArray(), expected);
    QVERIFY(!box.IsInputOpen());
    // The finished line stays in the output with its prompt, while the signal carried the text
    // without it. Entering also closed the input line, so the next one has to be opened.
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(0)), ">" + expected);
}

void TestCmdBox::typingWithoutAnInputLineOpensOne()
{
    TCmdBox& box = *m_box;
    QSignalSpy spy(&box, &TCmdBox::Input);
    // Arrows and Ctrl keys need a line; text makes one, and Enter alone enters an empty one
    // (Octave's `pause` waits for it).
    QTest::keyClick(&box, Qt::Key_Left);
    // With no input line open there is nothing to move in or select, and neither key may create
    // one as a side effect.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!box.IsInputOpen());
    // Return does not leave an input line behind here: it raises Input at once with empty bytes,
    // which makes it the first of the four signals counted below.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray());
    QTest::keyClicks(&box, "abc");
    QVERIFY(box.IsInputOpen());
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toByteArray(), QByteArray("abc"));

    openPrompt(box);
    QTest::keyClicks(&box, "one");
    QTest::keyClick(&box, Qt::Key_Return);
    // The prompt was closed by entering "one" and nobody has opened the next, so this text goes
    // into a promptless line of its own. Its Input is the fourth: empty, "abc", "one", then this.
    QTest::keyClicks(&box, "typed while busy");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(3).at(1).toByteArray(), QByteArray("typed while busy"));
    // Half a line typed while busy is still there when the prompt comes.
    QTest::keyClicks(&box, "half");
    // Opening a prompt while a promptless line is in use must take over its text instead of
    // starting empty.
    openPrompt(box);
    QCOMPARE(inputText(box), QByteArray("half"));
}

void TestCmdBox::enterLineShowsTheLineAndKeepsWhatIsTyped()
{
    TCmdBox& box = *m_box;
    QSignalSpy spy(&box, &TCmdBox::Input);
    openPrompt(box);
    QTest::keyClicks(&box, "par");
    // The queued command takes the place behind the current prompt and becomes a finished line,
    // and the half-typed "par" stays as the input. A plain write plus clearing the input would
    // lose it.
    box.EnterLine("queued=1");
    // EnterLine() raises no Input, so a listener is not told to run the command a second time by
    // this call.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(0)), QByteArray(">queued=1"));
    QCOMPARE(inputText(box), QByteArray("par"));
}

void TestCmdBox::upAndDownRecallButNotWithAlt()
{
    TCmdBox& box = *m_box;
    // Entering the two commands is what fills the history. The third prompt starts behind the
    // newest entry, so the first Up gives "two" and the second "one".
    for (const char* command : {"one", "two"}) {
        openPrompt(box);
        QTest::keyClicks(&box, command);
        QTest::keyClick(&box, Qt::Key_Return);
    }
    openPrompt(box);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(inputText(box), QByteArray("two"));
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(inputText(box), QByteArray("one"));
    QTest::keyClick(&box, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(inputText(box), QByteArray("one"));
    // "one" is the older of two entries, so a recall by Alt+Down would show "two"; unchanged text
    // proves that the key with Alt is not taken for recall.
    QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(inputText(box), QByteArray("one"));
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(inputText(box), QByteArray("two"));
}

void TestCmdBox::inlineInputAnswersAQuestion()
{
    TCmdBox& box = *m_box;
    QSignalSpy spy(&box, &TCmdBox::Input);
    box.WriteText("give: ");
    // The input starts at the end of the unfinished output row and brings no prompt. The answer is
    // reported as "42", yet the stored line reads "give: 42".
    box.OpenInlineInput(ConsoleColour::Black, ConsoleColour::White);
    QTest::keyClicks(&box, "42");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray("42"));
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(0)), QByteArray("give: 42"));
}

// Follows one paste through three prompts: the first piece is entered at once, the second waits
// for the next prompt, and the last has no line break and stays open for editing.
void TestCmdBox::pasteOfSeveralLinesEntersThemOneByOne()
{
    TCmdBox& box = *m_box;
    QSignalSpy spy(&box, &TCmdBox::Input);
    openPrompt(box);
    QTest::keyClicks(&box, "a");
    // The pieces are "=1", "b=\t2" and "c=3". CR LF counts as one break, the TAB survives, and the
    // first piece joins the "a" already typed.
    QApplication::clipboard()->setText(QStringLiteral("=1\r\nb=\t2\nc=3"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // No event loop has run since the key, so the first line must have been entered inside the
    // paste itself.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray("a=1"));

    box.WriteText("answer\n");
    openPrompt(box);
    // The waiting line is already in the input when OpenInputLine() returns, but its Input comes
    // later from the event loop. That is why the text is compared directly and the count with a
    // retry.
    QCOMPARE(inputText(box), QByteArray("b=\t2"));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toByteArray(), QByteArray("b=\t2"));

    openPrompt(box);
    // Gives a wrongly scheduled automatic Enter the chance to fire before the count is checked
    // again.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(inputText(box), QByteArray("c=3"));
    QVERIFY(box.IsInputOpen());
    // Automatically entered lines go into the history like typed ones; "c=3" is not there because
    // it has not been entered.
    QCOMPARE(box.model().history().recallEntries().back(), std::string("b=\t2"));
}

// A window that answers Input by opening the next prompt at once must not be re-entered.
void TestCmdBox::autoEnterIsNeverRaisedInsideOpenInputLine()
{
    TCmdBox& box = *m_box;
    int depth = 0;
    int maxDepth = 0;
    QByteArrayList got;
    // The handler opens the next prompt while Input is still being delivered. If OpenInputLine()
    // raised Input for a waiting line directly, the handler would run inside itself and depth
    // would reach 2.
    connect(&box, &TCmdBox::Input, this, [&](TCmdBox*, const QByteArray& text) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        got << text;
        openPrompt(box);
        --depth;
    });
    openPrompt(box);
    // The text ends with a break, so "3" is entered as well and the last prompt is left open and
    // empty.
    QApplication::clipboard()->setText(QStringLiteral("1\n2\n3\n"));
    box.Paste();
    QTRY_COMPARE(got.size(), 3);
    QCOMPARE(got, (QByteArrayList{"1", "2", "3"}));
    QCOMPARE(maxDepth, 1);
    QVERIFY(box.IsInputOpen());
    QCOMPARE(inputText(box), QByteArray());
}

void TestCmdBox::ctrlCCopiesOrInterrupts()
{
    TCmdBox& box = *m_box;
    QSignalSpy interrupts(&box, &TCmdBox::InterruptRequested);
    box.WriteText("result = 42\n");
    openPrompt(box);
    // "x" is entered by the paste and closes the input line, which leaves "y" waiting for a
    // prompt. That gives the interrupt below something to drop.
    QApplication::clipboard()->setText(QStringLiteral("x\ny\n"));
    box.Paste();

    // Nothing is selected, so Ctrl+C means interrupt. The steps further down repeat the key with a
    // selection and the count has to stay at 1.
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(interrupts.count(), 1);
    // An interrupt also drops pasted lines that were still waiting.
    QCOMPARE(box.model().pendingPasteLines(), std::size_t{0});

    // Selections are given in running line numbers, not rows of the store; firstLineNumber() is
    // the number of row 0.
    const std::int64_t first = box.model().firstLineNumber();
    // In "result = 42" the digits stand in columns 9 and 10. The end column is exclusive, so 9 to
    // 11 selects "42".
    box.model().setSelection({first, 9}, {first, 11});
    QVERIFY(box.HasSelection());
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(interrupts.count(), 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("42"));

    openPrompt(box);
    QTest::keyClicks(&box, "abc");
    // A selection inside the input line counts as well: Shift+Left marks "c", and Ctrl+C copies it
    // instead of interrupting.
    QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(interrupts.count(), 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("c"));
}

void TestCmdBox::ctrlXCutsTheInputSelection()
{
    TCmdBox& box = *m_box;
    openPrompt(box);
    QTest::keyClicks(&box, "abcd");
    // Two steps to the left from the end mark "cd". The cut leaves the cursor behind "ab", so the
    // paste that follows restores "abcd".
    QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(inputText(box), QByteArray("ab"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cd"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(inputText(box), QByteArray("abcd"));
}

// Works in three stages on one layout: a drag within the output, a drag from the output into the
// input line, and a plain click that clears the selection and moves the cursor.
void TestCmdBox::mouseSelectsAcrossLinesAndCopies()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.WriteText("hello world\nsecond line\n");
    openPrompt(box);
    QTest::keyClicks(&box, "typed");
    // The rows must be laid out before the mouse positions computed below can be mapped back to
    // text.
    box.flushUpdates();

    // One advance stands for the width of every column, so the computed points hold for a
    // fixed-pitch font.
    const qreal advance = QFontMetricsF(box.font()).horizontalAdvance(QLatin1Char('x'));
    const int lh = box.lineHeight();
    // The left quarter of a cell belongs to the place before it.
    const auto at = [&](int col, int row) {
        // Text begins 3 pixels from the left edge. With an advance of 8 and a line height of 16,
        // at(6, 1) is (53, 24): a quarter into the seventh cell, halfway down the second row.
        return QPoint(static_cast<int>(3 + (col + 0.25) * advance), row * lh + lh / 2);
    };
    QWidget* vp = box.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, at(6, 0));
    // The drag runs from before the "w" of "world" to the place behind "second", and the line end
    // between them is copied as LF.
    QTest::mouseMove(vp, at(6, 1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(6, 1));
    QCOMPARE(QByteArray::fromStdString(box.model().selectedBytes()), QByteArray("world\nsecond"));
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world\nsecond"));

    // Into the input line: prompt and text come along.
    QTest::mousePress(vp, Qt::LeftButton, {}, at(7, 1));
    // Row 2 shows ">typed" with the prompt in column 0, so column 3 lies behind "ty". The start at
    // column 7 of "second line" contributes "line".
    QTest::mouseMove(vp, at(3, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(3, 2));
    QCOMPARE(QByteArray::fromStdString(box.model().selectedBytes()), QByteArray("line\n>ty"));

    // A click in the input text puts the cursor there.
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(2, 2));
    // The clicked column 2 counts the prompt, the cursor does not: 2 - 1 = 1, between "t" and "y".
    QCOMPARE(box.model().cursor(), 1);
    QVERIFY(!box.HasSelection());
}

void TestCmdBox::doubleClickSelectsAWord()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.WriteText("ans = value_1 + 2\n");
    box.flushUpdates();
    const qreal advance = QFontMetricsF(box.font()).horizontalAdvance(QLatin1Char('x'));
    // Column 8 of "ans = value_1 + 2" is the "l" of "value_1". The underscore and the digit must
    // count as part of the word, the spaces around it must not.
    const QPoint point(static_cast<int>(3 + 8.5 * advance), box.lineHeight() / 2);
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(QByteArray::fromStdString(box.model().selectedBytes()), QByteArray("value_1"));
}

void TestCmdBox::contextMenuActions()
{
    TCmdBox& box = *m_box;
    box.WriteText("some output\n");
    openPrompt(box);
    QTest::keyClicks(&box, "cmd");
    QApplication::clipboard()->setText(QStringLiteral("!"));

    // The menu is built without a parent, so the unique_ptr is its owner.
    std::unique_ptr<QMenu> menu(box.createContextMenu(nullptr));
    // Actions are looked up by object name. The lambda holds the pointer variable by reference, so
    // it also serves the second menu put there by reset().
    auto action = [&](const char* name) { return menu->findChild<QAction*>(name); };
    QVERIFY(action("ActCopy") && action("ActPaste") && action("ActSelectAll") &&
            action("ActClear"));
    QVERIFY(!action("ActCopy")->isEnabled());
    QVERIFY(action("ActPaste")->isEnabled());
    action("ActPaste")->trigger();
    QCOMPARE(inputText(box), QByteArray("cmd!"));
    // This action takes output, prompt and input together, unlike Ctrl+A, which stays behind the
    // prompt.
    action("ActSelectAll")->trigger();
    QCOMPARE(QByteArray::fromStdString(box.model().selectedBytes()),
             QByteArray("some output\n>cmd!"));

    // A new menu is created because the selection has changed since the first one was built, and
    // Copy has to be enabled for it.
    menu.reset(box.createContextMenu(nullptr));
    QVERIFY(action("ActCopy")->isEnabled());
    action("ActCopy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("some output\n>cmd!"));
    // Clearing removes the output but not the command being typed, whose row moves from 1 up to 0.
    action("ActClear")->trigger();
    QVERIFY(box.model().line(0).isEmpty());
    QCOMPARE(inputText(box), QByteArray("cmd!"));
    QCOMPARE(box.model().inputRow(), 0);
}

void TestCmdBox::manyWritesCostOneRepaint()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Delivers the paints caused by showing the window, so that the counter starts from rest.
    QCoreApplication::processEvents();
    PaintCounter counter;
    box.viewport()->installEventFilter(&counter);
    // The pieces cycle through "x", " = 1\n" and " = 1\n", so writes end both inside lines and at
    // their ends.
    for (int i = 0; i < 5000; ++i)
        box.WriteText(i % 3 == 0 ? QByteArrayView("x") : QByteArrayView(" = 1\n"));
    // The event loop has not run since the first write, so a paint counted here would mean that a
    // write had painted synchronously.
    QCOMPARE(counter.paints, 0);
    QTRY_VERIFY(counter.paints >= 1);
    QCoreApplication::processEvents();
    // The limit is two rather than one, which leaves room for a second frame; what matters is that
    // the number does not grow with the 5000 writes.
    QVERIFY2(counter.paints <= 2, qPrintable(QString::number(counter.paints)));
}

void TestCmdBox::followsNewestUnlessScrolledUp()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    // Far more lines than a box 200 pixels high can show, so the bar gets a range to scroll in.
    for (int i = 0; i < 200; ++i)
        box.WriteLine("line " + QByteArray::number(i));
    box.flushUpdates();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(box.AutoFollow());

    // Moving the bar away from its maximum is what switches following off; there is no separate
    // call for it.
    bar->setValue(50);
    QVERIFY(!box.AutoFollow());
    // Remembers the text position in the top row of the view. The 100 further lines keep the total
    // well under 1024, so no old line is dropped and the position must stay the same.
    const ConsolePos top = box.positionAt(QPointF(1, 1));
    for (int i = 0; i < 100; ++i)
        box.WriteLine("more");
    box.flushUpdates();
    QCOMPARE(box.positionAt(QPointF(1, 1)), top);

    // The user comes back down: the view follows again.
    bar->setValue(bar->maximum());
    QVERIFY(box.AutoFollow());
    box.WriteLine("newest");
    box.flushUpdates();
    QCOMPARE(bar->value(), bar->maximum());

    // Typing brings the input line back into view.
    openPrompt(box);
    // The prompt is far out of view here, and one key has to bring the bar back to its maximum.
    bar->setValue(0);
    QTest::keyClicks(&box, "x");
    QCOMPARE(bar->value(), bar->maximum());
}

// With the last of the 1024 lines holding text the input line stands past the store.
void TestCmdBox::inputLineBelowAFullStore()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // More writes than the store has lines, so the oldest have been dropped and "unfinished" ends
    // up in the last row, 1023.
    for (int i = 0; i < 1100; ++i)
        box.WriteText("x\n");
    box.WriteText("unfinished");
    openPrompt(box);
    QTest::keyClicks(&box, "cmd");
    box.flushUpdates();
    // Rows of the store run from 0 to kLineCount - 1, so this input row has no stored line behind
    // it. Code that indexes lines by visual row must allow for that extra row.
    QCOMPARE(box.model().inputRow(), ConsoleModel::kLineCount);
    QCOMPARE(box.visualRowCount(), ConsoleModel::kLineCount + 1);
    // The point lies far right of the text on the bottom pixel row, and must still resolve to the
    // input line rather than to a stored line.
    const ConsolePos last = box.positionAt(QPointF(1000, box.viewport()->height() - 1));
    QVERIFY(last.isInput());
    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    // Paints the view with the input row past the end of the store, a case in which looking up a
    // stored line for that row would go out of range.
    box.viewport()->render(&image);

    QSignalSpy spy(&box, &TCmdBox::Input);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    // Entering moves the lines up by two: one to take ">cmd" into the store and one for the fresh
    // line after it. "unfinished" goes from 1023 to 1021 and the command lands in 1022.
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(1022)), QByteArray(">cmd"));
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(1021)), QByteArray("unfinished"));
}

// Pixel check: blue and red output rows, the prompt below, no staircase after a bare LF.
void TestCmdBox::caretRectIsWhereTheCaretIsPainted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("left"); // cursor moves to the left after typing
    QTest::newRow("after the prompt") << QString() << 0;
    QTest::newRow("at the end of the text") << QStringLiteral("disp(1)") << 0;
    QTest::newRow("inside the text") << QStringLiteral("disp(1)") << 3;
    // 200 letters cannot fit across 400 pixels, so the text wraps, and five steps to the left
    // leave the cursor away from the end of the text.
    QTest::newRow("on the second row of a wrapped line") << QString(200, u'w') << 5;
}

// What the completion list is placed by: asked of the layout, without a paint, it must be the
// rect the next paint draws the caret in.
void TestCmdBox::caretRectIsWhereTheCaretIsPainted()
{
    QFETCH(QString, typed);
    QFETCH(int, left);
    TCmdBox& box = *m_box;
    box.resize(400, 300);
    box.show();
    box.activateWindow();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(box.hasFocus());
    // The box has the focus but no input line, and then there is no caret to report.
    QVERIFY(box.CaretRect().isEmpty());
    // Forty rows overflow the view, so the caret's position is right only if scrolling to the
    // input line has been taken into account.
    for (int i = 0; i < 40; ++i)
        box.WriteText("a line of output\n");
    openPrompt(box);
    typeText(&box, typed);
    for (int i = 0; i < left; ++i)
        QTest::keyClick(&box, Qt::Key_Left);
    // Asked before any paint that follows the typing. An answer remembered from an earlier paint
    // would be out of date here.
    const QRect asked = box.CaretRect();
    QVERIFY(!asked.isEmpty());
    QVERIFY(box.viewport()->rect().contains(asked));
    box.paintNow();
    // Goes through the base class because QWidget declares inputMethodQuery() public, whatever
    // access the console's own version has.
    const QWidget& widget = box;
    QCOMPARE(widget.inputMethodQuery(Qt::ImCursorRectangle).toRect(), asked);
    // Below the prompt's row when the line wraps.
    if (typed.size() > 100)
        QVERIFY(asked.top() >= box.lineHeight());
}

// Renders the view into an image and searches it row by row: blue output in row 0, red in row 1,
// the prompt with its caret in row 2.
void TestCmdBox::paintsColoursPromptAndCaret()
{
    TCmdBox& box = *m_box;
    box.show();
    box.activateWindow();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(box.hasFocus());
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    box.WriteText("blue text\n");
    box.SetOutputColors(ConsoleColour::Red, ConsoleColour::White);
    box.WriteText("red text\n");
    // The output colour is set back to blue before the prompt opens, so a dark prompt proves that
    // it uses the colours passed to it.
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    openPrompt(box);
    box.flushUpdates();

    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    box.viewport()->render(&image);
    const int lh = box.lineHeight();
    // Goes through the columns from the left and looks down the whole row in each, so the first
    // hit is the smallest x.
    const auto leftmost = [&](int row, auto&& match) {
        for (int x = 0; x < image.width(); ++x)
            for (int y = row * lh; y < (row + 1) * lh; ++y)
                if (match(image.pixelColor(x, y)))
                    return x;
        return -1;
    };
    // The limits are loose because smoothed glyph edges blend text with background; an exact
    // colour might not occur at all in a thin stroke.
    const auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 110 && c.green() < 110; };
    const auto red = [](QColor c) { return c.red() > 150 && c.blue() < 110 && c.green() < 110; };
    const auto dark = [](QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    const qreal advance = QFontMetricsF(box.font()).horizontalAdvance(QLatin1Char('x'));

    const int blueX = leftmost(0, blue);
    const int redX = leftmost(1, red);
    const int promptX = leftmost(2, dark);
    QVERIFY(blueX >= 0);
    QVERIFY(redX >= 0);
    QVERIFY(promptX >= 0);
    QCOMPARE(leftmost(1, blue), -1);
    QVERIFY2(redX < advance, "the line after a bare LF starts at its first column");
    QVERIFY(promptX < advance);
    // Half the width is far to the right of the one-character prompt, so this samples the empty
    // rest of the input row.
    QCOMPARE(image.pixelColor(image.width() / 2, 2 * lh + lh / 2), QColor(Qt::white));
    // The 1-pixel black caret stands right of the prompt.
    bool caret = false;
    // Starts two pixels right of the prompt's first dark column and covers two cells. A column
    // counts as the caret if it has exactly CaretHeight dark pixels.
    for (int x = promptX + 2; x < promptX + 2 * advance; ++x) {
        int column = 0;
        for (int y = 2 * lh; y < 3 * lh; ++y)
            column += dark(image.pixelColor(x, y)) ? 1 : 0;
        caret = caret || column == TCmdBox::CaretHeight;
    }
    QVERIFY(caret);
}

void TestCmdBox::saveLinesWritesTheFileOrReportsWhy()
{
    TCmdBox& box = *m_box;
    box.WriteText("a\nb");
    openPrompt(box);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QString error;
    QVERIFY(box.SaveLines(path, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(saved.startsWith("a\r\nb\r\n\r\n"));
    // "a" and "b" take 3 bytes each with CR LF, and the other lines are blank at 2 bytes each.
    // With 1024 lines that is 6 + 2 * 1022 = 2050; the open prompt is not written.
    QCOMPARE(saved.size(), 6 + 2 * (box.LineCount() - 2));

    // The subdirectory does not exist, so the file cannot be created, and the message has to name
    // the path that failed.
    QVERIFY(!box.SaveLines(dir.filePath(QStringLiteral("missing/out.txt")), &error));
    QVERIFY(error.contains(QStringLiteral("missing")));
}

void TestCmdBox::takesFocusItself()
{
    QCOMPARE(m_box->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(m_box->focusProxy(), nullptr);
    // These are the limits of a box that nobody has configured; inputLineBelowAFullStore() depends
    // on the 1024.
    QCOMPARE(m_box->LineCount(), 1024);
    QCOMPARE(m_box->HistoryMax(), 256);
}

void TestCmdBox::tabKey_data()
{
    QTest::addColumn<bool>("completes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("tabSignals");

    // The test types "a", the key of the row and "b", so the expected text shows what the middle
    // key inserted.
    QTest::newRow("Tab inserts a TAB")
        << false << int(Qt::Key_Tab) << int(Qt::NoModifier) << QByteArray("a\tb") << 0;
    QTest::newRow("with completion Tab is raised, nothing inserted")
        << true << int(Qt::Key_Tab) << int(Qt::NoModifier) << QByteArray("ab") << 1;
    // Qt reports Shift+Tab as Key_Backtab with Shift held, not as Key_Tab, so it needs a row of
    // its own.
    QTest::newRow("Shift+Tab is no TAB")
        << false << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << QByteArray("ab") << 0;
    QTest::newRow("Ctrl+Tab is no TAB")
        << false << int(Qt::Key_Tab) << int(Qt::ControlModifier) << QByteArray("ab") << 0;
}

// Tab stays in the console: it types a TAB, or asks for completion when the window wants it.
void TestCmdBox::tabKey()
{
    QFETCH(bool, completes);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QByteArray, text);
    QFETCH(int, tabSignals);

    // The second focusable widget gives Tab somewhere to go: in a lone console, focus would stay
    // even if the key were passed on to Qt's focus chain. The window owns both children.
    QWidget window;
    auto* box = new TCmdBox(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->SetTabCompletes(completes);
    QSignalSpy tab(box, &TCmdBox::TabPressed);
    openPrompt(*box);
    QTest::keyClick(box, 'a');
    QTest::keyClick(box, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(mods));
    // Plain Tab has to stay in the console. The other combinations may move the focus, which is
    // why it is fetched back before "b" is typed.
    if (mods == Qt::NoModifier)
        QVERIFY(box->hasFocus());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, 'b');
    QCOMPARE(inputText(*box), text);
    QCOMPARE(tab.count(), tabSignals);
    if (tabSignals)
        QCOMPARE(tab.at(0).at(0).value<TCmdBox*>(), box);
}

namespace {

// The first column of a row of the image in which a pixel matches; -1 when none does.
template <typename Match> int leftmostIn(const QImage& image, int row, int lineHeight, Match match)
{
    // The test against the image height matters for a last row that is cut off by the bottom of
    // the view.
    for (int x = 0; x < image.width(); ++x)
        for (int y = row * lineHeight; y < (row + 1) * lineHeight && y < image.height(); ++y)
            if (match(image.pixelColor(x, y)))
                return x;
    return -1;
}

bool isDark(QColor c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// Records the region of every paint of a widget.
class PaintRecorder : public QObject {
public:
    // Holds the bounding rectangle of each paint's region in order of arrival, in the watched
    // widget's coordinates. Tests clear it once the preceding paints are through.
    QList<QRect> rects;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The type check makes the cast valid, since Qt delivers this event type as a QPaintEvent.
        if (e->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent*>(e)->rect();
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

// The prompt is painted as soon as it opens, with no wait for the next frame: the paint comes
// from the posted update alone, and it shows the prompt and the caret.
void TestCmdBox::promptIsPaintedWhenItOpens()
{
    TCmdBox& box = *m_box;
    box.show();
    box.activateWindow();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(box.hasFocus());
    box.WriteText("ans = 1\n");
    box.flushUpdates();
    PaintRecorder paints;
    box.viewport()->installEventFilter(&paints);
    // Lets the frame for the first line come and go, so that a rectangle recorded later can be put
    // down to the prompt.
    QTRY_VERIFY(!paints.rects.isEmpty());
    paints.rects.clear();

    box.WriteText("x = 2\n");
    openPrompt(box, ">>");
    // Delivers posted events without running timers. A prompt that relied on a timed repaint would
    // still be unpainted on the next line.
    QCoreApplication::sendPostedEvents();
    QVERIFY2(!paints.rects.isEmpty(), "the prompt waited for the repaint timer");

    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    box.viewport()->render(&image);
    const int lh = box.lineHeight();
    const qreal advance = QFontMetricsF(box.font()).horizontalAdvance(QLatin1Char('x'));
    const int promptX = leftmostIn(image, 2, lh, isDark);
    QVERIFY(promptX >= 0 && promptX < advance);
    bool caret = false;
    // The prompt has two characters, so the search begins one advance right of its first dark
    // pixel and runs up to three, enough to contain the caret behind them.
    for (int x = promptX + static_cast<int>(advance); x < promptX + 3 * advance; ++x) {
        int column = 0;
        for (int y = 2 * lh; y < 3 * lh; ++y)
            column += isDark(image.pixelColor(x, y)) ? 1 : 0;
        caret = caret || column == TCmdBox::CaretHeight;
    }
    QVERIFY2(caret, "no caret after the prompt");
}

void TestCmdBox::keyRepaintsOnlyTheInputLine()
{
    TCmdBox& box = *m_box;
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Fills the view several times over, which puts the input line on its lowest rows.
    for (int i = 0; i < 100; ++i)
        box.WriteLine("output line " + QByteArray::number(i));
    openPrompt(box);
    PaintRecorder paints;
    box.viewport()->installEventFilter(&paints);
    QTRY_VERIFY(!paints.rects.isEmpty());
    paints.rects.clear();

    QTest::keyClick(&box, 'a');
    QTRY_VERIFY(!paints.rects.isEmpty());
    const QRect painted = paints.rects.last();
    // One row at most may be repainted for a character typed at the end of the line; the output
    // above has not changed.
    QVERIFY2(painted.height() <= box.lineHeight(),
             qPrintable(QStringLiteral("painted %1 rows").arg(painted.height())));
    // The height of the view need not be a multiple of the line height, so two rows of tolerance
    // are allowed at the bottom.
    QVERIFY(painted.bottom() >= box.viewport()->height() - 2 * box.lineHeight());

    // Output waiting for its frame is painted with the key.
    box.WriteText("10%\r");
    paints.rects.clear();
    // The progress text written just before is still waiting for its frame, and this key must
    // bring it along: the whole view is painted instead of one row.
    QTest::keyClick(&box, 'b');
    QTRY_VERIFY(!paints.rects.isEmpty());
    QCOMPARE(paints.rects.last(), box.viewport()->rect());
}

void TestCmdBox::outputRepaintsOnlyTheRowsItChanged_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("scrollTo"); // -1: the view follows the output
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("paintedRows"); // -1: the whole view

    // The new line lands below the visible part, so nothing on the screen changes and no paint is
    // wanted.
    QTest::newRow("a line below a view scrolled back")
        << QByteArray() << 10 << QByteArray("new line\n") << 0;
    // CR goes back to the first column without starting a new line, so "20%" overwrites "10%" in
    // the same row.
    QTest::newRow("progress rewritten in place")
        << QByteArray("10%\r") << -1 << QByteArray("20%\r") << 1;
    // The view follows the output, so one more line shifts each visible row and the whole view is
    // due.
    QTest::newRow("a line at the bottom moves the view")
        << QByteArray() << -1 << QByteArray("new line\n") << -1;
}

// What is on the screen after a paint of the changed rows is what a paint of the whole view
// shows: the rows left alone still hold.
void TestCmdBox::outputRepaintsOnlyTheRowsItChanged()
{
    QFETCH(QByteArray, before);
    QFETCH(int, scrollTo);
    QFETCH(QByteArray, output);
    QFETCH(int, paintedRows);
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (int i = 0; i < 100; ++i)
        box.WriteLine("output line " + QByteArray::number(i));
    box.WriteText(before);
    box.flushUpdates();
    if (scrollTo >= 0)
        box.verticalScrollBar()->setValue(scrollTo);
    PaintRecorder paints;
    box.viewport()->installEventFilter(&paints);
    // Brings the screen up to date synchronously, so that what is recorded after the clear belongs
    // to the output under test.
    box.viewport()->repaint();
    paints.rects.clear();

    box.WriteText(output);
    box.flushUpdates();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const int lh = box.lineHeight();
    if (paintedRows < 0) {
        QVERIFY(!paints.rects.isEmpty());
        QCOMPARE(paints.rects.last(), box.viewport()->rect());
    } else {
        int rows = 0;
        // Heights are rounded up to whole rows: with a line height of 16, a rectangle of 17 pixels
        // counts as 2, so a paint that spills over its row fails the check.
        for (const QRect& r : std::as_const(paints.rects))
            rows += (r.height() + lh - 1) / lh;
        QCOMPARE(rows, paintedRows);
    }

    // The backing store against a fresh paint of everything.
    const QImage shown =
        box.screen()
            ->grabWindow(box.winId())
            .toImage()
            .copy(QRect(box.viewport()->mapTo(&box, QPoint(0, 0)), box.viewport()->size()))
            .convertToFormat(QImage::Format_RGB32);
    // grab() paints the viewport anew, whereas the other image is copied from the screen. Both are
    // converted to one format so that the comparison is about pixels and not storage.
    const QImage whole = box.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), whole.size());
    QVERIFY2(shown == whole, "the screen differs from a paint of the whole view");
}

void TestCmdBox::streamsAndClearScreen()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // A stream's text waits until its line is complete. "28" is held while the error line goes out
    // as row 0, then "11\n" completes it to "2811" in row 1, and "part" waits until
    // FlushStreams().
    box.WriteStreamText(ConsoleModel::kStdOut, "28", ConsoleColour::Blue, ConsoleColour::White);
    box.WriteStreamText(ConsoleModel::kStdErr, "e19999\n", ConsoleColour::Red,
                        ConsoleColour::White);
    box.WriteStreamText(ConsoleModel::kStdOut, "11\npart", ConsoleColour::Blue,
                        ConsoleColour::White);
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(0)), QByteArray("e19999"));
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(1)), QByteArray("2811"));
    QCOMPARE(box.model().line(1)[0].fg(), ConsoleColour::Blue);
    QCOMPARE(box.model().line(2).size(), 0);
    box.FlushStreams();
    QCOMPARE(QByteArray::fromStdString(box.model().lineBytes(2)), QByteArray("part"));

    // clc with line editing, while the user has scrolled up: empty, and following again.
    for (int i = 0; i < 200; ++i)
        box.WriteLine("line");
    box.flushUpdates();
    box.verticalScrollBar()->setValue(10);
    QVERIFY(!box.AutoFollow());
    // The sequence moves the cursor home and erases the display. It has to take effect by the time
    // the prompt opens, although no line break follows it.
    box.WriteStreamText(ConsoleModel::kStdOut, "\x1b[H\x1b[2J", ConsoleColour::Blue,
                        ConsoleColour::White);
    openPrompt(box);
    QVERIFY(box.AutoFollow());
    QCOMPARE(box.model().lastUsedRow(), 0);
    // The prompt's row is the one row left, although the view stood at row 10 of some 200 just
    // before.
    QCOMPARE(box.visualRowCount(), 1);
}

// Long lines out of view are only estimated; wherever the view goes, what it shows is laid
// out and painted, and the text is kept whole.
void TestCmdBox::longLineIsShownWhereverItIsScrolled()
{
    TCmdBox& box = *m_box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QByteArray line;
    for (int i = 0; i < 20000; ++i)
        line += "word" + QByteArray::number(i % 10) + ' ';
    // Six bytes a word make 120000 in total, written as 29 pieces of 4096 and one of 1216. Since
    // 4096 is not a multiple of 6, pieces end inside words.
    for (qsizetype at = 0; at < line.size(); at += 4096)
        box.WriteText(QByteArrayView(line).sliced(at, std::min<qsizetype>(4096, line.size() - at)));
    box.WriteText("\nend");
    openPrompt(box);
    box.flushUpdates();
    QScrollBar* bar = box.verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    // Jumps from the end to the middle, the top and a third, so the text shown has not been
    // reached by scrolling through its neighbours.
    for (const int value : {bar->maximum(), bar->maximum() / 2, 0, bar->maximum() / 3}) {
        bar->setValue(value);
        box.flushUpdates();
        box.viewport()->render(&image);
        const ConsolePos top = box.positionAt(QPointF(5, 1));
        // The input line may be in the top row only when the bar is at its end; elsewhere it would
        // mean that the scroll position was mapped to the wrong text.
        QVERIFY(!top.isInput() || value == bar->maximum());
        const int lh = box.lineHeight();
        QVERIFY2(leftmostIn(image, 0, lh, [](QColor c) { return c != QColor(Qt::white); }) >= 0,
                 qPrintable(QStringLiteral("nothing painted at %1").arg(value)));
    }
    std::string all;
    // Rows are joined without a separator, so the check holds however many stored lines the text
    // was split into.
    for (int row = 0; row <= box.model().lastUsedRow(); ++row)
        all += box.model().lineBytes(row);
    QCOMPARE(QByteArray::fromStdString(all), line + "end");
}

void TestCmdBox::escapeColoursAndBoldArePainted()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.SetOutputColors(ConsoleColour::Black, ConsoleColour::White);
    // Row 0 is plain, row 1 is bold and then reset, row 2 has green text on a yellow background,
    // all with the same eight letters.
    box.WriteText("xxxxxxxx\n\x1b[1mxxxxxxxx\x1b[0m\n\x1b[32;43mxxxxxxxx\n");
    box.flushUpdates();
    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    box.viewport()->render(&image);
    const int lh = box.lineHeight();
    const auto count = [&](int row, auto&& match) {
        int n = 0;
        for (int y = row * lh; y < (row + 1) * lh; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // The letters are the same in both rows, so the additional dark pixels come from the heavier
    // strokes.
    QVERIFY(count(1, isDark) > count(0, isDark));
    const auto green = [](QColor c) { return c.green() > 80 && c.red() < 60 && c.blue() < 60; };
    // The background is a flat fill and can be matched exactly, while the green of the glyphs
    // needs limits because of smoothed edges.
    const auto olive = [](QColor c) { return c == QColor(128, 128, 0); };
    QVERIFY(count(2, green) > 0);
    QVERIFY(count(2, olive) > 0);
    QCOMPARE(count(0, olive), 0);
}

// Supplies main() with a QApplication, which widgets require, and runs the private slots of the
// class.
QTEST_MAIN(TestCmdBox)
void TestCmdBox::plainTextWrapsLikeStyledText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a short line is one row") << QByteArray("x = 1");
    QByteArray words;
    for (int i = 0; i < 40; ++i)
        words += "alpha beta" + QByteArray::number(i) + ' ';
    QTest::newRow("rows break after their last space") << words;
    // There is no space to break at, so the layout must split the word wherever the row is full.
    QTest::newRow("a word longer than a row breaks inside") << QByteArray(300, 'x');
    QTest::newRow("spaces at a row's end stay on it")
        << QByteArray("aaaa") + QByteArray(120, ' ') + "bbbb" + QByteArray(80, ' ') + "c";
    QByteArray full;
    // Word lengths run from 0 to 52 and start over, which puts row ends at many different places.
    // The loop can overshoot, so left() trims to the exact capacity of a line.
    for (int i = 0; full.size() < ConsoleModel::kMaxLineCells; ++i)
        full += QByteArray(i % 53, 'w') + ' ';
    QTest::newRow("a full line of the store") << full.left(ConsoleModel::kMaxLineCells);
}

// Plain ASCII in one colour has a layout of its own; the same text with a colour in it must wrap
// into the same rows.
void TestCmdBox::plainTextWrapsLikeStyledText()
{
    QFETCH(QByteArray, text);
    // Collects the column at which each visual row of the first line starts, by asking for the
    // position at the row's left edge. It stops at the input row or at the next stored line.
    const auto rowStarts = [](TCmdBox& box) {
        box.flushUpdates();
        QList<int> starts;
        const int rows = box.visualRowCount();
        // Coordinates are relative to the view, so rows above it get a negative y: with row 5 on
        // top and a line height of 16, row 0 is asked at -79.
        const int top = box.verticalScrollBar()->value();
        for (int r = 0; r < rows; ++r) {
            const ConsolePos pos = box.positionAt(QPointF(0, (r - top) * box.lineHeight() + 1));
            if (pos.isInput() || pos.line != box.model().firstLineNumber())
                break;
            starts << pos.col;
        }
        return starts;
    };
    TCmdBox plain;
    plain.resize(400, 200);
    plain.WriteText(text);
    TCmdBox styled;
    styled.resize(400, 200);
    // Colours the first character and returns to the default colour, so the bytes stay equal while
    // the line is no longer of one style.
    styled.WriteText("\x1b[34m" + text.left(1) + "\x1b[39m" + text.mid(1));
    // These two checks make sure that the boxes really take different layouts; if both lines were
    // of one kind, equal rows would prove nothing.
    QVERIFY(plain.model().line(0).isNarrow());
    QVERIFY(!styled.model().line(0).isNarrow());
    QCOMPARE(plain.model().lineBytes(0), styled.model().lineBytes(0));
    const QList<int> starts = rowStarts(plain);
    // Two empty lists would also compare equal, so an empty result has to fail here.
    QVERIFY(!starts.isEmpty());
    QCOMPARE(starts, rowStarts(styled));
}

// The frame of a prompt is painted at once and holds the console alone: the scroll bar, whose
// slider the new row moved, is painted in the frame after it.
void TestCmdBox::promptFramePaintsTheBarAfterwards()
{
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    // A few rows past the view: each new one shrinks the slider by pixels.
    const int rows = box.viewport()->height() / box.lineHeight();
    for (int i = 0; i < rows + 2; ++i)
        box.WriteLine("line " + QByteArray::number(i));
    box.flushUpdates();
    QCoreApplication::processEvents();
    PaintCounter barPaints;
    bar->installEventFilter(&barPaints);
    PaintRecorder consolePaints;
    box.viewport()->installEventFilter(&consolePaints);

    box.WriteText("ans = 1\n");
    openPrompt(box, ">>");
    box.paintNow();
    QVERIFY(!consolePaints.rects.isEmpty());
    // paintNow() has painted the view before returning, and the bar must not have been drawn along
    // with it.
    QCOMPARE(barPaints.paints, 0);
    // The bar's own paint comes from the event loop afterwards, and by then it must stand at the
    // new maximum.
    QTRY_VERIFY(barPaints.paints >= 1);
    QCOMPARE(bar->value(), bar->maximum());
}

// A notch of the wheel: the view's frame holds the view alone, the bar follows in the next one.
void TestCmdBox::wheelFramePaintsTheBarAfterwards()
{
    TCmdBox& box = *m_box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    for (int i = 0; i < 60; ++i)
        box.WriteLine("line " + QByteArray::number(i));
    box.flushUpdates();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCoreApplication::processEvents();
    PaintCounter barPaints;
    bar->installEventFilter(&barPaints);
    // One entry per paint of the view, holding how often the bar had been painted by then. A first
    // entry of 0 shows that the view came before the bar.
    QList<int> barPaintsAtViewPaint;
    connect(&box, &TCmdBox::painted, &box, [&] { barPaintsAtViewPaint << barPaints.paints; });

    const QPointF at(box.viewport()->width() / 2, box.viewport()->height() / 2);
    // An angle delta of 120 is one notch in Qt's eighths of a degree, and a positive value turns
    // away from the user, which scrolls up.
    QWheelEvent notch(at, box.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box.viewport(), &notch);
    // sendEvent() returns after the event has been handled, so the bar's value has already changed
    // although nothing has been painted yet.
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(!box.AutoFollow());
    QTRY_VERIFY(!barPaintsAtViewPaint.isEmpty());
    QCOMPARE(barPaintsAtViewPaint.first(), 0);
    QTRY_VERIFY(barPaints.paints >= 1);
}

#include "tst_cmdbox.moc"

void TestCmdBox::scrollBarOnTheScreenFollowsTheOutput_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("scrollUp");
    QTest::addColumn<bool>("clear");
    // A row a command: the slider moves by less than a pixel most of the time, and by one now
    // and then, which must show.
    QTest::newRow("a row at a time") << 400 << false << false;
    QTest::newRow("first rows, the slider shrinks") << 12 << false << false;
    QTest::newRow("scrolled up, output below") << 300 << true << false;
    QTest::newRow("cleared, the slider fills the bar") << 300 << false << true;
}

// The scroll bar skips repaints that would show nothing new; what is on the screen must still be
// what it would paint now.
void TestCmdBox::scrollBarOnTheScreenFollowsTheOutput()
{
    QFETCH(int, lines);
    QFETCH(bool, scrollUp);
    QFETCH(bool, clear);
    TCmdBox& box = *m_box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    // Each line gets a frame of its own, so the bar has to decide line by line whether a repaint
    // would show a difference.
    for (int i = 0; i < lines; ++i) {
        box.WriteLine("line " + QByteArray::number(i));
        box.flushUpdates();
        QCoreApplication::processEvents();
        if (scrollUp && i == lines / 2)
            bar->setValue(bar->maximum() / 3);
    }
    if (clear)
        box.ClearOutput();
    QCoreApplication::processEvents();

    // The bar follows in the frame after the view's.
    const QRect where(bar->mapTo(&box, QPoint(0, 0)), bar->size());
    // A lambda rather than an image, so that the retry below takes a new picture of the screen on
    // each attempt until the bar's late frame has arrived.
    const auto shown = [&] {
        return box.screen()
            ->grabWindow(box.winId())
            .toImage()
            .copy(where)
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab() draws the bar from its present range and value, which gives the picture the screen
    // has to reach.
    const QImage fresh = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown().size(), fresh.size());
    QTRY_VERIFY2(shown() == fresh, "the scroll bar on the screen is not the one of the output");
}
