// Which Octave runs and what the user is asked and told, against scripted programs: the first
// launch, the search path, asking, restarts and the choice of another, with no window.
#include "ScriptedTransport.h"
#include "session/LaunchPolicy.h"
#include "session/OctaveSession.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using State = OctaveSession::State;

namespace {

// Programs by name: "octave..." greets and prompts, "hello" greets as another program,
// "silent" never says a word, "quitter" ends before its greeting, "refused" cannot be run. A
// program named in `broken` behaves like "hello" from then on.
struct Fixture {
    // The members stand in an order that matters at the end too: the lists are declared before the
    // session and outlive it, and the policy, declared last, goes before the session it points to.
    QTemporaryDir dir;
    QSet<QString> broken;
    QStringList started;
    QList<ScriptedTransport*> transports;
    // The session calls this for each program it starts and owns what it gets. The list keeps
    // plain pointers beside it, and the destroyed signal takes each one out again, so the list
    // holds living transports only.
    OctaveSession session{[this] {
        auto t = std::make_unique<ScriptedTransport>();
        ScriptedTransport* child = t.get();
        t->onStart = [this](ScriptedTransport& c) { behave(c); };
        QObject::connect(child, &QObject::destroyed,
                         [this, child] { transports.removeAll(child); });
        transports << child;
        return t;
    }};
    // File names the user will pick, in order, without their folder. An empty name, or no name
    // left, is a cancelled question.
    QStringList fileAnswers;
    QList<bool> busyAnswers;
    // What the window was asked and told, and what it was given to show, in order.
    QStringList told;
    // One list for three signals, so that a row also fixes their order, such as "now using" before
    // "launched".
    QStringList shown;
    LaunchPolicy policy{&session, dialogs()};

    Fixture()
    {
        // A silent program is given up after this many milliseconds. The greeting of the others is
        // sent with a delay of zero and comes well before it.
        session.setBannerTimeout(50);
        QObject::connect(&policy, &LaunchPolicy::launched, [this] { shown << "launched"; });
        QObject::connect(&policy, &LaunchPolicy::restarted, [this] { shown << "restarted"; });
        QObject::connect(&policy, &LaunchPolicy::nowUsing, [this](const QString& exe) {
            shown << "now using " + QFileInfo(exe).fileName();
        });
        // The files are empty, because the scripted transport stands in for running them; they
        // exist so that a look at the disk finds them. "gone" is not made, and rows that name it
        // expect no start for it.
        for (const char* name : {"octave", "octave-9", "hello", "silent", "quitter", "refused"})
            QFile(path(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    }

    QString path(const QString& name) const
    {
        // An empty name has to stay empty: joined with the folder it would become a path, and "no
        // program set" could not be passed on.
        return name.isEmpty() ? QString() : dir.filePath(name);
    }

    // Each callback first notes that it was called and then takes its answer from the lists. No
    // callback waits for anything, so a question too many shows up as an extra entry and not as a
    // hanging test.
    LaunchPolicy::Dialogs dialogs()
    {
        LaunchPolicy::Dialogs d;
        d.chooseProgram = [this](QString* program) {
            told << "choose";
            if (fileAnswers.isEmpty())
                return false;
            *program = path(fileAnswers.takeFirst());
            return !program->isEmpty();
        };
        d.inform = [this](const QString& caption, const QString& text) {
            // The caption is looked at first and the openings of the text after it. A text that
            // fits none of them is kept whole, so that a row can expect it word for word and a new
            // message is not missed.
            if (caption == QStringLiteral("Octave executable not set or invalid"))
                told << "not set";
            else if (text.startsWith(QStringLiteral("You haven't chosen any")))
                told << "none chosen";
            else if (text.startsWith(QStringLiteral("The executable you choose doesn't seem")))
                told << "not octave";
            else if (text.startsWith(QStringLiteral("Failed to execute")))
                told << "failed to execute";
            else
                told << text;
        };
        d.confirmReplacingBusy = [this] {
            told << "busy?";
            // With no answer prepared this means no. The emptiness is tested first because
            // takeFirst() must not be called on an empty list.
            return !busyAnswers.isEmpty() && busyAnswers.takeFirst();
        };
        return d;
    }

    void behave(ScriptedTransport& child)
    {
        QString name = QFileInfo(child.spec.program).fileName();
        started << name;
        // Swapped after the name was noted: the list of starts still says "octave" while the child
        // greets as something else.
        if (broken.contains(name))
            name = QStringLiteral("hello");
        if (name == u"refused") {
            child.refuseStart = true;
            return;
        }
        // What it prints comes after the start, as from a real child.
        QTimer::singleShot(0, &child, [&child, name] {
            // This covers octave-9 as well. "silent" matches none of the branches and so prints
            // nothing. The child is the timer's context, so a child deleted before the timer fires
            // is not touched.
            if (name.startsWith(u"octave")) {
                child.out("GNU Octave, version 7.3.0\n" + child.prompt("/work"));
            } else if (name == u"hello") {
                child.out("Hello there\n");
            } else if (name == u"quitter") {
                child.end(1);
            }
        });
    }

    // The cast holds because each transport of this session comes from the factory above. Without
    // an Octave the result is null.
    ScriptedTransport* running() const
    {
        return static_cast<ScriptedTransport*>(session.transport());
    }

    // Until the policy has nothing under way, also nothing it put off to the event loop.
    bool settle()
    {
        // The policy may look idle for a moment while its next attempt waits in the event queue.
        // Each round lets such events run and accepts the rest only if it is still idle
        // afterwards; the number of rounds keeps a policy that restarts for ever from hanging the
        // test.
        for (int round = 0; round < 100; ++round) {
            if (!QTest::qWaitFor([this] { return !policy.isLaunching(); }, 5000))
                return false;
            QCoreApplication::processEvents();
            if (!policy.isLaunching())
                return true;
        }
        return false;
    }
};

} // namespace

// The table test plays whole stories and looks at the end state. The second test stops in the
// middle of a replacement, which a row of the table cannot show.
class TestLaunchPolicy : public QObject {
    Q_OBJECT

private slots:
    void launch_data();
    void launch();
    void refusedReplacementKeepsTheOldOctave_data();
    void refusedReplacementKeepsTheOldOctave();
};

// The first four columns are what the user, the disk and the settings contribute; the other five
// are what must have come of it. Programs are given by name and turned into paths in launch().
void TestLaunchPolicy::launch_data()
{
    QTest::addColumn<QString>("settingsExe");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("fileAnswers");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<State>("state");

    // The two calls of every start: the launch itself, and then the check, whose verdict comes
    // later through the event loop.
    const QStringList first = {"first", "show"};
    QTest::newRow("the settings' Octave greets")
        << "octave" << QStringList{"hello"} << QStringList() << first << QStringList{"octave"}
        << QStringList() << QStringList{"launched"} << "octave" << State::Prompt;
    // "gone" is passed over without a start, "hello" is started and refused, and "octave" is the
    // one that stays. The user hears nothing of the two failures.
    QTest::newRow("a refused candidate gives way to the next")
        << "" << QStringList{"gone", "hello", "octave"} << QStringList() << first
        << QStringList{"hello", "octave"} << QStringList() << QStringList{"launched"} << "octave"
        << State::Prompt;
    QTest::newRow("all candidates refused, then the user is asked")
        << "" << QStringList{"hello", "silent", "quitter"} << QStringList{"octave"} << first
        << QStringList{"hello", "silent", "quitter", "octave"} << QStringList{"not set", "choose"}
        << QStringList{"launched"} << "octave" << State::Prompt;
    QTest::newRow("nothing found and the question cancelled")
        << "" << QStringList{"gone"} << QStringList() << first << QStringList()
        << QStringList{"not set", "choose", "none chosen"} << QStringList() << ""
        << State::NoOctave;
    // A program that was set by hand is not silently swapped for a candidate: octave is on offer
    // here but is not started, and the user is asked.
    QTest::newRow("a silent program is refused after the timeout")
        << "silent" << QStringList{"octave"} << QStringList{"octave-9"} << first
        << QStringList{"silent", "octave-9"} << QStringList{"not octave", "choose"}
        << QStringList{"launched"} << "octave-9" << State::Prompt;
    // The second answer is empty and ends the asking. The path still names hello, the last one
    // tried, although no Octave runs.
    QTest::newRow("a program that ends before its greeting is told how it ended")
        << "quitter" << QStringList{"octave"} << QStringList{"hello", ""} << first
        << QStringList{"quitter", "hello"}
        << QStringList{"The program ended before it greeted as GNU Octave: it ended with exit "
                       "code 1",
                       "choose", "not octave", "choose", "none chosen"}
        << QStringList() << "hello" << State::NoOctave;
    QTest::newRow("a program the system refuses is told and another asked for")
        << "refused" << QStringList{"octave"} << QStringList{"octave"} << first
        << QStringList{"refused", "octave"} << QStringList{"failed to execute", "choose"}
        << QStringList{"launched"} << "octave" << State::Prompt;
    // The order of the steps is the point: the answer "yes" is put ready before "choose", because
    // the question about the busy Octave may come at any time after it.
    QTest::newRow("choosing another while busy asks, and the new one takes over")
        << "octave" << QStringList() << QStringList{"octave-9"}
        << QStringList{"first", "show", "settle", "busy", "yes", "choose"}
        << QStringList{"octave", "octave-9"} << QStringList{"choose", "busy?"}
        << QStringList{"launched", "now using octave-9", "launched"} << "octave-9" << State::Prompt;
    QTest::newRow("choosing another while busy, answered no, changes nothing")
        << "octave" << QStringList() << QStringList{"octave-9"}
        << QStringList{"first", "show", "settle", "busy", "no", "choose"} << QStringList{"octave"}
        << QStringList{"choose", "busy?"} << QStringList{"launched"} << "octave" << State::Running;
    QTest::newRow("a refused choice is told and another asked for")
        << "octave" << QStringList() << QStringList{"hello", "octave-9"}
        << QStringList{"first", "show", "settle", "choose"}
        << QStringList{"octave", "hello", "octave-9"}
        << QStringList{"choose", "not octave", "choose"}
        << QStringList{"launched", "now using octave-9", "launched"} << "octave-9" << State::Prompt;
    // The settings are empty, so the program was found among the candidates. The restart starts it
    // again, and the user is not asked.
    QTest::newRow("a restart reuses the verified program")
        << "" << QStringList{"octave"} << QStringList()
        << QStringList{"first", "show", "settle", "restart"} << QStringList{"octave", "octave"}
        << QStringList() << QStringList{"launched", "restarted", "launched"} << "octave"
        << State::Prompt;
    QTest::newRow("a restart after the end brings a new one")
        << "octave" << QStringList() << QStringList()
        << QStringList{"first", "show", "settle", "end", "restart"}
        << QStringList{"octave", "octave"} << QStringList()
        << QStringList{"launched", "restarted", "launched"} << "octave" << State::Prompt;
    // "break" changes how the next octave behaves, not the running one. The user is told once and
    // not asked for another program, unlike after a refused choice.
    QTest::newRow("a restart that fails keeps the old one")
        << "octave" << QStringList() << QStringList()
        << QStringList{"first", "show", "settle", "break", "restart"}
        << QStringList{"octave", "octave"} << QStringList{"not octave"} << QStringList{"launched"}
        << "octave" << State::Prompt;
    // The first answer is a cancel, so nothing is verified when the restart comes. It goes through
    // the candidates again and ends at the question, this time without the "not set" message.
    QTest::newRow("a restart with nothing verified is a whole launch")
        << "" << QStringList() << QStringList{"", "octave"}
        << QStringList{"first", "show", "settle", "restart"} << QStringList{"octave"}
        << QStringList{"not set", "choose", "none chosen", "choose"}
        << QStringList{"restarted", "launched"} << "octave" << State::Prompt;
    // There is no "settle" before the restart, so it arrives while the first silent child is still
    // being judged. Two starts but one "not octave" show that the first one's verdict was dropped.
    QTest::newRow("a restart during the check of a silent program starts it again")
        << "silent" << QStringList() << QStringList{""} << QStringList{"first", "show", "restart"}
        << QStringList{"silent", "silent"} << QStringList{"not octave", "choose", "none chosen"}
        << QStringList{"restarted"} << "silent" << State::NoOctave;
}

void TestLaunchPolicy::launch()
{
    QFETCH(QString, settingsExe);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, fileAnswers);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, started);
    QFETCH(QStringList, told);
    QFETCH(QStringList, shown);
    QFETCH(QString, exePath);
    QFETCH(State, state);

    Fixture f;
    QStringList paths;
    for (const QString& name : candidates)
        paths << f.path(name);
    // Not empty, so that the real search path never counts.
    f.policy.setCandidates(paths.isEmpty() ? QStringList{f.path("gone")} : paths);
    f.fileAnswers = fileAnswers;
    // Stays null in rows that do not settle before the end, and then the last comparison of this
    // function is skipped.
    ScriptedTransport* old = nullptr;
    for (const QString& step : steps) {
        if (step == u"first") {
            f.policy.launchFirst(f.path(settingsExe), f.dir.path());
        } else if (step == u"show") {
            f.policy.checkFirst();
        } else if (step == u"settle") {
            QVERIFY(f.settle());
            old = f.running();
        } else if (step == u"busy") {
            // The scripted child does not answer by itself, so the session stays busy until a row
            // does something about it.
            f.session.submit("pause(10)");
            QCOMPARE(f.session.state(), State::Running);
        } else if (step == u"yes" || step == u"no") {
            f.busyAnswers << (step == u"yes");
        } else if (step == u"end") {
            f.running()->end(0);
            QCOMPARE(f.session.state(), State::Ended);
        } else if (step == u"break") {
            f.broken << QStringLiteral("octave");
        } else if (step == u"restart") {
            f.policy.restart(f.dir.path());
        } else if (step == u"choose") {
            f.policy.chooseOther(f.dir.path());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // Rows may end with a step whose work is still under way; the comparisons below are about the
    // state after all of it.
    QVERIFY(f.settle());
    QCOMPARE(f.started, started);
    QCOMPARE(f.told, told);
    QCOMPARE(f.shown, shown);
    QCOMPARE(QFileInfo(f.policy.exePath()).fileName(), exePath);
    QCOMPARE(f.session.state(), state);
    if (state == State::Prompt) {
        QCOMPARE(f.policy.verifiedExe(), f.policy.exePath());
        // The one that passed is the one that runs; every refused one was ended.
        QCOMPARE(QFileInfo(f.running()->spec.program).fileName(), exePath);
        // Refused children may be deleted already or still wait for deletion. Those that are still
        // listed must have been told to end or have stopped by themselves.
        for (ScriptedTransport* t : std::as_const(f.transports))
            QVERIFY(t == f.running() || t->terminated || !t->isRunning());
    }
    // Unless a new one took over, the Octave of before is still the session's.
    if (old && shown.count(QStringLiteral("launched")) == 1)
        QCOMPARE(f.running(), old);
}

void TestLaunchPolicy::refusedReplacementKeepsTheOldOctave_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("restart") << false;
    QTest::newRow("choose another") << true;
}

// The same failure reached in two ways: a restart gives up after one refusal, while a choice asks
// again until the empty answer cancels it.
void TestLaunchPolicy::refusedReplacementKeepsTheOldOctave()
{
    // While the new one is judged, the old one goes on answering; refused, nothing changes.
    QFETCH(bool, choose);
    Fixture f;
    f.policy.setCandidates({f.path("octave")});
    f.policy.launchFirst(QString(), f.dir.path());
    f.policy.checkFirst();
    QVERIFY(f.settle());
    ScriptedTransport* old = f.running();
    QVERIFY(old);
    f.broken << QStringLiteral("octave");
    // The restart does not use these names; for the choice they mean a silent program first and
    // then a cancel.
    f.fileAnswers = {"silent", ""};
    if (choose)
        f.policy.chooseOther(f.dir.path());
    else
        f.policy.restart(f.dir.path());
    QVERIFY(f.policy.isLaunching());
    QCOMPARE(f.session.transport(), old);
    f.session.submit("x=1");
    // The line went to the old child while the new one was being judged, so the session had not
    // been switched over yet.
    QCOMPARE(old->written, QByteArray("x=1\n"));
    QVERIFY(f.settle());
    QCOMPARE(f.session.transport(), old);
    QVERIFY(!old->terminated);
    // Running and not Prompt, because x=1 was sent above and the scripted child did not answer it.
    QCOMPARE(f.session.state(), State::Running);
    QCOMPARE(f.shown, QStringList{"launched"});
    QCOMPARE(f.told,
             choose ? QStringList({"choose", "not octave", "choose"}) : QStringList{"not octave"});
    // After a cancelled choice the path is that of the Octave still running and no longer that of
    // the refused program.
    QCOMPARE(QFileInfo(f.policy.exePath()).fileName(), QStringLiteral("octave"));
}

QTEST_GUILESS_MAIN(TestLaunchPolicy)
#include "tst_launchpolicy.moc"
