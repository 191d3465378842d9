// The editor pane on its own: files byte for byte through the real widget, saving and its
// failures, the unsaved guard, reload offers, find and replace, run, the recovery copies.
#include "editor/EditorPane.h"
#include "editor/OctaveRun.h"
#include "editor/RecoveryCopies.h"
#include "editor/ScriptEditor.h"
#include "FakeDialogs.h"
#include "ReadOnlyPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSaveFile>
#include <Qsci/qscilexer.h>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// QScintilla hands the position back through pointers and counts lines from 0, so a result of 3
// means the fourth line of the script.
int cursorLineOf(ScriptEditor* e)
{
    int line = 0, index = 0;
    e->getCursorPosition(&line, &index);
    return line;
}

// Only the nine permission bits are kept. A failed stat gives 0, so a missing file cannot pass for
// one with mode 0700 or 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A file that cannot be opened gives a marker text, not empty bytes, so a failed comparison shows
// the reason and an unreadable file is not taken for an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The file is truncated and written in place, so it stays the same file on disk, unlike a save by
// QSaveFile, which renames a new file over the old one. The QFile closes on return, so the bytes
// are out before the caller goes on.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A pane on the screen (offscreen), with its dialogs answered by the test.
struct PaneFixture {
    // The order of these three members matters. The pane gets a pointer to the dialogs, so they
    // are built before it and destroyed after it, and the temporary folder outlives both.
    QTemporaryDir dir;
    FakeDialogs dialogs;
    EditorPane pane{&dialogs};

    PaneFixture()
    {
        pane.resize(600, 400);
        pane.show();
        // The pane's keys (F5, F9, Ctrl+F ...) are shortcuts of an active window.
        pane.activateWindow();
        active = QTest::qWaitForWindowActive(&pane);
    }
    // Whether the window became active within the wait. Tests that press F5 or F9 or look at the
    // focus verify it first, so a window system that gives no activation is not mistaken for a
    // broken shortcut.
    bool active = false;
    QString path(const QString& name) const { return dir.filePath(name); }
    // Gives the full path back so that the call can stand inside openFile(). An empty path means
    // that the bytes could not be written.
    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString p = path(name);
        return writeBytes(p, bytes) ? p : QString();
    }
    // The tab widget is looked up by its object name, which therefore has to stay the same in the
    // pane. With no tab open the current index is -1 and QTabWidget answers with an empty text.
    QString tabText() const
    {
        return pane.findChild<QTabWidget*>(QStringLiteral("EditorTabs"))
            ->tabText(pane.findChild<QTabWidget*>(QStringLiteral("EditorTabs"))->currentIndex());
    }
};

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. Each test builds its own PaneFixture, so tabs, queued answers and files in
// its folder do not carry over from one test or row to the next.
class TestEditorPane : public QObject {
    Q_OBJECT

private slots:
    void openAndSaveByteForByte_data();
    void openAndSaveByteForByte();
    void readOnlyFileIsShownNotWritten();
    void failedSaveKeepsTheText();
    void saveAsToAnotherFile();
    void guardOnTabClose_data();
    void guardOnTabClose();
    void allowCloseAsksForEveryUnsavedScript();
    void changedOnDiskIsOffered_data();
    void changedOnDiskIsOffered();
    void ownSaveIsNoChange();
    void saveOverAnotherProgramsChangeAsks();
    void saveAsOntoAnotherOpenTabIsRefused();
    void deletedFileKeepsItsText();
    void commentAndUncomment();
    void enterIndentsOctaveBlocks();
    void findReplaceAndGoTo();
    void runSavesThenAsksForRun();
    void runSelectionFromAPrivateFile();
    void runCellAndAdvance();
    void preparedEditorStartsClean_data();
    void preparedEditorStartsClean();
    void horizontalBarOnlyForWideLines();
    void statusBarFoldsAndFont();
    void sessionComesBack();
    void sameFileOpensOnce();
    void badFilesAreRefused();
    void almostUtf8FileKeepsItsUntouchedLines();
    void strangeFilesDoNotBlockTheEditor_data();
    void strangeFilesDoNotBlockTheEditor();
    void largeFileIsAskedAbout_data();
    void largeFileIsAskedAbout();
    void saveInPlaceWhereTheFolderIsReadOnly_data();
    void saveInPlaceWhereTheFolderIsReadOnly();
    void recoveryCopiesFollowTheText();
    void recoveryCopiesOfAKilledWindowComeBack();
};

void TestEditorPane::openAndSaveByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF") << QByteArray("a = 1;\nb = 2;\n");
    QTest::newRow("CR LF") << QByteArray("a = 1;\r\nb = 2;\r\n");
    // The first line ends in CR LF and the last has no end at all, so a save that completed the
    // last line would add bytes and fail the comparison.
    QTest::newRow("no final line end") << QByteArray("x = 3;\r\ny = 4;");
    QTest::newRow("UTF-8") << QByteArray("s = 'Grüße ✓';\nt = '日本';\n");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFx = 1;\r\n");
    // The byte E9 with a line feed after it is not valid UTF-8, so this text has to be read by
    // another encoding and written back through the same one.
    QTest::newRow("legacy code page") << QByteArray("% caf\xE9\nx = 1;\n");
    // With no line end to find, the test below puts the new one at the very end: the expected
    // bytes are disp(1) and then the line end that detectLineEnd() settles on for such a file.
    QTest::newRow("one line, no end") << QByteArray("disp(1)");
    // Longer than a piece of the text the editor takes in at a time (a megabyte of whole lines):
    // the pieces join without a byte lost, doubled or moved, across characters of several bytes.
    QByteArray many;
    // The running number makes every line different, so a line lost, doubled or swapped where two
    // pieces meet shows up in the comparison. The characters take one, two or three bytes each, so
    // a cut at a fixed byte count could fall inside one.
    for (int i = 0; many.size() < 3 * 1024 * 1024; ++i)
        many += "s(" + QByteArray::number(i) + ") = 'Grüße ✓ 日本';\r\n";
    QTest::newRow("several megabytes of lines") << many;
    // Two megabytes and seven bytes without a line end: no piece of whole lines can hold this line
    // within a megabyte, so the text has to go in by some other division or as one longer piece.
    QByteArray oneLong(2 * 1024 * 1024 + 7, 'a');
    oneLong += "\nb = '✓';\n";
    QTest::newRow("one line longer than a piece") << oneLong;
}

void TestEditorPane::openAndSaveByteForByte()
{
    QFETCH(QByteArray, bytes);
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), bytes);
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    QVERIFY(e && !e->isModified());

    // Unchanged: the same bytes go back.
    QString error;
    QVERIFY2(e->save(&error), qPrintable(error));
    QCOMPARE(readAll(path), bytes);

    // A new line takes the file's own line end.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // The CR is looked for first so that the index lies before the whole CR LF pair. In "a =
    // 1;\r\nb = 2;\r\n" it is 6; the index of the LF would be 7, and inserting there would split
    // the pair.
    qsizetype firstEnd = body.indexOf('\r');
    if (firstEnd < 0)
        firstEnd = body.indexOf('\n');
    const QByteArray lineEnd = ScriptFile::lineEndBytes(ScriptFile::detectLineEnd(bytes));
    e->setFocus();
    // The text of a line includes its line end. Both characters are taken off before the length is
    // used as the column, so that Return is pressed after the last visible character.
    e->setCursorPosition(0, e->text(0).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).size());
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(e->isModified());
    QVERIFY(f.tabText().endsWith(QLatin1String(" *")));
    QVERIFY(f.pane.save(e));
    QByteArray expected = bytes;
    // The offset is the length of the mark plus the place in the body. For the row with a BOM that
    // is 3 + 6 = 9, where the second CR LF goes in; with no line end in the file it is the end of
    // the bytes.
    expected.insert((bytes.size() - body.size()) + (firstEnd < 0 ? body.size() : firstEnd),
                    lineEnd);
    QCOMPARE(readAll(path), expected);
    QVERIFY(!f.tabText().endsWith(QLatin1String(" *")));
}

void TestEditorPane::readOnlyFileIsShownNotWritten()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("mean.m"), "function m = mean(x)\n  m = 0;\nend\n");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    QVERIFY(e->isReadOnly());
    QVERIFY(f.tabText().contains(QLatin1String("read-only")));
    e->setFocus();
    // The keys go to an editor that has the focus but is read-only, so they must leave neither
    // text nor a modified mark.
    QTest::keyClicks(e, "zzz");
    QVERIFY(!e->isModified());
    // Saving asks for another name; cancelled, nothing changes.
    QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.dialogs.fileDialogTitles, QStringList{QStringLiteral("Save script as")});
    QCOMPARE(readAll(path), QByteArray("function m = mean(x)\n  m = 0;\nend\n"));
}

void TestEditorPane::failedSaveKeepsTheText()
{
    PaneFixture f;
    const QString folder = f.path(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/s.m");
    QVERIFY(writeBytes(path, "x = 1;\n"));
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->setFocus();
    QTest::keyClicks(e, "y = 2; ");
    const QString typed = e->text();
    // The folder is replaced by a file: no save can go there now.
    QVERIFY(QDir(folder).removeRecursively());
    // A path that runs through a regular file fails for every user. Taking away write permission
    // would not stop a test that runs as root.
    QVERIFY(writeBytes(folder, "in the way"));
    QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.dialogs.informations.size(), 1);
    QVERIFY(f.dialogs.informations[0].text.contains(path));
    QCOMPARE(e->text(), typed);
    QVERIFY(e->isModified());
    QVERIFY(f.tabText().endsWith(QLatin1String(" *")));
    QCOMPARE(e->filePath(), path);

    // Save As to a place that fails keeps the old name as well.
    f.dialogs.fileAnswers << folder + QStringLiteral("/other.m");
    QVERIFY(!f.pane.saveAs(e));
    QCOMPARE(e->filePath(), path);
    QCOMPARE(e->text(), typed);
    QCOMPARE(f.dialogs.informations.size(), 2);
}

void TestEditorPane::saveAsToAnotherFile()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("a.m"), "a = 1;\r\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    const QString other = f.path(QStringLiteral("b.m"));
    // Answers are queued before the key is pressed, because the dialog opens and is answered
    // inside the key event, before keyClick() returns.
    f.dialogs.fileAnswers << other;
    QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(e->filePath(), other);
    // The CR LF goes along to the new file: the line end belongs to the script and is not chosen
    // anew for a new name.
    QCOMPARE(readAll(other), QByteArray("a = 1;\r\n"));
    QCOMPARE(readAll(path), QByteArray("a = 1;\r\n"));
    QVERIFY(f.tabText().startsWith(QLatin1String("b.m")));
}

void TestEditorPane::guardOnTabClose_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::newRow("Yes saves and closes")
        << int(QMessageBox::Yes) << false << true << QByteArray("new x = 1;\n");
    QTest::newRow("No closes without saving")
        << int(QMessageBox::No) << false << true << QByteArray("x = 1;\n");
    QTest::newRow("Cancel keeps the tab")
        << int(QMessageBox::Cancel) << false << false << QByteArray("x = 1;\n");
    // The one row where the answer and the outcome part ways: the user agreed to save, but as
    // nothing reached the disk the tab has to stay, or the typed text would be gone.
    QTest::newRow("Yes with a failing save keeps the tab")
        << int(QMessageBox::Yes) << true << false << QByteArray("x = 1;\n");
}

void TestEditorPane::guardOnTabClose()
{
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    QFETCH(bool, closed);
    QFETCH(QByteArray, onDisk);
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), "x = 1;\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->setFocus();
    e->setCursorPosition(0, 0);
    QTest::keyClicks(e, "new ");
    // The permission is taken away only after the file is open. A file that is read-only from the
    // start opens in a read-only editor, and the typed "new " would have had no effect. The folder
    // stays writable, so the save has to heed the mode of the file itself.
    if (saveFails)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    f.dialogs.threeWayAnswers << QMessageBox::StandardButton(answer);
    QCOMPARE(f.pane.closeTab(0), closed);
    QCOMPARE(f.dialogs.threeWayQuestions.size(), 1);
    QCOMPARE(f.dialogs.threeWayQuestions[0].caption, QStringLiteral("Save changes?"));
    QVERIFY(f.dialogs.threeWayQuestions[0].text.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(f.pane.count(), closed ? 0 : 1);
    if (!closed)
        QCOMPARE(f.pane.currentEditor()->text(), QStringLiteral("new x = 1;\n"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readAll(path), onDisk);

    // An unchanged script closes without a question.
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("t.m"), "t\n")));
    const int asked = int(f.dialogs.threeWayQuestions.size());
    // The new tab is the last one: index 0 where s.m was closed, index 1 where it was kept. The
    // number of questions is noted before, since the list still holds the one asked about s.m.
    QVERIFY(f.pane.closeTab(f.pane.count() - 1));
    QCOMPARE(f.dialogs.threeWayQuestions.size(), asked);
}

void TestEditorPane::allowCloseAsksForEveryUnsavedScript()
{
    PaneFixture f;
    for (const char* name : {"a.m", "b.m", "c.m"}) {
        QVERIFY(f.pane.openFile(f.file(QString::fromLatin1(name), "1\n")));
        // b.m stays as it is on disk, so four open tabs lead to three questions: a.m, c.m and the
        // new script. A question about b.m would use up an answer meant for another tab.
        if (qstrcmp(name, "b.m") != 0)
            f.pane.currentEditor()->insertAt(QStringLiteral("% "), 0, 0);
    }
    ScriptEditor* untitled = f.pane.newScript();
    untitled->setText(QStringLiteral("fresh"));
    // a.m saved, c.m left, the new script's Save As cancelled: Cancel wins, nothing is lost.
    f.dialogs.threeWayAnswers << QMessageBox::Yes << QMessageBox::No << QMessageBox::Yes;
    // The last Yes leads to Save As, which finds no file name queued and counts as cancelled. What
    // was saved before that stays saved, so a.m has its new text on disk although the closing as a
    // whole is refused.
    QVERIFY(!f.pane.allowClose());
    QCOMPARE(f.dialogs.threeWayQuestions.size(), 3);
    QCOMPARE(readAll(f.path("a.m")), QByteArray("% 1\n"));
    QCOMPARE(readAll(f.path("c.m")), QByteArray("1\n"));
    QCOMPARE(f.pane.count(), 4);
    QCOMPARE(untitled->text(), QStringLiteral("fresh"));

    // Two answers are enough this time: a.m was saved in the first round. Saying No to c.m did not
    // drop its change, so it is asked about again together with the untitled script.
    f.dialogs.threeWayAnswers << QMessageBox::No << QMessageBox::No;
    QVERIFY(f.pane.allowClose());
    // Nothing is closed by asking.
    QCOMPARE(f.pane.count(), 4);
}

void TestEditorPane::changedOnDiskIsOffered_data()
{
    QTest::addColumn<bool>("editedHere");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    // The last column is the text in the editor afterwards. What is on disk is "from elsewhere" in
    // every row, because neither answer may write to the file.
    QTest::newRow("untouched, reload") << false << int(QMessageBox::Yes) << "from elsewhere\n";
    QTest::newRow("untouched, keep") << false << int(QMessageBox::No) << "mine\n";
    QTest::newRow("edited here, keep") << true << int(QMessageBox::No) << "% mine\n";
    QTest::newRow("edited here, reload") << true << int(QMessageBox::Yes) << "from elsewhere\n";
}

void TestEditorPane::changedOnDiskIsOffered()
{
    QFETCH(bool, editedHere);
    QFETCH(int, answer);
    QFETCH(QString, text);
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), "mine\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    if (editedHere)
        e->insertAt(QStringLiteral("% "), 0, 0);
    f.dialogs.questionAnswers << QMessageBox::StandardButton(answer);
    // Another program saves the careful way: a new file renamed over the old one.
    QSaveFile other(path);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("from elsewhere\n");
    QVERIFY(other.commit());
    // The notice of a change comes through the event loop, so the test polls until the question
    // has been asked and does not compare at once.
    QTRY_COMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.dialogs.questions[0].caption, QStringLiteral("File changed on disk"));
    QCOMPARE(e->text(), text);
    QCOMPARE(readAll(path), QByteArray("from elsewhere\n"));

    // The same change is not offered twice; the next one is.
    f.pane.checkFilesOnDisk();
    QCOMPARE(f.dialogs.questions.size(), 1);
    // This write goes into the file that was renamed into place above, so it is noticed only if
    // the watch survived the rename. The new text has another length too, so the change does not
    // rest on time stamps alone. No answer is queued, as only the asking is checked.
    QVERIFY(writeBytes(path, "third version, longer\n"));
    QTRY_COMPARE(f.dialogs.questions.size(), 2);
}

void TestEditorPane::ownSaveIsNoChange()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), "x\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->insertAt(QStringLiteral("y"), 0, 0);
    QVERIFY(f.pane.save(e));
    // Let the watcher speak, then look once more by hand.
    QSignalSpy spy(&f.pane, &EditorPane::stateChanged);
    // The result is not used. The wait keeps the event loop running for up to 300 milliseconds, so
    // that a late notice about the pane's own write has time to arrive and lead to a wrong
    // question.
    spy.wait(300);
    f.pane.checkFilesOnDisk();
    QVERIFY(f.dialogs.questions.isEmpty());
}

void TestEditorPane::saveOverAnotherProgramsChangeAsks()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), "mine\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->insertAt(QStringLiteral("% "), 0, 0);
    // Changed behind our back; the reload offer is declined, then Save asks before it writes.
    f.dialogs.questionAnswers << QMessageBox::No << QMessageBox::No << QMessageBox::Yes;
    QVERIFY(writeBytes(path, "theirs, longer\n"));
    QTRY_COMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(!f.pane.save(e));
    QCOMPARE(f.dialogs.questions.size(), 2);
    QCOMPARE(readAll(path), QByteArray("theirs, longer\n"));
    QVERIFY(e->hasUnsavedChanges());
    // The second attempt asks again, since the first was declined and the file still differs from
    // what was opened. With Yes the text from here replaces the other program's.
    QVERIFY(f.pane.save(e));
    QCOMPARE(readAll(path), QByteArray("% mine\n"));
    // Once saved, the next save has nothing to ask about.
    e->insertAt(QStringLiteral("x"), 0, 0);
    QVERIFY(f.pane.save(e));
    QCOMPARE(f.dialogs.questions.size(), 3);
}

void TestEditorPane::saveAsOntoAnotherOpenTabIsRefused()
{
    PaneFixture f;
    const QString a = f.file(QStringLiteral("a.m"), "a\n");
    const QString b = f.file(QStringLiteral("b.m"), "b\n");
    QVERIFY(f.pane.openFile(a));
    QVERIFY(f.pane.openFile(b));
    f.dialogs.fileAnswers << a;
    // The current editor is the one for b.m, opened last. With two tabs on one file each save
    // would overwrite the other's text, so the pane refuses with a message and leaves a.m
    // unwritten.
    QVERIFY(!f.pane.saveAs(f.pane.currentEditor()));
    QCOMPARE(f.dialogs.informations.size(), 1);
    QCOMPARE(f.pane.currentEditor()->filePath(), b);
    QCOMPARE(readAll(a), QByteArray("a\n"));
}

void TestEditorPane::deletedFileKeepsItsText()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), "only copy\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    QVERIFY(QFile::remove(path));
    QTRY_COMPARE(f.dialogs.informations.size(), 1);
    // Nothing was typed. The script counts as unsaved because its file is gone, which is why
    // hasUnsavedChanges() is asked here and not only whether the text was modified.
    QVERIFY(e->hasUnsavedChanges());
    QVERIFY(f.tabText().endsWith(QLatin1String(" *")));
    // The text is all that is left: closing asks, and Yes writes the file again.
    QVERIFY(!f.pane.closeTab(0));
    QCOMPARE(f.dialogs.threeWayQuestions.size(), 1);
    f.dialogs.threeWayAnswers << QMessageBox::Yes;
    QVERIFY(f.pane.closeTab(0));
    QCOMPARE(readAll(path), QByteArray("only copy\n"));
}

void TestEditorPane::enterIndentsOctaveBlocks()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("s.m"), "")));
    ScriptEditor* e = f.pane.currentEditor();
    e->setFocus();
    // The lines are typed bare, so all the spaces in the expected text come from the editor. The
    // indents run 0, 2, 4, 2, 4, 2, 0, 0: else, end and endfunction move their own line back as
    // they are completed. The end inside x(end) is an index and must not close the block.
    for (const char* typed : {"function y = f(x)", "if x > 0", "y = 1;", "else", "y = x(end);",
                              "end", "endfunction", "z = 2;"}) {
        QTest::keyClicks(e, QString::fromLatin1(typed));
        QTest::keyClick(e, Qt::Key_Return);
    }
    QCOMPARE(e->text(), QStringLiteral("function y = f(x)\n"
                                       "  if x > 0\n"
                                       "    y = 1;\n"
                                       "  else\n"
                                       "    y = x(end);\n"
                                       "  end\n"
                                       "endfunction\n"
                                       "z = 2;\n"));
    // In a CR LF file the new lines get CR LF.
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("w.m"), "for i = 1:2\r\n")));
    e = f.pane.currentEditor();
    e->setFocus();
    // Column 11 is the end of "for i = 1:2", before its CR LF. Return puts a new CR LF there, and
    // the old one then ends the line with disp(i).
    e->setCursorPosition(0, 11);
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClicks(e, "disp(i)");
    QCOMPARE(e->text(), QStringLiteral("for i = 1:2\r\n  disp(i)\r\n"));
}

void TestEditorPane::commentAndUncomment()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("s.m"), "a = 1;\n  b = 2;\nc = 3;\n")));
    ScriptEditor* e = f.pane.currentEditor();
    // The selection ends at the start of line 2, which is not taken in.
    e->setSelection(0, 2, 2, 0);
    f.pane.actComment->trigger();
    QCOMPARE(e->text(), QStringLiteral("% a = 1;\n%   b = 2;\nc = 3;\n"));
    // This selection reaches into the third line, so that line is taken in, but it has no comment
    // sign and has to stay as it is.
    e->setSelection(0, 0, 2, 3);
    f.pane.actUncomment->trigger();
    QCOMPARE(e->text(), QStringLiteral("a = 1;\n  b = 2;\nc = 3;\n"));
    // Three cases at once: an indented # loses its sign and the one space after it but keeps its
    // indent, a % with no space loses only the sign, and a line without a sign is left alone.
    e->setText(QStringLiteral("  # x\n%y\nz\n"));
    e->selectAll();
    f.pane.actUncomment->trigger();
    QCOMPARE(e->text(), QStringLiteral("  x\ny\nz\n"));
    // One undo takes the whole uncomment back.
    e->undo();
    QCOMPARE(e->text(), QStringLiteral("  # x\n%y\nz\n"));
}

void TestEditorPane::findReplaceAndGoTo()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("s.m"), "x = 1;\nX = 2;\nxx = x + 3;\n")));
    ScriptEditor* e = f.pane.currentEditor();
    f.pane.actReplace->trigger();
    QVERIFY(f.pane.findEdit()->isVisible() && f.pane.replaceEdit()->isVisible());
    f.pane.findEdit()->setText(QStringLiteral("x"));
    f.pane.replaceEdit()->setText(QStringLiteral("value"));
    // The five are one in each of the first two lines, two in xx and one after the equals sign.
    // The single undo that follows has to take all five back together.
    QCOMPARE(f.pane.replaceAll(), 5); // not case-sensitive: X too
    QCOMPARE(e->text(), QStringLiteral("value = 1;\nvalue = 2;\nvaluevalue = value + 3;\n"));
    e->undo();
    QCOMPARE(e->text(), QStringLiteral("x = 1;\nX = 2;\nxx = x + 3;\n"));

    // The plus sign has to be taken as plain text. In a regular expression it would be a repeat
    // sign with nothing before it, and the search would not find the third line.
    f.pane.findEdit()->setText(QStringLiteral("+ 3"));
    QVERIFY(f.pane.findNext());
    int line = 0, index = 0;
    e->getCursorPosition(&line, &index);
    QCOMPARE(line, 2);
    f.pane.findEdit()->setText(QStringLiteral("nowhere"));
    QVERIFY(!f.pane.findNext());

    f.pane.actGoToLine->trigger();
    QVERIFY(f.pane.goToEdit()->isVisible());
    QTest::keyClicks(f.pane.goToEdit(), "2");
    QTest::keyClick(f.pane.goToEdit(), Qt::Key_Return);
    e->getCursorPosition(&line, &index);
    QCOMPARE(line, 1);
    QVERIFY(!f.pane.goToEdit()->isVisible());
    // A line past the end goes to the last line.
    e->goToLine(999);
    e->getCursorPosition(&line, &index);
    QCOMPARE(line, e->lines() - 1);
}

void TestEditorPane::runSavesThenAsksForRun()
{
    PaneFixture f;
    // A space and an apostrophe in the path are what the quoting of the run command has to cope
    // with.
    const QString folder = f.path(QStringLiteral("it's a dir"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/run me.m");
    QVERIFY(writeBytes(path, "disp(1)\n"));
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->insertAt(QStringLiteral("disp(0)\n"), 0, 0);
    QSignalSpy run(&f.pane, &EditorPane::runLines);
    QVERIFY(f.active);
    e->setFocus();
    QTest::keyClick(e, Qt::Key_F5);
    QCOMPARE(run.size(), 1);
    QString quoted = path;
    // In a single-quoted Octave string an apostrophe is written twice, so "it's a dir" becomes
    // "it''s a dir". Left single, it would end the string in the middle of the path.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    QCOMPARE(run[0][0].value<QByteArrayList>(),
             QByteArrayList{("run ('" + quoted + "')").toUtf8()});
    QCOMPARE(readAll(path), QByteArray("disp(0)\ndisp(1)\n"));

    // A new script that is not saved (Save As cancelled) is not run.
    f.pane.newScript()->setText(QStringLiteral("x"));
    // No file name is queued for the Save As that this leads to. The signal count has to stay at
    // 1, as there is no file that Octave could run.
    f.pane.actRun->trigger();
    QCOMPARE(run.size(), 1);
}

void TestEditorPane::runSelectionFromAPrivateFile()
{
    // A killed window's folder goes at the first run; one of a window that runs stays. No
    // process has an id past the kernel's pid_max.
    const QString killed = QDir::tempPath() + QStringLiteral("/vantrel-run-999999999-aBc123");
    // The parent of the test process is sure to be running and is not the test itself, so its
    // folder stands for that of another window still in use.
    const QString running =
        QDir::tempPath() + QStringLiteral("/vantrel-run-%1-xYz789").arg(getppid());
    QVERIFY(QDir().mkpath(killed) && QDir().mkpath(running));
    QVERIFY(writeBytes(killed + QStringLiteral("/vantrel_run_1_1.m"), "secret = 1;\n"));
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("s.m"), "a = 1\r\nb = 2\r\nc = 3\r\n")));
    ScriptEditor* e = f.pane.currentEditor();
    QSignalSpy run(&f.pane, &EditorPane::runLines);
    // The selection ends at the start of the line after "c = 3", so exactly the second and third
    // lines are run.
    e->setSelection(1, 0, 3, 0);
    QVERIFY(f.active);
    e->setFocus();
    QTest::keyClick(e, Qt::Key_F9);
    QCOMPARE(run.size(), 1);
    const QString folder = f.pane.runFolder();
    QVERIFY(!folder.isEmpty());
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString file = QDir(folder).filePath(files.constFirst());
    // One line for the history; the file pads the selection to the editor's line 2.
    QCOMPARE(run[0][0].value<QByteArrayList>(),
             QByteArrayList{octave_run::sourceCommand(folder, file)});
    QCOMPARE(readAll(file), QByteArray("\nb = 2\nc = 3\n"));
    // The folder lies in the temporary directory shared by all users, so it and the script text in
    // it are open to their owner only.
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(file), mode_t(0600));
    // Nothing selected: the cursor's line, in a file of its own.
    e->setCursorPosition(2, 1);
    f.pane.actRunSelection->trigger();
    QCOMPARE(run.size(), 2);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    // Each run gets its own file and so its own command. A second run cannot change the text that
    // an earlier command may still have to read.
    QVERIFY(run[1][0].value<QByteArrayList>() != run[0][0].value<QByteArrayList>());
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(QFileInfo(running).isDir());
    // This folder lies outside the fixture's temporary directory, which therefore does not clean
    // it up.
    QDir(running).removeRecursively();
}

void TestEditorPane::preparedEditorStartsClean_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a file opened") << "open";
    QTest::newRow("a new script") << "new";
    QTest::newRow("a new script for a file that is not there yet") << "newFor";
}

void TestEditorPane::preparedEditorStartsClean()
{
    // The editor made ahead must be the one the first tab gets, with nothing of its own: the
    // theme and font chosen after it was made, no undo history, no hidden widget left behind.
    QFETCH(QString, how);
    PaneFixture f;
    QVERIFY(f.active);
    f.pane.prepareEditor();
    QVERIFY(f.pane.hasPreparedEditor());
    QCOMPARE(f.pane.count(), 0);
    // With no tab open, the prepared editor is the only ScriptEditor under the pane. The pointer
    // is kept so that the first tab can be shown to get this very object and not a second one.
    auto* prepared = f.pane.findChild<ScriptEditor*>();
    QVERIFY(prepared && !prepared->isVisible());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(17);
    // Font and theme are set between the making of the editor and its use, so they have to reach
    // an editor that is in no tab yet.
    f.pane.setEditorFont(font);
    f.pane.setDarkTheme(true);

    const QString file = f.file(QStringLiteral("first.m"), "a = 1;\nb = 2;\n");
    ScriptEditor* e = nullptr;
    if (how == QLatin1String("open")) {
        QVERIFY(f.pane.openFile(file));
        e = f.pane.currentEditor();
        QCOMPARE(e->text(), QStringLiteral("a = 1;\nb = 2;\n"));
        QCOMPARE(e->filePath(), file);
    } else if (how == QLatin1String("new")) {
        e = f.pane.newScript();
        QVERIFY(e->isUntitled());
        QVERIFY(e->text().isEmpty());
    } else {
        e = f.pane.newScriptFor(f.path(QStringLiteral("later.m")));
        QCOMPARE(e->displayName(), QStringLiteral("later.m"));
        QVERIFY(e->text().isEmpty());
    }
    QCOMPARE(e, prepared);
    QCOMPARE(f.pane.count(), 1);
    QVERIFY(!e->isModified());
    // Filling in the text of the file must not leave an undo step, or the first undo would empty
    // the script.
    QVERIFY(!e->isUndoAvailable());
    // Showing the tab and moving the focus take a turn of the event loop, hence the polling.
    QTRY_VERIFY(e->isVisible() && e->hasFocus());
    QCOMPARE(e->lexer()->defaultPaper(), QColor(0x1e, 0x1f, 0x22));
    QCOMPARE(e->lexer()->font(0).pointSize(), 17);

    // The next one is made a little later, and the second tab gets it, not the first's editor.
    QTRY_VERIFY(f.pane.hasPreparedEditor());
    ScriptEditor* second = f.pane.newScript();
    QVERIFY(second != e);
    QCOMPARE(f.pane.count(), 2);
    QCOMPARE(second->lexer()->defaultPaper(), QColor(0x1e, 0x1f, 0x22));
    if (how == QLatin1String("open"))
        QCOMPARE(e->text(), QStringLiteral("a = 1;\nb = 2;\n"));
    // Closing every tab leaves only the prepared editor, hidden, as no tab.
    QVERIFY(f.pane.closeTab(1));
    QVERIFY(f.pane.closeTab(0));
    QCOMPARE(f.pane.count(), 0);
    QTRY_VERIFY(f.pane.hasPreparedEditor());
    // A closed editor is deleted later, from the event loop, so the number of children falls to 1
    // only after a while.
    QTRY_COMPARE(f.pane.findChildren<ScriptEditor*>().size(), 1);
    QVERIFY(!f.pane.findChild<ScriptEditor*>()->isVisible());
}

void TestEditorPane::horizontalBarOnlyForWideLines()
{
    // No bar under a script whose lines fit; one as soon as a line shown is wider than the view,
    // so that it can still be reached.
    PaneFixture f;
    QVERIFY(f.active);
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("narrow.m"), "a = 1;\nb = 2;\n")));
    ScriptEditor* narrow = f.pane.currentEditor();
    // Before the first paint a missing bar would prove little, as the width of the shown lines may
    // not have been taken into account yet.
    QTRY_VERIFY(narrow->hasBeenPainted());
    QVERIFY(!narrow->horizontalScrollBar()->isVisible());
    // The pane is 600 pixels wide and the line has more than 600 characters, so it cannot fit in
    // any readable font.
    QVERIFY(f.pane.openFile(
        f.file(QStringLiteral("wide.m"), "a = 1;\nb = '" + QByteArray(600, 'x') + "';\n")));
    ScriptEditor* wide = f.pane.currentEditor();
    QTRY_VERIFY(wide->horizontalScrollBar()->isVisible());
    wide->horizontalScrollBar()->setValue(wide->horizontalScrollBar()->maximum());
    // A value above 0 at the maximum shows that there is something to scroll to. A bar with an
    // empty range would stay at 0.
    QVERIFY(wide->horizontalScrollBar()->value() > 0);
}

void TestEditorPane::runCellAndAdvance()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(
        f.file(QStringLiteral("c.m"), "x = 0;\n%% one\na = 1;\nb = 2;\n%% two\nc = 3;\n")));
    ScriptEditor* e = f.pane.currentEditor();
    QSignalSpy run(&f.pane, &EditorPane::runLines);
    e->setCursorPosition(3, 2);
    QVERIFY(f.active);
    e->setFocus();
    QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(run.size(), 1);
    QCOMPARE(cursorLineOf(e), 3);
    QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(run.size(), 2);
    QCOMPARE(cursorLineOf(e), 4);
    QDir folder(f.pane.runFolder());
    const QStringList files = folder.entryList(QDir::Files, QDir::Time | QDir::Reversed);
    QCOMPARE(files.size(), 2);
    // Both keys run the same cell, so the two files are equal: an empty line for the line before
    // the cell, then the title and its code. Their order does not matter for the check.
    for (const QString& name : files)
        QCOMPARE(readAll(folder.filePath(name)), QByteArray("\n%% one\na = 1;\nb = 2;\n"));
    // The last cell runs to the end and stays there.
    QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(run.size(), 3);
    QCOMPARE(cursorLineOf(e), 4);
}

void TestEditorPane::statusBarFoldsAndFont()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("w.m"), "if x\r\n  y = 'ä';\r\nend\r\n")));
    ScriptEditor* e = f.pane.currentEditor();
    e->setCursorPosition(1, 9); // bytes: after "  y = '" and the two bytes of ä
    auto* place = f.pane.findChild<QLabel*>(QStringLiteral("EditorStatusPlace"));
    auto* lineEnd = f.pane.findChild<QLabel*>(QStringLiteral("EditorStatusLineEnd"));
    QVERIFY(place && lineEnd);
    QTRY_COMPARE(place->text(), QStringLiteral("Line 2, Col 9"));
    QCOMPARE(lineEnd->text(), QStringLiteral("CRLF"));
    // The block folds from its first line.
    QTRY_VERIFY(e->SendScintilla(QsciScintilla::SCI_GETFOLDLEVEL, 0UL) &
                QsciScintilla::SC_FOLDLEVELHEADERFLAG);
    e->foldLine(0);
    QVERIFY(!e->SendScintilla(QsciScintilla::SCI_GETLINEVISIBLE, 1UL));
    // The size reaches the text: with a lexer the editor's own font is not what it shows.
    QFont font(QStringLiteral("Monospace"));
    font.setPointSize(23);
    f.pane.setEditorFont(font);
    QCOMPARE(int(e->SendScintilla(QsciScintilla::SCI_STYLEGETSIZE, 0UL)), 23);
    // A tab opened after the change has to start with the new size too, not only those that were
    // open when it was made.
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("v.m"), "v\n")));
    QCOMPARE(int(f.pane.currentEditor()->SendScintilla(QsciScintilla::SCI_STYLEGETSIZE, 0UL)), 23);
}

void TestEditorPane::sessionComesBack()
{
    PaneFixture f;
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("a.m"), "1\n2\n3\n4\n")));
    f.pane.currentEditor()->setCursorPosition(3, 1);
    QVERIFY(f.pane.openFile(f.file(QStringLiteral("b.m"), "b\n")));
    f.pane.newScript();
    // a.m is already open, so this only brings its tab to the front. The session then has a.m as
    // its current script, with the cursor still where it was left.
    QVERIFY(f.pane.openFile(f.path(QStringLiteral("a.m"))));
    const EditorSession s = f.pane.session();
    QCOMPARE(s.files.size(), 2); // the untitled script has no file to come back to
    QCOMPARE(s.current, 0);
    QCOMPARE(s.files[0].line, 3);
    QCOMPARE(s.files[0].column, 1);

    FakeDialogs dialogs;
    EditorPane again(&dialogs);
    EditorSession withGone = s;
    withGone.files.insert(0, {f.path(QStringLiteral("gone.m")), 0, 0, {}});
    // The index counts within the list of files, where a.m is now second. As the missing file gets
    // no tab, a.m ends up as tab 0, and the restore has to follow the file and not the bare
    // number.
    withGone.current = 1;
    again.restoreSession(withGone);
    QCOMPARE(again.count(), 2);
    QCOMPARE(again.currentEditor()->filePath(), f.path(QStringLiteral("a.m")));
    int line = 0, index = 0;
    again.currentEditor()->getCursorPosition(&line, &index);
    QCOMPARE(line, 3);
    QCOMPARE(index, 1);
    // A file that has gone since the last session is passed over in silence, while opening a
    // missing file by hand brings a message.
    QVERIFY(dialogs.informations.isEmpty());
}

void TestEditorPane::sameFileOpensOnce()
{
    PaneFixture f;
    const QString path = f.file(QStringLiteral("a.m"), "1\n2\n");
    QVERIFY(f.pane.openFile(path));
    QVERIFY(f.pane.openFile(f.dir.path() + QStringLiteral("/./a.m"), 2));
    QCOMPARE(f.pane.count(), 1);
    int line = 0, index = 0;
    f.pane.currentEditor()->getCursorPosition(&line, &index);
    QCOMPARE(line, 1);
}

void TestEditorPane::badFilesAreRefused()
{
    PaneFixture f;
    QVERIFY(!f.pane.openFile(f.path(QStringLiteral("missing.m"))));
    // The length is given because a C string would end at the zero byte, and the file would then
    // hold nothing but the letter a.
    QVERIFY(!f.pane.openFile(f.file(QStringLiteral("bin.m"), QByteArray("a\0b", 3))));
    QVERIFY(!f.pane.openFile(f.dir.path()));
    QCOMPARE(f.dialogs.informations.size(), 3);
    QVERIFY(f.dialogs.informations[1].text.contains(QLatin1String("binary")));
    QCOMPARE(f.pane.count(), 0);
    QCOMPARE(readAll(f.path(QStringLiteral("bin.m"))), QByteArray("a\0b", 3));
}

void TestEditorPane::almostUtf8FileKeepsItsUntouchedLines()
{
    // UTF-8 but for one stray byte: the valid line is shown as the letter it is, and a character
    // no legacy code page has, typed on a line of its own, changes no other line.
    const QByteArray bytes("s = '\xC3\xA9';\n% \xFF\nx = 1;\n");
    PaneFixture f;
    const QString path = f.file(QStringLiteral("s.m"), bytes);
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    QCOMPARE(e->text(0), QStringLiteral("s = '\u00E9';\n"));
    e->setFocus();
    // Column 6 is the end of "x = 1;", so Return opens a new last line and the three lines above
    // it stay untouched.
    e->setCursorPosition(2, 6);
    QTest::keyClick(e, Qt::Key_Return);
    // Typed as an input method would: QTest types ASCII only.
    QKeyEvent euro(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("% \u20AC"));
    QCoreApplication::sendEvent(e, &euro);
    QVERIFY(f.pane.save(e));
    // The stray byte FF goes back as it was read, although it occurs in no valid UTF-8 text, while
    // the newly typed line is written as UTF-8.
    QCOMPARE(readAll(path), QByteArray("s = '\xC3\xA9';\n% \xFF\nx = 1;\n% \xE2\x82\xAC\n"));
    QVERIFY(f.dialogs.informations.isEmpty());
}

void TestEditorPane::strangeFilesDoNotBlockTheEditor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO, as mkfifo makes it") << "fifo";
    QTest::newRow("a link to a FIFO") << "link";
    QTest::newRow("a device that never ends") << "device";
}

void TestEditorPane::strangeFilesDoNotBlockTheEditor()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    PaneFixture f;
    QString path = f.path(QStringLiteral("f.m"));
    if (kind == QLatin1String("device")) {
        // This device gives zero bytes without end. It has to be refused for what it is, as
        // reading it to the end first would not finish.
        path = QStringLiteral("/dev/zero");
    } else {
        const QString fifo = f.path(QStringLiteral("pipe.m"));
        // No process writes to this FIFO. A plain blocking open for reading would wait for a
        // writer, and the editor and this test would hang with it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == QLatin1String("fifo"))
            path = fifo;
        else
            QCOMPARE(::symlink(QFile::encodeName(fifo).constData(), QFile::encodeName(path)), 0);
    }
    QVERIFY(!f.pane.openFile(path));
    QCOMPARE(f.pane.count(), 0);
    QCOMPARE(f.dialogs.informations.size(), 1);
    QVERIFY(f.dialogs.informations[0].text.contains(QLatin1String("not a regular file")));
#else
    QSKIP("FIFOs are a POSIX matter");
#endif
}

void TestEditorPane::largeFileIsAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("tabs");
    QTest::newRow("No: not opened") << int(QMessageBox::No) << 0;
    QTest::newRow("Yes: opened") << int(QMessageBox::Yes) << 1;
}

void TestEditorPane::largeFileIsAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(int, tabs);
    PaneFixture f;
    QByteArray big;
    const QByteArray line("x = 1;\n");
    big.reserve(ScriptFile::kLargeFile + line.size());
    // The loop ends at the first size above the limit. A line is 7 bytes long, so the file exceeds
    // it by at most 7 bytes, which is also why that much more was reserved.
    while (big.size() <= ScriptFile::kLargeFile)
        big += line;
    const QString path = f.file(QStringLiteral("big.m"), big);
    // Just under the limit: no question.
    const QString small =
        f.file(QStringLiteral("small.m"), big.left(ScriptFile::kLargeFile - line.size()));
    // One answer is enough for both files. Opening the small one must leave the number of
    // questions at 1.
    f.dialogs.questionAnswers << QMessageBox::StandardButton(answer);
    QCOMPARE(f.pane.openFile(path), tabs == 1);
    QCOMPARE(f.pane.count(), tabs);
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.dialogs.questions[0].text.contains(QLatin1String("MB")));
    QVERIFY(f.pane.openFile(small));
    QCOMPARE(f.dialogs.questions.size(), 1);
}

void TestEditorPane::saveInPlaceWhereTheFolderIsReadOnly_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes: written into the file, its mode kept") << int(QMessageBox::Yes);
    QTest::newRow("No: nothing written, the text kept") << int(QMessageBox::No);
}

void TestEditorPane::saveInPlaceWhereTheFolderIsReadOnly()
{
#ifdef Q_OS_UNIX
    QFETCH(int, answer);
    PaneFixture f;
    const QString folder = f.path(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/s.m");
    QVERIFY(writeBytes(path, "x = 1;\n"));
    // The mode 0660 differs from what a new file commonly gets, so a save that made a new file in
    // place of this one would be likely to show in the check at the end.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    // Declared after the fixture, so it is gone before the fixture removes its temporary folder.
    ReadOnlyPath locked(folder);
    // Some users, root among them, can write whatever the mode says. The question under test would
    // not come up for them, so the test is skipped.
    if (!locked.isLocked())
        QSKIP("no folder can be made read-only here");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    e->setFocus();
    QTest::keyClicks(e, "y = 2; ");
    f.dialogs.questionAnswers << QMessageBox::StandardButton(answer);
    // A save that goes through a new file needs a writable folder. Here only the script itself can
    // be written, and as an interrupted write could leave it half done, the user is asked first.
    QCOMPARE(f.pane.save(e), answer == QMessageBox::Yes);
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.dialogs.questions[0].text.contains(QLatin1String("in place")));
    QVERIFY(f.dialogs.informations.isEmpty());
    if (answer == QMessageBox::Yes) {
        QCOMPARE(readAll(path), QByteArray("y = 2; x = 1;\n"));
        QVERIFY(!e->isModified());
    } else {
        QCOMPARE(readAll(path), QByteArray("x = 1;\n"));
        QVERIFY(e->isModified());
    }
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask takes in the set-id and sticky bits as well as the permissions, so a change in one
    // of those would also be noticed.
    QCOMPARE(int(info.st_mode & 07777), 0660);
#else
    QSKIP("modes are a POSIX matter");
#endif
}

void TestEditorPane::recoveryCopiesFollowTheText()
{
#ifdef Q_OS_UNIX
    PaneFixture f;
    const QString folder = f.path(QStringLiteral("v.recovery"));
    QVERIFY(QDir().mkpath(folder));
    // The folder is opened up on purpose, so that the check for 0700 below shows that writing the
    // copies narrows a folder that was already there.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString path = f.file(QStringLiteral("s.m"), "x = 1;\n");
    QVERIFY(f.pane.openFile(path));
    ScriptEditor* e = f.pane.currentEditor();
    const auto copies = [&] { return QDir(folder).entryList(QDir::Files); };

    // Nothing unsaved: no copy.
    f.pane.writeRecoveryCopies(folder);
    QVERIFY(copies().isEmpty());
    e->insertAt(QStringLiteral("y = 2;\n"), 0, 0);
    f.pane.writeRecoveryCopies(folder);
    QCOMPARE(copies().size(), 1);
    const QString copy = QDir(folder).filePath(copies().constFirst());
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0700);
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0600);
    QString script;
    QString text;
    // A copy holds the path of its script along with the text, so that it can be matched to its
    // file again after a restart.
    QVERIFY(recovery_copies::decode(readAll(copy), &script, &text));
    QCOMPARE(script, path);
    QCOMPARE(text, QStringLiteral("y = 2;\nx = 1;\n"));

    // Unchanged since: not written again.
    QVERIFY(QFile::remove(copy));
    f.pane.writeRecoveryCopies(folder);
    QVERIFY(copies().isEmpty());
    e->insertAt(QStringLiteral("z = 3;\n"), 0, 0);
    f.pane.writeRecoveryCopies(folder);
    QCOMPARE(copies().size(), 1);

    // Saved: the copy goes. An untitled script's copy goes with its closed tab.
    QVERIFY(f.pane.save(e));
    f.pane.writeRecoveryCopies(folder);
    QVERIFY(copies().isEmpty());
    f.pane.newScript()->setText(QStringLiteral("never saved"));
    f.pane.writeRecoveryCopies(folder);
    QCOMPARE(copies().size(), 1);
    f.dialogs.threeWayAnswers << QMessageBox::No;
    QVERIFY(f.pane.closeTab(f.pane.count() - 1));
    QTRY_COMPARE(f.pane.count(), 1);
    // The closed editor is only marked for deletion, and processing other events need not delete
    // it. This forces the deletion, so that the next round finds the editor gone and removes its
    // copy.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.pane.writeRecoveryCopies(folder);
    QVERIFY(copies().isEmpty());
#else
    QSKIP("modes are a POSIX matter");
#endif
}

void TestEditorPane::recoveryCopiesOfAKilledWindowComeBack()
{
#ifdef Q_OS_UNIX
    PaneFixture f;
    const QString folder = f.path(QStringLiteral("v.recovery"));
    QVERIFY(recovery_copies::preparePrivateFolder(folder));
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    QVERIFY(done.waitForStarted());
    // The id is read while QProcess still knows it, as it is reset to 0 once the process has
    // finished. After the wait below it belongs to a process that has ended, just like that of a
    // killed window.
    const qint64 gone = done.processId();
    QVERIFY(done.waitForFinished());
    const QString open = f.file(QStringLiteral("open.m"), "a = 1;\n");
    const QString closed = f.file(QStringLiteral("closed.m"), "b = 1;\n");
    const QString missing = f.path(QStringLiteral("missing.m"));
    // Writes a copy as a window with the given process id would have left it: the id and the
    // number make up the file name, the script path and the text its content. An empty path stands
    // for an untitled script.
    const auto copy = [&](qint64 pid, int n, const QString& script, const QString& text) {
        QString ignored;
        return ScriptFile::writePrivately(
            QDir(folder).filePath(recovery_copies::runningCopyName(pid, n)),
            recovery_copies::encode(script, text), &ignored);
    };
    QVERIFY(copy(gone, 1, open, QStringLiteral("a = 2;\n")));
    QVERIFY(copy(gone, 2, closed, QStringLiteral("b = 2;\n")));
    QVERIFY(copy(gone, 3, missing, QStringLiteral("c = 2;\n")));
    QVERIFY(copy(gone, 4, QString(), QStringLiteral("untitled text")));
    // A window that still runs keeps its copy.
    QVERIFY(copy(::getpid(), 1, QString(), QStringLiteral("live")));
    // This script is open before the copies are taken, so its copy has to go into the existing
    // tab. That is why four copies give four tabs and not five.
    QVERIFY(f.pane.openFile(open));

    QCOMPARE(f.pane.takeRecoveryCopies(folder), 4);
    QCOMPARE(f.pane.count(), 4);
    const QStringList expected{QStringLiteral("a = 2;\n"), QStringLiteral("b = 2;\n"),
                               QStringLiteral("c = 2;\n"), QStringLiteral("untitled text")};
    for (int i = 0; i < f.pane.count(); ++i) {
        // The recovered text is put into the tabs as unsaved changes and not written to the
        // scripts, so the user decides whether it replaces what is on disk.
        QVERIFY(f.pane.editorAt(i)->hasUnsavedChanges());
        QCOMPARE(f.pane.editorAt(i)->text(), expected[i]);
    }
    QCOMPARE(f.pane.editorAt(2)->filePath(), missing);
    QVERIFY(f.pane.editorAt(3)->isUntitled());
    QCOMPARE(readAll(open), QByteArray("a = 1;\n"));
    // Copies that were taken over are removed, so that they are not offered again. The one left
    // belongs to this test's own process, which is still running.
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             QStringList{recovery_copies::runningCopyName(::getpid(), 1)});
#else
    QSKIP("process ids are looked at the POSIX way");
#endif
}

// Supplies main() with an application object and runs the test class. The moc output is included
// after it because the class is declared in a source file and not in a header.
QTEST_MAIN(TestEditorPane)
#include "tst_editorpane.moc"
