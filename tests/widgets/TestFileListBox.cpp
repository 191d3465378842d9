/*
 * Drives a TFileListBox through its public calls, simulated mouse and key events and real files in
 * temporary folders, and compares the names it lists and the FileName it reports. Each test makes
 * its own Folder and list, so no state passes from one test to the next. Tests that click first
 * show the list and wait for its window, since clickRow needs rows that are laid out. Expected
 * orders such as C.m, a.m, b.m are those of names compared with case. runFileListBoxTests hands
 * the class to Qt Test and returns its result, where 0 means no failure.
 */
#include "WidgetTests.h"

#include "widgets/TFileListBox.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder of scripts and things that are not scripts.
struct Folder {
    // Deletes the folder with all that is in it when the struct goes out of scope.
    QTemporaryDir dir;

    // Of these names only C.m, a.m and b.m match *.m where case counts. upper.M tries the case,
    // .hidden.m a hidden file, and folder.m a name that matches but belongs to a folder.
    Folder()
    {
        for (const char* name : {"b.m", "a.m", "C.m", "notes.txt", "upper.M", ".hidden.m"})
            touch(QString::fromLatin1(name));
        QDir(dir.path()).mkdir(QStringLiteral("folder.m"));
    }
    QString path() const { return dir.path(); }
    void touch(const QString& name) const
    {
        // Opening for writing creates the file, or empties one that exists. A QVERIFY that fails
        // in here marks the test as failed but returns only from touch, so the caller goes on.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
};

QStringList entries(const TFileListBox& list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.item(i)->text();
    return names;
}

// visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to the
// list itself. The row has to exist, as item(row) is null past the end.
void clickRow(TFileListBox& list, int row)
{
    const QRect rect = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

class TestFileListBox : public QObject {
    Q_OBJECT

private slots:
    void listsMatchingFilesOnly_data();
    void listsMatchingFilesOnly();
    void refillsOnlyWhenTheFolderChanges();
    void changingTheFolderClearsTheSelection();
    void fileNameFollowsTheSelection_data();
    void fileNameFollowsTheSelection();
    void fileNameFollowsTheKeyboard();
    void missingOrEmptyFolderGivesAnEmptyList_data();
    void missingOrEmptyFolderGivesAnEmptyList();
    void refreshRereadsAndKeepsTheSelection();
    void autoRefreshFollowsTheFolder();
    void autoRefreshFollowsRenames();
    void refreshWithTheSameNamesChangesNothing();
    void doubleClickIsReported();
};

void TestFileListBox::listsMatchingFilesOnly_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("expected");
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // Here the mask ignores case, so upper.M comes in, and so does the order: C.m stands after
    // b.m.
    QTest::newRow("scripts") << "*.m" << QStringList{"a.m", "b.m", "C.m", "upper.M"};
#else
    // By character code C (67) comes before a (97), and upper.M does not match *.m.
    QTest::newRow("scripts, case and order as the file system has them")
        << "*.m" << QStringList{"C.m", "a.m", "b.m"};
    // A semicolon parts the masks, and the blank after it does not count. *.M takes upper.M and
    // leaves the .m files out.
    QTest::newRow("two masks") << "*.txt; *.M" << QStringList{"notes.txt", "upper.M"};
    QTest::newRow("everything but hidden files and folders")
        << "*" << QStringList{"C.m", "a.m", "b.m", "notes.txt", "upper.M"};
#endif
    QTest::newRow("nothing matches") << "*.py" << QStringList{};
}

void TestFileListBox::listsMatchingFilesOnly()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, expected);
    Folder folder;
    TFileListBox list;
    list.setMask(mask);
    list.setDirectory(folder.path());
    QCOMPARE(entries(list), expected);

    // A new mask applies to the folder already shown.
    TFileListBox later;
    later.setDirectory(folder.path());
    later.setMask(mask);
    QCOMPARE(entries(later), expected);
}

void TestFileListBox::refillsOnlyWhenTheFolderChanges()
{
    Folder folder;
    QTemporaryDir elsewhere;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    folder.touch(QStringLiteral("new.m"));

    // The same path again is no change, so the folder is not read anew and new.m, made after the
    // first fill, stays out of the list.
    list.setDirectory(folder.path());
    QVERIFY(!entries(list).contains(QStringLiteral("new.m")));

    list.setDirectory(elsewhere.path());
    QCOMPARE(list.count(), 0);
    // Going away and coming back changes the path twice, and the second change reads the folder
    // with new.m in it.
    list.setDirectory(folder.path());
    QVERIFY(entries(list).contains(QStringLiteral("new.m")));
}

void TestFileListBox::changingTheFolderClearsTheSelection()
{
    Folder folder;
    Folder other;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    clickRow(list, 1);
    QVERIFY(!list.FileName().isEmpty());

    // Both folders hold the same names, so a selection kept by name would survive here. A new
    // folder has to drop it.
    list.setDirectory(other.path());
    QVERIFY(list.selectedItems().isEmpty());
    QCOMPARE(list.FileName(), QString());
    QCOMPARE(list.count(), 3);
}

void TestFileListBox::fileNameFollowsTheSelection_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("folder without separator") << false;
    QTest::newRow("folder ending in a separator") << true;
}

void TestFileListBox::fileNameFollowsTheSelection()
{
    QFETCH(bool, trailingSeparator);
    Folder folder;
    // FileName has to put one separator between folder and name in both cases; the expected path
    // below is built from the folder without one at its end.
    const QString directory = trailingSeparator ? folder.path() + QDir::separator() : folder.path();
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(directory);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.FileName(), QString());

    // The rows are C.m, a.m, b.m, so row 1 is a.m.
    clickRow(list, 1);
    const QString expected = folder.path() + QDir::separator() + QStringLiteral("a.m");
    QCOMPARE(list.FileName(), expected);
    QVERIFY(QFile::exists(list.FileName()));

    list.clearSelection();
    QCOMPARE(list.FileName(), QString());
}

void TestFileListBox::fileNameFollowsTheKeyboard()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The click makes row 0 the current one, from which the Down key goes to row 1.
    clickRow(list, 0);
    QTest::keyClick(list.viewport(), Qt::Key_Down);
    QCOMPARE(list.FileName(), folder.path() + QDir::separator() + list.item(1)->text());
}

void TestFileListBox::missingOrEmptyFolderGivesAnEmptyList_data()
{
    QTest::addColumn<QString>("directory");
    QTest::newRow("missing folder") << QStringLiteral("/no/such/folder/anywhere");
    QTest::newRow("empty name") << QString();
    // The path of a file in the temporary folder is known only once the test has made it, so this
    // row carries a marker that the test swaps for the path of a.m.
    QTest::newRow("a file, not a folder") << QStringLiteral("<file>");
}

void TestFileListBox::missingOrEmptyFolderGivesAnEmptyList()
{
    QFETCH(QString, directory);
    Folder folder;
    if (directory == QStringLiteral("<file>"))
        directory = folder.dir.filePath(QStringLiteral("a.m"));
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    // The list is filled first, so that the 0 below comes from emptying it and not from never
    // having filled it.
    QCOMPARE(list.count(), 3);
    list.setDirectory(directory);
    // The name is kept as it was given, even when no such folder exists.
    QCOMPARE(list.Directory(), directory);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.FileName(), QString());
}

void TestFileListBox::refreshRereadsAndKeepsTheSelection()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    clickRow(list, 2);
    QCOMPARE(list.item(2)->text(), QStringLiteral("b.m"));

    // 0 sorts before C, so b.m moves from row 2 to row 3. The selection has to follow the name and
    // not the row number.
    folder.touch(QStringLiteral("0.m"));
    list.refresh();
    QCOMPARE(entries(list), (QStringList{"0.m", "C.m", "a.m", "b.m"}));
    QCOMPARE(list.FileName(), folder.path() + QDir::separator() + QStringLiteral("b.m"));

    // When the selected file is gone, no neighbour takes over the selection and FileName is empty.
    QVERIFY(QFile::remove(folder.dir.filePath(QStringLiteral("b.m"))));
    list.refresh();
    QCOMPARE(entries(list), (QStringList{"0.m", "C.m", "a.m"}));
    QCOMPARE(list.FileName(), QString());
}

void TestFileListBox::autoRefreshFollowsTheFolder()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.setAutoRefresh(true);

    folder.touch(QStringLiteral("fresh.m"));
    // QTRY_VERIFY runs the event loop while it waits, which lets the notice of the change arrive.
    // A plain QVERIFY would look too early.
    QTRY_VERIFY(entries(list).contains(QStringLiteral("fresh.m")));
    QVERIFY(QFile::remove(folder.dir.filePath(QStringLiteral("a.m"))));
    QTRY_VERIFY(!entries(list).contains(QStringLiteral("a.m")));

    // The watch moves with the folder.
    Folder other;
    list.setDirectory(other.path());
    other.touch(QStringLiteral("there.m"));
    QTRY_VERIFY(entries(list).contains(QStringLiteral("there.m")));
}

void TestFileListBox::autoRefreshFollowsRenames()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.setAutoRefresh(true);
    // A rename leaves the number of scripts at 3, so only the names tell that something changed.
    QVERIFY(QFile::rename(folder.dir.filePath(QStringLiteral("a.m")),
                          folder.dir.filePath(QStringLiteral("z.m"))));
    QTRY_COMPARE(entries(list), (QStringList{"C.m", "b.m", "z.m"}));
    // A script saved under a name that is not one becomes one by a rename, as editors save.
    QVERIFY(QFile::rename(folder.dir.filePath(QStringLiteral("notes.txt")),
                          folder.dir.filePath(QStringLiteral("notes.m"))));
    QTRY_COMPARE(entries(list), (QStringList{"C.m", "b.m", "notes.m", "z.m"}));
}

void TestFileListBox::refreshWithTheSameNamesChangesNothing()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.setAutoRefresh(true);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    clickRow(list, 1);
    // The address shows whether the row was kept or made anew. It is compared before it is used
    // below, so a deleted item is not dereferenced.
    QListWidgetItem* const before = list.item(1);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(list.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);

    // New contents and a file that is not a script: the watch fires, the names stay the same.
    {
        // The inner scope closes the file, which writes its contents out before the refresh.
        QFile file(folder.dir.filePath(QStringLiteral("a.m")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x = 1;\n");
    }
    folder.touch(QStringLiteral("more.txt"));
    list.refresh();
    QCOMPARE(reset.count() + removed.count() + inserted.count(), 0);
    QCOMPARE(list.item(1), before);
    QVERIFY(before->isSelected());

    // A real change still comes through after those.
    folder.touch(QStringLiteral("fresh.m"));
    QTRY_VERIFY(entries(list).contains(QStringLiteral("fresh.m")));
    // fresh.m sorts after b.m, so a.m keeps row 1, and it has to stay selected while the list
    // changes.
    QCOMPARE(list.FileName(), folder.path() + QDir::separator() + QStringLiteral("a.m"));
}

void TestFileListBox::doubleClickIsReported()
{
    Folder folder;
    TFileListBox list;
    list.setMask(QStringLiteral("*.m"));
    list.setDirectory(folder.path());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy clicked(&list, &TFileListBox::DblClick);
    QString nameAtDoubleClick;
    // FileName is read while the signal is being sent: a receiver has to find the double-clicked
    // file there already.
    connect(&list, &TFileListBox::DblClick, this, [&] { nameAtDoubleClick = list.FileName(); });
    const QPoint at = list.visualItemRect(list.item(0)).center();
    // The plain click selects the row and must not send DblClick, so the count below is 1.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(nameAtDoubleClick, folder.path() + QDir::separator() + QStringLiteral("C.m"));
}

int runFileListBoxTests(int argc, char** argv)
{
    TestFileListBox tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestFileListBox.moc"
