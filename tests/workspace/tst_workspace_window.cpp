// The window following Octave, against the real octave-cli: the directory after a typed cd, the
// script list watching its folder, Tab completion, the Workspace pane, prefix recall and the
// history's filter box, and what of it the settings file keeps.
#include "Components.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "HistoryRows.h"
#include "OctaveGate.h"
#include "ShadowTrap.h"
#include "widgets/TDirectoryEdit.h"
#include "widgets/TFileListBox.h"
#include "widgets/THistoryFilter.h"
#include "WindowHarness.h"
#include "workspace/CompletionController.h"
#include "workspace/CompletionPopup.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/WorkspacePane.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>

namespace {

QString inputText(const WindowHarness& w)
{
    return QString::fromStdString(w.console()->model().inputText());
}

QStringList listEntries(const QListWidget& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// name|class|size|value of every row of the pane.
QStringList workspaceRows(const TMainForm& form)
{
    QStringList out;
    for (const WorkspaceVariable& v :
         component<TWorkspaceView>(form, "LVWorkspace")->workspaceModel()->variables())
        out << QStringList{v.name, v.className, v.size, workspace_listing::displayValue(v)}.join(
            u'|');
    return out;
}

// Types a command and waits until the pane has taken the listing that follows it.
bool typeAndList(WindowHarness& w, const QString& command)
{
    QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
    return w.type(command) && (listed.count() > 0 || listed.wait(20000));
}

// Presses Tab and waits until Octave's candidates (or the folder's) have been taken.
bool complete(WindowHarness& w)
{
    QSignalSpy answered(w.form.get(), &TMainForm::completionAnswered);
    QTest::keyClick(w.console(), Qt::Key_Tab);
    return answered.count() > 0 || answered.wait(20000);
}

} // namespace

class TestWorkspaceWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void directoryFollowsATypedCd()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QTemporaryDir there;
        QVERIFY(QFile(there.filePath(QStringLiteral("script_here.m"))).open(QIODevice::WriteOnly));
        QVERIFY(w.type(QStringLiteral("cd '") + there.path() + QStringLiteral("'")));
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), there.path());
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->Directory(), there.path());
        QCOMPARE(listEntries(*component<TFileListBox>(w.form, "FLBBrowser")),
                 QStringList{"script_here.m"});

        // A cd that Octave refuses leaves it where it was, and the box says so.
        component<TDirectoryEdit>(w.form, "DECurrentDir")->setFocus();
        component<TDirectoryEdit>(w.form, "DECurrentDir")
            ->lineEdit()
            ->setText(there.filePath(QStringLiteral("missing")));
        QTest::keyClick(component<TDirectoryEdit>(w.form, "DECurrentDir")->lineEdit(),
                        Qt::Key_Return);
        QVERIFY(w.waitForPrompt());
        QTRY_COMPARE(component<TDirectoryEdit>(w.form, "DECurrentDir")->Directory(), there.path());
        QCOMPARE(component<TFileListBox>(w.form, "FLBBrowser")->Directory(), there.path());
    }

    void scriptSavedFromOutsideAppears()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QTemporaryDir there;
        QVERIFY(w.type(QStringLiteral("cd '") + there.path() + QStringLiteral("'")));
        QTRY_COMPARE(component<TFileListBox>(w.form, "FLBBrowser")->Directory(), there.path());
        QFile script(there.filePath(QStringLiteral("from_outside.m")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("disp(1)\n");
        script.close();
        QTRY_COMPARE(listEntries(*component<TFileListBox>(w.form, "FLBBrowser")),
                     QStringList{"from_outside.m"});
        QVERIFY(QFile::remove(script.fileName()));
        QTRY_COMPARE(listEntries(*component<TFileListBox>(w.form, "FLBBrowser")), QStringList{});
    }

    void tabCompletesFromOctave()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("x = 5; my_long_variable = 7; s.alpha = 1; s.beta = 2;")));

        // One candidate: inserted whole.
        QTest::keyClicks(w.console(), QStringLiteral("y = my_lo"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("y = my_long_variable"));
        QVERIFY(w.type(QStringLiteral(";")));

        // Several: their common prefix, and the list to choose from.
        QTest::keyClicks(w.console(), QStringLiteral("dis"));
        QVERIFY(complete(w));
        CompletionPopup* popup = w.form->completion()->popup();
        QVERIFY(popup->isVisible());
        QVERIFY(popup->shownCandidates().contains(QStringLiteral("disp")));
        QVERIFY(popup->shownCandidates().contains(QStringLiteral("display")));
        // The console keeps the keyboard; typing goes on into it and narrows the list; Enter takes
        // the first.
        QCOMPARE(QApplication::focusWidget(), w.console());
        QTest::keyClick(w.console(), Qt::Key_P);
        QCOMPARE(inputText(w), QStringLiteral("disp"));
        QCOMPARE(popup->currentCandidate(), QStringLiteral("disp"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QCOMPARE(inputText(w), QStringLiteral("disp"));
        QVERIFY(w.type(QStringLiteral("(x)")));
        QVERIFY(w.lines().contains(QStringLiteral("5")));

        // Struct fields come from the user's workspace.
        QTest::keyClicks(w.console(), QStringLiteral("s.b"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("s.beta"));

        // None: nothing changes.
        QVERIFY(w.type(QString()));
        QTest::keyClicks(w.console(), QStringLiteral("zzqqxv"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("zzqqxv"));
        QVERIFY(!popup->isVisible());

        // The questions never show.
        QVERIFY(!w.text().contains(QStringLiteral("completion_matches")));
        QVERIFY(!history_rows::shown(component<QListView>(w.form, "LBHistory"))
                     .join(u'\n')
                     .contains(QStringLiteral("completion_matches")));
    }

    // A Tab lists Octave's earlier answer for the word at once, while the real question runs;
    // the real answer corrects the list, and only the real answer changes the line.
    void tabListsTheEarlierAnswerAtOnceAndTheRealOneCorrectsIt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        CompletionController* completion = w.form->completion();
        CompletionPopup* popup = completion->popup();
        // In Octave's order of names, whatever that is.
        const auto shown = [popup] {
            QStringList out = popup->shownCandidates();
            out.sort();
            return out;
        };
        const auto clearLine = [&w] {
            while (!inputText(w).isEmpty())
                QTest::keyClick(w.console(), Qt::Key_Backspace);
        };
        QVERIFY(w.type(QStringLiteral("zqka1 = 1; zqkb1 = 2; zqkd_one = 3;")));
        QTest::keyClicks(w.console(), QStringLiteral("zqk"));
        QVERIFY(complete(w));
        QVERIFY(popup->isVisible());
        QCOMPARE(shown(), (QStringList{"zqka1", "zqkb1", "zqkd_one"}));
        QTest::keyClick(w.console(), Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        clearLine();
        QTest::keyClicks(w.console(), QStringLiteral("zqkd"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("zqkd_one"));
        clearLine();

        // A new name: the earlier list is up before Octave answers, then gains it.
        QVERIFY(w.type(QStringLiteral("zqkc1 = 4; zqkd_two = 5;")));
        QTest::keyClicks(w.console(), QStringLiteral("zqk"));
        QSignalSpy answered(w.form.get(), &TMainForm::completionAnswered);
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QVERIFY(completion->isAsking());
        QVERIFY(popup->isVisible());
        QCOMPARE(shown(), (QStringList{"zqka1", "zqkb1", "zqkd_one"}));
        QVERIFY(answered.wait(20000));
        QVERIFY(popup->isVisible());
        QCOMPARE(shown(), (QStringList{"zqka1", "zqkb1", "zqkc1", "zqkd_one", "zqkd_two"}));
        QCOMPARE(inputText(w), QStringLiteral("zqk"));
        QTest::keyClick(w.console(), Qt::Key_Escape);
        clearLine();

        // One earlier candidate is never put in by itself: the line waits for the real answer,
        // whose common part it then takes, with the list.
        QTest::keyClicks(w.console(), QStringLiteral("zqkd"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QVERIFY(completion->isAsking());
        QCOMPARE(inputText(w), QStringLiteral("zqkd"));
        QVERIFY(!popup->isVisible());
        QVERIFY(answered.wait(20000));
        QCOMPARE(inputText(w), QStringLiteral("zqkd_"));
        QVERIFY(popup->isVisible());
        QCOMPARE(shown(), (QStringList{"zqkd_one", "zqkd_two"}));
        QTest::keyClick(w.console(), Qt::Key_Escape);
        clearLine();

        // Typed on before the answer: the late answer is for a line that is gone.
        QTest::keyClicks(w.console(), QStringLiteral("zqk"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QVERIFY(popup->isVisible());
        QTest::keyClick(w.console(), Qt::Key_C);
        QCOMPARE(shown(), QStringList{"zqkc1"});
        QTRY_VERIFY(!completion->isAsking());
        QCOMPARE(inputText(w), QStringLiteral("zqkc"));
        QTest::keyClick(w.console(), Qt::Key_Escape);
        clearLine();

        // Closed before the answer: it stays closed, and changes nothing.
        QTest::keyClicks(w.console(), QStringLiteral("zqk"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QVERIFY(popup->isVisible());
        QTest::keyClick(w.console(), Qt::Key_Escape);
        QTRY_VERIFY(!completion->isAsking());
        QVERIFY(!popup->isVisible());
        QCOMPARE(inputText(w), QStringLiteral("zqk"));

        clearLine();

        // The earlier list had five; the real answer has one left, which goes in.
        QVERIFY(w.type(QStringLiteral("clear zqkb1 zqkc1 zqkd_one zqkd_two")));
        QTest::keyClicks(w.console(), QStringLiteral("zqk"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QVERIFY(popup->isVisible());
        QCOMPARE(shown().size(), 5);
        QVERIFY(answered.wait(20000));
        QVERIFY(!popup->isVisible());
        QCOMPARE(inputText(w), QStringLiteral("zqka1"));
    }

    // Another folder, or another Octave: what was answered before is not shown.
    void earlierAnswersAreForgottenOnCdAndRestart()
    {
        WindowHarness w;
        QVERIFY(w.open());
        CompletionPopup* popup = w.form->completion()->popup();
        QVERIFY(w.type(QStringLiteral("zqka1 = 1; zqkb1 = 2;")));
        const auto listsAtOnce = [&w, popup] {
            QTest::keyClicks(w.console(), QStringLiteral("zqk"));
            QSignalSpy answered(w.form.get(), &TMainForm::completionAnswered);
            QTest::keyClick(w.console(), Qt::Key_Tab);
            const bool atOnce = popup->isVisible();
            if (!answered.wait(20000))
                return false;
            QTest::keyClick(w.console(), Qt::Key_Escape);
            while (!inputText(w).isEmpty())
                QTest::keyClick(w.console(), Qt::Key_Backspace);
            return atOnce;
        };
        QVERIFY(!listsAtOnce());
        QVERIFY(listsAtOnce());
        QTemporaryDir there;
        QVERIFY(w.type(QStringLiteral("cd '") + there.path() + QStringLiteral("'")));
        QVERIFY(!listsAtOnce());
        QVERIFY(listsAtOnce());

        w.dialogs.questionAnswers << QMessageBox::Yes;
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.type(QStringLiteral("zqka1 = 1; zqkb1 = 2;")));
        QVERIFY(!listsAtOnce());
    }

    void tabCompletesFileNamesOfOctavesFolder()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QTemporaryDir there;
        for (const char* name : {"data_file.csv", "data_other.txt", "subdir/inner.m"}) {
            const QString path = there.filePath(QLatin1String(name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        }
        QVERIFY(w.type(QStringLiteral("cd '") + there.path() + QStringLiteral("'")));
        // In a string: file names only.
        QTest::keyClicks(w.console(), QStringLiteral("load('data_f"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("load('data_file.csv"));
        QVERIFY(w.type(QString()));
        // A plain word: Octave's names and the folder's; then on into the folder.
        QTest::keyClicks(w.console(), QStringLiteral("x = subd"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("x = subdir/"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("x = subdir/inner.m"));
    }

    void tabAtTheContinuationPromptOrWhileBusyIsATab()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("if true")));
        QCOMPARE(w.state(), psSecondary);
        QTest::keyClicks(w.console(), QStringLiteral("di"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QCOMPARE(inputText(w), QStringLiteral("di\t"));
        QVERIFY(!w.form->completion()->popup()->isVisible());
        QTest::keyClick(w.console(), Qt::Key_Backspace);
        QTest::keyClick(w.console(), Qt::Key_Backspace);
        QTest::keyClick(w.console(), Qt::Key_Backspace);
        QVERIFY(w.type(QStringLiteral("end")));
        QCOMPARE(w.state(), psPrimary);

        // While Octave is busy nothing can be asked: a line typed ahead gets its TAB as text.
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold(), false));
        QTest::keyClicks(w.console(), QStringLiteral("di"));
        QTest::keyClick(w.console(), Qt::Key_Tab);
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Running);
        QCOMPARE(inputText(w), QStringLiteral("di\t"));
        QVERIFY(!w.form->completion()->popup()->isVisible());
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
    }

    void workspaceShowsTheVariables()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("a=1; b='x'; c={};")));
        QCOMPARE(workspaceRows(*w.form),
                 (QStringList{"a|double|1x1|1", "b|char|1x1|'x'", "c|cell|0x0|{0x0 cell}"}));
        // The listing shows neither in the console nor in the history.
        QVERIFY(!w.text().contains(QStringLiteral("vantrel")));
        QCOMPARE(history_rows::shown(component<QListView>(w.form, "LBHistory")),
                 QStringList{"a=1; b='x'; c={};"});
        QVERIFY(typeAndList(w, QStringLiteral("clear b; a = 2;")));
        QCOMPARE(workspaceRows(*w.form), (QStringList{"a|double|1x1|2", "c|cell|0x0|{0x0 cell}"}));
    }

    void doubleClickPrintsNothingAndTheMenuActs()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("a = 5; b = 'x'; m = zeros (500, 300);")));
        QCOMPARE(workspaceRows(*w.form), (QStringList{"a|double|1x1|5", "b|char|1x1|'x'",
                                                      "m|double|500x300|500x300 double"}));
        TWorkspaceView* view = component<TWorkspaceView>(w.form, "LVWorkspace");
        const auto select = [view](const QString& name) {
            view->setCurrentIndex(view->model()->index(view->workspaceModel()->rowOf(name), 0));
            return view->currentName() == name;
        };

        // A double-click on the big matrix selects it and sends nothing: a line typed next is
        // the next thing Octave prints, and the history holds only what was typed.
        view->scrollTo(view->model()->index(2, 0));
        const QPoint at = view->visualRect(view->model()->index(2, 0)).center();
        const int linesBefore = int(w.lines().size());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(view->currentName(), QStringLiteral("m"));
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(w.type(QStringLiteral("disp (7)")));
        QVERIFY(w.lines().size() < linesBefore + 5);
        QVERIFY(!w.text().contains(QStringLiteral("   0   0")));
        QCOMPARE(history_rows::shown(component<QListView>(w.form, "LBHistory")),
                 (QStringList{"a = 5; b = 'x'; m = zeros (500, 300);", "disp (7)"}));

        // Copy value: what disp prints, fetched unseen.
        QVERIFY(select(QStringLiteral("b")));
        QSignalSpy copied(w.form->workspacePane(), &WorkspacePane::valueCopied);
        component<QAction>(w.form, "ActWorkspaceCopyValue")->trigger();
        QVERIFY(copied.count() > 0 || copied.wait(20000));
        QCOMPARE(copied.constFirst().constFirst().toString(), QStringLiteral("x"));
        QVERIFY(!w.text().contains(QStringLiteral("(@disp)")));

        // Clear and Show in console go as the user's commands: seen and kept in the history.
        QVERIFY(select(QStringLiteral("a")));
        QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
        component<QAction>(w.form, "ActWorkspaceClear")->trigger();
        QVERIFY(listed.wait(20000));
        QCOMPARE(workspaceRows(*w.form),
                 (QStringList{"b|char|1x1|'x'", "m|double|500x300|500x300 double"}));
        QVERIFY(select(QStringLiteral("b")));
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActWorkspaceShow")->trigger();
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.lines().contains(QStringLiteral("b = x")));
        QCOMPARE(history_rows::shown(component<QListView>(w.form, "LBHistory")).mid(2),
                 (QStringList{"clear a", "b"}));
        // Asked while another hidden question is out: copied once that one is over.
        {
            OctaveGate gate;
            QVERIFY(gate.isValid());
            const auto held = [&] {
                return w.form->session()->query(
                    gate.hold().toUtf8(), [](const QByteArray&, bool) {}, 60000);
            };
            QVERIFY(QTest::qWaitFor(held, 10000));
            QVERIFY(select(QStringLiteral("b")));
            component<QAction>(w.form, "ActWorkspaceCopyValue")->trigger();
            QVERIFY(gate.open());
            QVERIFY(copied.wait(20000));
            QCOMPARE(copied.constLast().constFirst().toString(), QStringLiteral("x"));
        }
    }

    void restartEmptiesTheWorkspace()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("secret = 12;")));
        QCOMPARE(workspaceRows(*w.form), QStringList{"secret|double|1x1|12"});
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(listed.wait(20000));
        QCOMPARE(workspaceRows(*w.form), QStringList{});
        QVERIFY(typeAndList(w, QStringLiteral("fresh = 1;")));
        QCOMPARE(workspaceRows(*w.form), QStringList{"fresh|double|1x1|1"});
    }

    void workspaceComesBackAfterThePathWasReset()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("a = 1;")));
        const QString folder = qEnvironmentVariable("VANTREL_OCTAVE_DIR");
        QVERIFY(!folder.isEmpty());
        QVERIFY(typeAndList(w, QStringLiteral("rmpath('") + folder + QStringLiteral("'); b = 2;")));
        QCOMPARE(workspaceRows(*w.form), (QStringList{"a|double|1x1|1", "b|double|1x1|2"}));
        QVERIFY(!w.text().contains(QStringLiteral("__vws__")));
    }

    void aHundredThousandVariablesAreListedAndDelayNoTypedLine()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(
            w,
            QStringLiteral("for k = 1:100000, eval(sprintf('v%06d = %d;', k, k)); end; clear k")));
        const WorkspaceModel* model =
            component<TWorkspaceView>(w.form, "LVWorkspace")->workspaceModel();
        // Every one, no row for the rest.
        QCOMPARE(model->variables().size(), 100000);
        QCOMPARE(model->more(), 0);
        QCOMPARE(workspaceRows(*w.form).constFirst(), QStringLiteral("v000001|double|1x1|1"));
        QCOMPARE(model->variables().constLast().name, QStringLiteral("v100000"));

        // Only what changed: the new variable comes with its details, the cleared one goes, the
        // other rows are not touched.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(typeAndList(w, QStringLiteral("clear v000002; a = 1;")));
        QCOMPARE(model->variables().size(), 100000);
        QCOMPARE(workspaceRows(*w.form).mid(0, 3),
                 (QStringList{"a|double|1x1|1", "v000001|double|1x1|1", "v000003|double|1x1|3"}));
        QCOMPARE(model->rowOf(QStringLiteral("v000002")), -1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(changed.count(), 0);

        // A line typed while a listing is under way goes out once it has ended, well before
        // the listing's timeout.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QVERIFY(w.type(QStringLiteral("b = 2;"), false));
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.form->workspacePane()->isListing());
        QElapsedTimer took;
        took.start();
        QVERIFY(w.type(QStringLiteral("disp (4242)")));
        const qint64 ms = took.elapsed();
        qInfo("a line typed during the listing of 100000 variables: %lld ms", ms);
        QVERIFY(w.lines().contains(QStringLiteral("4242")));
        QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));
        QTRY_VERIFY_WITH_TIMEOUT(model->rowOf(QStringLiteral("b")) >= 0, 20000);
    }

    void aFolderOfTrapsRunsNothingBehindTheUsersBack()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("a = 1;")));
        ShadowTrap trap;
        QVERIFY(trap.isValid());
        QHeaderView* caption = component<QHeaderView>(w.form, "HCWorkspace");
        const auto captionText = [caption] {
            return caption->model()->headerData(0, Qt::Horizontal).toString();
        };

        // The pane pauses and says why; its rows would pass for the present.
        QVERIFY(w.type(QStringLiteral("cd '") + trap.folder() + QStringLiteral("'")));
        QVERIFY(w.type(QStringLiteral("b = 2;")));
        QTRY_VERIFY(w.form->workspacePane()->isPaused());
        QCOMPARE(workspaceRows(*w.form), QStringList{});
        QCOMPARE(captionText(), QStringLiteral("Workspace (paused)"));
        QVERIFY(caption->toolTip().contains(QStringLiteral("builtin.m")));

        // Tab completes the folder's names without asking Octave.
        QTest::keyClicks(w.console(), QStringLiteral("x = evali"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("x = evalin.m"));
        while (!inputText(w).isEmpty())
            QTest::keyClick(w.console(), Qt::Key_Backspace);

        // A link to a function is not looked up: the user hears why.
        ErrorLocation link;
        link.kind = ErrorLocation::Kind::Function;
        link.target = QStringLiteral("mean");
        w.form->editorHost()->openLocation(link);
        QCOMPARE(w.dialogs.informationTexts().size(), 1);
        QVERIFY(w.dialogs.informationTexts().constFirst().contains(QStringLiteral("__which__.m")));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        QCOMPARE(trap.ran(), QStringList{});

        // Elsewhere everything is as before, and the variables made meanwhile are listed.
        QTemporaryDir plain;
        QVERIFY(w.type(QStringLiteral("cd '") + plain.path() + QStringLiteral("'")));
        QVERIFY(typeAndList(w, QStringLiteral("c = 3;")));
        QVERIFY(!w.form->workspacePane()->isPaused());
        QCOMPARE(captionText(), QStringLiteral("Workspace"));
        QCOMPARE(workspaceRows(*w.form),
                 (QStringList{"a|double|1x1|1", "b|double|1x1|2", "c|double|1x1|3"}));
        QTest::keyClicks(w.console(), QStringLiteral("y = evali"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("y = evalin"));
        while (!inputText(w).isEmpty())
            QTest::keyClick(w.console(), Qt::Key_Backspace);

        // Each question is held back for the names it calls: with only a numel.m the listing
        // waits, Tab (which calls builtin alone) still asks Octave.
        QTemporaryDir numelOnly;
        QVERIFY(QFile::copy(QDir(trap.folder()).filePath(QStringLiteral("numel.m")),
                            numelOnly.filePath(QStringLiteral("numel.m"))));
        QVERIFY(w.type(QStringLiteral("cd '") + numelOnly.path() + QStringLiteral("'")));
        QTRY_VERIFY(w.form->workspacePane()->isPaused());
        QTest::keyClicks(w.console(), QStringLiteral("z = evali"));
        QVERIFY(complete(w));
        QCOMPARE(inputText(w), QStringLiteral("z = evalin"));
        QCOMPARE(trap.ran(), QStringList{});
    }

    void hiddenWorkspaceAsksNothingAndTheSettingsKeepIt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("a=1;")));
        component<QAction>(w.form, "ActViewWorkspace")->setChecked(false);
        QVERIFY(!component<TWorkspaceView>(w.form, "LVWorkspace")->isVisible());
        QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
        QVERIFY(w.type(QStringLiteral("b=2;")));
        QVERIFY(w.type(QStringLiteral("c=3;")));
        QCOMPARE(listed.count(), 0);
        // Shown again, it catches up at once.
        component<QAction>(w.form, "ActViewWorkspace")->setChecked(true);
        QVERIFY(listed.wait(20000));
        QCOMPARE(component<TWorkspaceView>(w.form, "LVWorkspace")->workspaceModel()->rowCount(), 3);

        component<QAction>(w.form, "ActViewWorkspace")->setChecked(false);
        w.form->close();
        const QByteArray ini = w.iniText();
        QVERIFY2(ini.contains("\r\n[Workspace]\r\nPane=hidden,"), ini.constData());
        // The window's own keys before it are untouched by it.
        QVERIFY(ini.startsWith("[GUI]\r\nFLBBrowser_Height="));

        WindowHarness again;
        QVERIFY(again.open("[Workspace]\r\nPane=shown,90\r\n"));
        QVERIFY(component<QAction>(again.form, "ActViewWorkspace")->isChecked());
        QCOMPARE(component<TWorkspaceView>(again.form, "LVWorkspace")->height(), 90);
    }

    void prefixRecallAndRecallAcrossRuns()
    {
        WindowHarness w;
        QVERIFY(w.open("[GUI.LBHistory_Items]\r\nCount=3\r\nItem0=aa1 = 1;\r\nItem1=bb = 2;\r\n"
                       "Item2=aa2 = 3;\r\n"));
        // Up works on what the last run typed.
        QTest::keyClick(w.console(), Qt::Key_Up);
        QCOMPARE(inputText(w), QStringLiteral("aa2 = 3;"));
        QTest::keyClick(w.console(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.console(), Qt::Key_Backspace);
        QVERIFY(w.type(QStringLiteral("bb2 = 4;")));
        QTest::keyClicks(w.console(), QStringLiteral("aa"));
        QTest::keyClick(w.console(), Qt::Key_Up);
        QCOMPARE(inputText(w), QStringLiteral("aa2 = 3;"));
        QTest::keyClick(w.console(), Qt::Key_Up);
        QCOMPARE(inputText(w), QStringLiteral("aa1 = 1;"));
        QTest::keyClick(w.console(), Qt::Key_Down);
        QCOMPARE(inputText(w), QStringLiteral("aa2 = 3;"));
    }

    void historyFilterNarrowsTheList()
    {
        WindowHarness w;
        QVERIFY(w.open("[GUI.LBHistory_Items]\r\nCount=3\r\nItem0=plot(x)\r\nItem1=y = 2\r\n"
                       "Item2=Plot(y)\r\n"));
        THistoryFilter* filter = component<THistoryFilter>(w.form, "EDHistoryFilter");
        QListView* list = component<QListView>(w.form, "LBHistory");
        QCOMPARE(filter->list(), list);
        QCOMPARE(list->objectName(), QStringLiteral("LBHistory"));
        QTest::keyClicks(filter, QStringLiteral("plot"));
        QCOMPARE(history_rows::shown(list), (QStringList{"plot(x)", "Plot(y)"}));
        QTest::keyClick(filter, Qt::Key_Escape);
        QCOMPARE(history_rows::shown(list), (QStringList{"plot(x)", "y = 2", "Plot(y)"}));

        // A double-click sends the entry and gives the keys back to the console.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        list->setFocus();
        const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(prompt.wait(20000));
        QVERIFY(w.lines().contains(QStringLiteral("y = 2")));
        QTRY_VERIFY(w.console()->hasFocus());
        // The stored list is the whole list, filtered or not.
        QTest::keyClicks(filter, QStringLiteral("zzz"));
        w.form->close();
        QVERIFY(
            w.iniText().contains("Count=3\r\nItem0=plot(x)\r\nItem1=y = 2\r\nItem2=Plot(y)\r\n"));
    }
};

QTEST_MAIN(TestWorkspaceWindow)
#include "tst_workspace_window.moc"
