/*
 * Drives a real window through its settings text: each test starts a window on prepared INI text
 * or none, looks at it or types into it, closes it, and reads back the text the close left behind.
 * That order matters, because the saved text is only worth checking after close(). WindowHarness
 * holds the window and its file, and IniDocument parses the result so that single keys can be
 * compared. Tests are skipped where Octave is not found, since typed lines need it.
 */
#include "Components.h"
#include "HistoryRows.h"
#include "settings/IniDocument.h"
#include "WindowHarness.h"

#include <QGuiApplication>
#include <QListView>
#include <QScreen>

namespace {

QByteArray gui(const QByteArray& lines)
{
    return "[GUI]\r\n" + lines;
}

QByteArray history(const IniDocument& doc, int index)
{
    // A missing entry reads as "-", so a comparison fails showing that instead of the expected
    // line.
    return doc.value("GUI.LBHistory_Items", "Item" + QByteArray::number(index)).value_or("-");
}

} // namespace

// What the settings file gives the real window, and what the window leaves in it, with Octave.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void longHistoryComesBackWhole();
    void damagedCountGivesTheEntriesThere_data();
    void damagedCountGivesTheEntriesThere();
    void newFileIsForItsOwnerOnly();
    void twoWindowsKeepBothHistories();
};

// Qt Test calls this before geometry() and then runs geometry() once for each row.
void TestSettingsWindow::geometry_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("expected"); // null: anything on the screen

    QTest::newRow("a window that fits keeps its place and size")
        << gui("MainForm_Left=30\r\nMainForm_Top=40\r\nMainForm_Width=500\r\nMainForm_Height="
               "400\r\n")
        << QRect(30, 40, 500, 400);
    // The three bytes are the UTF-8 byte-order mark, directly before "[GUI]". The expected place
    // is the same as in the row above, so the section must still be found.
    QTest::newRow("a byte-order mark does not hide the first section")
        << "\xEF\xBB\xBF" + gui("MainForm_Left=30\r\nMainForm_Top=40\r\nMainForm_Width=500\r\n"
                                "MainForm_Height=400\r\n")
        << QRect(30, 40, 500, 400);
    QTest::newRow("a size no screen holds")
        << gui("MainForm_Width=99999\r\nMainForm_Height=99999\r\n") << QRect();
    QTest::newRow("a place off every screen")
        << gui("MainForm_Left=99999\r\nMainForm_Top=99999\r\n") << QRect();
    QTest::newRow("a place left of and above every screen")
        << gui("MainForm_Left=-99999\r\nMainForm_Top=-99999\r\n") << QRect();
}

void TestSettingsWindow::geometry()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, expected);

    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not on the PATH");
    WindowHarness h;
    QVERIFY(h.open(ini));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // For a top-level window pos() is the corner of the frame, while size() leaves the frame out.
    // Taken before close(), this pair is what the saved Left and Width are compared with below.
    const QRect placed(h.form->pos(), h.form->size());
    if (!expected.isNull())
        QCOMPARE(placed, expected);
    // This holds for the exact rows too: QRect(30, 40, 500, 400) ends at x 529 and y 439, so the
    // screen must have at least that much free area.
    QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(placed.x())
                                                   .arg(placed.y())
                                                   .arg(placed.width())
                                                   .arg(placed.height())));

    // What is saved is where the window was, once, and without the mark.
    QVERIFY(h.form->close());
    const QByteArray saved = h.iniText();
    QVERIFY(!saved.startsWith("\xEF\xBB\xBF"));
    // A second "[GUI]" would mean the save had added a section instead of updating the one it
    // read.
    QCOMPARE(saved.count("[GUI]"), 1);
    const IniDocument doc = IniDocument::parse(saved);
    QCOMPARE(doc.value("GUI", "MainForm_Width"), QByteArray::number(placed.width()));
    QCOMPARE(doc.value("GUI", "MainForm_Left"), QByteArray::number(placed.x()));
}

void TestSettingsWindow::longHistoryComesBackWhole()
{
    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not on the PATH");
    constexpr int kEntries = 100000;
    QByteArray ini = "[GUI.LBHistory_Items]\r\nCount=" + QByteArray::number(kEntries) + "\r\n";
    for (int i = 0; i < kEntries; ++i)
        ini += "Item" + QByteArray::number(i) + "=x(" + QByteArray::number(i) + ") = 1;\r\n";
    // The entries run from Item0 to Item99999, so the line typed below must be saved as Item100000
    // and Count must become 100001.
    WindowHarness h;
    QVERIFY(h.open(ini));
    QCOMPARE(history_rows::count(component<QListView>(h.form, "LBHistory")), kEntries);
    QCOMPARE(history_rows::text(component<QListView>(h.form, "LBHistory"), kEntries - 1),
             QStringLiteral("x(99999) = 1;"));
    QVERIFY(h.type(QStringLiteral("y = 2;")));
    QVERIFY(h.form->close());

    const IniDocument doc = IniDocument::parse(h.iniText());
    QCOMPARE(doc.value("GUI.LBHistory_Items", "Count"), QByteArray::number(kEntries + 1));
    QCOMPARE(history(doc, 0), QByteArray("x(0) = 1;"));
    QCOMPARE(history(doc, kEntries - 1), QByteArray("x(99999) = 1;"));
    QCOMPARE(history(doc, kEntries), QByteArray("y = 2;"));
}

void TestSettingsWindow::damagedCountGivesTheEntriesThere_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::newRow("huge") << QByteArray("Count=2000000000\r\n");
    // One more than 2147483647, the largest 32-bit int; the row above still fits an int but is far
    // more than the two entries present.
    QTest::newRow("past the int range") << QByteArray("Count=2147483648\r\n");
    QTest::newRow("not a number") << QByteArray("Count=abc\r\n");
    QTest::newRow("negative") << QByteArray("Count=-1\r\n");
    QTest::newRow("missing") << QByteArray();
}

void TestSettingsWindow::damagedCountGivesTheEntriesThere()
{
    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not on the PATH");
    QFETCH(QByteArray, count);
    WindowHarness h;
    // Only the first "=" of a line separates key from value: "Item1=b = 2;" must come back as "b =
    // 2;".
    QVERIFY(h.open("[GUI.LBHistory_Items]\r\n" + count + "Item0=a = 1;\r\nItem1=b = 2;\r\n"));
    QCOMPARE(history_rows::count(component<QListView>(h.form, "LBHistory")), 2);
    // The next close writes them back, counted right.
    QVERIFY(h.form->close());
    const IniDocument doc = IniDocument::parse(h.iniText());
    QCOMPARE(doc.value("GUI.LBHistory_Items", "Count"), QByteArray("2"));
    QCOMPARE(doc.value("GUI.LBHistory_Items", "Item1"), QByteArray("b = 2;"));
}

void TestSettingsWindow::newFileIsForItsOwnerOnly()
{
#ifdef Q_OS_UNIX
    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not on the PATH");
    WindowHarness h;
    QVERIFY(h.open());
    // A typed line goes into the saved history, whatever it contains, which is why the file's mode
    // matters.
    QVERIFY(h.type(QStringLiteral("password = 'secret';")));
    QVERIFY(h.form->close());
    QVERIFY(h.iniText().contains("password = 'secret';"));
    // QFile::permissions() also reports the current user's rights as the User flags, so those two
    // are masked out. Any group, other or execute bit left over makes the comparison fail.
    QCOMPARE(QFile::permissions(h.iniPath()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
#else
    QSKIP("file modes are a POSIX matter");
#endif
}

void TestSettingsWindow::twoWindowsKeepBothHistories()
{
    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not on the PATH");
    WindowHarness first;
    const QByteArray ini = "[GUI.LBHistory_Items]\r\nCount=1\r\nItem0=old = 0;\r\n";
    QVERIFY(first.open(ini));

    // A second window on the same file, open at the same time.
    FakeDialogs dialogs;
    TMainForm::Options options;
    options.dialogs = &dialogs;
    options.iniFileName = first.iniPath();
    options.octaveCandidates = {WindowHarness::octave()};
    WindowHarness second;
    // The form is built here rather than through open(), so that it can use the first window's
    // file.
    second.form = std::make_unique<TMainForm>(options);
    QSignalSpy prompt(second.form.get(), &TMainForm::promptShown);
    second.form->showFirstTime();
    // The spy is connected before the window is shown, and its count is checked first, because
    // wait() only notices signals that arrive after it starts.
    QVERIFY(prompt.count() > 0 || prompt.wait(20000));

    QVERIFY(first.type(QStringLiteral("a = 1;")));
    QVERIFY(second.type(QStringLiteral("b = 2;")));
    // Closing order decides the result, not typing order. The second window saves "old, b"; the
    // first, which loaded only "old", must then keep "b" and add "a" after it. A Count of 3 also
    // shows that "old", known to both, is not doubled.
    QVERIFY(second.form->close());
    QVERIFY(first.form->close());

    // The entries the other window saved meanwhile come first, then this window's own.
    const IniDocument doc = IniDocument::parse(first.iniText());
    QCOMPARE(doc.value("GUI.LBHistory_Items", "Count"), QByteArray("3"));
    QCOMPARE(history(doc, 0), QByteArray("old = 0;"));
    QCOMPARE(history(doc, 1), QByteArray("b = 2;"));
    QCOMPARE(history(doc, 2), QByteArray("a = 1;"));
}

// Supplies main() with the application object that windows need. The moc output is included after
// it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
