/*
 * Runs a FilesPane in a bare widget over a temporary folder and checks what it lists, what it does
 * on disk and what it asks of its owner. Before each test function or data row, init() rebuilds
 * the folder, the column and the pane, and sets callbacks that append to the member lists instead
 * of reaching Octave, an editor or the desktop. A test then acts through widgets found by object
 * name, or through the pane's methods, and compares those lists, the list box and the disk.
 * Answers to questions are set in m_names and m_dialogs before the action that needs them.
 */
#include "Components.h"
#include "FakeDialogs.h"
#include "files/FilesPane.h"
#include "settings/TIniPropStorage.h"
#include "widgets/TFileListBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates the file, or empties one that exists, since WriteOnly truncates. With no bytes given,
// write() returns 0, which equals the size, so making an empty file counts as success.
bool touch(const QString& path, const QByteArray& bytes = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What the list shows, folders marked with a trailing '/' and scripts with a leading '*'.
QStringList shown(const TFileListBox& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* entry = list.item(i);
        // The folder test comes first, so a folder gets its slash whatever its font. A script is
        // told by the bold font alone, not by its suffix.
        if (TFileListBox::isFolder(entry))
            out << entry->text() + QLatin1Char('/');
        else if (entry->font().bold())
            out << QLatin1Char('*') + entry->text();
        else
            out << entry->text();
    }
    return out;
}

} // namespace

// The Files pane on its own, over a fixture folder: what it lists, what a double-click and Up
// ask Octave, what the context menu does to the files, and the filter in the settings.
class TestFilesPane : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept apart from m_dir, so the trash neither shows up in the listed folder nor goes when
    // init() clears it.
    QTemporaryDir m_dataHome;
    // Holds the widgets the pane installs. cleanup() destroys it after each test while m_dialogs,
    // whose raw pointer the pane was given, lives on until the next init() replaces it.
    std::unique_ptr<QWidget> m_column;
    std::unique_ptr<FakeDialogs> m_dialogs;
    FilesPane* m_pane = nullptr;
    // Lines from both callbacks, plain commands and directory changes, in the order they came.
    // Comparing the whole list also shows that nothing was sent twice.
    QByteArrayList m_commands;
    QStringList m_opened;
    QStringList m_external;
    QStringList m_names;
    QStringList m_dirs;

    QString fixture(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // Looked up at each call and not stored, because init() builds a new column for every test.
    TFileListBox* list() const { return component<TFileListBox>(m_column.get(), "FLBBrowser"); }

    void select(const QString& name)
    {
        const QList<QListWidgetItem*> found = list()->findItems(name, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        list()->setCurrentItem(found.constFirst());
    }

    // Sends real mouse events to the middle of the entry. visualItemRect() gives viewport
    // coordinates, so the events go to the viewport and not to the list itself.
    void doubleClick(const QString& name)
    {
        select(name);
        QListWidgetItem* entry = list()->currentItem();
        const QPoint at = list()->visualItemRect(entry).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    void initTestCase()
    {
        // Deleted files go to a trash of the test's own.
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    }

    void init()
    {
        // removeRecursively() takes the folder itself away too, so it is made again under the same
        // path. Without this, what one test renames, adds or deletes would change the lists the
        // next one expects.
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_dir.path()));
        // mkpath() makes "sub" on the way to "sub/deeper", and the files below need it for
        // "sub/inner.m". The name "it's" is there to test quoting, and ".hidden" must stay out of
        // the listings.
        for (const char* folder : {"beta", "Alpha", "it's", ".hidden", "sub/deeper"})
            QVERIFY(QDir(m_dir.path()).mkpath(QString::fromUtf8(folder)));
        for (const char* file : {"zeta.m", "alpha.m", "notes.txt", "data.csv", "sub/inner.m"})
            QVERIFY(touch(fixture(file), "x = 1;\n"));
        // The length is given because the first byte is zero: read as a C string, the data would
        // be empty.
        QVERIFY(touch(fixture("blob.bin"), QByteArray("\x00\x01\x02\xff\xfe", 5)));
        m_column = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_column.get());
        m_dialogs = std::make_unique<FakeDialogs>();
        m_pane = new FilesPane(m_column.get(), m_dialogs.get());
        m_pane->install(layout);
        m_commands.clear();
        m_opened.clear();
        m_external.clear();
        m_names.clear();
        m_dirs.clear();
        m_pane->setEnterCommand([this](const QByteArray& line) { m_commands << line; });
        m_pane->setChangeDirectory([this](const QString& dir, const QByteArray& command) {
            m_commands << command;
            m_dirs << dir;
        });
        m_pane->setOpenFile([this](const QString& path) { m_opened << path; });
        m_pane->setOpenExternally([this](const QString& path) {
            m_external << path;
            return true;
        });
        // Each question for a name takes the next answer; none left is Cancel.
        m_pane->setAskName([this](const QString&, const QString&, QString* name) {
            if (m_names.isEmpty())
                return false;
            *name = m_names.takeFirst();
            return true;
        });
        m_column->resize(240, 400);
        m_column->show();
        m_pane->setDirectory(m_dir.path());
        // Clicks are aimed at the places of entries, which need a column that is laid out and on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_column.get()));
    }

    void cleanup() { m_column.reset(); }

    // Each row gives a filter and the whole list expected for it, in order. The folders lead every
    // row, ".hidden" is in none, and "inner.m" is absent because the listing does not go down into
    // "sub".
    void listing_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("entries");
        const QStringList folders{"Alpha/", "beta/", "it's/", "sub/"};
        QTest::newRow("scripts after the folders, by default")
            << QStringLiteral("*.m") << folders + QStringList{"*alpha.m", "*zeta.m"};
        QTest::newRow("empty: every file, scripts marked")
            << QString()
            << folders + QStringList{"*alpha.m", "blob.bin", "data.csv", "notes.txt", "*zeta.m"};
        QTest::newRow("several patterns")
            << QStringLiteral("*.csv; *.txt") << folders + QStringList{"data.csv", "notes.txt"};
        // "ta" is found in "data.csv" and "zeta.m", but not in "alpha.m", "blob.bin" or
        // "notes.txt". "beta/" owes its place to being a folder, not to the match.
        QTest::newRow("a word without a wildcard is a part of the name")
            << QStringLiteral("ta") << folders + QStringList{"data.csv", "*zeta.m"};
        QTest::newRow("folders stay when no file passes") << QStringLiteral("*.none") << folders;
    }

    void listing()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, entries);
        // Typed keys are added to the text already in the field, so it is emptied first. In the
        // row with the empty filter keyClicks() sends nothing, and this clear() is the whole
        // change.
        component<QLineEdit>(m_column.get(), "EDFilesFilter")->clear();
        QTest::keyClicks(component<QLineEdit>(m_column.get(), "EDFilesFilter"), filter);
        QCOMPARE(shown(*list()), entries);
    }

    void filesThatComeAndGoAreFollowed()
    {
        QVERIFY(touch(fixture("late.m")));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("later")));
        // The change is noticed through the event loop, so the check is tried again until it
        // holds. Script and folder were both made before events ran again, so the folder needs no
        // wait of its own.
        QTRY_VERIFY(shown(*list()).contains(QStringLiteral("*late.m")));
        QVERIFY(shown(*list()).contains(QStringLiteral("later/")));
        QVERIFY(QFile::remove(fixture("late.m")));
        QTRY_VERIFY(!shown(*list()).contains(QStringLiteral("*late.m")));
    }

    void doubleClickOnAFolderAsksOctaveToGoThere_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("beta");
        QTest::newRow("a quote in the name") << QStringLiteral("it's");
    }

    void doubleClickOnAFolderAsksOctaveToGoThere()
    {
        QFETCH(QString, folder);
        doubleClick(folder);
        QString quoted = m_dir.filePath(folder);
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        // One command exactly: the single click that comes before the double-click must not send
        // its own. For "it's" the path in it ends in it''s, while m_dirs below holds the name as
        // on disk.
        QCOMPARE(m_commands, QByteArrayList{"cd '" + quoted.toUtf8() + "'"});
        QCOMPARE(m_dirs, QStringList{m_dir.filePath(folder)});
        QVERIFY(m_opened.isEmpty());
        // The pane only asks; the window moves it, and Octave's prompt has the last word.
        QCOMPARE(m_pane->directory(), m_dir.path());
    }

    void upAsksForTheParent()
    {
        m_pane->setDirectory(fixture("sub/deeper"));
        QTest::mouseClick(component<QToolButton>(m_column.get(), "TBFilesUp"), Qt::LeftButton);
        QCOMPARE(m_commands, QByteArrayList{"cd '" + fixture("sub").toUtf8() + "'"});
        QCOMPARE(m_dirs, QStringList{fixture("sub")});
        m_commands.clear();
        // The root has no parent, so goUp() has nothing to ask. As m_commands is cleared before
        // this line, the check also shows that setDirectory() sends no command.
        m_pane->setDirectory(QStringLiteral("/"));
        m_pane->goUp();
        QVERIFY(m_commands.isEmpty());
    }

    void doubleClickOpensTextInTheEditorAndTheRestOnTheDesktop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inEditor");
        QTest::newRow("a script") << QStringLiteral("alpha.m") << true;
        QTest::newRow("a text file") << QStringLiteral("notes.txt") << true;
        QTest::newRow("a binary file") << QStringLiteral("blob.bin") << false;
    }

    void doubleClickOpensTextInTheEditorAndTheRestOnTheDesktop()
    {
        QFETCH(QString, name);
        QFETCH(bool, inEditor);
        // With a filter for scripts, notes.txt and blob.bin would not be in the list to click on.
        component<QLineEdit>(m_column.get(), "EDFilesFilter")->clear();
        doubleClick(name);
        const QStringList path{m_dir.filePath(name)};
        QCOMPARE(m_opened, inEditor ? path : QStringList());
        QCOMPARE(m_external, inEditor ? QStringList() : path);
        QVERIFY(m_commands.isEmpty());
    }

    void runSendsAQuotedRun()
    {
        QVERIFY(touch(fixture("it's here.m")));
        // Going to another folder and back makes the pane read this one again at once, so the new
        // file can be selected without waiting for it to be noticed.
        m_pane->setDirectory(fixture("beta"));
        m_pane->setDirectory(m_dir.path());
        select(QStringLiteral("it's here.m"));
        component<QAction>(m_column.get(), "ActFilesRun")->trigger();
        QString quoted = fixture("it's here.m");
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        QCOMPARE(m_commands, QByteArrayList{"run ('" + quoted.toUtf8() + "')"});
        // A folder is no script.
        m_commands.clear();
        select(QStringLiteral("beta"));
        m_pane->runCurrent();
        QVERIFY(m_commands.isEmpty());
    }

    void loadAndOpenInTheEditorTakeAnyFile()
    {
        component<QLineEdit>(m_column.get(), "EDFilesFilter")->clear();
        select(QStringLiteral("blob.bin"));
        // A double-click sends blob.bin to the desktop; this action takes it to the editor
        // whatever it holds.
        component<QAction>(m_column.get(), "ActFilesOpenInEditor")->trigger();
        QCOMPARE(m_opened, QStringList{fixture("blob.bin")});
        QVERIFY(m_external.isEmpty());
        QVERIFY(QFile::rename(fixture("data.csv"), fixture("it's.mat")));
        // The file was renamed on disk and not through the pane, so the list is read again before
        // the new name is selected.
        list()->refresh();
        select(QStringLiteral("it's.mat"));
        component<QAction>(m_column.get(), "ActFilesLoad")->trigger();
        QCOMPARE(m_commands, QByteArrayList{"load ('" + fixture("it''s.mat").toUtf8() + "')"});
        // Nothing of the sort for a folder.
        m_commands.clear();
        select(QStringLiteral("beta"));
        m_pane->loadCurrent();
        m_pane->openCurrentInEditor();
        QVERIFY(m_commands.isEmpty());
        // The one entry is still blob.bin from above, so the folder opened nothing.
        QCOMPARE(m_opened.size(), 1);
    }

    void newFolderAndScript()
    {
        m_names = {QStringLiteral("made")};
        component<QAction>(m_column.get(), "ActFilesNewFolder")->trigger();
        QVERIFY(QFileInfo(fixture("made")).isDir());
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("made"));

        // An existing name or one with a slash is refused and said why; nothing is touched.
        m_names = {QStringLiteral("beta"), QStringLiteral("a/b")};
        // The first call takes "beta" and the second "a/b". That "a" does not exist afterwards
        // shows that no part of the path was made before the refusal.
        QVERIFY(!m_pane->newFolder());
        QVERIFY(!m_pane->newFolder());
        QCOMPARE(m_dialogs->informations.size(), 2);
        QVERIFY(m_dialogs->informations.at(0).text.contains(QStringLiteral("exists already")));
        QVERIFY(!QFileInfo::exists(fixture("a")));

        // A script gets its ".m" and opens in the editor; an existing one is never emptied.
        m_names = {QStringLiteral("fresh"), QStringLiteral("zeta.m")};
        QVERIFY(m_pane->newScript());
        QVERIFY(QFileInfo(fixture("fresh.m")).isFile());
        QCOMPARE(m_opened, QStringList{fixture("fresh.m")});
        // "zeta.m" has its suffix already. Were another one added, zeta.m.m would be a free name
        // and this call would succeed.
        QVERIFY(!m_pane->newScript());
        QFile zeta(fixture("zeta.m"));
        QVERIFY(zeta.open(QIODevice::ReadOnly));
        QCOMPARE(zeta.readAll(), QByteArray("x = 1;\n"));
        // Cancelled: nothing made.
        QVERIFY(!m_pane->newScript());
    }

    void rename()
    {
        select(QStringLiteral("zeta.m"));
        m_names = {QStringLiteral("omega.m")};
        component<QAction>(m_column.get(), "ActFilesRename")->trigger();
        QVERIFY(!QFileInfo::exists(fixture("zeta.m")));
        QVERIFY(QFileInfo(fixture("omega.m")).isFile());
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("omega.m"));

        select(QStringLiteral("omega.m"));
        m_names = {QStringLiteral("alpha.m")};
        QVERIFY(!m_pane->renameCurrent());
        QVERIFY(QFileInfo(fixture("omega.m")).isFile());
        QVERIFY(QFileInfo(fixture("alpha.m")).isFile());
        QCOMPARE(m_dialogs->informations.size(), 1);

        // F2 in the list, as in file managers.
        m_column->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_column.get()));
        // F2 is sent as a key and not through the action, so the window has to be active and the
        // list has to have the focus.
        list()->setFocus();
        select(QStringLiteral("omega.m"));
        m_names = {QStringLiteral("psi.m")};
        QTest::keyClick(list(), Qt::Key_F2);
        QVERIFY(QFileInfo(fixture("psi.m")).isFile());
    }

    void deleteAsksFirst()
    {
        select(QStringLiteral("alpha.m"));
        m_dialogs->questionAnswers = {QMessageBox::No};
        QVERIFY(!m_pane->deleteCurrent());
        QVERIFY(QFileInfo(fixture("alpha.m")).isFile());

        m_dialogs->questionAnswers = {QMessageBox::Yes};
        component<QAction>(m_column.get(), "ActFilesDelete")->trigger();
        QVERIFY(!QFileInfo::exists(fixture("alpha.m")));
        QVERIFY(!shown(*list()).contains(QStringLiteral("*alpha.m")));

        // The Delete key asks too, also after the menu was opened where no entry is.
        emit list()->customContextMenuRequested(QPoint(2, list()->viewport()->height() - 2));
        // Closed before Delete is pressed, so that the open menu does not take the key. It was
        // asked for two pixels above the bottom edge, below the last entry.
        component<QMenu>(m_column.get(), "MenuFiles")->close();
        m_column->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_column.get()));
        list()->setFocus();
        select(QStringLiteral("zeta.m"));
        m_dialogs->questionAnswers = {QMessageBox::No};
        QTest::keyClick(list(), Qt::Key_Delete);
        // Questions add up over the whole test: No, Yes and No make three so far, so the one about
        // the folder below is found at index 3.
        QCOMPARE(m_dialogs->questions.size(), 3);
        QVERIFY(QFileInfo(fixture("zeta.m")).isFile());

        // A folder goes with what it holds.
        select(QStringLiteral("sub"));
        m_dialogs->questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        QVERIFY(m_pane->deleteCurrent());
        QVERIFY(!QFileInfo::exists(fixture("sub")));
        QVERIFY(m_dialogs->questions.at(3).text.contains(QStringLiteral("all it holds")));
    }

    void deleteMakesTheDataFolderItsTrashNeeds()
    {
        // A user without ~/.local/share yet: the trash is made there, never in the working folder.
        const QString data = m_dataHome.filePath(QStringLiteral("not yet/share"));
        qputenv("XDG_DATA_HOME", data.toUtf8());
        select(QStringLiteral("zeta.m"));
        m_dialogs->questionAnswers = {QMessageBox::Yes};
        // The result is kept and checked after the variable is set back, because a failing QVERIFY
        // returns at once and would leave later tests with this data home.
        const bool deleted = m_pane->deleteCurrent();
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
        QVERIFY(deleted);
        QVERIFY(!QFileInfo::exists(fixture("zeta.m")));
        QVERIFY(QFileInfo(data + QStringLiteral("/Trash/files/zeta.m")).isFile());
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/zeta.m"))));
    }

    void copyPath()
    {
        select(QStringLiteral("it's"));
        component<QAction>(m_column.get(), "ActFilesCopyPath")->trigger();
        // The path is copied as it is on disk, with its quote single, unlike in the commands for
        // Octave.
        QCOMPARE(QApplication::clipboard()->text(), fixture("it's"));
    }

    void filterIsKeptInTheSettings()
    {
        QTemporaryDir settings;
        const QString ini = settings.filePath(QStringLiteral("vantrel.ini"));
        const QByteArray before = "[GUI]\r\nFLBBrowser_Height=150\r\n";
        QVERIFY(touch(ini, before));
        TIniPropStorage store;
        store.setIniFileName(ini);
        store.setOnRestoreProperties([&] { m_pane->restoreSettings(store); });
        store.setOnSaveProperties([&] { m_pane->saveSettings(store); });
        // Set to another value first, so that the default found afterwards must come from the
        // restore.
        m_pane->setFilter(QStringLiteral("anything"));
        QVERIFY(store.RestoreSettings());
        // No key: the scripts, as the pane showed before it had a filter.
        QCOMPARE(m_pane->filter(), QStringLiteral("*.m"));
        // Saving the default filter writes no key: the file stays the same byte for byte, with its
        // foreign section and its CRLF line ends.
        QVERIFY(store.SaveSettings());
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // Closed because the same QFile is opened again below, and open() fails on a file that is
        // open.
        file.close();

        // Empty (every file) is written as "*", which the file can hold.
        m_pane->setFilter(QString());
        QVERIFY(store.SaveSettings());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before + "\r\n[Files]\r\nFilter=*\r\n");
        file.close();
        m_pane->setFilter(QStringLiteral("*.m"));
        QVERIFY(store.RestoreSettings());
        QCOMPARE(m_pane->filter(), QStringLiteral("*"));
        // Four folders and five files: alpha.m, blob.bin, data.csv, notes.txt and zeta.m. The
        // settings file lies in a folder of its own and does not add to them.
        QCOMPARE(shown(*list()).size(), 9);
        // A filter the user typed comes back as typed.
        m_pane->setFilter(QStringLiteral("*.csv; *.txt"));
        QVERIFY(store.SaveSettings());
        m_pane->setFilter(QString());
        QVERIFY(store.RestoreSettings());
        QCOMPARE(m_pane->filter(), QStringLiteral("*.csv; *.txt"));
    }
};

QTEST_MAIN(TestFilesPane)
#include "tst_filespane.moc"
