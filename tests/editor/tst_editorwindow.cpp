// The editor in the real window against the real Octave: what opens it (the script list, `edit`
// at the prompt, a second vantrel, a link in the console), what it runs, and that unsaved work
// is asked about before the window closes or Octave restarts.
#include "Components.h"
#include "editor/ConsoleLinks.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "editor/PreferencesDialog.h"
#include "editor/ScriptEditor.h"
#include "history/HistoryModel.h"
#include "OctaveGate.h"
#include "session/OctaveSession.h"
#include "settings/TIniPropStorage.h"
#include "widgets/TFileListBox.h"
#include "WindowHarness.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Opening with WriteOnly empties a file that was there, and without the Text flag line ends such
// as \r\n reach the disk unchanged. The QFile closes on return, so the window or Octave can read
// the file right after. False means the open failed or fewer bytes were taken than given.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so callers compare with bytes that are
// not empty. No text translation is done, which lets a test tell \r\n from \n.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings that make Octave start in dir. Files a test writes there beforehand can then be reached
// by bare name, and relative paths in commands resolve against it.
QByteArray iniInDir(const QString& dir)
{
    return "[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n";
}

// A point of the console's viewport that shows a link to target, found by looking.
std::optional<QPoint> linkPoint(TMainForm* form, const QString& target)
{
    auto* links = form->editorHost()->links();
    QWidget* viewport = form->console()->viewport();
    // Samples a grid, 4 pixels down and 6 across, instead of working out where the text is. The
    // steps have to stay smaller than a character cell, or a target as short as "sx" could fall
    // between two samples. The target must match exactly, so a link to another file on the way is
    // passed over.
    for (int y = 2; y < viewport->height(); y += 4) {
        for (int x = 4; x < viewport->width(); x += 6) {
            const auto loc = links->locationAt({x, y});
            if (loc && loc->target == target)
                return QPoint(x, y);
        }
    }
    // Also the answer while the error text has not come in yet, which is why callers ask again
    // inside QTRY_VERIFY2.
    return std::nullopt;
}

int cursorLine(ScriptEditor* e)
{
    int line = 0, index = 0;
    e->getCursorPosition(&line, &index);
    return line;
}

} // namespace

// Each test builds its own WindowHarness, with its own folder, settings and Octave, so tests share
// no state and can run in any order or alone. The harness stands in for the dialogs too: a test
// queues the answers in w.dialogs beforehand and reads afterwards which questions were asked.
class TestEditorWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests, and a skip here skips them all: without Octave there is
    // no prompt for them to wait for.
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must change together.
    void doubleClickOpensShellSyntaxNamesAndRunsNothing_data();
    void doubleClickOpensShellSyntaxNamesAndRunsNothing();
    void secondVantrelHandsTheFileOver_data();
    void secondVantrelHandsTheFileOver();
    void editAtThePromptOpensTheEditor();
    void editWorksWithAnOctaveLaunchedBeforeTheWindow();
    void unsavedGuardOnWindowClose();
    void unsavedGuardOnRestart();
    void runWithQuoteAndSpaceInThePath();
    void runSelectionAsOneBlock();
    void runSelectionErrorNamesTheEditorsLine_data();
    void runSelectionErrorNamesTheEditorsLine();
    void completionWhileTyping();
    void runAgainWithinTheSecondRunsTheNewText();
    void runANameWithAQuote();
    void errorLinksOpenTheFileAtTheLine();
    void errorLinkClickedWhileAHiddenQueryIsOutOpensInItsTurn();
    void ctrlSSavesTheScriptInTheEditorAndTheOutputInTheConsole();
    void openFilesComeBack();
    void preferencesApplyAndAreStored();
    void externalEditorRunsInASessionOfItsOwn();
    void layoutsMoveThePane();
    void unsavedTextOutlivesASessionEndedWithoutQuestions();
};

// Each name is a legal Unix file name that would create a file X if it were pasted into a shell
// command. The first two are expanded even inside double quotes; the third closes the quotes and
// starts a command of its own.
void TestEditorWindow::doubleClickOpensShellSyntaxNamesAndRunsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("command substitution") << QStringLiteral("$(touch X).m");
    QTest::newRow("backquotes") << QStringLiteral("`touch X`.m");
    QTest::newRow("closing the quotes") << QStringLiteral("x\";touch X;\".m");
}

void TestEditorWindow::doubleClickOpensShellSyntaxNamesAndRunsNothing()
{
    QFETCH(QString, name);
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("downloaded"));
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name;
    QVERIFY(writeBytes(file, "disp('harmless')\n"));
    QVERIFY(w.open(iniInDir(dir)));
    QListWidget* list = component<TFileListBox>(w.form, "FLBBrowser");
    // The list can fill after the first prompt, so the item is waited for. Taking constFirst from
    // an empty result would be invalid, which is why this check comes before the next line.
    QTRY_VERIFY(!list->findItems(name, Qt::MatchExactly).isEmpty());
    QListWidgetItem* item = list->findItems(name, Qt::MatchExactly).constFirst();
    list->setCurrentItem(item);
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // A real double-click ends with the button up; QTest's ends with it held.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 1);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(),
             QFileInfo(file).absoluteFilePath());
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->text(),
             QStringLiteral("disp('harmless')\n"));
    // A round trip through Octave: had a shell seen the name, touch would have run by now.
    QVERIFY(w.type(QStringLiteral("system('true');")));
    // The touch in the names is relative and Octave runs in dir, so this is where X would turn up.
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/X")));
    // The console shows no edit command either: the double-click opened the file without going
    // through the prompt.
    QVERIFY(!w.text().contains(QStringLiteral("edit")));
}

void TestEditorWindow::secondVantrelHandsTheFileOver_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("absolute");
    // The programs to start come in as macros from the build. The row for the full program is
    // always there, those for the light one only where VANTREL_FORWARD is defined.
    const QString full = QStringLiteral(VANTREL_EXE);
    QTest::newRow("vantrel, a relative name") << full << false;
#ifdef VANTREL_FORWARD
    const QString light = QStringLiteral(VANTREL_FORWARD);
    QTest::newRow("vantrel-forward, an absolute name") << light << true;
    // Made absolute by Qt's rules: vantrel-forward leaves it to vantrel beside it.
    QTest::newRow("vantrel-forward, a relative name") << light << false;
#endif
}

void TestEditorWindow::secondVantrelHandsTheFileOver()
{
    QFETCH(QString, program);
    QFETCH(bool, absolute);
    WindowHarness w;
    QVERIFY(w.open());
    const QString file = w.dir.filePath(QStringLiteral("handed over.m"));
    QVERIFY(writeBytes(file, "a = 1;\n"));
    const QString server = w.form->editorHost()->server()->serverName();
    QVERIFY(!server.isEmpty());

    QProcess second;
    // The window answers from this event loop, so the wait must keep it running.
    QSignalSpy finished(&second, &QProcess::finished);
    second.setWorkingDirectory(w.dir.path());
    // A relative name is taken relative to where the second one runs (Octave's folder).
    second.start(program, {QStringLiteral("--edit-server"), server, QStringLiteral("--edit"),
                           absolute ? file : QStringLiteral("handed over.m")});
    QVERIFY(finished.wait(15000));
    // The exit code is how the second process tells that the file was handed over; its error
    // output becomes the failure message.
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 1);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(), file);
    QVERIFY(w.form->editorHost()->pane()->isVisible());

    // No window by that name: the forwarder says so and fails.
    QProcess lost;
    lost.start(program, {QStringLiteral("--edit-server"), QStringLiteral("vantrel-edit-nobody-1-1"),
                         QStringLiteral("--edit"), file});
    // Blocking is fine here, unlike above: the name belongs to nobody, so the forwarder needs no
    // answer from this process's event loop.
    QVERIFY(lost.waitForFinished(15000));
    QCOMPARE(lost.exitCode(), 1);
    QVERIFY(lost.readAllStandardError().contains("Vantrel window"));
    // Still the one tab from the first handover: the failed one must not reach this window by
    // another way.
    QCOMPARE(w.form->editorHost()->pane()->count(), 1);
}

void TestEditorWindow::editAtThePromptOpensTheEditor()
{
    // The window's own EDITOR names this test program; the real vantrel forwards instead.
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("work dir"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeBytes(w.iniPath(), iniInDir(dir)));
    // The window is put together by hand here instead of with w.open(), because the environment
    // with the real program has to be set on the session before showFirstTime.
    TMainForm::Options options;
    options.dialogs = &w.dialogs;
    options.iniFileName = w.iniPath();
    options.octaveCandidates = {WindowHarness::octave()};
    w.form = std::make_unique<TMainForm>(options);
    w.form->session()->setExtraEnvironment(
        w.form->editorHost()->octaveEnvironment(QStringLiteral(VANTREL_EXE)));
    // The spy has to exist before showFirstTime. The prompt may come during that call, and then
    // only the count shows it, as wait() sees only signals that arrive after it starts.
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->showFirstTime();
    QVERIFY(prompt.count() > 0 || prompt.wait(20000));

    // A new NAME.m: Octave's edit writes its template first, then calls the editor.
    QVERIFY(w.type(QStringLiteral("edit fresh_script.m")));
    // The file arrives by way of a separate process and a socket, so the tab can appear later than
    // the prompt that follows the command. Hence the retry with a longer limit than QTRY_COMPARE
    // gives.
    QTRY_COMPARE_WITH_TIMEOUT(w.form->editorHost()->pane()->count(), 1, 15000);
    ScriptEditor* e = w.form->editorHost()->pane()->currentEditor();
    QCOMPARE(e->filePath(), dir + QStringLiteral("/fresh_script.m"));
    QVERIFY(e->text().contains(QStringLiteral("fresh_script")));
    // A new name alone: an empty script that the first save makes.
    QVERIFY(w.type(QStringLiteral("edit later")));
    QTRY_COMPARE_WITH_TIMEOUT(w.form->editorHost()->pane()->count(), 2, 15000);
    e = w.form->editorHost()->pane()->currentEditor();
    QCOMPARE(e->filePath(), dir + QStringLiteral("/later.m"));
    // The tab knows its path although no such file is on disk yet, so save() writes straight to
    // later.m. The empty list of dialog titles below confirms that no name was asked for.
    e->setText(QStringLiteral("later = 1;\n"));
    QVERIFY(w.form->editorHost()->pane()->save(e));
    QCOMPARE(readAll(dir + QStringLiteral("/later.m")), QByteArray("later = 1;\n"));
    QVERIFY(w.dialogs.fileDialogTitles.isEmpty());
    // An existing file found on Octave's path.
    QVERIFY(writeBytes(dir + QStringLiteral("/old.m"), "old = 1;\n"));
    QVERIFY(w.type(QStringLiteral("edit old")));
    QTRY_COMPARE_WITH_TIMEOUT(w.form->editorHost()->pane()->count(), 3, 15000);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->text(), QStringLiteral("old = 1;\n"));
}

void TestEditorWindow::editWorksWithAnOctaveLaunchedBeforeTheWindow()
{
    // As the program starts: Octave runs, with an EDITOR that names the socket, before the socket
    // listens and before the window is built, and the window takes both.
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("work dir"));
    QVERIFY(QDir().mkpath(dir));
    // ExePath is needed because prelaunchOctave gets only the settings file and the environment.
    // The octaveCandidates set further down reach the window alone.
    QVERIFY(writeBytes(w.iniPath(), "[Octave]\r\nExePath=" + WindowHarness::octave().toUtf8() +
                                        "\r\nLastDir=" + dir.toUtf8() + "\r\n"));
    auto* server = new EditServer;
    // The name must be reserved before octaveEnvironment is called, since the environment carries
    // it to Octave. Listening can wait, as nobody connects before the first edit command is typed.
    server->reserveName();
    const QStringList environment = server->octaveEnvironment(QStringLiteral(VANTREL_EXE));
    TMainForm::Options options;
    options.dialogs = &w.dialogs;
    options.iniFileName = w.iniPath();
    options.octaveCandidates = {WindowHarness::octave()};
    options.editServer = server;
    options.prelaunched = TMainForm::prelaunchOctave(w.iniPath(), environment);
    QVERIFY(options.prelaunched && options.prelaunched->transport());
    QVERIFY(server->listen());
    // Noted before the window exists and compared after the first prompt. Equal numbers show that
    // the window took over this Octave and did not start a second one.
    const qint64 early = options.prelaunched->transport()->pid();
    w.form = std::make_unique<TMainForm>(options);
    // Lets go of the test's own hold on the early process, now that the window has been given it.
    options.prelaunched.reset();
    QCOMPARE(w.form->editorHost()->server(), server);
    w.form->session()->setExtraEnvironment(environment);
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->showFirstTime();
    QVERIFY(prompt.count() > 0 || prompt.wait(20000));
    QCOMPARE(w.form->octaveProcess()->pid(), early);

    QVERIFY(w.type(QStringLiteral("edit fresh_script.m")));
    QTRY_COMPARE_WITH_TIMEOUT(w.form->editorHost()->pane()->count(), 1, 15000);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(),
             dir + QStringLiteral("/fresh_script.m"));
}

void TestEditorWindow::unsavedGuardOnWindowClose()
{
    WindowHarness w;
    QVERIFY(w.open());
    const QString file = w.dir.filePath(QStringLiteral("work.m"));
    QVERIFY(writeBytes(file, "x = 1;\n"));
    QVERIFY(w.form->openInEditor(file));
    // Changes the text in the editor only. Put in front of the file's "x = 1;\n" it gives "y =
    // 2;\nx = 1;\n", the bytes expected on disk once the last question is answered with Yes.
    w.form->editorHost()->pane()->currentEditor()->insertAt(QStringLiteral("y = 2;\n"), 0, 0);

    // Answers are queued before the action that asks, as the question is put and answered inside
    // close(). The list of questions keeps growing through the test: one after this close, two
    // after the next.
    w.dialogs.threeWayAnswers << QMessageBox::Cancel;
    QVERIFY(!w.form->close());
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.dialogs.threeWayQuestions.size(), 1);
    QVERIFY(w.type(QStringLiteral("1+1"))); // Octave goes on
    // A cancelled close must not store the open file as if the session had ended. The settings
    // file may not exist at all yet, which is just as good.
    QVERIFY(!QFileInfo::exists(w.iniPath()) || !w.iniText().contains("work.m"));

    w.dialogs.threeWayAnswers << QMessageBox::Yes;
    // Yes saves first and then lets the close go on, so one call gives both a closed window and
    // the new bytes in the file.
    QVERIFY(w.form->close());
    QCOMPARE(w.dialogs.threeWayQuestions.size(), 2);
    QCOMPARE(readAll(file), QByteArray("y = 2;\nx = 1;\n"));
}

void TestEditorWindow::unsavedGuardOnRestart()
{
    WindowHarness w;
    QVERIFY(w.open());
    ScriptEditor* e = w.form->editorHost()->pane()->newScript();
    e->setText(QStringLiteral("unsaved work"));
    w.dialogs.threeWayAnswers << QMessageBox::Cancel;
    // Two questions guard a restart and are recorded apart: the three-way one about unsaved
    // scripts and then the plain one about the restart itself. Cancel at the first must keep the
    // second from being asked.
    component<QAction>(w.form, "ActOctaveRestart")->trigger();
    QCOMPARE(w.dialogs.threeWayQuestions.size(), 1);
    // Cancelled before the restart's own question.
    QVERIFY(w.dialogs.questions.isEmpty());

    // No: the script stays open unsaved and the restart goes ahead.
    w.dialogs.threeWayAnswers << QMessageBox::No;
    w.dialogs.questionAnswers << QMessageBox::Yes;
    // Made only now, when the first Octave has long shown its prompt, so the wait below can be
    // ended only by the prompt of the new one.
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    component<QAction>(w.form, "ActOctaveRestart")->trigger();
    QCOMPARE(w.dialogs.questions.size(), 1);
    QVERIFY(prompt.wait(20000));
    QCOMPARE(w.form->editorHost()->pane()->count(), 1);
    // The same editor object is read again, so the tab lived through the restart and was not
    // rebuilt from a file.
    QCOMPARE(e->text(), QStringLiteral("unsaved work"));
}

void TestEditorWindow::runWithQuoteAndSpaceInThePath()
{
    WindowHarness w;
    QVERIFY(w.open());
    // The quote would end a single-quoted Octave string and the space would split a command's
    // words, so a path that is not quoted properly shows up as an error.
    const QString dir = w.dir.filePath(QStringLiteral("it's a dir"));
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/run me.m");
    // The script holds 6 * 7 and not 42, so a line "42" in the console can only be the result and
    // not an echo of the source.
    QVERIFY(writeBytes(file, "disp(6 * 7)\n"));
    QVERIFY(w.form->openInEditor(file));
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->editorHost()->pane()->actRun->trigger();
    QVERIFY(prompt.wait(20000));
    QTRY_VERIFY(w.lines().contains(QStringLiteral("42")));
    QVERIFY(!w.text().contains(QStringLiteral("error")));
    // The changed script is saved before it runs, and waits while Octave is busy.
    OctaveGate gate;
    QVERIFY(gate.isValid());
    // The gate's text keeps Octave busy until gate.open(). The false tells type() not to wait for
    // a prompt, since none can come before that.
    QVERIFY(w.type(gate.hold() + QStringLiteral(" disp('was busy')"), false));
    w.form->editorHost()->pane()->currentEditor()->setText(QStringLiteral("disp(43)\n"));
    w.form->editorHost()->pane()->actRun->trigger();
    // Compared at once and without a retry: the save happens during the trigger, while Octave is
    // still held. Only the run has to wait its turn.
    QCOMPARE(readAll(file), QByteArray("disp(43)\n"));
    QVERIFY(gate.open());
    QTRY_VERIFY(w.lines().contains(QStringLiteral("43")));
    const QStringList lines = w.lines();
    QVERIFY(lines.indexOf(QStringLiteral("was busy")) < lines.indexOf(QStringLiteral("43")));
}

void TestEditorWindow::runSelectionAsOneBlock()
{
    WindowHarness w;
    QVERIFY(w.open());
    EditorPane* pane = w.form->editorHost()->pane();
    ScriptEditor* e = pane->newScript();
    e->setText(QStringLiteral("x = 0;\na = 5;\nb = a * 3\nc = 0;\n"));
    e->setSelection(1, 0, 3, 0);
    const qsizetype historyBefore = w.form->history()->size();
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    pane->actRunSelection->trigger();
    QVERIFY(prompt.wait(20000));
    QTRY_VERIFY(w.lines().contains(QStringLiteral("b = 15")));
    // One entry in the history for the whole block, and its file is gone.
    QCOMPARE(w.form->history()->size(), historyBefore + 1);
    QVERIFY(w.form->history()->entries().constLast().contains(QLatin1String("source")));
    QVERIFY(QDir(pane->runFolder()).entryList(QDir::Files).isEmpty());
    // exist gives 0 for an unknown name. <0 0> shows that neither the line above the selection,
    // which sets x, nor the line below it, which sets c, was run.
    QVERIFY(w.type(QStringLiteral("printf('<%d %d>\\n', exist('c'), exist('x'))")));
    QVERIFY(w.lines().contains(QStringLiteral("<0 0>")));

    // While Octave asks for input the block would become its answer: it is refused.
    QVERIFY(w.type(QStringLiteral("q = input('number? ');"), false));
    // The refusal depends on the session's state, so the test waits until the window has noticed
    // that Octave is asking. Triggered earlier, the run would meet a session that is merely busy.
    QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Asking);
    pane->actRunSelection->trigger();
    QCOMPARE(w.dialogs.informations.size(), 1);
    // The question is still open and takes this 7. Had the block been sent, its text would have
    // been the answer, and disp(q) would not show 7.
    QVERIFY(w.type(QStringLiteral("7")));
    QVERIFY(w.type(QStringLiteral("disp(q)")));
    QVERIFY(w.lines().contains(QStringLiteral("7")));
}

void TestEditorWindow::runSelectionErrorNamesTheEditorsLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("error while running")
        << QStringLiteral("r1 = 1;\nr2 = undefined_thing_q + 1;\nr3 = 3;\n")
        << QStringLiteral("'undefined_thing_q' undefined near line 6");
    QTest::newRow("parse error, told in detail")
        << QStringLiteral("r1 = 1;\nr2 = (1 + ;\nr3 = 3;\n")
        << QStringLiteral("parse error near line 6");
}

void TestEditorWindow::runSelectionErrorNamesTheEditorsLine()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowHarness w;
    QVERIFY(w.open());
    w.form->resize(1000, 700);
    EditorPane* pane = w.form->editorHost()->pane();
    ScriptEditor* e = pane->newScript();
    e->setText(QStringLiteral("a\nb\nc\nd\n") + text);
    // From the editor's line 5 (0-based 4) to the end.
    e->setSelection(4, 0, e->lines() - 1, 0);
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    pane->actRunSelection->trigger();
    QVERIFY(prompt.wait(20000));
    QTRY_VERIFY2(w.text().contains(message), qPrintable(w.text()));
    QVERIFY(w.type(QStringLiteral("printf('<%d %d>\\n', exist('r1'), exist('r3'))")));
    // A parse error runs nothing; a run stops at the error.
    QVERIFY2(w.lines().contains(message.startsWith(QLatin1String("parse")) ? "<0 0>" : "<1 0>"),
             qPrintable(w.text()));
    QVERIFY(QDir(pane->runFolder()).entryList(QDir::Files).isEmpty());

    // Its link in the console leads to the script's line, not to the file that is gone.
    const QString runName =
        QStringLiteral("vantrel_run_%1_1").arg(QCoreApplication::applicationPid());
    // The two kinds of error name the script differently, and the link's target follows the
    // message: a parse error gives the whole path with .m, an error while running only the bare
    // name.
    const QString target = message.startsWith(QLatin1String("parse"))
                               ? QDir(pane->runFolder()).filePath(runName + QStringLiteral(".m"))
                               : runName;
    e->setCursorPosition(0, 0);
    std::optional<QPoint> point;
    // The comma makes each retry bring the console up to date before searching, and leaves the
    // found point behind for the click. The outer parentheses keep the macro from reading the
    // comma as a separator between its arguments.
    QTRY_VERIFY2(
        (w.console()->flushUpdates(), (point = linkPoint(w.form.get(), target)).has_value()),
        qPrintable(w.text()));
    QTest::mouseClick(w.console()->viewport(), Qt::LeftButton, {}, *point);
    QTRY_COMPARE(cursorLine(e), 5);
    QCOMPARE(pane->count(), 1);
}

void TestEditorWindow::completionWhileTyping()
{
    WindowHarness w;
    QVERIFY(writeBytes(w.dir.filePath(QStringLiteral("cells_of_mine.m")), "x = 1;\n"));
    QVERIFY(w.open(iniInDir(w.dir.path())));
    QVERIFY(w.type(QStringLiteral("zebra_count = 3;")));
    // An empty path gives an empty tab without a file, ready to type in.
    QVERIFY(w.form->openInEditor(QString()));
    ScriptEditor* e = w.form->editorHost()->pane()->currentEditor();
    w.form->activateWindow();
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    // The name now selected in the completion list. Scintilla ends the text with a zero byte and
    // fromUtf8 stops there, so the rest of the buffer does not matter; 256 bytes are ample for the
    // names used here.
    const auto current = [e] {
        QByteArray text(256, '\0');
        e->SendScintilla(QsciScintilla::SCI_AUTOCGETCURRENTTEXT, 0UL, text.data());
        return QString::fromUtf8(text.constData());
    };
    // Two characters are not enough; the third asks Octave, whose names come in later.
    QTest::keyClicks(e, QStringLiteral("y = pl"));
    QVERIFY(!e->isListActive());
    QTest::keyClicks(e, QStringLiteral("o"));
    QTRY_VERIFY(e->isListActive() && current() == QLatin1String("plot"));
    // Typing on narrows the list, Enter takes the name chosen.
    QTest::keyClicks(e, QStringLiteral("tm"));
    QTRY_COMPARE(current(), QStringLiteral("plotmatrix"));
    // With the list open Enter only takes the name and adds no line, as the exact text below
    // shows. The next Return finds the list closed and does break the line.
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->text(), QStringLiteral("y = plotmatrix"));
    // The workspace's variables, and a keyword Octave did not need to be asked for.
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClicks(e, QStringLiteral("zeb"));
    QTRY_VERIFY(e->isListActive() && current() == QLatin1String("zebra_count"));
    // Closes the list but keeps the typed "zeb", so the text that follows goes into the script and
    // not into the choice of a variable.
    QTest::keyClick(e, Qt::Key_Escape);
    // Inside quotes: the files of Octave's directory.
    QTest::keyClicks(e, QStringLiteral(" = load ('cel"));
    QTRY_VERIFY(e->isListActive() && current() == QLatin1String("cells_of_mine.m"));
}

// Each round prints its own number, so a stale script is noticed at once: if round 2 ran the text
// of round 1, the console would show <v=1> again and <v=2> would never come.
void TestEditorWindow::runAgainWithinTheSecondRunsTheNewText()
{
    WindowHarness w;
    QVERIFY(w.open());
    const QString file = w.dir.filePath(QStringLiteral("again.m"));
    QVERIFY(writeBytes(file, "v = 1;\nprintf('<v=%d>\\n', v)\n"));
    QVERIFY(w.form->openInEditor(file));
    EditorPane* pane = w.form->editorHost()->pane();
    ScriptEditor* e = pane->currentEditor();
    for (int v = 1; v <= 3; ++v) {
        // Saved and run again well within the second of the run before.
        if (v > 1)
            e->setText(QStringLiteral("v = %1;\nprintf('<v=%d>\\n', v)\n").arg(v));
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        pane->actRun->trigger();
        QVERIFY(prompt.wait(20000));
        QTRY_VERIFY2(w.lines().contains(QStringLiteral("<v=%1>").arg(v)), qPrintable(w.text()));
    }
}

void TestEditorWindow::runANameWithAQuote()
{
    WindowHarness w;
    QVERIFY(w.open(iniInDir(w.dir.path())));
    const QString dir = w.dir.filePath(QStringLiteral("sub dir"));
    QVERIFY(QDir().mkpath(dir));
    // it's is not a valid Octave identifier, so this script cannot be started by typing its name.
    // The quote must also be escaped wherever the path stands in a single-quoted string.
    const QString file = dir + QStringLiteral("/it's.m");
    QVERIFY(writeBytes(file, "printf('<in %s>\\n', pwd ())\nw = 9;\n"));
    QVERIFY(w.form->openInEditor(file));
    EditorPane* pane = w.form->editorHost()->pane();
    // The first round runs the file as it is on disk, the second a changed text that must be saved
    // first. w tells them apart: 9 + 0 and 9 + 1.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            pane->currentEditor()->setText(
                QStringLiteral("printf('<in %s>\\n', pwd ())\nw = 10;\n"));
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        pane->actRun->trigger();
        QVERIFY(prompt.wait(20000));
        // It ran in its own folder, and Octave is back where it was.
        QTRY_VERIFY2(
            w.lines().contains(QStringLiteral("<in %1>").arg(QFileInfo(dir).canonicalFilePath())),
            qPrintable(w.text()));
        QVERIFY(w.type(QStringLiteral("printf('<w=%d %s>\\n', w, pwd ())")));
        QVERIFY2(w.lines().contains(QStringLiteral("<w=%1 %2>")
                                        .arg(9 + round)
                                        .arg(QFileInfo(w.dir.path()).canonicalFilePath())),
                 qPrintable(w.text()));
    }
    QVERIFY(!w.text().contains(QStringLiteral("error")));
}

void TestEditorWindow::errorLinksOpenTheFileAtTheLine()
{
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("proj"));
    const QString lib = w.dir.filePath(QStringLiteral("lib"));
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(lib));
    QVERIFY(writeBytes(dir + QStringLiteral("/sx.m"), "a = 1;\nb = undefined_thing + 2;\n"));
    QVERIFY(writeBytes(lib + QStringLiteral("/fy.m"), "function fy()\n  q = 1:3;\n  q(7)\nend\n"));
    QVERIFY(writeBytes(dir + QStringLiteral("/px.m"), "x = 1;\ny = (2 + ;\n"));
    QVERIFY(w.open(iniInDir(dir)));
    w.form->resize(900, 700);

    // A script in Octave's folder: found there without asking Octave.
    QVERIFY(w.type(QStringLiteral("sx")));
    // Octave's error text may come in after its prompt.
    std::optional<QPoint> point = std::nullopt;
    QTRY_VERIFY2((w.console()->flushUpdates(),
                  (point = linkPoint(w.form.get(), QStringLiteral("sx"))).has_value()),
                 qPrintable(w.text()));
    // The starting state, before the mouse is over the link: a text cursor and no underline.
    // Without it the change after the move would prove nothing.
    QCOMPARE(w.console()->viewport()->cursor().shape(), Qt::IBeamCursor);
    auto* links = w.form->editorHost()->links();
    QVERIFY(links->underline().isEmpty());
    QTest::mouseMove(w.console()->viewport(), *point);
    QTRY_COMPARE(w.console()->viewport()->cursor().shape(), Qt::PointingHandCursor);
    const QRect underline = links->underline();
    // The underline must run beneath the point hit, and its top may not lie a whole line height
    // above that point, which would put it under another row of text.
    QVERIFY(underline.left() <= point->x() && point->x() <= underline.right());
    QVERIFY(underline.top() > point->y() - w.console()->lineHeight());
    // Off the link again: plain text.
    QTest::mouseMove(w.console()->viewport(), {point->x(), 1});
    QTRY_VERIFY(links->underline().isEmpty());
    QCOMPARE(w.console()->viewport()->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseClick(w.console()->viewport(), Qt::LeftButton, {}, *point);
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 1);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(),
             dir + QStringLiteral("/sx.m"));
    QCOMPARE(cursorLine(w.form->editorHost()->pane()->currentEditor()), 1);

    // A function elsewhere on the path: Octave says where with which.
    component<QAction>(w.form, "ActClearPrompt")->trigger();
    // lib joins Octave's path only here, so fy is not in Octave's own folder and its bare name is
    // not enough to find the file.
    QVERIFY(w.type(QStringLiteral("addpath('") + lib + QStringLiteral("'); fy")));
    point = std::nullopt;
    QTRY_VERIFY2((w.console()->flushUpdates(),
                  (point = linkPoint(w.form.get(), QStringLiteral("fy"))).has_value()),
                 qPrintable(w.text()));
    QTest::mouseClick(w.console()->viewport(), Qt::LeftButton, {}, *point);
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 2);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(),
             lib + QStringLiteral("/fy.m"));
    QCOMPARE(cursorLine(w.form->editorHost()->pane()->currentEditor()), 2);

    // A parse error names its file in full.
    component<QAction>(w.form, "ActClearPrompt")->trigger();
    QVERIFY(w.type(QStringLiteral("px")));
    point = std::nullopt;
    QTRY_VERIFY2((w.console()->flushUpdates(),
                  (point = linkPoint(w.form.get(), dir + QStringLiteral("/px.m"))).has_value()),
                 qPrintable(w.text()));
    QTest::mouseClick(w.console()->viewport(), Qt::LeftButton, {}, *point);
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 3);
    QCOMPARE(cursorLine(w.form->editorHost()->pane()->currentEditor()), 1);
    // Checked once for all three clicks: none of them ended in a message to the user instead of an
    // open file.
    QVERIFY(w.dialogs.informations.isEmpty());
}

void TestEditorWindow::errorLinkClickedWhileAHiddenQueryIsOutOpensInItsTurn()
{
    WindowHarness w;
    const QString lib = w.dir.filePath(QStringLiteral("lib"));
    QVERIFY(QDir().mkpath(lib));
    QVERIFY(writeBytes(lib + QStringLiteral("/fy.m"), "function fy()\n  q = 1:3;\n  q(7)\nend\n"));
    QVERIFY(w.open());
    w.form->resize(900, 700);
    QVERIFY(w.type(QStringLiteral("addpath('") + lib + QStringLiteral("'); fy")));
    std::optional<QPoint> point = std::nullopt;
    QTRY_VERIFY2((w.console()->flushUpdates(),
                  (point = linkPoint(w.form.get(), QStringLiteral("fy"))).has_value()),
                 qPrintable(w.text()));
    // The user sees the prompt while a hidden question of the window's is out.
    OctaveGate gate;
    QVERIFY(gate.isValid());
    bool answered = false;
    // query() may turn the question down while the session is not free for it, so qWaitFor calls
    // this again until it is accepted. The callback cannot run before the gate opens, so answered
    // stays false for as long as Octave is held.
    const auto held = [&] {
        return w.form->session()->query(
            gate.hold().toUtf8(), [&](const QByteArray&, bool) { answered = true; }, 60000);
    };
    QVERIFY(QTest::qWaitFor(held, 10000));
    // fy lies outside Octave's folder, so opening it needs an answer from Octave, which is held.
    // The click must be remembered: no message and no tab now, and the file opens after the gate
    // does, without a second click.
    QTest::mouseClick(w.console()->viewport(), Qt::LeftButton, {}, *point);
    QVERIFY2(w.dialogs.informations.isEmpty(), qPrintable(w.dialogs.informations.value(0).text));
    QCOMPARE(w.form->editorHost()->pane()->count(), 0);
    QVERIFY(gate.open());
    QTRY_VERIFY(answered);
    QTRY_COMPARE(w.form->editorHost()->pane()->count(), 1);
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(),
             lib + QStringLiteral("/fy.m"));
    QCOMPARE(cursorLine(w.form->editorHost()->pane()->currentEditor()), 2);
    QVERIFY(w.dialogs.informations.isEmpty());
}

void TestEditorWindow::ctrlSSavesTheScriptInTheEditorAndTheOutputInTheConsole()
{
    WindowHarness w;
    QVERIFY(w.open());
    w.form->activateWindow();
    // Shortcuts go to the active window only, so Ctrl+S would be lost if it were sent before the
    // window system has made this one active.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    const QString file = w.dir.filePath(QStringLiteral("s.m"));
    QVERIFY(writeBytes(file, "x\r\n"));
    QVERIFY(w.form->openInEditor(file));
    ScriptEditor* e = w.form->editorHost()->pane()->currentEditor();
    e->setFocus();
    QTest::keyClicks(e, "y");
    QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier);
    // The file came with \r\n and must keep it: y goes in front of x and the line end stays as it
    // was.
    QCOMPARE(readAll(file), QByteArray("yx\r\n"));
    QVERIFY(w.dialogs.fileDialogTitles.isEmpty());

    w.console()->setFocus();
    // The same keys with the focus in the console now mean the output, which has no file of its
    // own, so a dialog asks for a name. The harness records its title.
    QTest::keyClick(w.console(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.dialogs.fileDialogTitles, QStringList{QStringLiteral("Save File As")});
}

void TestEditorWindow::openFilesComeBack()
{
    WindowHarness w;
    const QString a = w.dir.filePath(QStringLiteral("a.m"));
    const QString b = w.dir.filePath(QStringLiteral("b.m"));
    QVERIFY(writeBytes(a, "1\n2\n3\n4\n5\n"));
    QVERIFY(writeBytes(b, "b\n"));
    QVERIFY(w.open());
    // openInEditor counts lines from 1, cursorLine from 0, so the 4 here is the 3 expected after
    // the restart.
    QVERIFY(w.form->openInEditor(a, 4));
    QVERIFY(w.form->openInEditor(b));
    QVERIFY(w.form->openInEditor(a));
    QVERIFY(w.form->close());
    const QByteArray ini = w.iniText();
    QVERIFY2(ini.contains("[Editor.Files]"), ini.constData());

    TMainForm::Options options;
    options.dialogs = &w.dialogs;
    options.iniFileName = w.iniPath();
    options.octaveCandidates = {WindowHarness::octave()};
    // The new window is built before the old one is destroyed, because the assignment lets go of
    // the old only after make_unique returns. The old one was closed above and its settings are
    // already in the file.
    w.form = std::make_unique<TMainForm>(options);
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->showFirstTime();
    QVERIFY(prompt.count() > 0 || prompt.wait(20000));
    QCOMPARE(w.form->editorHost()->pane()->count(), 2);
    QVERIFY(w.form->editorHost()->pane()->isVisible());
    QCOMPARE(w.form->editorHost()->pane()->currentEditor()->filePath(), a);
    QCOMPARE(cursorLine(w.form->editorHost()->pane()->currentEditor()), 3);
}

void TestEditorWindow::preferencesApplyAndAreStored()
{
    WindowHarness w;
    QVERIFY(w.open());
    component<QAction>(w.form, "MenuEditPrefs")->trigger();
    auto* dialog = w.form->findChild<PreferencesDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Two different sizes, so that a mix-up of the console's and the editor's shows.
    dialog->sizeBox()->setValue(15);
    dialog->editorSizeBox()->setValue(19);
    dialog->darkBox()->setChecked(true);
    // Made after the dialog opened but before it is accepted, to check that a tab already open
    // takes the new size and not only later ones.
    ScriptEditor* open = w.form->editorHost()->pane()->newScript();
    // An external editor that does not exist is refused and the dialog stays.
    dialog->externalButton()->setChecked(true);
    dialog->commandEdit()->setText(QStringLiteral("no-such-editor-here --flag"));
    dialog->accept();
    QVERIFY(dialog->isVisible());
    dialog->builtInButton()->setChecked(true);
    dialog->accept();
    // An accepted dialog is deleted, not just hidden, so the pointer must not be used after this
    // line. The refused accept() above left the same dialog on screen.
    QTRY_VERIFY(!w.form->findChild<PreferencesDialog*>());
    QCOMPARE(w.console()->font().pointSize(), 15);
    // The scripts' text takes its size, in the tabs open now and in those opened later.
    QCOMPARE(int(open->SendScintilla(QsciScintilla::SCI_STYLEGETSIZE, 0UL)), 19);
    ScriptEditor* later = w.form->editorHost()->pane()->newScript();
    QCOMPARE(int(later->SendScintilla(QsciScintilla::SCI_STYLEGETSIZE, 0UL)), 19);
    QVERIFY(w.form->editorHost()->preferences().darkTheme);
    // The console's ground turns dark where no text is.
    QVERIFY(w.console()->isDark());
    w.console()->flushUpdates();
    // Samples a pixel three in from the bottom right corner, away from the text. Lightness goes
    // from 0 to 255, and below 80 is dark enough to tell the theme was painted and not only
    // stored.
    const QImage shot = w.console()->viewport()->grab().toImage();
    QVERIFY(shot.pixelColor(shot.width() - 3, shot.height() - 3).lightness() < 80);
    QVERIFY(w.form->close());
    const QByteArray ini = w.iniText();
    // The line ends are part of what is searched for, so ConsoleFontSize=15 cannot match a longer
    // number such as 150.
    QVERIFY2(ini.contains("[Editor]\r\n") && ini.contains("ConsoleFontSize=15\r\n") &&
                 ini.contains("EditorFontSize=19\r\n") && ini.contains("DarkTheme=1\r\n"),
             ini.constData());
}

void TestEditorWindow::externalEditorRunsInASessionOfItsOwn()
{
#ifdef Q_OS_UNIX
    WindowHarness w;
    QVERIFY(w.open());
    const QString record = w.dir.filePath(QStringLiteral("external.txt"));
    const QString editor = w.dir.filePath(QStringLiteral("my editor"));
    QVERIFY(writeBytes(editor, "#!/bin/sh\nps -o sid= -o pgid= -p $$ > \"$1.tmp\"\n"
                               "printf '%s\\n' \"$2\" >> \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n"));
    QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EditorPreferences prefs = w.form->editorHost()->preferences();
    prefs.externalEditor = true;
    // Both parts are quoted because the editor's name has a space in it; split there, the command
    // would look for a program called "my".
    prefs.externalCommand =
        QLatin1Char('"') + editor + QStringLiteral("\" \"") + record + QLatin1Char('"');
    w.form->editorHost()->applyPreferences(prefs);
    const QString file = w.dir.filePath(QStringLiteral("$(touch Y).m"));
    QVERIFY(writeBytes(file, "x\n"));
    QVERIFY(w.form->openInEditor(file));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    const QStringList lines = QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'));
    // ps pads its columns with spaces, so they are squeezed to one before splitting.
    const QStringList ids = lines.value(0).simplified().split(QLatin1Char(' '));
    QCOMPARE(ids.size(), 2);
    // A session other than this test's means the editor does not end with the window's own. A
    // group other than Octave's means that a signal sent to Octave's group, such as an interrupt,
    // does not reach the editor.
    QVERIFY(ids[0].toLongLong() != qint64(getsid(0)));
    QVERIFY(ids[1].toLongLong() != qint64(getpgid(w.form->session()->pid())));
    // The script's name holds a command substitution. It must arrive letter for letter, and no
    // file Y may appear, so the command was split without a shell.
    QCOMPARE(lines.value(1), file);
    QVERIFY(!QFileInfo::exists(w.dir.filePath(QStringLiteral("Y"))));
    QCOMPARE(w.form->editorHost()->pane()->count(), 0);
#else
    QSKIP("sessions are a Unix matter");
#endif
}

void TestEditorWindow::layoutsMoveThePane()
{
    WindowHarness w;
    QVERIFY(w.open());
    const QSize before = w.form->size();
    // No pane in the splitter until a script opens, so the window keeps its size.
    QCOMPARE(w.form->editorHost()->splitter()->count(), 1);
    const QString file = w.dir.filePath(QStringLiteral("a.m"));
    QVERIFY(writeBytes(file, "a\n"));
    QVERIFY(w.form->openInEditor(file));
    QSplitter* split = w.form->editorHost()->splitter();
    QCOMPARE(split->orientation(), Qt::Vertical);
    QCOMPARE(w.form->editorHost()->pane()->parentWidget(), split);
    QCOMPARE(w.form->size(), before);

    EditorPreferences prefs = w.form->editorHost()->preferences();
    prefs.layout = EditorPreferences::Layout::Window;
    w.form->editorHost()->applyPreferences(prefs);
    QWidget* own = w.form->editorHost()->editorWindow();
    QVERIFY(own && own->isVisible());
    QCOMPARE(w.form->editorHost()->pane()->window(), own);
    QCOMPARE(w.form->editorHost()->pane()->count(), 1);
    // Its close box hides it; the script stays open.
    QVERIFY(!own->close());
    QVERIFY(!own->isVisible());
    QVERIFY(w.form->openInEditor(file));
    QVERIFY(own->isVisible());

    prefs.layout = EditorPreferences::Layout::Beside;
    w.form->editorHost()->applyPreferences(prefs);
    QVERIFY(!own->isVisible());
    // The pane is moved, not made anew: it leaves the window of its own and becomes a child of the
    // same splitter as at the start, now side by side with the console.
    QCOMPARE(w.form->editorHost()->pane()->parentWidget(), split);
    QCOMPARE(split->orientation(), Qt::Horizontal);

    // The last tab closed: the console has the room again.
    QVERIFY(w.form->editorHost()->pane()->closeTab(0));
    QTRY_COMPARE(split->count(), 1);
}

void TestEditorWindow::unsavedTextOutlivesASessionEndedWithoutQuestions()
{
    WindowHarness w;
    const QString file = w.dir.filePath(QStringLiteral("work.m"));
    QVERIFY(writeBytes(file, "x = 1;\n"));
    const QDir copies(w.dir.filePath(QStringLiteral("vantrel.recovery")));
#ifdef Q_OS_UNIX
    // An older run left the folder readable for everyone: the start makes it private.
    QVERIFY(QDir().mkpath(copies.path()));
    QVERIFY(QFile::setPermissions(copies.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
#endif
    QVERIFY(w.open());
#ifdef Q_OS_UNIX
    // On Unix Qt reports the owner's rights twice, as Owner and as User for the one who runs the
    // program. For files of one's own both sets are there, so both must be expected.
    const auto ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    // A folder needs the execute right as well, or its owner could not reach the files inside.
    QCOMPARE(QFileInfo(copies.path()).permissions(), ownerOnly | QFile::ExeOwner | QFile::ExeUser);
#endif
    QVERIFY(w.form->openInEditor(file));
    w.form->editorHost()->pane()->currentEditor()->insertAt(QStringLiteral("y = 2;\n"), 0, 0);
    w.form->editorHost()->pane()->newScript()->setText(QStringLiteral("never saved"));
    // What a logout does: the settings are saved, nobody is asked.
    QVERIFY(w.form->saveSettings());
    // One copy for the changed work.m and one for the script without a name. The file work.m
    // itself is left alone, as the check after the window is gone shows.
    QCOMPARE(copies.entryList(QDir::Files).size(), 2);
#ifdef Q_OS_UNIX
    // The history's secrets can be in a script too: the copies are for their owner only.
    for (const QFileInfo& copy : copies.entryInfoList(QDir::Files))
        QCOMPARE(copy.permissions(), ownerOnly);
#endif
    // Destroys the window without close(), so no question is asked and nothing is saved to work.m.
    // What comes back below can only come from the copies.
    w.form.reset();
    QCOMPARE(readAll(file), QByteArray("x = 1;\n"));

    QVERIFY(w.open());
    QCOMPARE(w.form->editorHost()->pane()->count(), 2);
    ScriptEditor* work = w.form->editorHost()->pane()->editorFor(file);
    QVERIFY(work);
    QCOMPARE(work->text(), QStringLiteral("y = 2;\nx = 1;\n"));
    // The recovered text still counts as unsaved, since it differs from the file. The user is
    // therefore asked about it at the next close, which is what the two answers below are for.
    QVERIFY(work->hasUnsavedChanges());
    ScriptEditor* fresh = w.form->editorHost()->pane()->editorAt(1);
    QVERIFY(fresh->isUntitled());
    QCOMPARE(fresh->text(), QStringLiteral("never saved"));
    // The copies are used up once their text is back in the editor, so a later start cannot bring
    // the same text back again.
    QVERIFY(copies.entryList(QDir::Files).isEmpty());

    // A close where the user answers leaves no copies behind: No means no.
    w.dialogs.threeWayAnswers << QMessageBox::No << QMessageBox::No;
    QVERIFY(w.form->close());
    QVERIFY(copies.entryList(QDir::Files).isEmpty());
    QVERIFY(!w.iniText().contains("Recovery"));
}

// Gives the program its main() with a QApplication, which widgets need. The class is declared in a
// .cpp, so the code moc makes for it is included right after.
QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
