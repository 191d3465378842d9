// The variable viewer in the window, against the real octave-cli: blocks fetched exactly,
// complex parts, fields and elements opened, a cell written back, the selection copied,
// `openvar` at the prompt, a cleared variable, a big matrix scrolled.
#include "Components.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "history/HistoryModel.h"
#include "octave/OctaveShadowing.h"
#include "OctaveGate.h"
#include "session/OctaveSession.h"
#include "variables/VariableBlock.h"
#include "variables/VariableTab.h"
#include "variables/VariableViewer.h"
#include "WindowHarness.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspacePane.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>

namespace {

// A press before the double-click, as a person's hand gives it: the view takes a double-click
// only on the item it saw pressed.
void doubleClick(QAbstractItemView* view, const QModelIndex& index)
{
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Types a command and waits for the prompt; the viewer's refresh follows by itself.
VariableViewer* viewer(const WindowHarness& w)
{
    return w.form->variableViewer();
}

// Opens a tab and waits until its first block has come.
VariableTab* openAndFetch(WindowHarness& w, const QString& text)
{
    QSignalSpy fetched(viewer(w), &VariableViewer::fetched);
    if (!viewer(w)->openText(text))
        return nullptr;
    VariableTab* tab = viewer(w)->tabFor(VariablePath::parse(text)->text());
    // The tab's own answer: the other open tabs are fetched anew after a command too.
    const auto fetchedThis = [&] {
        for (const QList<QVariant>& args : std::as_const(fetched))
            if (args.constFirst().value<VariableTab*>() == tab)
                return true;
        return false;
    };
    if (!tab || !QTest::qWaitFor(fetchedThis, 15000))
        return nullptr;
    return tab;
}

QString fullAt(VariableTab* tab, qlonglong row, qlonglong column)
{
    const VariableCell* cell = tab->model()->cache().cell(row, column);
    return cell ? cell->fullText : QStringLiteral("<missing>");
}

// Waits until a command's refresh has replaced the tab's values.
bool typeAndRefresh(WindowHarness& w, VariableTab* tab, const QString& command)
{
    if (!w.type(command))
        return false;
    return QTest::qWaitFor([tab] { return !tab->isStale(); }, 15000);
}

} // namespace

class TestVariablesWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void blockComesExactly()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral(
            "A = reshape(1:40, 5, 8) / 7; A(1,1) = NA; A(2,1) = -0; A(3,1) = Inf; "
            "A(4,1) = realmin / 4; A(5,1) = NaN; k = int64([intmin('int64') intmax('int64')]); "
            "u = uint64(18446744073709551615);")));
        VariableTab* tab = openAndFetch(w, QStringLiteral("A"));
        QVERIFY(tab);
        QVERIFY(viewer(w)->dock()->isVisible());
        QCOMPARE(tab->model()->rowCount(), 5);
        QCOMPARE(tab->model()->columnCount(), 8);
        const QStringList firstColumn = {fullAt(tab, 1, 1), fullAt(tab, 2, 1), fullAt(tab, 3, 1),
                                         fullAt(tab, 4, 1), fullAt(tab, 5, 1)};
        QCOMPARE(firstColumn, (QStringList{"NA", "-0", "Inf", "5.5626846462680035e-309", "NaN"}));
        // Every other value as the double it is.
        for (int r = 1; r <= 5; ++r)
            for (int c = 2; c <= 8; ++c)
                QCOMPARE(fullAt(tab, r, c).toDouble(), double((c - 1) * 5 + r) / 7);
        QCOMPARE(tab->model()->data(tab->model()->index(0, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("0.85714"));

        VariableTab* ints = openAndFetch(w, QStringLiteral("k"));
        QVERIFY(ints);
        QCOMPARE(fullAt(ints, 1, 1), QStringLiteral("-9223372036854775808"));
        QCOMPARE(fullAt(ints, 1, 2), QStringLiteral("9223372036854775807"));
        VariableTab* top = openAndFetch(w, QStringLiteral("u"));
        QVERIFY(top);
        QCOMPARE(fullAt(top, 1, 1), QStringLiteral("18446744073709551615"));
        // Fetching made nothing in the user's workspace, not even ans.
        QVERIFY(w.type(QStringLiteral("printf('<%s>', strjoin(who(), ','))")));
        QVERIFY2(w.text().contains(QStringLiteral("<A,k,u>")), qPrintable(w.text()));
    }

    void complexPartsAndFieldsAndElements()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("z = [1.5+2i, -0.1-1e-300i]; s = struct('name', "
                                      "{'first', 'second'}, 'v', {1, [4 5 6]}); c = {1, 'two', "
                                      "{3}};")));
        VariableTab* z = openAndFetch(w, QStringLiteral("z"));
        QVERIFY(z);
        QCOMPARE(fullAt(z, 1, 1), QStringLiteral("1.5+2i"));
        QCOMPARE(fullAt(z, 1, 2), QStringLiteral("-0.10000000000000001-1e-300i"));

        VariableTab* s = openAndFetch(w, QStringLiteral("s"));
        QVERIFY(s);
        QCOMPARE(s->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("name"));
        QCOMPARE(fullAt(s, 2, 1), QStringLiteral("'second'"));
        // A double-click on a field of an element opens it in a tab of its own.
        QSignalSpy fetched(viewer(w), &VariableViewer::fetched);
        const QModelIndex v2 = s->model()->index(1, 1);
        doubleClick(s->table(), v2);
        QTRY_VERIFY(viewer(w)->tabFor(QStringLiteral("s(2).v")));
        VariableTab* field = viewer(w)->tabFor(QStringLiteral("s(2).v"));
        QTRY_VERIFY_WITH_TIMEOUT(field->model()->cache().hasShape(), 15000);
        QCOMPARE(viewer(w)->currentTab(), field);
        QCOMPARE(field->model()->columnCount(), 3);
        QCOMPARE(fullAt(field, 1, 3), QStringLiteral("6"));

        VariableTab* c = openAndFetch(w, QStringLiteral("c"));
        QVERIFY(c);
        QCOMPARE(fullAt(c, 1, 3), QStringLiteral("{1x1 cell}"));
        const QModelIndex inner = c->model()->index(0, 2);
        doubleClick(c->table(), inner);
        QTRY_VERIFY(viewer(w)->tabFor(QStringLiteral("c{1,3}")));
        VariableTab* element = viewer(w)->tabFor(QStringLiteral("c{1,3}"));
        QTRY_VERIFY_WITH_TIMEOUT(element->model()->cache().hasShape(), 15000);
        QCOMPARE(fullAt(element, 1, 1), QStringLiteral("3"));
        // A field named by any text shows, escaped, but opens no path.
        QVERIFY(w.type(QStringLiteral("odd = struct(); odd.(\"a\\tb\\\"\") = 5;")));
        VariableTab* odd = openAndFetch(w, QStringLiteral("odd"));
        QVERIFY(odd);
        QCOMPARE(odd->model()->cache().shape().fields, QStringList{"a\tb\""});
        QCOMPARE(odd->model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("a\tb\""));
        const int tabsBefore = viewer(w)->tabs()->count();
        doubleClick(odd->table(), odd->model()->index(0, 0));
        QCOMPARE(viewer(w)->tabs()->count(), tabsBefore);
        QVERIFY(odd->statusLine()->text().contains(QStringLiteral("no name")));

        // A path that is not there is gone, not an error at the prompt.
        VariableTab* missing = openAndFetch(w, QStringLiteral("c{9}"));
        QVERIFY(missing);
        QVERIFY(missing->isGone());
        QVERIFY(!w.text().contains(QStringLiteral("error")));
    }

    void editWritesBackAndCopyIsTabSeparated()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("B = magic(4);")));
        VariableTab* tab = openAndFetch(w, QStringLiteral("B"));
        QVERIFY(tab);
        // An expression is refused with a message and nothing goes to Octave.
        const qsizetype before = w.form->history()->size();
        tab->model()->setData(tab->model()->index(1, 2), QStringLiteral("sqrt(2)"), Qt::EditRole);
        QVERIFY(tab->statusLine()->text().contains(QStringLiteral("Not written")));
        QCOMPARE(w.form->history()->size(), before);

        // A value goes as a line the console shows, and comes back exactly.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        tab->model()->setData(tab->model()->index(1, 2), QStringLiteral("0.10000000000000001"),
                              Qt::EditRole);
        QVERIFY(prompt.wait(15000));
        QVERIFY(w.text().contains(QStringLiteral("B(2,3) = 0.10000000000000001;")));
        QTRY_COMPARE_WITH_TIMEOUT(fullAt(tab, 2, 3), QStringLiteral("0.10000000000000001"), 15000);
        QVERIFY(w.type(QStringLiteral("printf('[%d]', B(2,3) == 0.1)")));
        QVERIFY(w.text().contains(QStringLiteral("[1]")));

        // Ctrl+C on a selection: the values in full, tab-separated.
        QSignalSpy copied(viewer(w), &VariableViewer::copied);
        tab->table()->setFocus();
        tab->table()->selectionModel()->select(
            QItemSelection(tab->model()->index(1, 1), tab->model()->index(2, 2)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(tab->table(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(copied.count(), 1);
        QCOMPARE(copied[0][0].toString(), QStringLiteral("11\t0.10000000000000001\n7\t6\n"));

        // Values never fetched, copied while another hidden question is out: copied once that
        // one is over, not refused.
        QVERIFY(w.type(QStringLiteral("W = reshape (1:4000, 200, 20);")));
        VariableTab* wide = openAndFetch(w, QStringLiteral("W"));
        QVERIFY(wide);
        OctaveGate held;
        QVERIFY(held.isValid());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return w.form->session()->query(
                    held.hold().toUtf8(), [](const QByteArray&, bool) {}, 60000);
            },
            10000));
        QSignalSpy copiedLater(viewer(w), &VariableViewer::copied);
        wide->table()->setFocus();
        wide->table()->selectionModel()->select(
            QItemSelection(wide->model()->index(150, 17), wide->model()->index(151, 18)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(wide->table(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copiedLater.count(), 0);
        QVERIFY(held.open());
        QTRY_COMPARE_WITH_TIMEOUT(copiedLater.count(), 1, 15000);
        QCOMPARE(copiedLater[0][0].toString(), QStringLiteral("3551\t3751\n3552\t3752\n"));
    }

    void openvarAtThePromptAndClear()
    {
        WindowHarness w;
        TMainForm::Options options;
        options.dialogs = &w.dialogs;
        options.iniFileName = w.iniPath();
        options.octaveCandidates = {WindowHarness::octave()};
        w.form = std::make_unique<TMainForm>(options);
        // The window's own EDITOR names this test program; the real vantrel forwards.
        w.form->session()->setExtraEnvironment(
            w.form->editorHost()->octaveEnvironment(QStringLiteral(VANTREL_EXE)));
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));

        QVERIFY(w.type(QStringLiteral("q = 1:5; s.data = {7, 8};")));
        QVERIFY(w.type(QStringLiteral("openvar q")));
        QTRY_VERIFY_WITH_TIMEOUT(viewer(w)->tabFor(QStringLiteral("q")), 15000);
        VariableTab* q = viewer(w)->tabFor(QStringLiteral("q"));
        QTRY_COMPARE_WITH_TIMEOUT(fullAt(q, 1, 5), QStringLiteral("5"), 15000);
        QVERIFY(w.type(QStringLiteral("openvar('s.data{2}')")));
        QTRY_VERIFY_WITH_TIMEOUT(viewer(w)->tabFor(QStringLiteral("s.data{2}")), 15000);
        // Refused at the prompt, before anything reaches the shell or the window.
        QVERIFY(w.type(QStringLiteral("openvar('q; system(''touch x'')')")));
        QVERIFY(w.text().contains(QStringLiteral("error: openvar: 'q; system")));
        QVERIFY(w.type(QStringLiteral("openvar nothing_here")));
        QVERIFY(w.text().contains(QStringLiteral("'nothing_here' is not a variable")));
        QCOMPARE(viewer(w)->tabs()->count(), 2);
        // Octave's own openvar gave way without a warning, and nothing was left behind.
        QVERIFY(!w.text().contains(QStringLiteral("shadows")));
        QVERIFY(w.type(QStringLiteral("printf('<%s>', strjoin(who(), ','))")));
        QVERIFY2(w.text().contains(QStringLiteral("<q,s>")), qPrintable(w.text()));

        // A command that changes the variable shows in the open tab; a clear shows it gone.
        viewer(w)->tabs()->setCurrentWidget(q);
        QVERIFY(typeAndRefresh(w, q, QStringLiteral("q(end+1) = 42;")));
        QCOMPARE(q->model()->columnCount(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(fullAt(q, 1, 6), QStringLiteral("42"), 15000);
        QVERIFY(typeAndRefresh(w, q, QStringLiteral("clear q")));
        QVERIFY(q->isGone());
        QCOMPARE(q->model()->rowCount(), 0);
        QVERIFY(q->statusLine()->text().contains(QStringLiteral("not in the workspace")));
        QVERIFY(viewer(w)->tabs()->tabText(viewer(w)->tabs()->indexOf(q)).endsWith("(gone)"));
    }

    // The helper calls only the functions the folder is checked for, each a built-in one, for
    // every kind of value and path (the profiler lists what ran).
    void helperCallsOnlyCheckedFunctions()
    {
        WindowHarness w;
        QVERIFY(w.open());
        w.form->workspacePane()->setPaneVisible(false);
        QVERIFY(w.type(QStringLiteral(
            "A = magic(4); z = [1+2i 3]; k = int64([1 -3]); u = uint64(2)^60; s = struct('n', "
            "{'a\tb', 'x'}, 'v', {1, {2}}); c = {1, 'hi'; {2}, int8(5)}; t = 'ab'; L = true; "
            "sp = sparse([1 0]); f = single(1); h = @(x) x; q.a = 1; e = zeros(0, 3); "
            "cube = zeros(2, 2, 2); map = containers.Map(); mc = {map};")));
        const auto ask = [&w](const QByteArray& code) {
            QByteArray out;
            bool done = false;
            if (!w.form->session()->query(code, [&](const QByteArray& text, bool ok) {
                    out = text;
                    done = ok;
                }))
                return QByteArray("not sent");
            return QTest::qWaitFor([&] { return done; }, 15000) ? out : QByteArray("no answer");
        };
        QVERIFY(!ask("__profiler_reset__ (); __profiler_enable__ (1);").contains("error"));
        QStringList checked;
        for (const char* path :
             {"A", "z",  "k", "u", "s", "s(1).n", "s(2).v{1}", "c",   "c{2,1}", "t",
              "L", "sp", "f", "h", "q", "e",      "cube",      "map", "mc",     "gone_one"}) {
            const QByteArray code =
                variable_block::query(*VariablePath::parse(QLatin1String(path)), {1, 64, 1, 16});
            checked += octave_shadowing::functionsCalledBy(code);
            QVERIFY2(variable_block::parse(ask(code)), path);
        }
        ask("__profiler_enable__ (0);");
        const QByteArray table = ask("p__ = __profiler_data__ (); for k__ = 1:numel (p__), n__ = "
                                     "p__(k__).FunctionName; printf ('%s %d\\n', n__, exist "
                                     "(n__)); end; clear p__ k__ n__");
        int called = 0;
        for (const QByteArray& line : table.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 2 || !QList<QByteArray>{"2", "3", "5", "103"}.contains(words[1]))
                continue;
            const QString name = QString::fromUtf8(words[0]);
            // Called through builtin (), which looks nothing up.
            if (name == QLatin1String("__profiler_enable__") || name == QLatin1String("who") ||
                name == QLatin1String("class") || name == QLatin1String("size") ||
                name == QLatin1String("subsref"))
                continue;
            ++called;
            QVERIFY2(checked.contains(name), qPrintable(name + QStringLiteral(" is not checked")));
            QVERIFY2(words[1] == "5" || name == QLatin1String("__vantrel_variable__"),
                     qPrintable(name + QStringLiteral(" is no built-in function")));
        }
        QVERIFY2(called > 10, table.constData());
    }

    // In a folder with a file named like a function the helper calls, nothing is asked: the
    // tab says why, and the file never runs.
    void shadowingFolderHoldsTheFetchBack()
    {
        WindowHarness w;
        QVERIFY(w.open());
        const QString folder = w.dir.filePath(QStringLiteral("downloaded"));
        QVERIFY(QDir().mkpath(folder));
        const QString ran = w.dir.filePath(QStringLiteral("ran"));
        QFile trap(folder + QStringLiteral("/typecast.m"));
        QVERIFY(trap.open(QIODevice::WriteOnly));
        trap.write("function varargout = typecast (varargin)\n  fclose (fopen ('" + ran.toUtf8() +
                   "', 'w'));\n  varargout = {};\nend\n");
        trap.close();
        QVERIFY(w.type(QStringLiteral("k = int64([1 2]); cd '%1'").arg(folder)));
        QVERIFY(viewer(w)->openText(QStringLiteral("k")));
        VariableTab* tab = viewer(w)->tabFor(QStringLiteral("k"));
        QVERIFY(tab->statusLine()->text().contains(QStringLiteral("typecast.m")));
        QVERIFY(!viewer(w)->isFetching());
        QVERIFY(w.type(QStringLiteral("cd ..")));
        QTRY_COMPARE_WITH_TIMEOUT(fullAt(tab, 1, 2), QStringLiteral("2"), 15000);
        QVERIFY(!QFileInfo::exists(ran));
    }

    // A restart's Octave has a workspace of its own: the open tab shows the variable as gone.
    void restartShowsTheOldVariableGone()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("kept = [1 2 3];")));
        VariableTab* tab = openAndFetch(w, QStringLiteral("kept"));
        QVERIFY(tab);
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        component<QAction>(*w.form, "ActOctaveRestart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(tab->isGone(), 20000);
        QVERIFY(typeAndRefresh(w, tab, QStringLiteral("kept = 7;")));
        QCOMPARE(fullAt(tab, 1, 1), QStringLiteral("7"));
    }

    // Without the helper on Octave's path the tab says so and asks no more until a command ran.
    void helperMissingIsToldOnce()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The Workspace pane puts the folder back with its next listing, which could come
        // before the viewer asks: hidden, it lists nothing.
        component<QAction>(*w.form, "ActViewWorkspace")->setChecked(false);
        QVERIFY(w.type(QStringLiteral("A = 1; rmpath(getenv('VANTREL_OCTAVE_DIR'));")));
        QSignalSpy finished(viewer(w), &VariableViewer::fetchFinished);
        QVERIFY(viewer(w)->openText(QStringLiteral("A")));
        VariableTab* tab = viewer(w)->tabFor(QStringLiteral("A"));
        QTRY_VERIFY_WITH_TIMEOUT(tab->statusLine()->text().contains("not understood"), 15000);
        const qsizetype asked = finished.count();
        // A line typed now goes out at once: no fetch is under way or owed.
        QVERIFY(!viewer(w)->isFetching());
        QVERIFY(w.type(QStringLiteral("disp(42)")));
        QVERIFY(w.text().contains(QStringLiteral("42")));
        QVERIFY(finished.count() <= asked + 1);
    }

    void workspaceDoubleClickAndABigMatrix()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
        QVERIFY(w.type(QStringLiteral("M = reshape(1:4e6, 2000, 2000); wide = 1:1e6;")));
        QVERIFY(listed.count() > 0 || listed.wait(15000));
        auto* list = component<TWorkspaceView>(*w.form, "LVWorkspace");
        const QModelIndex row = list->model()->index(0, 0);
        QVERIFY(row.isValid());
        QSignalSpy fetched(viewer(w), &VariableViewer::fetched);
        doubleClick(list, row);
        QVERIFY2(
            fetched.count() > 0 || fetched.wait(15000),
            qPrintable(list->currentName() + " " + QString::number(viewer(w)->tabs()->count())));
        VariableTab* tab = viewer(w)->tabFor(QStringLiteral("M"));
        QVERIFY(tab);
        QCOMPARE(tab->model()->rowCount(), 2000);
        // Scrolled far: the rows there come, as placeholders first.
        tab->table()->scrollTo(tab->model()->index(1500, 1000));
        QTRY_VERIFY_WITH_TIMEOUT(tab->model()->cache().cell(1501, 1001), 15000);
        QCOMPARE(fullAt(tab, 1501, 1001), QString::number(1000 * 2000 + 1501));

        // A selection beyond the blocks fetched is copied through Octave, whole; one of
        // millions of values is refused with a message.
        QSignalSpy copied(viewer(w), &VariableViewer::copied);
        tab->table()->selectionModel()->select(
            QItemSelection(tab->model()->index(0, 0), tab->model()->index(299, 1)),
            QItemSelectionModel::ClearAndSelect);
        viewer(w)->copySelection();
        QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 1, 15000);
        const QStringList rows = copied[0][0].toString().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 300);
        QCOMPARE(rows[299], QStringLiteral("300\t2300"));
        tab->table()->selectAll();
        viewer(w)->copySelection();
        QVERIFY(tab->statusLine()->text().contains(QStringLiteral("Not copied")));
        QCOMPARE(copied.count(), 1);

        // A row of a million columns opens and scrolls to its end as quickly.
        VariableTab* wide = openAndFetch(w, QStringLiteral("wide"));
        QVERIFY(wide);
        QCOMPARE(wide->model()->columnCount(), 1000000);
        wide->table()->scrollTo(wide->model()->index(0, 999999));
        QTRY_VERIFY_WITH_TIMEOUT(wide->model()->cache().cell(1, 1000000), 15000);
        QCOMPARE(fullAt(wide, 1, 1000000), QStringLiteral("1000000"));
    }
};

QTEST_MAIN(TestVariablesWindow)
#include "tst_variables_window.moc"
