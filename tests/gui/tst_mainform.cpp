// The window's component tree and the behaviour of the shell around Octave, with no Octave
// started (the locate dialog is cancelled).
#include "Components.h"
#include "console/TCmdBox.h"
#include "FakeDialogs.h"
#include "HistoryRows.h"
#include "mainform/FormMain.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "widgets/TSplitter.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The key code a shortcut is stored as: Ctrl adds 16384, Alt 32768, to the virtual-key code.
int storedKeyCode(const QKeySequence& sequence)
{
    // An empty sequence has no first key combination to read, so it leaves here with 0, the same
    // value that the actions rows use for "shortcut not compared".
    if (sequence.isEmpty())
        return 0;
    // Only the first combination counts: a shortcut of several strokes would be judged by its
    // first stroke alone.
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    int code = 0;
    // Letters and function keys are the two ranges translated. Ctrl+R gives 82 for R plus 16384,
    // so 16466; Alt+F4 gives 0x70 + 3, which is 115, plus 32768, so 32883. Those are the numbers
    // in the rows of actions_data.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        code = 'A' + (key - Qt::Key_A);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        code = 0x70 + (key - Qt::Key_F1);
    // The modifiers are added even when the key itself was not translated, so Ctrl with a key
    // outside both ranges gives a bare 16384. Shift and the other modifiers change nothing in the
    // result.
    if (combination.keyboardModifiers() & Qt::ControlModifier)
        code += 16384;
    if (combination.keyboardModifiers() & Qt::AltModifier)
        code += 32768;
    return code;
}

} // namespace

// Each test that needs a window builds one through createWindow or openWindow, finds its parts by
// object name and drives them by signals, actions or events. The scripted answers in the fake
// dialogs must be in place before the step that asks, because the dialog is answered during that
// step. The window, its dialogs and its directory are shared through the members and thrown away
// after each test and each data row.
class TestMainForm : public QObject {
    Q_OBJECT

private:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the dialogs it points to and before the directory that holds its settings
    // file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TMainForm> m_form;

    // A window whose Octave search finds nothing and whose locate dialog is cancelled, with the
    // given settings file; not shown yet.
    TMainForm& createWindow(const QByteArray& ini = {})
    {
        // Call this once in a test. The directory and the dialogs are replaced before the window
        // is, so a window from an earlier call would be left pointing at deleted dialogs until the
        // assignment further down.
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = std::make_unique<FakeDialogs>();
        const QString iniPath = m_dir->filePath(QStringLiteral("vantrel.ini"));
        // Without content the file is not created at all, which is the state of a first run. With
        // content, the file object ends with this block, so the text is flushed to disk before the
        // window is built and reads it.
        if (!ini.isEmpty()) {
            QFile f(iniPath);
            if (f.open(QIODevice::WriteOnly))
                f.write(ini);
        }
        TMainForm::Options options;
        // A plain pointer: the fixture keeps the ownership and must keep the dialogs alive as long
        // as the window.
        options.dialogs = m_dialogs.get();
        options.iniFileName = iniPath;
        // The one candidate lies in the fresh directory, where nothing creates it, so the search
        // fails in the same way on machines that do have Octave installed.
        options.octaveCandidates = {m_dir->filePath(QStringLiteral("no-such-octave"))};
        m_form = std::make_unique<TMainForm>(options);
        return *m_form;
    }

    TMainForm& openWindow(const QByteArray& ini = {})
    {
        // With no Octave to be found, this call already runs through two information boxes and the
        // cancelled locate dialog. Tests that count boxes or titles afterwards must allow for
        // them, by clearing the list or by taking the count first.
        createWindow(ini).showFirstTime();
        return *m_form;
    }

private slots:
    void cleanup()
    {
        // Runs after every data row too. The window goes first, so nothing it does on its way down
        // can reach deleted dialogs or a removed directory.
        m_form.reset();
        m_dialogs.reset();
        m_dir.reset();
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<bool>("hasImage");
        QTest::newRow("exit") << "ActFileExit"
                              << "File"
                              << "&Exit"
                              << "" << 32883 << false;
        QTest::newRow("restart") << "ActOctaveRestart"
                                 << "Octave"
                                 << "&Restart Octave"
                                 << "Restart Octave" << 16466 << true;
        QTest::newRow("change directory") << "ActOctaveChDir"
                                          << "Octave"
                                          << "&Change Octave directory ..."
                                          << "Change Octave directory" << 16452 << false;
        // A key code of 0 means that the row makes no statement about the shortcut; it does not
        // assert that there is none.
        QTest::newRow("clear") << "ActClearPrompt"
                               << "Octave"
                               << "&Clear Octave prompt"
                               << "Clear Octave prompt" << 0 << true;
        QTest::newRow("save") << "ActSaveOutput"
                              << "Octave"
                              << "&Save output to file"
                              << "" << 16467 << true;
        // The menu shows this action with Ctrl+Pause, but storedKeyCode has no translation for
        // Pause. The row therefore gives 0, and the shortcut text is checked by the octave row of
        // menus instead.
        QTest::newRow("interrupt") << "ActOctaveInterrupt"
                                   << "Octave"
                                   << "&Interrupt Octave"
                                   << "Interrupt the running command" << 0 << true;
    }

    void actions()
    {
        QFETCH(QString, name);
        TMainForm& form = openWindow();
        auto* action = form.findChild<QAction*>(name);
        QVERIFY(action);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, keyCode);
        QFETCH(bool, hasImage);
        // A property that was never set reads as an empty string, so a row with an empty hint
        // passes both for an empty property and for an absent one.
        QCOMPARE(action->property("Category").toString(), category);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->property("Hint").toString(), hint);
        if (keyCode)
            QCOMPARE(storedKeyCode(action->shortcut()), keyCode);
        // Compared in both directions: an icon that turns up on an action meant to have none fails
        // as well.
        QCOMPARE(!action->icon().isNull(), hasImage);
        // The shortcuts belong to the window.
        QVERIFY(form.actions().contains(action));
    }

    void menus_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items");
        // The lists are compared whole and in order, so an entry added to a menu needs its row
        // changed. An empty string stands for a separator, and the part after the tab is the
        // shortcut text that Qt puts in a column of its own.
        QTest::newRow("file") << "&File"
                              << QStringList{"&New script\tCtrl+N",
                                             "&Open ...\tCtrl+O",
                                             "&Recent files",
                                             "",
                                             "&Load workspace ...",
                                             "Save &workspace ...",
                                             "",
                                             "&Save\tCtrl+S",
                                             "",
                                             "&Exit\tAlt+F4"};
        QTest::newRow("edit") << "&Edit"
                              << QStringList{"&Find in the console ...\tCtrl+F", "",
                                             "&Preferences ..."};
        QTest::newRow("help") << "&Help"
                              << QStringList{"&Documentation", "&Keyboard shortcuts", "",
                                             "&About Vantrel"};
        QTest::newRow("octave") << "&Octave"
                                << QStringList{"&Change Octave directory ...\tCtrl+D",
                                               "&Restart Octave\tCtrl+R",
                                               "&Interrupt Octave\tCtrl+Pause", "",
                                               "C&hoose Octave executable ..."};
    }

    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        TMainForm& form = openWindow();
        QMenu* found = nullptr;
        // The titles are compared with their ampersands, so a moved access key counts as a
        // different menu. A missing title and an entry without a menu both leave a null pointer
        // for the check below.
        for (QAction* a : component<QMenuBar>(form, "VantrelMainMenu")->actions())
            if (a->text() == menu)
                found = a->menu();
        QVERIFY(found);
        QStringList shown;
        for (QAction* a : found->actions())
            shown << (a->isSeparator() ? QString() : a->text());
        QCOMPARE(shown, items);
    }

    void menuItemRunsItsActionOnce()
    {
        TMainForm& form = openWindow();
        // The menu entry and the action are two objects. The spy sits on the action while the
        // entry is triggered, so an entry connected twice would show up as a count of 2.
        QSignalSpy spy(component<QAction>(form, "ActOctaveChDir"), &QAction::triggered);
        // Opening the window has already been through the locate dialog; clearing the titles
        // leaves just the one that the menu entry causes. The single empty answer then stands for
        // Cancel.
        m_dialogs->fileDialogTitles.clear();
        m_dialogs->fileAnswers = {QString()};
        component<QAction>(form, "MenuOctaveChDir")->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_dialogs->fileDialogTitles, QStringList{"Select Octave directory"});
    }

    void components()
    {
        TMainForm& form = openWindow();
        // The names belong to widgets, a timer, actions' owners and menus alike, so the search is
        // for plain QObject. The name is also the failure message, which tells which one is
        // missing.
        for (const char* name : {"OctavePrompt", "VantrelToolBar", "TBRestart", "TBClearPrompt",
                                 "TBSaveOutput", "DECurrentDir", "VantrelSplitter", "PanelWork",
                                 "HCFiles", "FLBBrowser", "Splitter1", "HCHistory", "LBHistory",
                                 "ReadOutputIdleTimer", "VantrelMainMenu", "VantrelActionList"})
            QVERIFY2(form.findChild<QObject*>(QString::fromLatin1(name)), name);
        QCOMPARE(form.windowTitle(), QStringLiteral("Vantrel"));
        // These are the measures of a start without a settings file. The rows of restoredLayout
        // rely on the same defaults, 640 by 480 and a pane of 177, for keys their text leaves out,
        // so a changed default has to be changed in both places.
        QCOMPARE(form.size(), QSize(640, 480));
        QCOMPARE(component<QFrame>(form, "PanelWork")->width(), 177);
        QCOMPARE(component<QTimer>(form, "ReadOutputIdleTimer")->interval(), 100);
        QVERIFY(!component<QTimer>(form, "ReadOutputIdleTimer")->isActive()); // no Octave
        QCOMPARE(component<QHeaderView>(form, "HCFiles")
                     ->model()
                     ->headerData(0, Qt::Horizontal)
                     .toString(),
                 QStringLiteral("Files"));
        QCOMPARE(component<QHeaderView>(form, "HCHistory")
                     ->model()
                     ->headerData(0, Qt::Horizontal)
                     .toString(),
                 QStringLiteral("History"));
        QCOMPARE(component<QToolBar>(form, "VantrelToolBar")->height(), 28);
        QCOMPARE(component<TDirectoryEdit>(form, "DECurrentDir")->width(), 153);
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("acceptMode");
        QTest::addColumn<int>("fileMode");
        QTest::newRow("locate") << "DlgLocateOctave"
                                << "ActOctaveChooseExe"
                                << "Locate Octave executable" << int(QFileDialog::AcceptOpen)
                                << int(QFileDialog::ExistingFile);
        QTest::newRow("directory") << "DlgChangeDirectory"
                                   << "ActOctaveChDir"
                                   << "Select Octave directory" << int(QFileDialog::AcceptOpen)
                                   << int(QFileDialog::Directory);
        QTest::newRow("save") << "DlgSaveOutput"
                              << "ActSaveOutput"
                              << "Save File As" << int(QFileDialog::AcceptSave)
                              << int(QFileDialog::AnyFile);
    }

    void dialogs()
    {
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(int, acceptMode);
        QFETCH(int, fileMode);
        // The window is created but not shown. Showing it would open the locate dialog, and then
        // the locate row would find its dialog already made and every row would see an extra
        // title.
        TMainForm& form = createWindow();
        // Made on first use (the fake dialog is cancelled), not with the window.
        QVERIFY(!form.findChild<QFileDialog*>(name));
        component<QAction>(form, qPrintable(action))->trigger();
        QFileDialog* dialog = component<QFileDialog>(form, qPrintable(name));
        QCOMPARE(m_dialogs->fileDialogTitles, QStringList{title});
        QCOMPARE(int(dialog->acceptMode()), acceptMode);
        QCOMPARE(int(dialog->fileMode()), fileMode);
    }

    void toolTips()
    {
        TMainForm& form = openWindow();
        QCOMPARE(component<QToolButton>(form, "TBRestart")->toolTip(),
                 QStringLiteral("Restart Octave"));
        QCOMPARE(component<QToolButton>(form, "TBClearPrompt")->toolTip(),
                 QStringLiteral("Clear Octave prompt"));
        QCOMPARE(component<QToolButton>(form, "TBSaveOutput")->toolTip(),
                 QStringLiteral("Save output to file"));
        // The signals for entering and leaving are emitted by hand below, so this check does not
        // depend on the window system giving the window the focus.
        QCOMPARE(component<TDirectoryEdit>(form, "DECurrentDir")->Hint(),
                 QStringLiteral("Current Octave directory"));
        // Focus shows the full directory; leaving it brings the caption back.
        component<TDirectoryEdit>(form, "DECurrentDir")->setDirectory(m_dir->path());
        emit component<TDirectoryEdit>(form, "DECurrentDir")->Enter();
        QCOMPARE(component<TDirectoryEdit>(form, "DECurrentDir")->Hint(), m_dir->path());
        emit component<TDirectoryEdit>(form, "DECurrentDir")->Exit();
        QCOMPARE(component<TDirectoryEdit>(form, "DECurrentDir")->Hint(),
                 QStringLiteral("Current Octave directory"));
    }

    void headerWidthsFollowThePane()
    {
        TMainForm& form = openWindow();
        QCOMPARE(component<QHeaderView>(form, "HCFiles")->sectionSize(0), 177);
        // The header follows when the layout has been worked out again, which needs the event
        // loop, hence the waiting comparison for the first header. The other two are compared
        // directly, because they should have followed in that same pass.
        component<QFrame>(form, "PanelWork")->setFixedWidth(300);
        QTRY_COMPARE(component<QHeaderView>(form, "HCFiles")->sectionSize(0), 300);
        QCOMPARE(component<QHeaderView>(form, "HCHistory")->sectionSize(0), 300);
        QCOMPARE(component<QHeaderView>(form, "HCWorkspace")->sectionSize(0), 300);
    }

    void dragging_the_list_splitter_changes_only_the_file_list()
    {
        TMainForm& form = openWindow();
        QTRY_VERIFY(form.isVisible());
        // Taken once the window is visible, since the history list has its real height only after
        // the layout has run.
        const int before = component<QListView>(form, "LBHistory")->height();
        const int y = component<TSplitter>(form, "Splitter1")->height() / 2;
        QTest::mousePress(component<TSplitter>(form, "Splitter1"), Qt::LeftButton, {},
                          QPoint(20, y));
        // Built by hand to have the exact state of a move during a drag: no button caused the
        // event, but the left one is held. The global position is given as well, because the
        // splitter itself moves under the pointer while the drag goes on.
        QMouseEvent move(QEvent::MouseMove, QPointF(20, y + 40),
                         component<TSplitter>(form, "Splitter1")->mapToGlobal(QPointF(20, y + 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(component<TSplitter>(form, "Splitter1"), &move);
        QTest::mouseRelease(component<TSplitter>(form, "Splitter1"), Qt::LeftButton, {},
                            QPoint(20, y + 40));
        // The file list starts at 180 pixels, so a drag of 40 downwards makes it 220, and the
        // history list below pays for it with the same 40.
        QTRY_COMPARE(component<TFileListBox>(form, "FLBBrowser")->height(), 220);
        QTRY_COMPARE(component<QListView>(form, "LBHistory")->height(), before - 40);
    }

    void preferencesShowNoMessageBox()
    {
        TMainForm& form = openWindow();
        // The boxes of the start are already in the list, so the test compares with the count
        // before the action, not with zero.
        const int shown = m_dialogs->informations.size();
        component<QAction>(form, "MenuEditPrefs")->trigger();
        QCOMPARE(m_dialogs->informations.size(), shown);
        QVERIFY(form.isVisible());
    }

    void focusStartsInTheConsole()
    {
        TMainForm& form = openWindow();
        // Qt reports a focus widget only while one of the program's windows is active, so the
        // activation has to come first.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.console()));
    }

    void firstRunAsksBeforeTheWindowShows()
    {
        // Nothing found on the search path and the dialog cancelled: the two boxes come in turn,
        // before the window is visible, and no Octave runs.
        createWindow();
        QList<bool> visibleAtBox;
        // Set between creating and showing: the fake dialogs exist only after createWindow, and
        // the boxes come during showFirstTime. By then m_form is assigned, so the callback can use
        // it.
        m_dialogs->onInformation = [&](const FakeDialogs::Shown&) {
            visibleAtBox << m_form->isVisible();
        };
        m_form->showFirstTime();
        QCOMPARE(m_dialogs->informations.size(), 2);
        QCOMPARE(m_dialogs->informations[0].caption,
                 QStringLiteral("Octave executable not set or invalid"));
        QVERIFY(m_dialogs->informations[1].text.startsWith(
            QStringLiteral("You haven't chosen any GNU Octave executable\r\n")));
        QCOMPARE(visibleAtBox, (QList<bool>{false, false}));
        QVERIFY(m_form->isVisible());
        QVERIFY(!m_form->octaveProcess());
        // Nothing is written before the close.
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("vantrel.ini"))));
    }

    void enteredLineIsInTheSavedHistoryEvenWithoutAPrompt()
    {
        // No Octave answers, so no prompt ever shows the entry in the list: the close must still
        // store it.
        TMainForm& form = openWindow();
        // Stands in for Enter in the console. With no Octave to take the line the window reports a
        // failed write, as the last box after those of the start, and the entry must survive that
        // failure.
        emit form.console()->Input(form.console(), "disp(42)");
        QCOMPARE(m_dialogs->informationTexts().constLast(),
                 QStringLiteral("Something's wrong... not all input are written"));
        // Closing is what writes the settings, so the file can be read only after this. The first
        // entry is stored as Item0, and the lines end in CR LF.
        QVERIFY(form.close());
        QFile f(m_dir->filePath(QStringLiteral("vantrel.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Item0=disp(42)\r\n"));
        QCOMPARE(history_rows::count(component<QListView>(form, "LBHistory")), 1);
    }

    void closeWithoutOctaveIsAllowedAndSaves()
    {
        TMainForm& form = openWindow();
        QVERIFY(form.close());
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("vantrel.ini"))));
    }

    void restoredLayout_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<int>("listHeight");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("plain") << QByteArray("[GUI]\r\nMainForm_Left=-20\r\nMainForm_Top=-10\r\n"
                                             "MainForm_Width=700\r\nMainForm_Height=500\r\n"
                                             "PanelWork_Width=200\r\nFLBBrowser_Height=150\r\n")
                               << QRect(-20, -10, 700, 500) << false << 200 << 150 << QStringList{};
        // Section, keys and value are matched without regard to case, and bare LF line ends are
        // accepted. The height is not given, so it stays at the default 480.
        QTest::newRow("small letters and maximized in capitals")
            << QByteArray("[gui]\nmainform_width=610\nMAINFORM_WINDOWSTATE=WSMAXIMIZED\n")
            << QRect(0, 0, 610, 480) << true << 177 << 180 << QStringList{};
        // A missing width gives the default 177, but a width that is not a number does not: "wide"
        // is read as 0, and the lower limit then lifts that to 30.
        QTest::newRow("unknown state stays normal, bad number gives 0 and is clamped")
            << QByteArray("[GUI]\r\nMainForm_WindowState=big\r\nPanelWork_Width=wide\r\n")
            << QRect(0, 0, 640, 480) << false << 30 << 180 << QStringList{};
        // The count decides how many entries there are: Item1 and Item2 are missing, and they come
        // back as empty strings instead of shortening the list.
        QTest::newRow("count 3 with only the first item")
            << QByteArray("[GUI.LBHistory_Items]\r\nCount=3\r\nItem0=x = 1\r\n")
            << QRect(0, 0, 640, 480) << false << 177 << 180 << QStringList{"x = 1", "", ""};
        QTest::newRow("items without a count are read, not lost at the next close")
            << QByteArray("[GUI.LBHistory_Items]\r\nItem0=x = 1\r\n") << QRect(0, 0, 640, 480)
            << false << 177 << 180 << QStringList{"x = 1"};
    }

    void restoredLayout()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QRect, geometry);
        QFETCH(bool, maximized);
        QFETCH(int, paneWidth);
        QFETCH(int, listHeight);
        QFETCH(QStringList, history);
        openWindow(ini);
        QCOMPARE(m_form->isMaximized(), maximized);
        // The size of a maximized window depends on the screen, so only the width it would return
        // to is compared in that case.
        if (!maximized) {
            QCOMPARE(m_form->size(), geometry.size());
            // A top left of 0, 0 marks the rows whose settings give no position; there the
            // placement is left to the window system and not compared.
            if (geometry.topLeft() != QPoint(0, 0))
                QCOMPARE(m_form->pos(), geometry.topLeft());
        } else {
            QCOMPARE(m_form->normalGeometry().width(), geometry.width());
        }
        QCOMPARE(component<QFrame>(m_form, "PanelWork")->width(), paneWidth);
        QCOMPARE(component<TFileListBox>(m_form, "FLBBrowser")->height(), listHeight);
        QStringList shown;
        shown << history_rows::shown(component<QListView>(m_form, "LBHistory"));
        QCOMPARE(shown, history);
    }

    void missingLastDirFallsBackToTheStartFolder()
    {
        // Where the program was started, as octave-cli does; not the program's own folder.
        QTemporaryDir startedIn;
        // The working directory belongs to the whole process. It is put back right after the
        // window has opened and before the first comparison, because a failing comparison leaves
        // the function at once and later tests would run in a deleted folder.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(startedIn.path()));
        openWindow("[Octave]\r\nLastDir=/nonexistent/deleted-since\r\n");
        QDir::setCurrent(before);
        const QString folder = startedIn.path();
        QCOMPARE(m_form->octaveAttr().LastDir, folder);
        QCOMPARE(component<TDirectoryEdit>(m_form, "DECurrentDir")->Directory(), folder);
        // Only the two boxes about the missing executable; none about the directory.
        QCOMPARE(m_dialogs->informations.size(), 2);
    }

    void settingsFileBesideTheProgramWhenWritable()
    {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("vantrel"));
        QCOMPARE(TMainForm::settingsFileFor(exe), dir.filePath(QStringLiteral("vantrel.ini")));
        // With rights to write everywhere the fallback is never taken, so the rest of the test
        // would have nothing to show.
        if (QFileInfo(QStringLiteral("/proc")).isWritable())
            QSKIP("running with rights to write everywhere");
        // A folder nobody may write to: the user's configuration folder takes the file.
        const QString elsewhere = TMainForm::settingsFileFor(QStringLiteral("/proc/vantrel"));
        QVERIFY(!elsewhere.startsWith(QStringLiteral("/proc/")));
        QVERIFY(elsewhere.endsWith(QStringLiteral("/vantrel.ini")));
    }

    void restartQuestionText()
    {
        const QString text = TMainForm::restartQuestion();
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        // The padding brings the first line to the width of the second: 7 blanks, 22 characters of
        // text and 8 blanks are 37, and the second line has 37 characters too.
        QCOMPARE(lines[0], QString(7, QLatin1Char(' ')) + QStringLiteral("Are you sure about it?") +
                               QString(8, QLatin1Char(' ')));
        QCOMPARE(lines[0].size(), 37);
        QCOMPARE(lines[1], QStringLiteral("You will lose all current information"));
    }

    void restartAnsweredNoChangesNothing()
    {
        TMainForm& form = openWindow();
        form.console()->WriteText("kept\n");
        // The answer is queued before the action runs, because the question is asked and answered
        // inside trigger().
        m_dialogs->questionAnswers = {QMessageBox::No};
        component<QAction>(form, "ActOctaveRestart")->trigger();
        QCOMPARE(m_dialogs->questions.size(), 1);
        QCOMPARE(m_dialogs->questions[0].caption, QStringLiteral("Confirm restarting Octave"));
        QCOMPARE(QByteArray::fromStdString(form.console()->model().lineBytes(0)),
                 QByteArray("kept"));
    }

    void directoryChangeWithoutOctaveStillUpdatesTheBox()
    {
        TMainForm& form = openWindow();
        m_dialogs->fileAnswers = {m_dir->path()};
        component<QAction>(form, "ActOctaveChDir")->trigger();
        QCOMPARE(component<TDirectoryEdit>(form, "DECurrentDir")->Directory(), m_dir->path());
        QVERIFY(QByteArray::fromStdString(form.console()->model().lineBytes(0))
                    .startsWith("Changing Octave directory to \""));
        // With no Octave there is no prompt to follow the announcement, so the window is left in
        // the busy state.
        QCOMPARE(form.octaveAttr().PromptState, psBusy);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
