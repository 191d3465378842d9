// Stopping a runaway command and answering Octave's own questions, against the real Octave.
#include "Components.h"
#include "HistoryRows.h"
#include "OctaveGate.h"
#include "WindowHarness.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>

class TestInteraction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void interruptStopsALoopAndKeepsVariables()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Nothing runs at the prompt.
        QVERIFY(!component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        QVERIFY(w.type(QStringLiteral("kept = 9;")));
        // Interrupted once it is in the loop, past reading the line.
        QVERIFY(w.type(QStringLiteral("disp('looping'); for i=1:1e9, end"), false));
        QTRY_VERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        QTRY_VERIFY(w.lines().contains(QStringLiteral("looping")));
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        // Ctrl+C with nothing selected interrupts.
        QTest::keyClick(w.console(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(prompt.wait(10000));
        QCOMPARE(w.state(), psPrimary);
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        QVERIFY(w.type(QStringLiteral("disp(kept)")));
        QVERIFY(w.lines().contains(QStringLiteral("9")));
    }

    void interruptAtThePromptAndTwiceDoesNoHarm()
    {
        WindowHarness w;
        QVERIFY(w.open());
        emit w.form->console()->InterruptRequested();
        // Octave takes a signal before it reads the next line: the next answer comes after
        // anything the interrupt would have made it print.
        QVERIFY(w.type(QStringLiteral("disp('ready')")));
        QVERIFY(w.lines().contains(QStringLiteral("ready")));
        QCOMPARE(w.state(), psPrimary);
        QVERIFY(w.type(QStringLiteral("disp('looping'); for i=1:1e9, end"), false));
        QTRY_VERIFY(w.lines().contains(QStringLiteral("looping")));
        QTRY_VERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        QVERIFY(prompt.wait(10000));
        // The second press adds no signal to the first one's: nothing breaks into the prompt or
        // into this line, which answers, and Octave lives on.
        QVERIFY(w.type(QStringLiteral("1 + 1")));
        QVERIFY(w.form->octaveProcess()->isRunning());
        QVERIFY(w.lines().contains(QStringLiteral("ans = 2")));
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
    }

    void ctrlCWithASelectionCopies()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("disp('copy me')")));
        // Held in the command, where an interrupt would skip the rest of its line.
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold() + QStringLiteral(" disp('not interrupted')"), false));
        QTRY_COMPARE(w.form->octaveProcess()->waitState(), OctaveTransport::WaitState::Blocked);
        w.console()->SelectAll();
        QTest::keyClick(w.console(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("copy me")));
        QCOMPARE(w.state(), psBusy); // still running: copying interrupted nothing
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        QVERIFY2(w.lines().contains(QStringLiteral("not interrupted")), qPrintable(w.text()));
    }

    void answersOctavesQuestions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // Whether the window can tell that Octave waits: on a terminal `pause` only polls for a
        // key, and Enter on an empty line reaches it all the same.
        QTest::addColumn<bool>("asks");
        QTest::newRow("input") << "x = input('n? ')" << QStringList{"5"} << "disp(x)"
                               << "5" << true;
        QTest::newRow("keyboard") << "keyboard" << QStringList{"q = 3", "dbcont"} << "disp(q)"
                                  << "3" << true;
        QTest::newRow("pause") << "pause; p = 4;" << QStringList{""} << "disp(p)"
                               << "4" << false;
        // A question that looks like the start of a marker is still shown and answered.
        QTest::newRow("question like a marker") << "m = input('<')" << QStringList{"6"} << "disp(m)"
                                                << "6" << true;
    }

    void answersOctavesQuestions()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, answers);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QFETCH(bool, asks);
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(command, false));
        for (const QString& answer : answers) {
            // The console takes input for Octave once it has asked.
            if (asks) {
                QTRY_VERIFY_WITH_TIMEOUT(w.console()->IsInputOpen(), 10000);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(w.form->octaveProcess()->waitState(),
                                          OctaveTransport::WaitState::Blocked, 10000);
            }
            QCOMPARE(w.state(), psBusy);
            QTest::keyClicks(w.console(), answer);
            QTest::keyClick(w.console(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!w.console()->IsInputOpen() || w.state() == psPrimary, 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), psPrimary, 10000);
        // Answers are not commands: the history holds only what was typed at the prompt.
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 1);
        QVERIFY(w.type(check));
        QVERIFY2(w.lines().contains(expected), qPrintable(w.text()));
    }

    void commandTypedAheadRunsAtTheNextPrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // Typed while the command is held, so ahead of the prompt for certain; the line opens once
        // the prompt comes.
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold() + QStringLiteral(" disp('first')"), false));
        QTRY_COMPARE(w.form->octaveProcess()->waitState(), OctaveTransport::WaitState::Blocked);
        QTest::keyClicks(w.console(), QStringLiteral("disp('second')"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        QCOMPARE(w.state(), psBusy);
        QVERIFY(gate.open());
        QTRY_VERIFY_WITH_TIMEOUT(w.console()->IsInputOpen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.lines().contains(QStringLiteral("second")), 15000);
        QTRY_COMPARE(w.state(), psPrimary);
        const QStringList lines = w.lines();
        QVERIFY(lines.indexOf(QStringLiteral("first")) < lines.indexOf(QStringLiteral("second")));
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 2);
    }

    void actionsFollowTheState()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(component<QAction>(w.form, "ActOctaveRestart")->isEnabled());
        QVERIFY(!component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        OctaveGate gate;
        QVERIFY(gate.isValid());
        QVERIFY(w.type(gate.hold(), false));
        QTRY_VERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());
        QVERIFY(!component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        // A quick command does not make the stop button flash.
        QSignalSpy changed(component<QAction>(w.form, "ActOctaveInterrupt"), &QAction::changed);
        QVERIFY(w.type(QStringLiteral("y = 2;")));
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TestInteraction)
#include "tst_interaction.moc"
