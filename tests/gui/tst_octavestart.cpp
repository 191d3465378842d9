// The window against the real Octave: its start and the check of what was started, choosing
// another program, Octave launched before the window, and the restart.

#include "Components.h"
#include "editor/EditServer.h"
#include "HistoryRows.h"
#include "OctaveGate.h"
#include "ProcessGroups.h"
#include "session/OctaveSession.h"
#include "WindowHarness.h"

#include <csignal>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <sys/stat.h>

namespace {

bool writeText(const QString& path, const QByteArray& text)
{
    // True only if the file opened and every byte was accepted. The file object closes on return,
    // so a program launched next reads the whole text, and truncating lets a second call replace
    // longer settings.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The window as the program makes it: Octave launched from the settings file, with the
// environment of the window's `edit` socket, before the window is built.
struct EarlyStart {
    // Held by reference, so the harness must be declared before this object and outlive it.
    WindowHarness& w;
    std::shared_ptr<PrelaunchedOctave> prelaunched;
    // The window's once built.
    EditServer* server = new EditServer;
    // Kept apart from the launched process, whose handle is given away in build(). The tests need
    // the number afterwards, to tell whether the window took this process over or ended it.
    qint64 pid = 0;

    explicit EarlyStart(WindowHarness& harness) : w(harness) {}
    ~EarlyStart()
    {
        // The form is what tells who owns the server: until build() it is this object, afterwards
        // the window. The form must therefore not be reset while this object still lives, or the
        // server would be deleted twice.
        if (!w.form)
            delete server;
    }

    // In this process, or (Linux) by the program's first stage and handed over across its exec.
    bool launch(bool handedOver = false)
    {
        // The name has to be fixed before the launch, because Octave receives it at its start and
        // cannot be told later. Listening can wait until after the launch, which is where it
        // happens below.
        server->reserveName();
        if (handedOver) {
            prelaunched = WindowHarness::handOver(w.iniPath(), server->serverName(), &pid);
        } else {
            prelaunched = TMainForm::prelaunchOctave(
                w.iniPath(), server->octaveEnvironment(QCoreApplication::applicationFilePath()));
            // A launch that failed, or that left no transport, gives 0, which the return value
            // below reports as failure.
            pid = prelaunched && prelaunched->transport() ? prelaunched->transport()->pid() : 0;
        }
        return server->listen() && prelaunched && pid > 0;
    }
    void build()
    {
        TMainForm::Options options;
        options.dialogs = &w.dialogs;
        options.iniFileName = w.iniPath();
        options.octaveCandidates = {WindowHarness::octave()};
        options.editServer = server;
        // Emptied as it is handed on, so that this object keeps no share in the process once the
        // window has it. build() is therefore good for one call after one launch.
        options.prelaunched = std::exchange(prelaunched, {});
        w.form = std::make_unique<TMainForm>(options);
    }
};

} // namespace

// Every test drives a whole window with a real Octave behind it, in a temporary directory with
// settings of its own. Most start through the harness; those about an early launch write the
// settings, launch, build the window and then show it, in that order. Process ids tell which
// Octave is running, and variables or the working directory tell what it still knows.
class TestOctaveStart : public QObject {
    Q_OBJECT

    // Who launched Octave before the window was built.
    static void launchers()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("the window's process") << false;
#ifdef Q_OS_LINUX
        QTest::newRow("the program's first stage") << true;
#endif
    }

private slots:
    void initTestCase()
    {
        // A skip here skips every test of the class, so all of them may take the path of Octave as
        // given.
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
    }

    void startShowsBannerThenPrompt()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QCOMPARE(w.state(), psPrimary);
        QVERIFY(w.console()->IsInputOpen());
        QVERIFY(w.text().startsWith(QStringLiteral("GNU Octave, version")));
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        QCOMPARE(QString::fromStdString(w.console()->model().promptCells().bytes()),
                 QStringLiteral(">"));
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        // Found on the search path: no box, no dialog.
        QVERIFY(w.dialogs.informations.isEmpty());
        QVERIFY(w.dialogs.fileDialogTitles.isEmpty());
    }

    void restartEndsWhatOctaveStarted()
    {
        WindowHarness w;
        QVERIFY(w.open());
        // The shell inside Octave puts the sleep in the background and prints its process id, so
        // Octave has left behind a process that it does not wait for.
        QVERIFY(w.type(QStringLiteral("system('sleep 345 & echo $!');")));
        qint64 sleeper = 0;
        // A line that is not wholly a number converts to 0, so the banner and the echoed command
        // are passed over and the process id remains. If several lines were numbers, the last
        // would win.
        for (const QString& line : w.lines())
            if (line.toLongLong() > 0)
                sleeper = line.toLongLong();
        QVERIFY2(sleeper > 0, qPrintable(w.text().right(200)));
        // Makes sure that the process really ran; otherwise its absence after the restart would
        // prove nothing. This ties the test to a system with /proc.
        QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(sleeper)));
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        // The prompt may come while trigger() is still running, and wait() counts only signals
        // that arrive after it is called. Looking at the count first keeps such an early prompt
        // from turning into a timeout.
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // Gone, or at most a zombie waiting for its reaper.
        auto alive = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(sleeper));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            // The line reads like "4711 (sleep) S 1 ...". The name in parentheses can itself hold
            // blanks and parentheses, so the search is for the last closing one; two characters
            // further on is the state letter, here S, and Z for a zombie.
            return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
        };
        QTRY_VERIFY(!alive());
    }

    void whileOctaveStartsItCanBeInterruptedOrEndedByAClose()
    {
        WindowHarness w;
        const QString slow = w.dir.filePath(QStringLiteral("slow"));
        QVERIFY(QDir().mkpath(slow));
        QFile rc(slow + QStringLiteral("/.octaverc"));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        // Octave runs this file from the directory it starts in. Ten minutes is far beyond every
        // timeout here, so only an interrupt or the end of the process can finish the start.
        rc.write("pause(600);\n");
        rc.close();
        // The harness is told not to wait for a prompt, since none comes while the start file
        // pauses.
        QVERIFY(w.open("[Octave]\r\nLastDir=" + slow.toUtf8() + "\r\n", false));
        // Greeted, then held up by its start file.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Starting,
                                  20000);
        QVERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled());
        // A line typed now waits for the first prompt; an interrupt drops it, as a terminal
        // drops what was typed ahead.
        QTest::keyClicks(w.console(), QStringLiteral("early = 5;"));
        QTest::keyClick(w.console(), Qt::Key_Return);
        // The line is held by the window's session and has not been sent, which is why the
        // interrupt further down can still drop it.
        QCOMPARE(w.form->session()->queuedCount(), 1);
        // Interrupt skips the rest of the start file and the prompt comes.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->octaveProcess()->waitState(),
                                  OctaveTransport::WaitState::Blocked, 20000);
        // Reached only once Octave is blocked, so the interrupt hits the pause and not some
        // earlier step of the start.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveInterrupt")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        // exist gives 0 for an unknown name, so the answer shows that the queued assignment never
        // ran.
        QVERIFY(w.type(QStringLiteral("exist('early')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));

        // Started again, still starting: the close asks, and No keeps the window.
        WindowHarness again;
        // The slow directory belongs to the first harness, which lives to the end of the test, so
        // the second window can start in it as well.
        QVERIFY(again.open("[Octave]\r\nLastDir=" + slow.toUtf8() + "\r\n", false));
        QTRY_COMPARE_WITH_TIMEOUT(again.form->session()->state(), OctaveSession::State::Starting,
                                  20000);
        // The answers are used up in order: No for the first close, which is then refused and
        // returns false, and Yes for the second.
        again.dialogs.questionAnswers = {QMessageBox::No, QMessageBox::Yes};
        QVERIFY(!again.form->close());
        QCOMPARE(again.dialogs.questions.size(), 1);
        QVERIFY(again.form->close());
    }

    void restartKeepsDirectoryAndHistoryLosesVariables()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QDir(w.dir.path()).mkdir(QStringLiteral("r"));
        const QString r = w.dir.filePath(QStringLiteral("r"));
        QVERIFY(w.type(QStringLiteral("cd '") + r + QStringLiteral("'")));
        QVERIFY(w.type(QStringLiteral("secret = 12;")));
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // Shown once, when the new Octave has prompted: not already as it takes over.
        QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        QCOMPARE(prompt.count(), 1);
        QCOMPARE(w.dialogs.questions.size(), 1);
        QVERIFY(!w.text().contains(QStringLiteral("<?>")));
        // Two lines have been typed up to here, the cd and the assignment. The restart must
        // neither lose them nor add one of its own, so this comparison has to stay before the next
        // typed line.
        QCOMPARE(history_rows::count(component<QListView>(w.form, "LBHistory")), 2);
        // No cd was sent to the new Octave by the test, so the answer shows that it was started in
        // the directory the old one had reached.
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + r));
        QVERIFY(w.type(QStringLiteral("exist('secret')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }

    void chooseAnotherOctave()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("old = 1;")));
        const qint64 oldPid = w.form->octaveProcess()->pid();
        const QString fake = w.dir.filePath(QStringLiteral("not-octave"));
        QVERIFY(writeScript(fake, "#!/bin/sh\necho nothing to see\nsleep 30\n"));

        // A wrong choice is refused and the running Octave goes on; then Cancel.
        w.dialogs.fileAnswers = {fake, QString()};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        // The program is checked in the background after the action returns, so the refusal has to
        // be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.informations.size(), 1, 10000);
        // The dialog came again and was cancelled.
        QTRY_COMPARE(w.dialogs.fileDialogTitles.size(), 2);
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QVERIFY(w.type(QStringLiteral("disp(old)")));
        QVERIFY(w.lines().contains(QStringLiteral("1")));

        // A good choice replaces it, in the directory the old one was in.
        QVERIFY(w.type(QStringLiteral("cd '") + w.dir.path() + QStringLiteral("'")));
        const QString link = w.dir.filePath(QStringLiteral("my-octave"));
        // A link gives the same Octave under a second path, so the settings can show which choice
        // was stored without a second installation.
        QVERIFY(QFile::link(WindowHarness::octave(), link));
        w.dialogs.fileAnswers = {link};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QVERIFY(w.form->octaveProcess()->pid() != oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, link);
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + w.dir.path()));
        QVERIFY(w.form->close());
        QVERIFY(w.iniText().contains("ExePath=" + link.toUtf8() + "\r\n"));
    }

    void replacingABusyOctaveAsksAndAGreeterThatEndsReplacesNothing()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(w.type(QStringLiteral("kept = 7;")));
        const qint64 oldPid = w.form->octaveProcess()->pid();
        // Busy: the question comes first, and No leaves it running.
        OctaveGate gate;
        QVERIFY(gate.isValid());
        // Held at the gate, Octave stays busy for as long as the test needs, with no dependence on
        // timing.
        QVERIFY(w.type(gate.hold(), false));
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        w.dialogs.questionAnswers = {QMessageBox::No};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        // Compared without waiting: the question has to come within trigger(), before anything is
        // done to the running Octave.
        QCOMPARE(w.dialogs.questions.size(), 1);
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        QVERIFY(gate.open());
        QVERIFY(w.waitForPrompt());

        // A program that greets like Octave and ends before its first prompt.
        const QString greeter = w.dir.filePath(QStringLiteral("greeter"));
        // The greeting passes the check of the banner, so the failure comes a step later, while
        // the program should be on its way to the first prompt. Its error text goes to stderr and
        // has to turn up in the box.
        QVERIFY(writeScript(greeter, "#!/bin/sh\necho 'GNU Octave, version 0'\n"
                                     "echo 'cannot go on' >&2\nexit 1\n"));
        w.dialogs.fileAnswers = {greeter, QString()};
        component<QAction>(w.form, "ActOctaveChooseExe")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.informations.size(), 1, 10000);
        QVERIFY(w.dialogs.informations[0].text.contains(QStringLiteral("cannot go on")));
        // The same process id and the variable below show that the old Octave was kept until the
        // new program had proved itself, not started again afterwards.
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QVERIFY(w.type(QStringLiteral("disp(kept)")));
        QVERIFY(w.lines().contains(QStringLiteral("7")));
    }

    void octaveLaunchedFirstIsTakenAndStillChecked_data()
    {
        launchers();
    }

    void octaveLaunchedFirstIsTakenAndStillChecked()
    {
        QFETCH(bool, handedOver);
        WindowHarness w;
        // The settings must be on disk before launch(), which takes the program and the directory
        // from them.
        QVERIFY(writeText(w.iniPath(), "[Octave]\r\nExePath=" + WindowHarness::octave().toUtf8() +
                                           "\r\nLastDir=" + w.dir.path().toUtf8() + "\r\n"));
        EarlyStart early(w);
        QVERIFY(early.launch(handedOver));
        early.build();
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        // The same process id means that the window took over the running Octave and started none
        // of its own.
        QCOMPARE(w.form->octaveProcess()->pid(), early.pid);
        QVERIFY(w.dialogs.informations.isEmpty());
        // Its banner was checked and shown, and it works where the settings said.
        QVERIFY(w.text().contains(QStringLiteral("GNU Octave")));
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + w.dir.path()));
    }

    void wrongProgramLaunchedFirstIsRefusedWithTheWindowShown_data()
    {
        launchers();
    }

    void wrongProgramLaunchedFirstIsRefusedWithTheWindowShown()
    {
        QFETCH(bool, handedOver);
        WindowHarness w;
        const QString fake = w.dir.filePath(QStringLiteral("fake octave"));
        QVERIFY(writeScript(fake, "#!/bin/sh\necho 'Hello there'\nsleep 30\n"));
        QVERIFY(writeText(w.iniPath(), "[Octave]\r\nExePath=" + fake.toUtf8() + "\r\n"));
        EarlyStart early(w);
        QVERIFY(early.launch(handedOver));
        early.build();
        QList<bool> visibleAtBox;
        QList<bool> fakeGoneAtBox;
        w.dialogs.onInformation = [&](const FakeDialogs::Shown&) {
            visibleAtBox << w.form->isVisible();
            // Signal 0 delivers nothing and only asks whether the process exists. A zombie still
            // counts as existing, so a result of true means that the refused program has ended and
            // has been reaped as well.
            fakeGoneAtBox << (::kill(static_cast<pid_t>(early.pid), 0) != 0);
        };
        // The locate dialog then picks the real Octave.
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The executable you choose doesn't seem to be GNU "
                                            "Octave executable\r\nPlease choose the correct one")});
        QCOMPARE(visibleAtBox, QList<bool>{true});
        // Refused means ended before the user is asked, and what it started (its sleep) with it.
        QCOMPARE(fakeGoneAtBox, QList<bool>{true});
        // Looks at the whole group, not just the script, because the script's sleep is a process
        // of its own. It may take a moment longer to go, hence the waiting.
        QTRY_VERIFY(groupEnded(early.pid));
        QVERIFY(w.form->octaveProcess()->pid() != early.pid);
        QVERIFY(!w.text().contains(QStringLiteral("Hello there")));
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QCOMPARE(w.state(), psPrimary);
    }

    void octaveLaunchedFirstForOtherSettingsIsEnded_data()
    {
        QTest::addColumn<bool>("otherProgram");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("another directory") << false << false;
        QTest::newRow("another program") << true << false;
#ifdef Q_OS_LINUX
        QTest::newRow("another directory, handed over") << false << true;
        QTest::newRow("another program, handed over") << true << true;
#endif
    }

    void octaveLaunchedFirstForOtherSettingsIsEnded()
    {
        QFETCH(bool, otherProgram);
        QFETCH(bool, handedOver);
        WindowHarness w;
        const QString first = w.dir.filePath(QStringLiteral("first"));
        const QString second = w.dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        const QString link = w.dir.filePath(QStringLiteral("my-octave"));
        // The link leads to the same program as the first setting, yet the row with another
        // program expects a new process: a different path is enough to give up the early launch,
        // even if the file behind it is the same.
        QVERIFY(QFile::link(WindowHarness::octave(), link));
        const QByteArray exe = WindowHarness::octave().toUtf8();
        QVERIFY(writeText(w.iniPath(),
                          "[Octave]\r\nExePath=" + exe + "\r\nLastDir=" + first.toUtf8() + "\r\n"));
        EarlyStart early(w);
        QVERIFY(early.launch(handedOver));
        // The settings change before the window reads them (another window closed meanwhile).
        QVERIFY(writeText(w.iniPath(),
                          "[Octave]\r\nExePath=" + (otherProgram ? link.toUtf8() : exe) +
                              "\r\nLastDir=" + (otherProgram ? first : second).toUtf8() + "\r\n"));
        // Each row changes a single setting: either the path of the program with the directory
        // kept, or the directory with the program kept. Either change alone must make the window
        // end the early Octave and start its own.
        early.build();
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        w.form->showFirstTime();
        QVERIFY(prompt.count() > 0 || prompt.wait(20000));
        QTRY_VERIFY(groupEnded(early.pid));
        QVERIFY(w.form->octaveProcess()->pid() != early.pid);
        // The change is settled silently; a stale early launch is no error to the user.
        QVERIFY(w.dialogs.informations.isEmpty());
        QCOMPARE(w.form->octaveAttr().ExePath, otherProgram ? link : WindowHarness::octave());
        QVERIFY(w.type(QStringLiteral("pwd")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = ") + (otherProgram ? first : second)));
    }

    void firstPromptKnowsTheConsoleWidth_data()
    {
        QTest::addColumn<bool>("launchedFirst");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("launched by the window") << false << false;
        // Launched before there was a window, at a made-up size.
        QTest::newRow("launched before the window") << true << false;
#ifdef Q_OS_LINUX
        QTest::newRow("handed over by the first stage") << true << true;
#endif
    }

    void firstPromptKnowsTheConsoleWidth()
    {
        QFETCH(bool, launchedFirst);
        QFETCH(bool, handedOver);
        WindowHarness w;
        // The window is made narrow on purpose, so that the console holds clearly fewer than the
        // customary 80 columns and a width that was never passed on cannot match by chance.
        const QByteArray ini = "[GUI]\r\nMainForm_Width=520\r\nMainForm_Height=400\r\n"
                               "[Octave]\r\nExePath=" +
                               WindowHarness::octave().toUtf8() + "\r\n";
        if (launchedFirst) {
            QVERIFY(writeText(w.iniPath(), ini));
            // Ends with this block, before the checks below. The window has been built by then, so
            // the server stays with it.
            EarlyStart early(w);
            QVERIFY(early.launch(handedOver));
            early.build();
            QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
            w.form->showFirstTime();
            QVERIFY(prompt.count() > 0 || prompt.wait(20000));
            QCOMPARE(w.form->octaveProcess()->pid(), early.pid);
        } else {
            QVERIFY(w.open(ini));
        }
        // Empties the console first, so that a number in earlier output cannot be taken for the
        // answer.
        w.console()->ClearOutput();
        // terminal_size gives rows and then columns, so the second element is the width that
        // Octave believes in.
        QVERIFY(w.type(QStringLiteral("disp(terminal_size()(2))")));
        const QFontMetricsF metrics(w.console()->font());
        // The usable width is the viewport less 8 pixels, and a column cut in half does not count.
        // With characters 8 pixels wide, a viewport of 327 gives 319 / 8 = 39.875, so 39 columns.
        const int fit =
            int((w.console()->viewport()->width() - 8) / metrics.horizontalAdvance(u'0'));
        QVERIFY2(fit > 20 && fit < 80, qPrintable(QString::number(fit)));
        QVERIFY2(w.lines().contains(QString::number(fit)), qPrintable(w.text()));
    }

    void notOctaveIsRefusedWithoutHanging_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("other banner") << QByteArray("#!/bin/sh\necho 'Hello there'\nsleep 30\n");
        QTest::newRow("silent") << QByteArray("#!/bin/sh\nsleep 30\n");
        // The right words in the wrong stream: a greeting counts only on the standard output. The
        // next row shows that the case of the letters counts too.
        QTest::newRow("stderr only") << QByteArray("#!/bin/sh\necho 'GNU Octave' >&2\nsleep 30\n");
        QTest::newRow("lower case") << QByteArray("#!/bin/sh\necho 'gnu octave'\nsleep 30\n");
    }

    void notOctaveIsRefusedWithoutHanging()
    {
        QFETCH(QByteArray, script);
        WindowHarness w;
        const QString fake = w.dir.filePath(QStringLiteral("fake octave"));
        QVERIFY(writeScript(fake, script));
        // A silent program is refused after a moment; the real Octave then has all the time
        // it needs.
        w.bannerTimeoutMs = 200;
        w.dialogs.onInformation = [&](const FakeDialogs::Shown&) {
            // Runs while the box about the fake is up, which is before the pick of the locate
            // dialog is started, so the longer limit is in force for the real Octave.
            w.form->session()->setBannerTimeout(10000);
        };
        // The fake is configured; the locate dialog then picks the real Octave.
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QVERIFY(w.open("[Octave]\r\nExePath=" + fake.toUtf8() + "\r\n"));
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The executable you choose doesn't seem to be GNU "
                                            "Octave executable\r\nPlease choose the correct one")});
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
        QCOMPARE(w.state(), psPrimary);
    }

    void theWindowAnswersWhileAProgramIsChecked()
    {
        WindowHarness w;
        const QString silent = w.dir.filePath(QStringLiteral("silent"));
        // exec puts the sleep in the place of the shell, so the process id the window knows is the
        // sleep itself and the kill below leaves no child behind.
        QVERIFY(writeScript(silent, "#!/bin/sh\nexec sleep 60\n"));
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QVERIFY(w.open("[Octave]\r\nExePath=" + silent.toUtf8() + "\r\n", false));
        // Shown, and still waiting for a greeting that never comes.
        QVERIFY(w.form->isVisible());
        // In this state the program has not greeted yet; Starting, which other tests wait for,
        // comes after the greeting.
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Checking);
        const qint64 pid = w.form->octaveProcess()->pid();
        QVERIFY(pid > 0);
        // The event loop goes on meanwhile: timers fire, the File menu opens, keys are taken.
        QTimer ticker;
        QSignalSpy ticks(&ticker, &QTimer::timeout);
        ticker.start(10);
        QTRY_VERIFY(ticks.count() >= 5);
        // popup() returns at once, whereas exec() would hold the test inside the menu's own event
        // loop.
        component<QMenu>(w.form, "MenuFile")->popup(w.form->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(component<QMenu>(w.form, "MenuFile")->isVisible());
        component<QMenu>(w.form, "MenuFile")->close();
        QTest::keyClicks(w.console(), QStringLiteral("typed"));
        // The keys land in the input line although there is no prompt yet, and they are not taken
        // as an answer to the program being checked.
        QTRY_COMPARE(QString::fromStdString(w.console()->model().inputText()),
                     QStringLiteral("typed"));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Checking);
        QVERIFY(w.dialogs.informations.isEmpty());
        // It ends without a word: refused at once, saying how it ended, and the pick of the
        // locate dialog runs.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // The end of the process is noticed only in the event loop, which wait() runs, so the
        // prompt cannot have come before this line and the count needs no look first.
        QVERIFY(prompt.wait(20000));
        // The text differs from the one for a wrong banner: it names the signal, and SIGKILL is
        // number 9.
        QCOMPARE(w.dialogs.informationTexts(),
                 QStringList{QStringLiteral("The program ended before it greeted as GNU Octave: "
                                            "it was ended by signal 9")});
        QCOMPARE(w.form->octaveAttr().ExePath, WindowHarness::octave());
    }

    void aSlowRestartKeepsTheOldOctaveAnswering()
    {
        // A wrapper that waits at a gate before it runs Octave, once the gate exists.
        WindowHarness w;
        const QString gate = w.dir.filePath(QStringLiteral("gate"));
        const QString wrapper = w.dir.filePath(QStringLiteral("octave-wrapper"));
        // The test -p holds only for a named pipe. While there is none, the wrapper goes straight
        // on to Octave, as in the first start; once it exists, read blocks until a line is
        // written. "$@" passes on the arguments the window gave.
        QVERIFY(writeScript(wrapper, "#!/bin/sh\n[ -p '" + gate.toUtf8() + "' ] && read x < '" +
                                         gate.toUtf8() + "'\nexec '" +
                                         WindowHarness::octave().toUtf8() + "' \"$@\"\n"));
        QVERIFY(w.open("[Octave]\r\nExePath=" + wrapper.toUtf8() + "\r\n"));
        QVERIFY(w.type(QStringLiteral("old = 1;")));
        const qint64 oldPid = w.form->octaveProcess()->pid();
        // Made only now, with the first Octave already running, so that just the replacement is
        // held up.
        QCOMPARE(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        w.dialogs.questionAnswers = {QMessageBox::Yes};
        component<QAction>(w.form, "ActOctaveRestart")->trigger();
        // The new one waits at the gate; the old one answers meanwhile, in the same window.
        QVERIFY(w.form->session()->isReplacing());
        QVERIFY(w.type(QStringLiteral("disp(old + 1)")));
        QVERIFY(w.lines().contains(QStringLiteral("2")));
        QCOMPARE(w.form->octaveProcess()->pid(), oldPid);
        // Created after the old Octave's last answer, so the next prompt it counts is the one of
        // the new Octave.
        QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
        QFile open(gate);
        // Opening a named pipe for writing blocks until someone has it open for reading, so this
        // line also waits for the wrapper to arrive at its read.
        QVERIFY(open.open(QIODevice::WriteOnly));
        open.write("go\n");
        open.close();
        QVERIFY(prompt.wait(20000));
        QTRY_VERIFY(w.form->octaveProcess()->pid() != oldPid);
        QVERIFY(w.text().startsWith(QStringLiteral("GNU Octave")));
        QVERIFY(w.type(QStringLiteral("exist('old')")));
        QVERIFY(w.lines().contains(QStringLiteral("ans = 0")));
    }
};

QTEST_MAIN(TestOctaveStart)
#include "tst_octavestart.moc"
