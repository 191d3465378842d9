// The History pane as a view of the window's history: what the list shows, when, and what a
// double-click sends.
#include "Components.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "HistoryRows.h"
#include "widgets/THistoryFilter.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

QStringList shown(const QListView* list)
{
    return history_rows::shown(list);
}

// The pane in a column of its own, as the window places it.
struct PaneFixture {
    HistoryModel model;
    QWidget column;
    HistoryPane* pane;
    QListView* list;
    QByteArrayList sent;

    PaneFixture()
    {
        auto* layout = new QVBoxLayout(&column);
        pane = new HistoryPane(&model, &column);
        pane->install(layout);
        pane->setSendLine([this](const QByteArray& line) { sent << line; });
        list = component<QListView>(column, "LBHistory");
    }
};

} // namespace

class TestHistoryPane : public QObject {
    Q_OBJECT

private slots:
    void listFollowsTheModel();
    void filterAppliesToWhatComesLater();
    void filterNarrowsAndWidens_data();
    void filterNarrowsAndWidens();
    void doubleClickSendsTheCurrentEntry();
};

void TestHistoryPane::listFollowsTheModel()
{
    PaneFixture f;
    f.model.load({"a = 1", "", "a = 1"});
    // A loaded list shows at once, repeats and empty entries too.
    QCOMPARE(shown(f.list), (QStringList{"a = 1", "", "a = 1"}));
    // A command shows only when the window says the moment has come.
    f.model.append(QStringLiteral("b = 2"));
    f.model.append(QStringLiteral("c = 3"));
    QCOMPARE(history_rows::count(f.list), 3);
    f.pane->flush();
    QCOMPARE(shown(f.list), (QStringList{"a = 1", "", "a = 1", "b = 2", "c = 3"}));
    f.pane->flush();
    QCOMPARE(history_rows::count(f.list), 5);
    // A new load replaces what the list shows, including what was not shown yet.
    f.model.append(QStringLiteral("lost"));
    f.model.load({"x"});
    f.pane->flush();
    QCOMPARE(shown(f.list), QStringList{"x"});
}

void TestHistoryPane::filterAppliesToWhatComesLater()
{
    PaneFixture f;
    f.model.load({"plot(x)", "disp(x)"});
    component<THistoryFilter>(f.column, "EDHistoryFilter")->setText(QStringLiteral("PLOT"));
    QCOMPARE(shown(f.list), QStringList{"plot(x)"});
    f.model.append(QStringLiteral("plot(y)"));
    f.model.append(QStringLiteral("y = 2"));
    f.pane->flush();
    QCOMPARE(shown(f.list), (QStringList{"plot(x)", "plot(y)"}));
    // The history keeps every entry; only what the list shows changes.
    QCOMPARE(f.model.size(), 4);
    component<THistoryFilter>(f.column, "EDHistoryFilter")->clear();
    QCOMPARE(shown(f.list), (QStringList{"plot(x)", "disp(x)", "plot(y)", "y = 2"}));
}

void TestHistoryPane::filterNarrowsAndWidens_data()
{
    // Each step sets the filter's text; the list then shows exactly the entries that pass it.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("typing on") << QStringList{"p", "pl", "plo", "plot(y"};
    QTest::newRow("deleting back") << QStringList{"plot(y", "plot", "p", ""};
    QTest::newRow("another text") << QStringList{"disp", "plot", "x", "zzz", "X"};
    QTest::newRow("beyond ASCII") << QStringList{QStringLiteral("\u00e9"),
                                                 QStringLiteral("\u00c9t"), "t"};
}

void TestHistoryPane::filterNarrowsAndWidens()
{
    QFETCH(QStringList, steps);
    PaneFixture f;
    const QStringList entries{"plot(x)",
                              "disp(x)",
                              "PLOT(Y)",
                              "",
                              "plot(y)",
                              "x = 1",
                              QStringLiteral("\u00c9t\u00e9 = plot"),
                              "plot(x)"};
    f.model.load(entries);
    auto* box = component<THistoryFilter>(f.column, "EDHistoryFilter");
    for (const QString& text : steps) {
        box->setText(text);
        QStringList expected;
        for (const QString& entry : entries) {
            if (HistoryModel::matches(entry, text))
                expected << entry;
        }
        QCOMPARE(shown(f.list), expected);
    }
}

void TestHistoryPane::doubleClickSendsTheCurrentEntry()
{
    PaneFixture f;
    f.model.load({"a = 1", "b = 2"});
    // Nothing current: nothing to send.
    f.pane->sendCurrent();
    QVERIFY(f.sent.isEmpty());

    f.model.append(QStringLiteral("c = 3"));
    history_rows::setCurrent(f.list, 0);
    f.pane->sendCurrent();
    // The list caught up first: the entry not shown yet is there now.
    QCOMPARE(history_rows::count(f.list), 3);
    QCOMPARE(f.sent, QByteArrayList{"a = 1"});

    QSignalSpy clicked(f.pane, &HistoryPane::doubleClicked);
    history_rows::setCurrent(f.list, 1);
    emit f.list->doubleClicked(f.list->model()->index(1, 0));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(f.sent, (QByteArrayList{"a = 1", "b = 2"}));
    // Sending adds nothing: the list shows what went out as a command.
    QCOMPARE(f.model.size(), 3);
}

QTEST_MAIN(TestHistoryPane)
#include "tst_historypane.moc"
