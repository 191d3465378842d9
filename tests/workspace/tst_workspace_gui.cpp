// The completion popup, the Workspace pane's list and the history filter, as widgets.
#include "history/HistoryListModel.h"
#include "history/HistoryModel.h"
#include "HistoryRows.h"
#include "widgets/THistoryFilter.h"
#include "workspace/CompletionPopup.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the completion popup, the workspace list and the history filter through simulated keys,
// clicks and direct calls, then checks the rows, signals, focus and geometry that result. The
// popup tests share a fixture in which a line edit plays the console: keys are sent to that edit
// and the popup reacts to them. The workspace tests hand whole variable listings to the view and
// compare what it shows before and after. The history tests join a model, its list rows, a view
// and a filter box, and read back what stays visible. Each test builds its own widgets, so none
// depends on another having run.
WorkspaceVariable var(const QString& name, const QString& value = QStringLiteral("1"))
{
    // Fields not set here, such as complex and detailed, keep the defaults of WorkspaceVariable; a
    // test that needs other values sets them on the result.
    WorkspaceVariable v;
    v.name = name;
    v.className = QStringLiteral("double");
    v.size = QStringLiteral("1x1");
    v.value = value;
    return v;
}

// A line edit that stands for the console, in a window: the list is laid over the window, the
// console keeps the keyboard, and the list's typing lands in it.
struct PopupFixture {
    // Member order matters: the window is built first and destroyed last. The popup and the
    // console go before it and detach from their parents on the way, so the window never tries to
    // delete a child that is a member here.
    QWidget window;
    QLineEdit console{&window};
    CompletionPopup popup{&console};
    // All four begin with dis and with disp, but only two with displ, so one more letter is enough
    // to show the narrowing.
    const QStringList candidates{"disp", "display", "display_me", "dispatch"};
    bool activated = false;

    explicit PopupFixture(QSize size = {400, 300})
    {
        window.resize(size);
        console.setGeometry(0, 0, size.width(), 24);
        window.show();
        window.activateWindow();
        // Checked by the tests that need the keyboard.
        activated = QTest::qWaitForWindowActive(&window);
        // The console has the focus before any popup opens, so a later focus check tells whether
        // the popup took it away.
        console.setFocus();
        console.setText(QStringLiteral("dis"));
    }
    void open()
    {
        // The popup takes its position in global coordinates. The point is 20 pixels down in a
        // console 24 pixels high, near the bottom of the text line.
        popup.popup(candidates, QStringLiteral("dis"), console.mapToGlobal(QPoint(0, 20)));
    }
};

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data runs before the slot
// of the same name and fills the rows that one fetches, so a pair must be renamed together.
class TestWorkspaceGui : public QObject {
    Q_OBJECT

private slots:
    void popupKeys_data();
    void popupKeys();
    void popupTypingGoesToTheConsoleAndNarrows();
    void popupClickTakesACandidate();
    void popupWithoutMatchesStaysClosed();
    void popupIsReusedForTheNextTab();
    void popupStaysInsideTheWindow_data();
    void popupStaysInsideTheWindow();
    void popupClosesOnAClickElsewhereAndOnTheWindowsChanges_data();
    void popupClosesOnAClickElsewhereAndOnTheWindowsChanges();

    void workspaceDoubleClickAndEnterName();
    void workspaceColumnsFitNameClassAndSize();
    void workspaceUpdateKeepsTheCurrentVariable();
    void hugeWorkspaceUpdateKeepsSelectionScrollAndRows();

    void historyFilter_data();
    void historyFilter();
    void historyFilterEscClearsAndNewEntriesObey();
};

void TestWorkspaceGui::popupKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("chosen"); // empty: nothing chosen, the popup closed
    QTest::newRow("Enter takes the first") << QList<int>{Qt::Key_Return} << "disp";
    QTest::newRow("Tab takes the current") << QList<int>{Qt::Key_Down, Qt::Key_Tab} << "display";
    // End jumps to the last candidate, dispatch, and Key_Enter is the keypad key, so both Enter
    // keys are covered between the rows.
    QTest::newRow("End then Enter") << QList<int>{Qt::Key_End, Qt::Key_Enter} << "dispatch";
    // From row 0 the keys go to 1, 2 and back to 1, which is display.
    QTest::newRow("Down, Up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}
                              << "display";
    // Down has already moved to display, so this shows that Escape drops the current candidate and
    // reports no choice.
    QTest::newRow("Esc closes") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << "";
}

void TestWorkspaceGui::popupKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);
    PopupFixture f;
    QVERIFY(f.activated);
    f.open();
    QVERIFY(f.popup.isVisible());
    // The spies are attached after opening, so they count just what the keys cause.
    QSignalSpy taken(&f.popup, &CompletionPopup::chosen);
    QSignalSpy closed(&f.popup, &CompletionPopup::closed);
    // The keys go where a user's go: to the console, which keeps the keyboard.
    for (int key : keys) {
        QTest::keyClick(&f.console, Qt::Key(key));
        // Checked after every key, including the one that closes the popup: focus must not move at
        // any step, or the next key would go elsewhere.
        QCOMPARE(QApplication::focusWidget(), &f.console);
    }
    QVERIFY(!f.popup.isVisible());
    // Closing is signalled once whichever way it happens, by a choice or by Escape.
    QCOMPARE(closed.count(), 1);
    if (chosen.isEmpty()) {
        QCOMPARE(taken.count(), 0);
    } else {
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.at(0).at(0).toString(), chosen);
    }
    // The popup only reports the choice through its signal. The console's text is left alone, so
    // completing the word is up to whoever receives the signal.
    QCOMPARE(f.console.text(), QStringLiteral("dis"));
}

void TestWorkspaceGui::popupTypingGoesToTheConsoleAndNarrows()
{
    PopupFixture f;
    f.open();
    // The popup learns the new word from its owner, a part played here by the lambda. The signal
    // has to come after the console has taken the key: on the l the lambda reads displ, while an
    // earlier signal would give disp and leave all four candidates.
    connect(&f.popup, &CompletionPopup::keyForwarded, &f.popup,
            [&] { f.popup.setWord(f.console.text()); });
    QTest::keyClicks(&f.console, QStringLiteral("pl"));
    QCOMPARE(f.console.text(), QStringLiteral("displ"));
    QCOMPARE(f.popup.shownCandidates(), (QStringList{"display", "display_me"}));
    // Backspace widens the list again, down to the word it was opened for.
    QTest::keyClick(&f.console, Qt::Key_Backspace);
    QCOMPARE(f.console.text(), QStringLiteral("disp"));
    // All four candidates begin with disp, so the two that displ had removed are back; narrowing
    // must not discard them for good.
    QCOMPARE(f.popup.shownCandidates(), f.candidates);
    // A word that no candidate begins with closes it.
    QTest::keyClick(&f.console, Qt::Key_X);
    QVERIFY(!f.popup.isVisible());
    QCOMPARE(f.console.text(), QStringLiteral("dispx"));
}

void TestWorkspaceGui::popupClickTakesACandidate()
{
    PopupFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.open();
    QSignalSpy taken(&f.popup, &CompletionPopup::chosen);
    QListWidget* list = f.popup.list();
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // viewport coordinates. Item 2 counts from zero, so it is display_me.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    QCOMPARE(taken.count(), 1);
    QCOMPARE(taken.at(0).at(0).toString(), QStringLiteral("display_me"));
    QVERIFY(!f.popup.isVisible());
    // A click on the list must not cost the console its focus, or the user could not go on typing.
    QCOMPARE(QApplication::focusWidget(), &f.console);
}

void TestWorkspaceGui::popupWithoutMatchesStaysClosed()
{
    QLineEdit console;
    CompletionPopup popup(&console);
    // Two ways to have nothing to show: no candidates at all, and below, a candidate that does not
    // begin with the word.
    popup.popup({}, QStringLiteral("x"), QPoint(0, 0));
    QVERIFY(!popup.isVisible());
    popup.popup({"abc"}, QStringLiteral("x"), QPoint(0, 0));
    QVERIFY(!popup.isVisible());
}

// One popup serves every Tab: made ahead, a child laid over the console's window (no window of
// its own to map), it shows each Tab's candidates where that Tab's caret is, and Escape closes
// it each time.
void TestWorkspaceGui::popupIsReusedForTheNextTab()
{
    PopupFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Preparing ahead must not show anything; the popup is already a child within the console's
    // window and still hidden.
    f.popup.prepare();
    QVERIFY(!f.popup.isWindow());
    QCOMPARE(f.popup.window(), &f.window);
    QCOMPARE(f.popup.objectName(), QStringLiteral("CompletionPopup"));
    QVERIFY(!f.popup.isVisible());
    QSignalSpy closed(&f.popup, &CompletionPopup::closed);

    const QPoint first = f.console.mapToGlobal(QPoint(10, 20));
    f.popup.popup({"disp", "display"}, QStringLiteral("dis"), first);
    QVERIFY(f.popup.isVisible());
    // There is room at this point, so the popup's top left corner is exactly where it was asked to
    // be.
    QCOMPARE(f.popup.mapToGlobal(QPoint(0, 0)), first);
    QCOMPARE(f.popup.shownCandidates(), (QStringList{"disp", "display"}));
    // internalWinId reads the native handle without creating one, which winId would do. Zero means
    // that no native window was made for the popup.
    QCOMPARE(f.popup.internalWinId(), WId(0));
    QTest::keyClick(&f.console, Qt::Key_Escape);
    QVERIFY(!f.popup.isVisible());
    QCOMPARE(closed.count(), 1);

    const QPoint second = f.console.mapToGlobal(QPoint(60, 40));
    // cos is in the list but does not begin with si, so three of the four are shown and the first
    // of them is current.
    f.popup.popup({"sin", "sinh", "single", "cos"}, QStringLiteral("si"), second);
    QVERIFY(f.popup.isVisible());
    QCOMPARE(f.popup.mapToGlobal(QPoint(0, 0)), second);
    QCOMPARE(f.popup.shownCandidates(), (QStringList{"sin", "sinh", "single"}));
    QCOMPARE(f.popup.currentCandidate(), QStringLiteral("sin"));
    // Corrected while open, it keeps the user's place; opened anew, it starts at the top.
    QTest::keyClick(&f.console, Qt::Key_Down);
    // Down has moved to sinh in row 1. The new list has sinc in row 1 and sinh in row 2, so
    // keeping the row number would select sinc; the place has to be kept by name.
    f.popup.popup({"sin", "sinc", "sinh", "single"}, QStringLiteral("si"), second);
    QCOMPARE(f.popup.currentCandidate(), QStringLiteral("sinh"));
    QTest::keyClick(&f.console, Qt::Key_Escape);
    QVERIFY(!f.popup.isVisible());
    // Two Escapes, two signals: replacing the list while it was open did not count as a close.
    QCOMPARE(closed.count(), 2);
    f.popup.popup({"sin", "sinc", "sinh", "single"}, QStringLiteral("si"), second);
    QCOMPARE(f.popup.currentCandidate(), QStringLiteral("sin"));
    QTest::keyClick(&f.console, Qt::Key_Escape);
    QCOMPARE(closed.count(), 3);
    // Checked again after several openings, since a native window could also have been created by
    // a later one.
    QCOMPARE(f.popup.internalWinId(), WId(0));
}

void TestWorkspaceGui::popupStaysInsideTheWindow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("caret"); // the bottom of the caret's line, in the window
    QTest::addColumn<QString>("where");
    QTest::newRow("room below: under the caret") << QSize(640, 480) << QPoint(20, 40) << "below";
    // The caret line ends at 470 of 480, which leaves 10 pixels below it.
    QTest::newRow("no room below: above the caret's line")
        << QSize(640, 480) << QPoint(20, 470) << "above";
    QTest::newRow("at the right edge: moved in, still under the caret")
        << QSize(640, 480) << QPoint(635, 40) << "below";
    QTest::newRow("bottom right corner of a small window")
        << QSize(640, 480) << QPoint(635, 478) << "above";
    // This row has no demand on above or below: the popup must lie within the window and still
    // show at least one row.
    QTest::newRow("a window too low for the whole list: shortened")
        << QSize(300, 90) << QPoint(10, 50) << "inside";
}

void TestWorkspaceGui::popupStaysInsideTheWindow()
{
    QFETCH(QSize, window);
    QFETCH(QPoint, caret);
    QFETCH(QString, where);
    PopupFixture f(window);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QStringList many;
    // Thirty names, name_00 to name_29, all match the word and make a list long enough to need
    // limiting.
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("name_%1").arg(i, 2, 10, QLatin1Char('0'));
    f.popup.popup(many, QStringLiteral("name"), f.window.mapToGlobal(caret));
    QVERIFY(f.popup.isVisible());
    // The popup's rectangle in window coordinates, so that it can be compared with the caret and
    // with the window's own rectangle.
    const QRect at(f.popup.mapTo(&f.window, QPoint(0, 0)), f.popup.size());
    QVERIFY2(f.window.rect().contains(at), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(at.x())
                                                          .arg(at.y())
                                                          .arg(at.width())
                                                          .arg(at.height())));
    // Shortening has a limit: one whole row must still fit, or a popup squeezed to nothing would
    // pass the check above.
    QVERIFY(at.height() >= f.popup.list()->sizeHintForRow(0));
    // The height of a text line, measured in the list's font. A popup placed above must clear the
    // line being typed: with the caret at 470 and a line of 16, its bottom must be below 454 in
    // value.
    const int line = QFontMetrics(f.popup.list()->font()).height();
    if (where == QLatin1String("below"))
        QCOMPARE(at.top(), caret.y());
    else if (where == QLatin1String("above"))
        QVERIFY(at.bottom() < caret.y() - line);
    // The left edge must match the caret only if the popup fits to the right of it. At 635 of 640
    // it has to move left, and the containment check covers that.
    if (caret.x() + at.width() <= window.width())
        QCOMPARE(at.left(), caret.x());
}

void TestWorkspaceGui::popupClosesOnAClickElsewhereAndOnTheWindowsChanges_data()
{
    QTest::addColumn<QString>("what");
    // The second value selects a branch in the test. Unknown values fall into the last branch,
    // which activates another window, so a new row needs a branch of its own.
    QTest::newRow("a click on the console") << "click console";
    QTest::newRow("a click on another widget") << "click other";
    QTest::newRow("the console loses the keyboard") << "focus other";
    QTest::newRow("the window is resized") << "resize";
    QTest::newRow("the window is moved") << "move";
    QTest::newRow("another window becomes active") << "deactivate";
}

void TestWorkspaceGui::popupClosesOnAClickElsewhereAndOnTheWindowsChanges()
{
    QFETCH(QString, what);
    PopupFixture f;
    QLineEdit other(&f.window);
    other.setGeometry(0, 250, 200, 24);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    other.show();
    QVERIFY(f.activated);
    f.open();
    QVERIFY(f.popup.isVisible());
    QSignalSpy taken(&f.popup, &CompletionPopup::chosen);
    // A click inside the list's frame is the list's own.
    QTest::mouseClick(&f.popup, Qt::LeftButton, {}, QPoint(0, 0));
    QVERIFY(f.popup.isVisible());
    QWidget elsewhere;
    if (what == QLatin1String("click console")) {
        // The console already has the focus, so no focus change can close the popup here; the
        // click itself has to.
        QTest::mouseClick(&f.console, Qt::LeftButton, {}, QPoint(5, 5));
    } else if (what == QLatin1String("click other")) {
        QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(5, 5));
        // The click that closes the popup is not swallowed: the other edit receives it and takes
        // the focus.
        QCOMPARE(QApplication::focusWidget(), &other);
    } else if (what == QLatin1String("focus other")) {
        other.setFocus();
    } else if (what == QLatin1String("resize")) {
        // The window grows from 400x300, so the list would still fit; any resize closes it, not
        // just one that leaves too little room.
        f.window.resize(500, 350);
    } else if (what == QLatin1String("move")) {
        f.window.move(f.window.pos() + QPoint(30, 30));
    } else {
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    }
    // Moves, resizes and activation can reach the widgets later through the event loop, so the
    // check waits instead of looking once.
    QTRY_VERIFY(!f.popup.isVisible());
    // Being closed from outside is not a choice, so nothing may be reported or written to the
    // console.
    QCOMPARE(taken.count(), 0);
    QCOMPARE(f.console.text(), QStringLiteral("dis"));
}

void TestWorkspaceGui::workspaceDoubleClickAndEnterName()
{
    TWorkspaceView view;
    view.setVariables({var("a"), var("b"), var("c")});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy activated(&view, &TWorkspaceView::VariableDblClick);
    // The double click lands in the Size column, yet the signal must carry the name of the row's
    // variable.
    const QModelIndex b = view.model()->index(1, WorkspaceModel::Size);
    const QPoint at = view.visualRect(b).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    // One signal after a single click and a double click: the single click only selects.
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("b"));
    // The clicks left b current, so Down leads to c and Return reports c.
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(1).at(0).toString(), QStringLiteral("c"));
}

void TestWorkspaceGui::workspaceColumnsFitNameClassAndSize()
{
    TWorkspaceView view;
    view.resize(320, 200);
    WorkspaceVariable big = var("bigmatrix_of_results", {});
    big.size = QStringLiteral("500x300");
    big.complex = true;
    view.setVariables({var("a"), big});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Name, class and size are read whole; the value takes what is left.
    for (const int column : {WorkspaceModel::Name, WorkspaceModel::Class, WorkspaceModel::Size}) {
        // Row 1 is the variable with the long name and size. The text is read from the model, so
        // it is measured as the model words it.
        const QString widest = view.model()->index(1, column).data().toString();
        // The section must be wider than the bare text, since a cell needs some margin as well.
        QTRY_VERIFY2(view.header()->sectionSize(column) >
                         view.fontMetrics().horizontalAdvance(widest),
                     qPrintable(widest));
    }
    QVERIFY(view.header()->sectionSize(WorkspaceModel::Value) > 0);
}

void TestWorkspaceGui::workspaceUpdateKeepsTheCurrentVariable()
{
    TWorkspaceView view;
    view.setVariables({var("a"), var("m"), var("z")});
    view.setCurrentIndex(view.model()->index(1, 0));
    QCOMPARE(view.currentName(), QStringLiteral("m"));
    // Variables come before it and one after it goes; the current row is still m.
    QVERIFY(view.setVariables({var("a"), var("b"), var("c"), var("m", QStringLiteral("2"))}));
    QCOMPARE(view.currentName(), QStringLiteral("m"));
    // m has moved from row 1 to row 3 and its value from 1 to 2, so a kept selection does not mean
    // stale data.
    QCOMPARE(view.model()->index(3, WorkspaceModel::Value).data().toString(), QStringLiteral("2"));
    // The same listing again returns false: the result tells the caller whether anything changed.
    QVERIFY(!view.setVariables({var("a"), var("b"), var("c"), var("m", QStringLiteral("2"))}));
}

void TestWorkspaceGui::hugeWorkspaceUpdateKeepsSelectionScrollAndRows()
{
    TWorkspaceView view;
    view.resize(320, 200);
    QList<WorkspaceVariable> vars;
    // Zero padding makes the order by name the same as the order by number, so v050000 is in row
    // 50000 and its value is 50000.
    for (int i = 0; i < 100000; ++i)
        vars << var(QStringLiteral("v%1").arg(i, 6, 10, QLatin1Char('0')), QString::number(i));
    view.setVariables(vars);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex middle = view.model()->index(50000, 0);
    view.scrollTo(middle, QAbstractItemView::PositionAtTop);
    view.setCurrentIndex(middle);
    // The scroll position has to settle before the update, or the later comparison would have no
    // fixed starting point.
    QTRY_COMPARE(view.firstShownRow(), 50000);
    QVERIFY(view.shownRowCount() > 3);

    // The next listing names every variable but details only the new one: a comes, v000001
    // goes. The rows keep what they showed, the current row and the rows on the screen stay.
    QList<WorkspaceVariable> next;
    WorkspaceVariable a = var(QStringLiteral("a"), QStringLiteral("7"));
    next << a;
    // One variable is added and one removed, both above the middle, so the shifts cancel: v050000
    // is pushed down by a, pulled up by the loss of v000001, and stays in row 50000.
    for (int i = 0; i < 100000; ++i) {
        if (i == 1)
            continue;
        WorkspaceVariable v;
        v.name = vars[i].name;
        // Such an entry carries a name only; its empty value must not overwrite the one the row
        // already shows.
        v.detailed = false;
        next << v;
    }
    QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
    QVERIFY(view.setVariables(next));
    // A reset would make the view forget its current row, so the update has to be done with row
    // insertions and removals.
    QCOMPARE(reset.count(), 0);
    // Undetailed entries count as no change to a row's data, which spares the view from handling
    // 100000 rows.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(view.currentName(), QStringLiteral("v050000"));
    QCOMPARE(view.firstShownRow(), 50000);
    // The value still comes from the first listing, as the second one gave none for this variable.
    QCOMPARE(view.model()->index(50000, WorkspaceModel::Value).data().toString(),
             QStringLiteral("50000"));
    QCOMPARE(view.model()->index(0, WorkspaceModel::Value).data().toString(), QStringLiteral("7"));
    // Those rows are from the listing before: the pane asks for the ones on the screen.
    QCOMPARE(view.workspaceModel()->undetailedNames(50000, 50001),
             (QStringList{"v050000", "v050001"}));
}

void TestWorkspaceGui::historyFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("visible");
    QTest::newRow("no filter shows everything, empty entries and repeats too")
        << "" << QStringList{"x = 1", "", "disp(x)", "plot(x)", "x = 1", "Disp(y)"};
    QTest::newRow("inside an entry, any case") << "disp" << QStringList{"disp(x)", "Disp(y)"};
    QTest::newRow("repeats stay repeats") << "x = 1" << QStringList{"x = 1", "x = 1"};
    QTest::newRow("nothing matches") << "zzz" << QStringList{};
}

namespace {

// A history list and its filter box, as the History pane joins them.
struct FilteredList {
    // The rows refer to the model, and the view and box are joined to them, so the model is
    // declared first and destroyed last.
    HistoryModel model;
    HistoryListModel rows{&model};
    QListView list;
    THistoryFilter box;

    explicit FilteredList(const QStringList& entries)
    {
        model.load(entries);
        rows.showAll();
        list.setModel(&rows);
        box.setList(&list);
    }
};

} // namespace

void TestWorkspaceGui::historyFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, visible);
    const QStringList entries{"x = 1", "", "disp(x)", "plot(x)", "x = 1", "Disp(y)"};
    FilteredList f(entries);
    f.box.setText(filter);
    QCOMPARE(history_rows::shown(&f.list), visible);
    // Filtering only affects what the list shows; the history keeps its entries, blanks and
    // repeats included.
    QCOMPARE(f.model.entries(), entries);
}

void TestWorkspaceGui::historyFilterEscClearsAndNewEntriesObey()
{
    FilteredList f({"a = 1", "b = 2"});
    f.box.show();
    QTest::keyClicks(&f.box, QStringLiteral("b"));
    QCOMPARE(history_rows::shown(&f.list), QStringList{"b = 2"});
    // Both entries arrive while the filter is b, so only b = 4 may appear.
    f.model.append(QStringLiteral("c = 3"));
    f.model.append(QStringLiteral("b = 4"));
    // The rows are brought up to date with the appended entries before the list is read.
    f.rows.catchUp();
    QCOMPARE(history_rows::shown(&f.list), (QStringList{"b = 2", "b = 4"}));

    // Down goes to the newest entry that is shown.
    QTest::keyClick(&f.box, Qt::Key_Down);
    QCOMPARE(f.list.currentIndex().data().toString(), QStringLiteral("b = 4"));

    QTest::keyClick(&f.box, Qt::Key_Escape);
    QCOMPARE(f.box.text(), QString());
    QCOMPARE(history_rows::shown(&f.list), (QStringList{"a = 1", "b = 2", "c = 3", "b = 4"}));
    // The entry that was current stays current once every entry shows again.
    QCOMPARE(f.list.currentIndex().data().toString(), QStringLiteral("b = 4"));
}

// Supplies main with the QApplication the widgets need. The moc include after it is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestWorkspaceGui)
#include "tst_workspace_gui.moc"
