// The conversation with Octave, step by step, against a scripted Octave: no process, no clock.
#include "ScriptedTransport.h"
#include "session/OctaveSession.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using State = OctaveSession::State;
using Wait = OctaveTransport::WaitState;

namespace {

// A session whose transports the test can reach.
struct Fixture {
    // Plain pointers with the newest at the end; the session owns the transports. octave() reads
    // the last entry, so a start has to come first.
    QList<ScriptedTransport*> transports;
    // Called on each transport before the session gets it, and therefore to be set before start().
    // This is how a test scripts a child whose start is refused or which speaks by itself.
    std::function<void(ScriptedTransport&)> prepare;
    OctaveSession session{[this] {
        auto t = std::make_unique<ScriptedTransport>();
        if (prepare)
            prepare(*t);
        transports << t.get();
        return t;
    }};
    // Both texts grow over the whole test. run() empties the first one after a greeting it added
    // itself, so that rows see what came after it.
    QByteArray stdoutText;
    QByteArray stderrText;
    QStringList sent;
    // What the hidden queries' callbacks were told: "ok:TEXT" or "failed".
    QStringList answers;

    Fixture()
    {
        QObject::connect(&session, &OctaveSession::output,
                         [this](const QByteArray& b, OctaveSession::Stream s) {
                             (s == OctaveSession::Stream::Stdout ? stdoutText : stderrText) += b;
                         });
        // The signal tells of lines that go out, not of lines typed: one that is still queued, or
        // that an interrupt dropped, leaves no entry. C is a command, Q a line that had waited in
        // the queue, A an answer to a question.
        QObject::connect(&session, &OctaveSession::lineSent,
                         [this](const QByteArray& line, OctaveSession::Sent how, bool) {
                             const char* kind = how == OctaveSession::Sent::Command  ? "C"
                                                : how == OctaveSession::Sent::Queued ? "Q"
                                                                                     : "A";
                             sent << QString::fromLatin1(kind) + u':' + QString::fromUtf8(line);
                         });
    }
    ScriptedTransport& octave() { return *transports.last(); }
    // The token of the last query sent at debug>.
    QByteArray queryToken() const
    {
        if (transports.isEmpty())
            return {};
        const QByteArray& written = transports.last()->written;
        // The text searched for is 17 characters long, from the p of printf to the quote that
        // opens the token, so the 16 characters after it are the token. The last match is taken
        // because earlier queries stay in what was written. A query at the primary prompt has no
        // such ending.
        const qsizetype at = written.lastIndexOf("printf (\"%s\\n\", \"");
        return at < 0 ? QByteArray() : written.mid(at + 17, 16);
    }
    // What went out, each query's token written as T.
    QByteArray writtenWithoutTokens() const
    {
        // The closing quote and bracket are part of the pattern, so that 16 hexadecimal digits
        // elsewhere in a line are left alone.
        static const QRegularExpression token(QStringLiteral("\"[0-9a-f]{16}\"\\)"));
        return QString::fromUtf8(transports.last()->written)
            .replace(token, QStringLiteral("\"T\")"))
            .toUtf8();
    }

    // "{P}" and "{P:dir}" stand for the primary marker, "{S}" for the continuation marker, each
    // with the next command number.
    mutable int command = 0;
    // The session must have its markers before this is called. With token t and three numbers used
    // so far, "{P:/tmp}" becomes "<t?4?/tmpt>" and "{S}" after it "<t!5!/workt>". Numbers go on
    // rising through the whole test, as in a real Octave.
    QByteArray expand(QByteArray text) const
    {
        const QByteArray token = session.markers().token;
        // These two are replaced first, because the loop below stops at the first brace that does
        // not open {P or {S; a {T} still standing there would hide the markers behind it.
        text.replace("{T}", token);
        text.replace("{Q}", queryToken());
        for (;;) {
            const qsizetype at = text.indexOf('{');
            if (at < 0 || at + 2 >= text.size() || (text[at + 1] != 'P' && text[at + 1] != 'S'))
                return text;
            const qsizetype close = text.indexOf('}', at);
            const QByteArray inside = text.mid(at + 1, close - at - 1);
            const char kind = inside[0] == 'P' ? '?' : '!';
            // The text between the braces is "P" or "P:dir". Only more than two characters hold a
            // folder; otherwise /work is used.
            const QByteArray dir = inside.size() > 2 ? inside.mid(2) : QByteArray("/work");
            text.replace(at, close - at + 1,
                         '<' + token + kind + QByteArray::number(++command) + kind + dir + token +
                             '>');
        }
    }
};

// The three ways a pipe may cut the same output. Whole puts text and marker in one piece,
// EveryByte puts a cut at each place within a marker, and Random gives pieces of mixed length.
enum class Split { Whole, EveryByte, Random };

void deliver(ScriptedTransport& t, const QByteArray& bytes, bool toStderr, Split split,
             QRandomGenerator& random)
{
    auto push = [&](const QByteArray& piece) { toStderr ? t.err(piece) : t.out(piece); };
    // An empty text is handed over as one empty piece; the loop below would not call push at all
    // for it.
    if (split == Split::Whole || bytes.isEmpty()) {
        push(bytes);
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        // bounded(7) gives 0 to 6, so a piece has 1 to 7 bytes. Near the end mid() returns what is
        // left, and the position passes the size and ends the loop.
        const qsizetype n = split == Split::EveryByte ? 1 : 1 + random.bounded(7);
        push(bytes.mid(at, n));
        at += n;
    }
}

// The small language of the tables: each step is a word and, after the first colon, its argument.
// Output steps play Octave, "type", "cd" and "interrupt" play the user, and "poll", "wait" and
// "quiet" stand in for the system and the clock, so that a row decides what happens between two
// pieces of output.
void run(Fixture& f, const QStringList& steps, Split split)
{
    // A fixed seed: a row that fails with random cuts fails with the same cuts in the next run.
    QRandomGenerator random(1234);
    QVERIFY(f.session.start(QStringLiteral("/usr/bin/octave-cli"), QDir::tempPath()).ok());
    QCOMPARE(f.session.state(), State::Checking);
    // Octave greets first. A row that does not show the greeting gets one, which its
    // expectations leave out.
    if (steps.isEmpty() || !steps.first().startsWith(QStringLiteral("out:GNU"))) {
        // The greeting is what takes the session from Checking to Starting. A row may begin with
        // as little as "out:GNU" to show what happens while the greeting is incomplete.
        f.octave().out("GNU Octave, version 7.3.0\n");
        QCOMPARE(f.session.state(), State::Starting);
        f.stdoutText.clear();
    }
    for (const QString& step : steps) {
        // The first colon alone divides, so arguments may have colons of their own: "out:{P:/tmp}"
        // gives the text {P:/tmp}, and "err:: 'x" gives the text : 'x.
        const qsizetype colon = step.indexOf(u':');
        const QString op = step.left(colon < 0 ? step.size() : colon);
        const QByteArray arg = colon < 0 ? QByteArray() : step.mid(colon + 1).toUtf8();
        if (op == u"out" || op == u"err")
            deliver(f.octave(), f.expand(arg), op == u"err", split, random);
        else if (op == u"type")
            f.session.submit(arg);
        else if (op == u"cd")
            f.session.submit(arg, false);
        else if (op == u"quiet")
            f.session.quietTimeout();
        else if (op == u"poll") {
            // Sets what the system says and has the session take a sample right away. The step
            // "wait" further down sets the answer without taking a sample, for rows about what the
            // session looks up by itself when a marker comes.
            f.octave().wait = arg == "reading"   ? Wait::ReadingInput
                              : arg == "running" ? Wait::Running
                              : arg == "blocked" ? Wait::Blocked
                                                 : Wait::Unknown;
            f.session.pollWaitState();
        } else if (op == u"wait")
            f.octave().wait = arg == "reading"   ? Wait::ReadingInput
                              : arg == "blocked" ? Wait::Blocked
                                                 : Wait::Running;
        else if (op == u"end")
            f.octave().end(arg.toInt());
        else if (op == u"interrupt")
            f.session.interrupt();
        else if (op == u"query" || op == u"lateQuery") {
            // A late one is given up at once: its answer comes after the callback was told.
            const qsizetype told = f.answers.size();
            // With a limit of 1 ms a late query is given up before the row's next step, while 60
            // seconds are far beyond the length of a test, so an ordinary query is ended by
            // Octave's output and not by the clock.
            const bool sent = f.session.query(
                arg,
                [&f](const QByteArray& text, bool ok) {
                    f.answers << (ok ? QStringLiteral("ok:") + QString::fromUtf8(text)
                                     : QStringLiteral("failed"));
                },
                op == u"query" ? 60000 : 1);
            // A refused query does not call back, so the refusal is noted here. For a late one the
            // test waits until the callback has added its "failed".
            if (!sent)
                f.answers << QStringLiteral("refused");
            else if (op == u"lateQuery")
                QTRY_VERIFY(f.answers.size() > told);
        } else if (op == u"terminal")
            f.octave().pending = arg.toInt();
        else if (op == u"editor")
            f.octave().editing = arg == "on";
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

// Most tests here are tables of steps for run(), each played with all three ways of cutting the
// output. The others handle the transports themselves, because they need a second child or have to
// look at the session between two steps. The event loop runs only where a test waits for a verdict
// or a timeout.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    void script_data();
    void script();
    void markerScannerHoldsOnlyWhatCouldBeAMarker();
    void startupCodeCarriesTheMarkers();
    void failedLaunchesLeaveNoOctave_data();
    void failedLaunchesLeaveNoOctave();
    void prelaunchedOctaveIsTakenOnlyWhenLaunchedTheSame_data();
    void prelaunchedOctaveIsTakenOnlyWhenLaunchedTheSame();
    void prelaunchedWrongProgramIsEndedUnheard();
    void endBeforeTheCheckIsStillTold_data();
    void endBeforeTheCheckIsStillTold();
    void replacementTakesOverAtItsFirstPrompt();
    void failedReplacementLeavesTheOldOneAsItWas_data();
    void failedReplacementLeavesTheOldOneAsItWas();
    void hiddenQueryNeverShows();
    void hiddenQueryWaitsWhileTheFolderShadowsItsFunctions_data();
    void hiddenQueryWaitsWhileTheFolderShadowsItsFunctions();
    void lateQueryAnswerDoesNotReachTheNextCommand();
    void directoryFromTheSystemWins();
    void markerBecomesThePromptOnceOctaveReads();
    void unheededInterruptIsSaidAgain_data();
    void unheededInterruptIsSaidAgain();
    void stopAtDebugPrompt_data();
    void stopAtDebugPrompt();
    void hiddenQueryAtDebugPrompt_data();
    void hiddenQueryAtDebugPrompt();
};

void TestSession::script_data()
{
    // The steps go in; the remaining columns are the whole visible result: the bytes Octave got,
    // the final state, the two texts on the console and the lines reported as sent.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("stdoutText");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QStringList>("sent");

    // The marker does its work and disappears: the state is Prompt and the console shows the
    // banner with its empty line and nothing after it.
    QTest::newRow("banner, then the first prompt")
        << QStringList{"out:GNU Octave, version 7.3.0\n\n{P}"} << QByteArray() << State::Prompt
        << QByteArray("GNU Octave, version 7.3.0\n\n") << QByteArray() << QStringList{};
    QTest::newRow("a command and its answer")
        << QStringList{"out:{P}", "type:x=1", "out:x = 1\n{P}"} << QByteArray("x=1\n")
        << State::Prompt << QByteArray("x = 1\n") << QByteArray() << QStringList{"C:x=1"};
    // The second line is typed while numbers are still pouring out. It must neither be mixed in
    // nor be taken for an answer: it leaves in one piece at the marker, as Q. The state ends as
    // Running because that line is now being worked on.
    QTest::newRow("typed during a flood runs exactly what was typed")
        << QStringList{"out:{P}",
                       "type:tic; while toc<0.6, disp(rand), end",
                       "poll:running",
                       "out:0.1\n0.2\n",
                       "type:aa=1; bb=2; x=99",
                       "out:0.3\n",
                       "poll:running",
                       "wait:reading",
                       "out:{P}"}
        << QByteArray("tic; while toc<0.6, disp(rand), end\naa=1; bb=2; x=99\n") << State::Running
        << QByteArray("0.1\n0.2\n0.3\n") << QByteArray()
        << QStringList{"C:tic; while toc<0.6, disp(rand), end", "Q:aa=1; bb=2; x=99"};
    // At the time of typing, "GNU" could still turn into something else than the greeting. The
    // line is kept and goes out when both the rest of the greeting and the marker are there.
    QTest::newRow("typed while its greeting is judged waits for its first prompt")
        << QStringList{"out:GNU", "type:a=1", "out: Octave\n{P}"} << QByteArray("a=1\n")
        << State::Running << QByteArray("GNU Octave\n") << QByteArray() << QStringList{"Q:a=1"};
    // One prompt releases one line. The first marker sends a=1, the second b=2, and after that
    // Octave is busy with b=2.
    QTest::newRow("typed while Octave starts waits for its first prompt")
        << QStringList{"out:GNU Octave", "type:a=1", "type:b=2", "out:\n{P}", "out:{P}"}
        << QByteArray("a=1\nb=2\n") << State::Running << QByteArray("GNU Octave\n") << QByteArray()
        << QStringList{"Q:a=1", "Q:b=2"};
    // Two samples in a row that find Octave reading its input make this a question, and the next
    // line typed is its answer, A, instead of a queued command.
    QTest::newRow("input after disp is answered")
        << QStringList{"out:{P}",          "type:disp('Your name?'); s = input('', 's')",
                       "out:Your name?\n", "poll:reading",
                       "poll:reading",     "type:Bob",
                       "out:{P}"}
        << QByteArray("disp('Your name?'); s = input('', 's')\nBob\n") << State::Prompt
        << QByteArray("Your name?\n") << QByteArray()
        << QStringList{"C:disp('Your name?'); s = input('', 's')", "A:Bob"};
    // The output ends with a line end, so nothing in the text hints at a question. The samples
    // alone decide.
    QTest::newRow("a question whose prompt ends its line")
        << QStringList{"out:{P}",       "type:n = input(\"n:\\n\")",
                       "out:n:\n",      "poll:reading",
                       "poll:reading",  "type:7",
                       "out:n = 7\n{P}"}
        << QByteArray("n = input(\"n:\\n\")\n7\n") << State::Prompt << QByteArray("n:\nn = 7\n")
        << QByteArray() << QStringList{"C:n = input(\"n:\\n\")", "A:7"};
    // To the system the debugger's read looks like any question. The prompt text debug> makes the
    // difference, and dbstep and dbquit are sent as C and not as A.
    QTest::newRow("lines typed at the debugger.s prompt are commands")
        << QStringList{"out:{P}",      "type:f(1)",
                       "out:debug> ",  "err:stopped in f at line 4\n",
                       "poll:reading", "poll:reading",
                       "type:dbstep",  "out:debug> ",
                       "poll:reading", "poll:reading",
                       "type:dbquit",  "out:{P}"}
        << QByteArray("f(1)\ndbstep\ndbquit\n") << State::Prompt << QByteArray("debug> debug> ")
        << QByteArray("stopped in f at line 4\n") << QStringList{"C:f(1)", "C:dbstep", "C:dbquit"};
    // Waiting for something other than input does not count, however often it is seen. So y=2
    // stays in the queue and is missing from what was written.
    QTest::newRow("a sleep or a child is no question")
        << QStringList{"out:{P}",      "type:pause(5)", "poll:blocked",
                       "poll:blocked", "poll:running",  "type:y=2"}
        << QByteArray("pause(5)\n") << State::Running << QByteArray() << QByteArray()
        << QStringList{"C:pause(5)"};
    // The unknown sample says nothing about Octave, so the two good samples after it are still
    // enough to see the question.
    QTest::newRow("a reading the system cannot give now does not end the asking")
        << QStringList{"out:{P}",      "type:s = input('')", "poll:unknown",
                       "poll:reading", "poll:reading",       "type:ok"}
        << QByteArray("s = input('')\nok\n") << State::Running << QByteArray() << QByteArray()
        << QStringList{"C:s = input('')", "A:ok"};
    // Reading, running, reading: two samples find it reading, but not in a row, and the count
    // starts again after the one between. The line t=2 is still waiting at the end.
    QTest::newRow("one reading sample is not enough")
        << QStringList{"out:{P}",      "type:s=1",     "poll:reading",
                       "poll:running", "poll:reading", "type:t=2"}
        << QByteArray("s=1\n") << State::Running << QByteArray() << QByteArray()
        << QStringList{"C:s=1"};
    // Without the session's token the brackets mean nothing. They are shown, and "later" stays
    // queued because no prompt has come.
    QTest::newRow("a printed marker look-alike is text")
        << QStringList{"out:{P}", "type:disp('<?>'); pause(5)", "out:<?>\n<!>\n", "type:later"}
        << QByteArray("disp('<?>'); pause(5)\n") << State::Running << QByteArray("<?>\n<!>\n")
        << QByteArray() << QStringList{"C:disp('<?>'); pause(5)"};
    // The last piece on stderr has neither token nor line end and must still come out; text held
    // back there would be missing from the expected output.
    QTest::newRow("look-alikes on stderr are text")
        << QStringList{"out:{P}", "type:error('x<?>y')", "err:error: x<?>y\n", "err:<?>", "out:{P}"}
        << QByteArray("error('x<?>y')\n") << State::Prompt << QByteArray()
        << QByteArray("error: x<?>y\n<?>") << QStringList{"C:error('x<?>y')"};
    // The form is close to a marker's, but the token is not this session's. No prompt is seen, and
    // the state stays Running.
    QTest::newRow("a marker of another token is text")
        << QStringList{"out:{P}", "type:s", "out:<0123456789abcdef?/x0123456789abcdef>\n"}
        << QByteArray("s\n") << State::Running
        << QByteArray("<0123456789abcdef?/x0123456789abcdef>\n") << QByteArray()
        << QStringList{"C:s"};
    // At a continuation marker Octave wants more of the same statement, so each line goes at once
    // and as C. The state returns to Prompt when the primary marker comes.
    QTest::newRow("the continuation prompt")
        << QStringList{"out:{P}", "type:for i=1:2", "out:{S}",      "type:disp(i)",
                       "out:{S}", "type:end",       "out:1\n2\n{P}"}
        << QByteArray("for i=1:2\ndisp(i)\nend\n") << State::Prompt << QByteArray("1\n2\n")
        << QByteArray() << QStringList{"C:for i=1:2", "C:disp(i)", "C:end"};
    // A line from the folder box is not meant for whatever the running program may ask, so it
    // waits for a prompt. The first marker sends the cd, the second one ends it.
    QTest::newRow("cd from the box while busy waits in the queue")
        << QStringList{"out:{P}", "type:pause(1)", "cd:cd '/tmp'", "out:{P:/work}", "out:{P:/tmp}"}
        << QByteArray("pause(1)\ncd '/tmp'\n") << State::Prompt << QByteArray() << QByteArray()
        << QStringList{"C:pause(1)", "Q:cd '/tmp'"};
    // When the system gives no word three times, the session falls back on the text: "n? " is an
    // open line, nothing follows for a while, and so 3 is taken as an answer. "quiet" stands for
    // that while.
    QTest::newRow("without the system's word, quiet after an open line is a question")
        << QStringList{"out:{P}",       "type:x = input('n? ')",
                       "poll:unknown",  "poll:unknown",
                       "poll:unknown",  "out:n? ",
                       "quiet",         "type:3",
                       "out:x = 3\n{P}"}
        << QByteArray("x = input('n? ')\n3\n") << State::Prompt << QByteArray("n? x = 3\n")
        << QByteArray() << QStringList{"C:x = input('n? ')", "A:3"};
    // The same steps with a finished line instead of an open one. A program that reports its
    // progress must not have its next command swallowed as an answer.
    QTest::newRow("without the system's word, quiet after a whole line is no question")
        << QStringList{"out:{P}",      "type:long",    "poll:unknown", "poll:unknown",
                       "poll:unknown", "out:step 1\n", "quiet",        "type:next"}
        << QByteArray("long\n") << State::Running << QByteArray("step 1\n") << QByteArray()
        << QStringList{"C:long"};
    // The extra line end among the bytes written is what lets the read come back. It is not
    // something the user typed, so the list of sent lines does not have it.
    QTest::newRow("interrupt while Octave asks lets its read return")
        << QStringList{"out:{P}",      "type:input('')", "poll:reading",
                       "poll:reading", "interrupt",      "out:{P}"}
        << QByteArray("input('')\n\n") << State::Prompt << QByteArray() << QByteArray()
        << QStringList{"C:input('')"};
    // a=1 was waiting when the interrupt came. It is dropped for good: neither the prompt
    // afterwards nor the list of sent lines brings it up.
    QTest::newRow("interrupt drops the lines typed ahead")
        << QStringList{"out:{P}", "type:for i=1:1e9, end", "type:a=1", "interrupt", "out:\n{P}"}
        << QByteArray("for i=1:1e9, end\n") << State::Prompt << QByteArray("\n") << QByteArray()
        << QStringList{"C:for i=1:1e9, end"};
    // An empty line can be the key press a pause waits for, so it does not queue. If it is not
    // used up, it produces a prompt of its own; therefore two markers release only one waiting
    // line here, and b=2 has not been sent at the end.
    QTest::newRow("on a terminal Enter alone goes at once, and its prompt is waited for")
        << QStringList{"terminal:1", "out:{P}",  "type:pause; disp(1)",
                       "type:",      "type:a=1", "out:1\n{P}",
                       "type:b=2",   "out:{P}"}
        << QByteArray("pause; disp(1)\n\na=1\n") << State::Running << QByteArray("1\n")
        << QByteArray() << QStringList{"C:pause; disp(1)", "A:", "Q:a=1"};
    // With pipes the empty line is queued like others and leaves at the marker, as "Q:" with
    // nothing behind it.
    QTest::newRow("on pipes Enter alone waits like any line")
        << QStringList{"out:{P}", "type:pause(2)", "type:", "out:{P}"} << QByteArray("pause(2)\n\n")
        << State::Running << QByteArray() << QByteArray() << QStringList{"C:pause(2)", "Q:"};
    // Compare the row for pipes above: the steps are alike, but here the bytes written end after
    // the command, with no empty line added.
    QTest::newRow("on a terminal interrupt needs no line end")
        << QStringList{"terminal:0",   "out:{P}",   "type:input('')", "poll:reading",
                       "poll:reading", "interrupt", "out:{P}"}
        << QByteArray("input('')\n") << State::Prompt << QByteArray() << QByteArray()
        << QStringList{"C:input('')"};
    // The end empties the queue, so x=1 is lost with the Octave it was meant for, and y=2, typed
    // later, is not kept for a next one.
    QTest::newRow("lines typed for an Octave that ended go nowhere")
        << QStringList{"out:{P}", "type:exit", "type:x=1", "out:bye\n", "end:0", "type:y=2"}
        << QByteArray("exit\n") << State::Ended << QByteArray("bye\n") << QByteArray()
        << QStringList{"C:exit"};
    // The right token but no command number: "\#" stands where digits should be, as in the prompt
    // string before Octave expands it. The line is shown, and "later" waits for the real marker.
    QTest::newRow("the prompt string printed is text")
        << QStringList{"out:{P}",
                       "type:disp(PS1()); pause(1); disp('AFTER')",
                       "out:<{T}?\\#?\\w{T}>\n",
                       "wait:blocked",
                       "type:later",
                       "out:AFTER\n",
                       "wait:reading",
                       "out:{P}"}
        << QByteArray("disp(PS1()); pause(1); disp('AFTER')\nlater\n") << State::Running
        << QByteArray("<{T}?\\#?\\w{T}>\nAFTER\n") << QByteArray()
        << QStringList{"C:disp(PS1()); pause(1); disp('AFTER')", "Q:later"};
    // The system's word would be against a prompt here, but a line editor that has taken the
    // terminal is proof enough, and the marker counts without further waiting.
    QTest::newRow("a marker while the line editor has the terminal is the prompt at once")
        << QStringList{"out:{P}", "type:x=1", "wait:blocked", "editor:on", "out:{P}"}
        << QByteArray("x=1\n") << State::Prompt << QByteArray() << QByteArray()
        << QStringList{"C:x=1"};
    // A printed marker with the right token and a number passes the scanner. It is kept back
    // because Octave is not reading, and the output after it shows that it was text; it then
    // appears in its place with all its bytes.
    QTest::newRow("a marker while Octave sleeps, then more output, was text")
        << QStringList{"out:{P}",      "type:disp(forged); pause(1); disp('AFTER')",
                       "wait:blocked", "out:<{T}?7?/x{T}>",
                       "type:later",   "out:\nAFTER\n",
                       "wait:reading", "out:{P}"}
        << QByteArray("disp(forged); pause(1); disp('AFTER')\nlater\n") << State::Running
        << QByteArray("<{T}?7?/x{T}>\nAFTER\n") << QByteArray()
        << QStringList{"C:disp(forged); pause(1); disp('AFTER')", "Q:later"};
    // The 6 was typed before the question was seen, and it becomes the answer once it is. The line
    // typed afterwards finds no question any more and goes at the marker as a command.
    QTest::newRow("lines typed ahead of a question answer it in their order")
        << QStringList{"out:{P}",      "type:y = input('')", "type:6",        "poll:reading",
                       "poll:reading", "type:disp(y*10)",    "out:y = 6\n{P}"}
        << QByteArray("y = input('')\n6\ndisp(y*10)\n") << State::Running << QByteArray("y = 6\n")
        << QByteArray() << QStringList{"C:y = input('')", "A:6", "Q:disp(y*10)"};
    // Each pair of samples finds one question and gives it one line: 1, then 2. The 3 was typed
    // when 2 was still waiting, so it must not overtake it, and it is left over for the prompt.
    QTest::newRow("an answer typed while typed-ahead lines wait goes after them")
        << QStringList{"out:{P}",      "type:a = input(''); b = input('')",
                       "type:1",       "type:2",
                       "poll:reading", "poll:reading",
                       "type:3",       "poll:reading",
                       "poll:reading", "out:{P}"}
        << QByteArray("a = input(''); b = input('')\n1\n2\n3\n") << State::Running << QByteArray()
        << QByteArray() << QStringList{"C:a = input(''); b = input('')", "A:1", "A:2", "Q:3"};
    // Start-up files may ask before there has been any prompt. The line answers them instead of
    // being held for the first marker.
    QTest::newRow("a question of .octaverc is answered")
        << QStringList{"out:GNU Octave\n", "out:rc asks: ", "poll:reading",
                       "poll:reading",     "type:5",        "out:{P}"}
        << QByteArray("5\n") << State::Prompt << QByteArray("GNU Octave\nrc asks: ") << QByteArray()
        << QStringList{"A:5"};
    // Both lines were typed before the question. The first one is used up by it, the second goes
    // at the first prompt.
    QTest::newRow("typed while Octave starts answers its start-up question")
        << QStringList{"out:GNU Octave\n", "type:5",       "type:disp(v)", "out:rc asks: ",
                       "poll:reading",     "poll:reading", "out:{P}"}
        << QByteArray("5\ndisp(v)\n") << State::Running << QByteArray("GNU Octave\nrc asks: ")
        << QByteArray() << QStringList{"A:5", "Q:disp(v)"};
    // The guess from an open line and quiet also works before the first marker, with the same
    // three samples that say nothing.
    QTest::newRow("without the system's word a start-up question is guessed from the quiet")
        << QStringList{"out:GNU Octave\n", "poll:unknown", "poll:unknown", "poll:unknown",
                       "out:rc asks: ",    "quiet",        "type:5",       "out:{P}"}
        << QByteArray("5\n") << State::Prompt << QByteArray("GNU Octave\nrc asks: ") << QByteArray()
        << QStringList{"A:5"};
    // A single "<" could be the start of a marker and is held back. At the end nothing more can
    // follow, so it is given out instead of being lost.
    QTest::newRow("a marker cut by the end is shown as text")
        << QStringList{"out:{P}", "type:exit", "out:<", "end:0"} << QByteArray("exit\n")
        << State::Ended << QByteArray("<") << QByteArray() << QStringList{"C:exit"};
}

void TestSession::script()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, written);
    QFETCH(State, state);
    QFETCH(QByteArray, stdoutText);
    QFETCH(QByteArray, stderrText);
    QFETCH(QStringList, sent);

    // The expectations do not mention the cutting, so one set of them has to hold for all three. A
    // row that fails with one way only points at a place where a piece was taken for a whole.
    for (Split split : {Split::Whole, Split::EveryByte, Split::Random}) {
        Fixture f;
        run(f, steps, split);
        const QByteArray how = "split " + QByteArray::number(int(split));
        QVERIFY2(f.octave().written == written, how + ": " + f.octave().written);
        QVERIFY2(f.session.state() == state, how);
        // The expected text is expanded as well, because rows that print the token can name it
        // only as {T}; it is new for each session.
        QVERIFY2(f.stdoutText == f.expand(stdoutText), how + ": " + f.stdoutText);
        QVERIFY2(f.stderrText == stderrText, how + ": " + f.stderrText);
        QVERIFY2(f.sent == sent, how + ": " + f.sent.join(u'|').toUtf8());
        // The real marker never reaches the console.
        QVERIFY(!f.stdoutText.contains(f.session.markers().token) || stdoutText.contains("{T}"));
    }
}

void TestSession::markerScannerHoldsOnlyWhatCouldBeAMarker()
{
    MarkerScanner::Markers m;
    // A fixed token, so that the pieces below can be cut at chosen places within it.
    m.token = "0123456789abcdef";
    MarkerScanner scanner(m);
    // A '<' that cannot start this token goes out at once; one that can waits.
    QList<MarkerScanner::Piece> pieces = scanner.scan("a<b<01234");
    // "a<b" comes out as one piece, since the "<" before b is ruled out by the next character. The
    // second "<" is followed by the first five digits of the token and has to wait.
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces[0].bytes, QByteArray("a<b"));
    QCOMPARE(scanner.pending(), QByteArray("<01234"));
    // Now the token is complete, and the number has begun. Nothing is given out, because the
    // number may go on, as it does: 1 and then 2 make 12.
    pieces = scanner.scan("56789abcdef?1");
    QVERIFY(pieces.isEmpty());
    // Inside the marker a folder's name may hold brackets, spaces and even a line end. Fifteen
    // digits of the closing token have come, and the sixteenth is still to follow.
    pieces = scanner.scan("2?/dir with <?> and \n0123456789abcde");
    QVERIFY(pieces.isEmpty());
    pieces = scanner.scan("f>rest");
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0].kind, MarkerScanner::Kind::Primary);
    QCOMPARE(pieces[0].bytes, QByteArray("/dir with <?> and \n"));
    // bytes holds the folder alone, while raw keeps all that was read, number and tokens too. With
    // raw a marker can still be shown as text, should it turn out to be printed.
    QCOMPARE(pieces[0].raw,
             QByteArray("<0123456789abcdef?12?/dir with <?> and \n0123456789abcdef>"));
    QCOMPARE(pieces[1].bytes, QByteArray("rest"));
    QVERIFY(scanner.pending().isEmpty());
    // The prompt string itself, as PS1() or argv() print it, is text: "\#" is no number.
    pieces = scanner.scan("<0123456789abcdef?\\#?\\w0123456789abcdef>\n");
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces[0].kind, MarkerScanner::Kind::Text);
    QVERIFY(scanner.pending().isEmpty());
    // Tokens differ from start to start.
    QVERIFY(MarkerScanner::makeMarkers().token != MarkerScanner::makeMarkers().token);
}

void TestSession::startupCodeCarriesTheMarkers()
{
    Fixture f;
    // The empty folder and the odd path are accepted because the scripted transport starts
    // nothing; it keeps the specification for the checks below.
    QVERIFY(f.session.start(QStringLiteral("/opt/oct\"ave/bin/octave-cli"), QString()).ok());
    const LaunchSpec& spec = f.octave().spec;
    // On Linux the path goes to exec as it is: a quote in it is part of the name.
    QCOMPARE(spec.program, QStringLiteral("/opt/oct\"ave/bin/octave-cli"));
    // Argument 1 is not compared, while the four around it are fixed by their place. Each folder
    // added for Octave's path would make the list longer; none is set here.
    QCOMPARE(spec.arguments.size(), 5);
    QCOMPARE(spec.arguments[0], QStringLiteral("--interactive"));
    QCOMPARE(spec.arguments[2], QStringLiteral("--eval"));
    QCOMPARE(spec.arguments[4], QStringLiteral("--persist"));
    // The token is not on the command line that argv() and /proc/PID/cmdline show: the code comes
    // from the environment, which it leaves first.
    const QString token = QString::fromLatin1(f.session.markers().token);
    QVERIFY(!spec.arguments.join(u' ').contains(token));
    QCOMPARE(spec.arguments[3], QStringLiteral("eval(getenv('VANTREL_START'))"));
    const QString code = f.octave().startupCode();
    // Removing the variable comes first in the code, so that it is gone before anything else runs
    // and programs started from Octave do not inherit it.
    QVERIFY(code.startsWith(QStringLiteral("[~] = unsetenv('VANTREL_START');")));
    // Each marker carries the command number, which only the prompt's expansion writes.
    QVERIFY(code.contains(QStringLiteral("'<%1?\\#?\\w%1>'").arg(token)));
    // "!" in place of "?" is the whole difference between the continuation marker and the primary
    // one; expand() builds its markers by the same rule.
    QVERIFY(code.contains(QStringLiteral("'<%1!\\#!\\w%1>'").arg(token)));
}

void TestSession::failedLaunchesLeaveNoOctave_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QByteArray>("stdoutText");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<LaunchResult::Kind>("kind");
    using K = LaunchResult::Kind;
    QTest::newRow("refused by the system")
        << true << QByteArray() << QByteArray() << false << K::StartFailed;
    QTest::newRow("another program")
        << false << QByteArray("Hello there\n") << QByteArray() << false << K::NotOctave;
    // The greeting is compared letter for letter, so small letters are refused at once and not
    // after the timeout.
    QTest::newRow("the banner in small letters")
        << false << QByteArray("gnu octave, version 7\n") << QByteArray() << false << K::NotOctave;
    // It also has to be the very first output; a single space before it is enough for a refusal.
    QTest::newRow("the banner after a space")
        << false << QByteArray(" GNU Octave") << QByteArray() << false << K::NotOctave;
    QTest::newRow("silent") << false << QByteArray() << QByteArray() << false << K::NoOutput;
    // What came so far agrees with the greeting, so there is no reason to refuse until the time is
    // up. The verdict is then the one for silence, although something was printed.
    QTest::newRow("half a banner, then silent")
        << false << QByteArray("GNU Oct") << QByteArray() << false << K::NoOutput;
    // Words on stderr do not count for the check, neither for nor against the program.
    QTest::newRow("the banner on stderr only")
        << false << QByteArray() << QByteArray("GNU Octave\n") << false << K::NoOutput;
    // Again an unfinished greeting, but here the child's end decides before the timeout does, and
    // the verdict has a kind of its own.
    QTest::newRow("ends before its banner")
        << false << QByteArray("GNU") << QByteArray("cannot go on\n") << true << K::Ungreeted;
}

void TestSession::failedLaunchesLeaveNoOctave()
{
    QFETCH(bool, refuse);
    QFETCH(QByteArray, stdoutText);
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, ends);
    QFETCH(LaunchResult::Kind, kind);
    Fixture f;
    // The rows for silence take this long, so it is kept short; the others are decided by what the
    // child prints or by its end.
    f.session.setBannerTimeout(50);
    bool ended = false;
    f.prepare = [&](ScriptedTransport& t) {
        t.refuseStart = refuse;
        t.onTerminate = [&] { ended = true; };
        // What it prints comes after the start, as from a real child.
        t.onStart = [&](ScriptedTransport& child) {
            QTimer::singleShot(0, &child, [&] {
                if (!stdoutText.isEmpty())
                    child.out(stdoutText);
                if (!stderrText.isEmpty())
                    child.err(stderrText);
                if (ends)
                    child.end(1);
            });
        };
    };
    QSignalSpy finished(&f.session, &OctaveSession::launchFinished);
    QSignalSpy states(&f.session, &OctaveSession::stateChanged);
    // The spies above are connected already, so a signal sent from within this call would be seen;
    // for the refused start that would be a failure.
    const LaunchResult started = f.session.start(QStringLiteral("/bin/prog"), QString());
    if (refuse) {
        // A refused start is known at once and told by the return value. There is no signal for
        // it, and the state has not moved either, so a caller has to look at the result.
        QCOMPARE(started.kind, kind);
        QVERIFY(started.message.startsWith(QStringLiteral("Failed to execute")));
        QVERIFY(finished.isEmpty());
        QVERIFY(states.isEmpty());
    } else {
        QVERIFY(started.ok());
        QCOMPARE(f.session.state(), State::Checking);
        // The verdict never comes from inside the call.
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        // The signal carries the verdict as its first argument, and count() above made sure that
        // it is given once.
        QCOMPARE(finished[0][0].value<LaunchResult>().kind, kind);
        QVERIFY(ended);
    }
    QCOMPARE(f.session.state(), State::NoOctave);
    QVERIFY(!f.session.transport());
    // Nothing a refused program printed reaches the console, and it never counted as ended.
    QVERIFY(f.stdoutText.isEmpty());
    QVERIFY(f.stderrText.isEmpty());
}

void TestSession::prelaunchedOctaveIsTakenOnlyWhenLaunchedTheSame_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<bool>("taken");
    const QString exe = QStringLiteral("/usr/bin/octave-cli");
    const QStringList env = {QStringLiteral("EDITOR=vantrel --edit")};
    const QStringList path = {QStringLiteral("/opt/vantrel/octave")};
    // This row agrees in all four points. Each row after it changes just one, which shows that
    // each point is enough on its own to turn the child down.
    QTest::newRow("launched the same") << exe << QStringLiteral("/work") << env << path << true;
    QTest::newRow("another program") << QStringLiteral("/opt/octave-9/bin/octave-cli")
                                     << QStringLiteral("/work") << env << path << false;
    QTest::newRow("another directory") << exe << QStringLiteral("/tmp") << env << path << false;
    QTest::newRow("another environment")
        << exe << QStringLiteral("/work") << QStringList{QStringLiteral("EDITOR=vi")} << path
        << false;
    QTest::newRow("another path") << exe << QStringLiteral("/work") << env << QStringList()
                                  << false;
}

void TestSession::prelaunchedOctaveIsTakenOnlyWhenLaunchedTheSame()
{
    QFETCH(QString, program);
    QFETCH(QString, workDir);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, path);
    QFETCH(bool, taken);
    // Launched before the window from what the settings said.
    OctaveLaunchSettings early;
    early.program = QStringLiteral("/usr/bin/octave-cli");
    early.workDir = QStringLiteral("/work");
    early.extraEnvironment = {QStringLiteral("EDITOR=vantrel --edit")};
    early.pathFolders = {QStringLiteral("/opt/vantrel/octave")};
    auto transport = std::make_unique<ScriptedTransport>();
    // The plain pointer is taken before the transport is moved away; afterwards it is the test's
    // way to speak for the child.
    ScriptedTransport* child = transport.get();
    bool ended = false;
    child->onTerminate = [&] { ended = true; };
    std::shared_ptr<PrelaunchedOctave> prelaunched =
        PrelaunchedOctave::launch(std::move(transport), early);
    QVERIFY(prelaunched);
    // The folders for the path travel on the command line, so a child launched with others cannot
    // be adjusted later.
    QVERIFY(child->spec.arguments.contains(QStringLiteral("/opt/vantrel/octave")));

    Fixture f;
    f.session.setExtraEnvironment(environment);
    f.session.setPathFolders(path);
    f.session.setPrelaunched(prelaunched);
    // launch() either takes the waiting child or starts one, and judges neither. The two setters
    // have to come before it, as they are part of the comparison.
    QVERIFY(f.session.launch(program, workDir).ok());
    QCOMPARE(ended, !taken);
    // A child that does not match is gone before another one is started.
    QCOMPARE(f.transports.size(), taken ? 0 : 1);
    QVERIFY(f.session.hasLaunched());
    // A launched child is not yet the session's Octave in the eyes of the user. The state moves
    // with checkLaunched().
    QCOMPARE(f.session.state(), State::NoOctave);
    QVERIFY(f.session.checkLaunched());
    QCOMPARE(f.session.state(), State::Checking);
    if (!taken) {
        // The new child was started with what launch() was given and not with the early settings.
        QCOMPARE(f.octave().spec.program, program);
        QCOMPARE(f.octave().spec.workDir, workDir);
        f.octave().out("GNU Octave\n");
        QCOMPARE(f.session.state(), State::Starting);
        return;
    }
    // The very object that was launched early is in use now, not a copy of its settings.
    QCOMPARE(f.session.transport(), static_cast<OctaveTransport*>(child));
    // Its prompts are the ones it was launched with.
    child->out(f.expand("GNU Octave\n{P:/work}"));
    QCOMPARE(f.session.state(), State::Prompt);
    QCOMPARE(f.stdoutText, QByteArray("GNU Octave\n"));
    QCOMPARE(f.session.directory(), QStringLiteral("/work"));
}

void TestSession::prelaunchedWrongProgramIsEndedUnheard()
{
    OctaveLaunchSettings early;
    early.program = QStringLiteral("/home/me/not-octave");
    auto transport = std::make_unique<ScriptedTransport>();
    ScriptedTransport* child = transport.get();
    bool ended = false;
    child->onTerminate = [&] { ended = true; };
    std::shared_ptr<PrelaunchedOctave> prelaunched =
        PrelaunchedOctave::launch(std::move(transport), early);
    QVERIFY(prelaunched);
    // Printed before there is a session at all. The words have to be kept until the check reads
    // them.
    child->printed("Hello there\n");

    Fixture f;
    f.session.setPrelaunched(prelaunched);
    QVERIFY(f.session.launch(early.program, QString()).ok());
    // It was launched as the settings say, so it is accepted without a look at its output. The
    // refusal comes from the check.
    QVERIFY(!ended);
    QSignalSpy finished(&f.session, &OctaveSession::launchFinished);
    QVERIFY(f.session.checkLaunched());
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished[0][0].value<LaunchResult>().kind, LaunchResult::Kind::NotOctave);
    QVERIFY(ended);
    QVERIFY(!f.session.hasLaunched());
    QCOMPARE(f.session.state(), State::NoOctave);
    // The wrong greeting was read for the verdict but is not passed on to the console.
    QVERIFY(f.stdoutText.isEmpty());
}

void TestSession::endBeforeTheCheckIsStillTold_data()
{
    QTest::addColumn<bool>("prelaunched");
    QTest::newRow("launched by the session") << false;
    QTest::newRow("launched before the session") << true;
}

void TestSession::endBeforeTheCheckIsStillTold()
{
    // It greets and ends while the window is still being built: its end signal has gone by
    // before anyone was connected to it.
    QFETCH(bool, prelaunched);
    Fixture f;
    ScriptedTransport* child = nullptr;
    if (prelaunched) {
        OctaveLaunchSettings early;
        early.program = QStringLiteral("/usr/bin/octave-cli");
        auto transport = std::make_unique<ScriptedTransport>();
        child = transport.get();
        f.session.setPrelaunched(PrelaunchedOctave::launch(std::move(transport), early));
    }
    QVERIFY(f.session.launch(QStringLiteral("/usr/bin/octave-cli"), QString()).ok());
    // In the row without an early child the factory made one during launch(), and that is the one
    // to speak for.
    if (!child)
        child = &f.octave();
    child->out("GNU Octave, version 0\n");
    child->err("cannot go on\n");
    // The three calls fall between launch() and checkLaunched(), so when the check begins the
    // greeting, the error and the end are already in the past.
    child->end(3);
    QSignalSpy ended(&f.session, &OctaveSession::ended);
    QSignalSpy finished(&f.session, &OctaveSession::launchFinished);
    QVERIFY(f.session.checkLaunched());
    QVERIFY(finished.wait(5000));
    // The verdict is good, since the program did greet as Octave. That it ended is a second
    // message, with its exit code 3, and it is told once.
    QVERIFY(finished[0][0].value<LaunchResult>().ok());
    QCOMPARE(f.session.state(), State::Ended);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended[0][0].toInt(), 3);
    // Its last words come first.
    QCOMPARE(f.stdoutText, QByteArray("GNU Octave, version 0\n"));
    QCOMPARE(f.stderrText, QByteArray("cannot go on\n"));
}

void TestSession::replacementTakesOverAtItsFirstPrompt()
{
    Fixture f;
    // A start with one command behind it, so that the old child has something written by which it
    // can be told from the new one.
    run(f, {"out:old banner\n{P}", "type:x=1", "out:{P}"}, Split::Whole);
    ScriptedTransport* old = f.transports.last();
    QSignalSpy replaced(&f.session, &OctaveSession::replaced);
    QVERIFY(f.session.replace(QStringLiteral("/bin/octave-9"), QStringLiteral("/tmp")).ok());
    ScriptedTransport* fresh = f.transports.last();
    QVERIFY(fresh != old);
    // Until the new one prompts, the old one is the session's Octave and still takes lines.
    f.session.submit("y=2");
    // replace() has been called, and the line still goes to the old child and is added to what it
    // got before.
    QCOMPARE(old->written, QByteArray("x=1\ny=2\n"));
    fresh->out("GNU Octave, version 9\n");
    // The greeting proves the program but is not enough to change over, since it could still end
    // before it prompts. Its banner is held back meanwhile.
    QCOMPARE(replaced.count(), 0);
    QVERIFY(!f.stdoutText.contains("version 9"));
    // The marker is built by the new child itself: expand() would use the session's token, and
    // each start has its own.
    fresh->out(fresh->prompt("/tmp"));
    QCOMPARE(replaced.count(), 1);
    QVERIFY(old->terminated);
    QCOMPARE(f.session.state(), State::Prompt);
    QCOMPARE(f.session.directory(), QStringLiteral("/tmp"));
    // The banner held back is shown at the change, behind all that the old Octave had printed.
    QVERIFY(f.stdoutText.endsWith("GNU Octave, version 9\n"));
    f.session.submit("z=3");
    QCOMPARE(fresh->written, QByteArray("z=3\n"));
}

void TestSession::failedReplacementLeavesTheOldOneAsItWas_data()
{
    QTest::addColumn<QByteArray>("stdoutText");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<LaunchResult::Kind>("kind");
    QTest::addColumn<QString>("message");
    using K = LaunchResult::Kind;
    // It greeted, so it is Octave, but it did not get as far as a prompt. The message is what it
    // wrote on stderr, which is likely to say why.
    QTest::newRow("greets and ends") << QByteArray("GNU Octave, version 0\n") << true
                                     << K::EndedEarly << QStringLiteral("cannot go on");
    // Without a greeting its stderr is not quoted; the message tells how the process ended.
    QTest::newRow("ends before its greeting")
        << QByteArray() << true << K::Ungreeted << QStringLiteral("it ended with exit code 1");
    QTest::newRow("another program")
        << QByteArray("Hello there\n") << false << K::NotOctave << QString();
    QTest::newRow("silent") << QByteArray() << false << K::NoOutput << QString();
}

void TestSession::failedReplacementLeavesTheOldOneAsItWas()
{
    QFETCH(QByteArray, stdoutText);
    QFETCH(bool, ends);
    QFETCH(LaunchResult::Kind, kind);
    QFETCH(QString, message);
    Fixture f;
    // The old session is caught in the least convenient state: a command is running and one line
    // is queued. Both have to be there unchanged at the end.
    run(f, {"out:{P}", "type:pause(10)", "type:queued=1"}, Split::Whole);
    ScriptedTransport* old = f.transports.last();
    f.session.setBannerTimeout(50);
    QSignalSpy failed(&f.session, &OctaveSession::replacementFailed);
    QVERIFY(f.session.replace(QStringLiteral("/bin/greeter"), QString()).ok());
    ScriptedTransport* fresh = f.transports.last();
    if (!stdoutText.isEmpty())
        fresh->out(stdoutText);
    fresh->err("cannot go on\n");
    if (ends)
        fresh->end(1);
    // With a child that ends or greets wrongly the verdict may already be here, and waiting for a
    // further signal would then fail. The silent one needs the wait.
    QVERIFY(failed.count() == 1 || failed.wait(5000));
    QCOMPARE(failed.count(), 1);
    const auto result = failed.first().first().value<LaunchResult>();
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.message, message);
    // Either the session told it to end or it has ended by itself; no refused child is left
    // running.
    QVERIFY(fresh->terminated || !fresh->isRunning());
    QVERIFY(!old->terminated);
    QCOMPARE(f.session.transport(), old);
    QCOMPARE(f.session.state(), State::Running);
    // queued=1 is still waiting. It was neither sent to the new child nor dropped with it.
    QCOMPARE(f.session.queuedCount(), 1);
    QVERIFY(f.stdoutText.isEmpty());
    QVERIFY(f.stderrText.isEmpty());
    // The old child's marker is still understood, and it releases the queued line as if nothing
    // had happened.
    old->out(f.expand("{P}"));
    QCOMPARE(old->written, QByteArray("pause(10)\nqueued=1\n"));
}

void TestSession::hiddenQueryNeverShows()
{
    Fixture f;
    run(f, {"out:{P}"}, Split::Whole);
    QByteArray answer;
    bool answered = false;
    // The second argument of the callback is kept as the sign of success, so a callback that
    // reports a failure would not pass for an answer below.
    QVERIFY(f.session.query("completion_matches('dis')", [&](const QByteArray& text, bool ok) {
        answer = text;
        answered = ok;
    }));
    // Only one at a time, and only at the primary prompt.
    QVERIFY(!f.session.query("x", [](const QByteArray&, bool) {}));
    // The user's line waits for the query's end.
    f.session.submit("a=1");
    // a=1 has been submitted and is not among the bytes yet. Sent now, its output would run into
    // the query's answer.
    QCOMPARE(f.octave().written, QByteArray("completion_matches('dis')\n"));
    // The state still says Prompt: the query is not to be noticed, also not as a busy Octave.
    QCOMPARE(f.session.state(), State::Prompt);
    // The text up to the marker is the answer, and the marker ends the query. In the same step the
    // waiting line goes out.
    f.octave().out(f.expand("disp\ndisplay\n{P}"));
    QVERIFY(answered);
    QCOMPARE(answer, QByteArray("disp\ndisplay\n"));
    QVERIFY(f.stdoutText.isEmpty());
    QCOMPARE(f.octave().written, QByteArray("completion_matches('dis')\na=1\n"));
    // Typed at the prompt the user saw: shown there already, not again as a waiting line.
    QCOMPARE(f.sent, QStringList{"C:a=1"});
}

void TestSession::hiddenQueryWaitsWhileTheFolderShadowsItsFunctions_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ours"); // the folder is Vantrel's functions folder
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("shadowing");
    // This code names the listing function, and whos by way of a handle. It does not name numel,
    // which some rows expect to be found all the same.
    const QByteArray listing = "(@__vws__)((@whos)(),0,40)";
    const QByteArray tab = "(@builtin) (\"completion_matches\", 'numel')";
    // numel does not appear in the code but is used by the function that does, so looking at the
    // query's own text is not enough. notes.txt is no function file and is left out.
    QTest::newRow("a built-in function the listing calls")
        << QStringList{"numel.m", "notes.txt"} << false << listing << QStringList{"numel.m"};
    QTest::newRow("builtin itself, which Tab goes through")
        << QStringList{"builtin.m"} << false << tab << QStringList{"builtin.m"};
    // If the folder's file were run in place of Vantrel's, its output would be taken for the
    // listing.
    QTest::newRow("a listing function that would forge the pane")
        << QStringList{"__vws__.m"} << false << listing << QStringList{"__vws__.m"};
    QTest::newRow("a compiled function")
        << QStringList{"__which__.oct"} << false
        << QByteArray("printf (\"%s\\n\", __which__ ('f').file)") << QStringList{"__which__.oct"};
    // Class folders beside the files count too, here for cell and double. The result is compared
    // as an exact list, so its order is fixed as well, and it is not the order in which the files
    // are given.
    QTest::newRow("a method added to a built-in class")
        << QStringList{"@cell/numel.m", "@double/sprintf.m"} << false << listing
        << QStringList{"@double/sprintf.m", "@cell/numel.m"};
    // Here whos.m is harmless because this code does not call whos, the two names in quotes are
    // handed to builtin, and .file is a field. So the query may go.
    QTest::newRow("names in strings or after a dot, which nothing looks up")
        << QStringList{"whos.m", "completion_matches.m", "numel.m", "file.m"} << false
        << tab + "; printf ('%s', x.file)" << QStringList{};
    // Each file is off by one thing: another name, another ending, a class that is not built in, a
    // folder named private. None of them keeps the query back.
    QTest::newRow("other names, a class of the user's own, private functions")
        << QStringList{"analysis.m", "numel.txt", "@myclass/numel.m", "private/numel.m"} << false
        << listing << QStringList{};
    // The same file as in the row above that blocks. It is harmless because the folder is one the
    // session itself puts on the path.
    QTest::newRow("Vantrel's own functions folder")
        << QStringList{"__vws__.m"} << true << listing << QStringList{};
}

void TestSession::hiddenQueryWaitsWhileTheFolderShadowsItsFunctions()
{
    QFETCH(QStringList, files);
    QFETCH(bool, ours);
    QFETCH(QByteArray, code);
    QFETCH(QStringList, shadowing);
    QTemporaryDir folder;
    QTemporaryDir plain;
    for (const QString& file : files) {
        const QString path = folder.filePath(file);
        // Rows such as "@cell/numel.m" need their folder first. The files stay empty; that they
        // exist is enough.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    }
    Fixture f;
    if (ours)
        f.session.setPathFolders({folder.path()});
    // The marker's folder part makes the temporary folder Octave's current one, which is where the
    // session looks for files that hide functions.
    run(f, {"out:{P:" + folder.path() + "}"}, Split::Whole);
    QCOMPARE(f.session.state(), State::Prompt);
    QCOMPARE(f.session.shadowingFiles(code), shadowing);
    bool answered = false;
    const auto callback = [&](const QByteArray&, bool) { answered = true; };
    // The query is accepted exactly when nothing shadows, and the next line checks that a refused
    // one wrote nothing.
    QCOMPARE(f.session.query(code, callback), shadowing.isEmpty());
    QCOMPARE(f.octave().written, shadowing.isEmpty() ? code + '\n' : QByteArray());
    if (!shadowing.isEmpty()) {
        // Not sent is not busy: the user's line goes at once, and a cd elsewhere frees queries.
        f.session.submit("cd elsewhere");
        // The prompt now names an empty folder, and the same code that was refused a moment ago
        // goes out.
        f.octave().out(f.expand("{P:" + plain.path().toUtf8() + "}"));
        QVERIFY(f.session.query(code, callback));
        QCOMPARE(f.octave().written, "cd elsewhere\n" + code + '\n');
    }
    // No row lets Octave answer, so the callback must not have been called; a refusal is told by
    // the return value alone.
    QVERIFY(!answered);
}

void TestSession::lateQueryAnswerDoesNotReachTheNextCommand()
{
    Fixture f;
    run(f, {"out:{P}"}, Split::Whole);
    bool called = false;
    // Starts as true so that the check below proves the callback was given false, and not just
    // that it was left untouched.
    bool okSeen = true;
    QVERIFY(f.session.query(
        "whos",
        [&](const QByteArray&, bool ok) {
            called = true;
            okSeen = ok;
        },
        10));
    // The limit of 10 ms passes while the test runs the event loop, and the callback is told
    // without an answer.
    QTRY_VERIFY(called);
    QVERIFY(!okSeen);
    // Octave is still busy with it: the user's line waits, and the late answer is swallowed.
    QCOMPARE(f.session.state(), State::Running);
    f.session.submit("b=2");
    // The late text and the marker after it belong to the abandoned query. The text is thrown
    // away, and the marker frees the waiting line.
    f.octave().out(f.expand("late answer\n{P}"));
    f.octave().out("b = 2\n");
    // Output after that marker is the user's again and is shown.
    QCOMPARE(f.stdoutText, QByteArray("b = 2\n"));
    QCOMPARE(f.octave().written, QByteArray("whos\nb=2\n"));
}

void TestSession::directoryFromTheSystemWins()
{
    Fixture f;
    run(f, {"out:{P:~/proj}"}, Split::Whole);
    // The marker writes the home folder as "~", and without a word from the system the session has
    // to expand it.
    QCOMPARE(f.session.directory(), QDir::homePath() + QStringLiteral("/proj"));
    // Now the system names the folder. The marker below says ~/x, so the two disagree on purpose,
    // and the exact one is kept.
    f.octave().directory = QStringLiteral("/exact/dir");
    f.session.submit("cd x");
    f.octave().out(f.expand("{P:~/x}"));
    QCOMPARE(f.session.directory(), QStringLiteral("/exact/dir"));
}

void TestSession::markerBecomesThePromptOnceOctaveReads()
{
    // Octave printed its prompt and has not reached its read yet: a moment later it has.
    Fixture f;
    // The second marker comes while the system says that Octave is computing. It may be printed
    // text, so y=2 is not sent on its account.
    run(f, {"out:{P}", "type:x=1", "type:y=2", "wait:running", "out:{P}"}, Split::Whole);
    QCOMPARE(f.session.state(), State::Running);
    QCOMPARE(f.octave().written, QByteArray("x=1\n"));
    f.octave().wait = Wait::ReadingInput;
    // No further output arrives. The session looks again by itself and finds Octave reading, and
    // then the marker counts as the prompt.
    QTRY_COMPARE(f.octave().written, QByteArray("x=1\ny=2\n"));
    // While it was undecided the marker was not shown as text either.
    QVERIFY(f.stdoutText.isEmpty());
}

void TestSession::unheededInterruptIsSaidAgain_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("interrupts");
    // Five in all: the one the user asked for and four repeats.
    QTest::newRow("still computing: said again until the limit")
        << QStringList{"out:{P}", "type:for i=1:1e9, end", "wait:running", "interrupt"} << 5;
    QTest::newRow("still sleeping: said again until the limit")
        << QStringList{"out:{P}", "type:pause(100)", "wait:blocked", "interrupt"} << 5;
    // The system is set to running again after the prompt. A repeat that was still pending would
    // find a busy Octave and be sent, and the count would be 2.
    QTest::newRow("the prompt came: once")
        << QStringList{"out:{P}",     "type:for i=1:1e9, end", "wait:running",
                       "interrupt",   "wait:reading",          "out:{P}",
                       "wait:running"}
        << 1;
    // The second press while the first is not yet heeded starts no second series and sends nothing
    // of its own at that moment.
    QTest::newRow("pressed twice before the prompt: once")
        << QStringList{"out:{P}",   "type:for i=1:1e9, end", "wait:running", "interrupt",
                       "interrupt", "wait:reading",          "out:{P}",      "wait:running"}
        << 1;
    // Octave was found waiting for an answer, so one interrupt does it, even though the system
    // later says it is running.
    QTest::newRow("a question: once")
        << QStringList{"out:{P}",      "type:input('')", "poll:reading",
                       "poll:reading", "interrupt",      "wait:running"}
        << 1;
}

void TestSession::unheededInterruptIsSaidAgain()
{
    QFETCH(QStringList, steps);
    QFETCH(int, interrupts);
    Fixture f;
    // Set before run(), since the interrupt is one of its steps. At 5 ms all the repeats are over
    // quickly.
    f.session.setInterruptRepeatInterval(5);
    run(f, steps, Split::Whole);
    // Four repeats at most; none once a prompt or a question came.
    if (interrupts > 1)
        QTRY_COMPARE(f.octave().interrupts, interrupts);
    // First the repeats have to be finished, and then the count is compared once more; a fifth
    // repeat would be seen there.
    QTRY_VERIFY(!f.session.interruptRepeatPending());
    QCOMPARE(f.octave().interrupts, interrupts);
}

// The bodies of the last four functions follow below. Qt Test goes through the slots in the order
// of their declaration in the class, so the place of a body makes no difference.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"

void TestSession::stopAtDebugPrompt_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<State>("state");
    // -1: not in debug mode.
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("written");

    // What Octave 7.3.0 wrote, stdin on a terminal, with f1.m's breakpoint at line 3.
    const QString prompt = QStringLiteral("out:debug> ");
    // The first line holds what the session reads: function, line and file. The second repeats the
    // source line and is only shown.
    const QString at3 = QStringLiteral("err:stopped in f1 at line 3 [/tmp/dbgcap/f1.m] \n"
                                       "3:   z = g1(y);\n");
    const QString at4 = QStringLiteral("err:stopped in f1 at line 4 [/tmp/dbgcap/f1.m] \n"
                                       "4:   z = z * 2;\n");
    const QString poll = QStringLiteral("poll:reading");
    // The prompt is on stdout and the stop's words are on stderr. As they are two streams, either
    // may arrive first; here it is the prompt, and then two samples find Octave reading.
    const QStringList stopped{"out:{P}", "type:f1(1)", prompt, at3, poll, poll};

    QTest::newRow("a stop told before its prompt is read")
        << stopped << State::Debugging << 0 << 3 << QStringList{"C:f1(1)"} << QByteArray("f1(1)\n");
    // The other order: Octave is already seen reading at debug> when the words come, and the line
    // has to be filled in afterwards.
    QTest::newRow("a stop told after its prompt is read")
        << QStringList{"out:{P}", "type:f1(1)", prompt, poll, poll, at3} << State::Debugging << 0
        << 3 << QStringList{"C:f1(1)"} << QByteArray("f1(1)\n");
    // An open line and two good samples, as at a stop, but the text is not debug>. So it stays a
    // question, and there is no level.
    QTest::newRow("a question's prompt is no stop")
        << QStringList{"out:{P}", "type:x = input('n? ')", "out:n? ", poll, poll} << State::Asking
        << -1 << 0 << QStringList{"C:x = input('n? ')"} << QByteArray("x = input('n? ')\n");
    // The new stop's words replace the line, 3 by 4, although this time they come before the
    // prompt.
    QTest::newRow("a step moves the stop; lines typed at debug> are commands")
        << stopped + QStringList{"type:dbstep", at4, prompt, poll, poll} << State::Debugging << 0
        << 4 << QStringList{"C:f1(1)", "C:dbstep"} << QByteArray("f1(1)\ndbstep\n");
    QTest::newRow("while a step runs the line stays where it was")
        << stopped + QStringList{"type:dbstep", "poll:running"} << State::Running << 0 << 3
        << QStringList{"C:f1(1)", "C:dbstep"} << QByteArray("f1(1)\ndbstep\n");
    QTest::newRow("a stop inside a stop is a level deeper")
        << stopped + QStringList{"type:f1(2)", "out:[1]debug> ", at3, poll, poll}
        << State::Debugging << 1 << 3 << QStringList{"C:f1(1)", "C:f1(2)"}
        << QByteArray("f1(1)\nf1(2)\n");
    QTest::newRow("dbquit from the inner level goes back to the stop below")
        << QStringList{"out:{P}", "type:f1(1)",  prompt,           at4,  poll,
                       poll,      "type:f1(2)",  "out:[1]debug> ", at3,  poll,
                       poll,      "type:dbquit", prompt,           poll, poll}
        << State::Debugging << 0 << 4 << QStringList{"C:f1(1)", "C:f1(2)", "C:dbquit"}
        << QByteArray("f1(1)\nf1(2)\ndbquit\n");
    // The error text arrives in two parts with the prompt between them, and it names f1 and a line
    // as well. It is not in the form of a stop, and the stop stays as it was.
    QTest::newRow("an error at a stop keeps the stop")
        << stopped + QStringList{"type:x_undefined",
                                 "err:error",
                                 prompt,
                                 "err:: 'x_undefined' undefined near line 1, column 1\n"
                                 "error: called from\n    f1 at line 3 column 5\n",
                                 poll,
                                 poll}
        << State::Debugging << 0 << 3 << QStringList{"C:f1(1)", "C:x_undefined"}
        << QByteArray("f1(1)\nx_undefined\n");
    QTest::newRow("an unfinished statement at a stop is still in debug mode")
        << stopped + QStringList{"type:if true", "out:{S}"} << State::Continuation << 0 << 3
        << QStringList{"C:f1(1)", "C:if true"} << QByteArray("f1(1)\nif true\n");
    QTest::newRow("dbcont runs on to the prompt")
        << stopped + QStringList{"type:dbcont", "out:ans = 0\n{P}"} << State::Prompt << -1 << 0
        << QStringList{"C:f1(1)", "C:dbcont"} << QByteArray("f1(1)\ndbcont\n");
    QTest::newRow("typed while a step runs goes out at the next debug>")
        << stopped + QStringList{"type:dbstep", "type:z", at4, prompt, poll, poll} << State::Running
        << 0 << 4 << QStringList{"C:f1(1)", "C:dbstep", "Q:z"} << QByteArray("f1(1)\ndbstep\nz\n");
    // At an ordinary question an interrupt sends an empty line. At a stop a command is sent
    // instead, and it is reported like one the user typed.
    QTest::newRow("interrupt at a stop quits debugging instead of skipping a line")
        << stopped + QStringList{"interrupt", "out:{P}"} << State::Prompt << -1 << 0
        << QStringList{"C:f1(1)", "C:dbquit all"} << QByteArray("f1(1)\ndbquit all\n");
    // There is no prompt to end debug mode here; the end of the process alone has to clear it.
    QTest::newRow("Octave's end ends debug mode")
        << stopped + QStringList{"end:1"} << State::Ended << -1 << 0 << QStringList{"C:f1(1)"}
        << QByteArray("f1(1)\n");
}

void TestSession::stopAtDebugPrompt()
{
    QFETCH(QStringList, steps);
    QFETCH(State, state);
    QFETCH(int, level);
    QFETCH(int, line);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, written);

    for (Split split : {Split::Whole, Split::EveryByte, Split::Random}) {
        Fixture f;
        run(f, steps, split);
        const QByteArray how = "split " + QByteArray::number(int(split));
        QVERIFY2(f.session.state() == state, how);
        QVERIFY2(f.sent == sent, how + ": " + f.sent.join(u'|').toUtf8());
        QVERIFY2(f.octave().written == written, how + ": " + f.octave().written);
        QCOMPARE(f.session.isDebugging(), level >= 0);
        // What Octave printed is shown as it was: the stop's words and its prompt too.
        QVERIFY(!f.stdoutText.contains(f.session.markers().token));
        // Without a stop there is nothing to compare; the rows with -1 are finished here.
        if (level < 0)
            continue;
        const OctaveSession::Stop stop = f.session.debugStop();
        QCOMPARE(stop.level, level);
        QCOMPARE(stop.line, line);
        // Function and file are the same in each row that gets this far, so they are not columns
        // of the table.
        QCOMPARE(stop.function, QStringLiteral("f1"));
        QCOMPARE(stop.file, QStringLiteral("/tmp/dbgcap/f1.m"));
    }
}

void TestSession::hiddenQueryAtDebugPrompt_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("level"); // -1: not in debug mode
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("written"); // each query's token as T
    QTest::addColumn<QByteArray>("stdoutText");

    // What Octave 7.3.0 wrote, stdin on a terminal, stopped at line 9 of f1.m's subfunction g1
    // (called from line 3); {Q} is the query's token.
    const QString poll = QStringLiteral("poll:reading");
    const QStringList stopped{
        "out:{P}",     "type:f1(1)",
        "out:debug> ", "err:stopped in f1>g1 at line 9 [/tmp/dbgcap/f1.m] \n9:   loc = v * 10;\n",
        poll,          poll};
    const QStringList nested =
        stopped + QStringList{"type:f1(5)", "out:[1]debug> ",
                              "err:stopped in f1>g1 at line 9 [/tmp/dbgcap/f1.m] \n"
                              "9:   loc = v * 10;\n",
                              poll, poll};
    const QByteArray call = "f1(1)\n";
    // What the session makes of a query at a stop, all in one line: the code inside a try, and
    // after it a printf of the token. An error in the code ends in the empty catch, so the token
    // is printed all the same. q("dbstack") thus stands for the try with dbstack in it and T as
    // the token.
    const auto q = [](const char* code) {
        return "try, " + QByteArray(code) + ", catch, end_try_catch, printf (\"%s\\n\", \"T\")\n";
    };
    const QString g1 = QStringLiteral("f1>g1");
    const QByteArray dbstack = "stopped in:\n\n  --> f1>g1 at line 9 [/tmp/dbgcap/f1.m]\n"
                               "         f1 at line 3 [/tmp/dbgcap/f1.m]\n";
    const QByteArray whereG1 = "stopped in f1>g1 at line 9 [/tmp/dbgcap/f1.m] \n";
    const char* stack = "(@__vantrel_callstack__) ((@builtin) (\"exist\", \"ans\", \"var\"))";
    const QByteArray nestedStack = "vantrel-stack 1 4 1\ng1\t/tmp/dbgcap/f1.m\t9\n"
                                   "f1\t/tmp/dbgcap/f1.m\t3\ng1\t/tmp/dbgcap/f1.m\t9\n"
                                   "f1\t/tmp/dbgcap/f1.m\t3\nend vantrel-stack\n";

    // Everything up to the token is the answer; the line end after the token and the debug> that
    // follows are swallowed. So the console still shows the one debug> from before the query.
    QTest::newRow("a query at a stop is answered and shows nowhere")
        << stopped + QStringList{"query:dbstack", "out:" + dbstack + "{Q}\ndebug> "}
        << QStringList{"ok:" + dbstack} << State::Debugging << 0 << g1 << 9
        << QStringList{"C:f1(1)"} << call + q("dbstack") << QByteArray("debug> ");
    // At level 1 the prompt that closes the query is "[1]debug> ". The level and the line of the
    // inner stop remain.
    QTest::newRow("a nested level's query ends at its own prompt")
        << nested + QStringList{QStringLiteral("query:") + stack,
                                "out:" + nestedStack + "{Q}\n[1]debug> "}
        << QStringList{"ok:" + nestedStack} << State::Debugging << 1 << g1 << 9
        << QStringList{"C:f1(1)", "C:f1(5)"} << call + "f1(5)\n" + q(stack)
        << QByteArray("debug> [1]debug> ");
    QTest::newRow("a prompt or a stop in the answer neither ends it nor moves the stop")
        << stopped + QStringList{"query:printf ('a debug> b\\n[1]debug> '), fprintf (2, 'stopped "
                                 "in zz at line 99 [/x.m] \\n')",
                                 "out:a debug> b\n[1]debug> {Q}\n",
                                 "err:stopped in zz at line 99 [/x.m] \n", "out:debug> "}
        << QStringList{"ok:a debug> b\n[1]debug> "} << State::Debugging << 0 << g1 << 9
        << QStringList{"C:f1(1)"}
        << call + q("printf ('a debug> b\\n[1]debug> '), fprintf (2, 'stopped in zz at line 99 "
                    "[/x.m] \\n')")
        << QByteArray("debug> ");
    // The token comes with nothing before it. That is an answer with empty text, "ok:", and not a
    // failure.
    QTest::newRow("an error in the query is caught: an empty answer, no nested stop")
        << stopped + QStringList{"query:error ('boom')", "out:{Q}\n", "out:debug> "}
        << QStringList{"ok:"} << State::Debugging << 0 << g1 << 9 << QStringList{"C:f1(1)"}
        << call + q("error ('boom')") << QByteArray("debug> ");
    // dbstep is typed while the query is out and is written after it. It counts as C and not as Q,
    // because to the user Octave stood at the prompt.
    QTest::newRow("a line typed while a query is out goes after it, shown once")
        << stopped + QStringList{"query:dbwhere", "type:dbstep", "out:" + whereG1 + "{Q}\n",
                                 "out:debug> "}
        << QStringList{"ok:" + whereG1} << State::Running << 0 << g1 << 9
        << QStringList{"C:f1(1)", "C:dbstep"} << call + q("dbwhere") + "dbstep\n"
        << QByteArray("debug> ");
    // The callback has already been told of the failure when 42 arrives. The session still waits
    // for the token, throws away what comes before it, and then lets x go.
    QTest::newRow("an answer too late is swallowed up to its token, then the typed line goes")
        << stopped + QStringList{"lateQuery:pause (0.3); disp (42)", "type:x", "out:42\n{Q}\n",
                                 "out:debug> "}
        << QStringList{"failed"} << State::Running << 0 << g1 << 9 << QStringList{"C:f1(1)", "C:x"}
        << call + q("pause (0.3); disp (42)") + "x\n"
        << QByteArray("debug> ");
    // A line that does not parse is not run at all, so the token does not come on stdout; it
    // appears only in the quoted source on stderr. Two samples that find Octave reading at debug>
    // have to end the query instead.
    QTest::newRow("code that does not parse ends when Octave reads at debug> again")
        << stopped + QStringList{"lateQuery:x = (",
                                 "err:error: parse error:\n\n  syntax error\n\n>>> try, x = (, "
                                 "catch, end_try_catch, printf (\"%s\\n\", \"{Q}\")\n"
                                 "              ^\n",
                                 "out:debug> ",
                                 poll,
                                 poll,
                                 "type:dbstep"}
        << QStringList{"failed"} << State::Running << 0 << g1 << 9
        << QStringList{"C:f1(1)", "C:dbstep"} << call + q("x = (") + "dbstep\n"
        << QByteArray("debug> ");
    // The interrupt does not cut the query short: its answer is still delivered, and "dbquit all"
    // is written behind it.
    QTest::newRow("interrupt while a query is out quits debugging after it")
        << stopped + QStringList{"query:dbwhere", "interrupt", "out:" + whereG1 + "{Q}\ndebug> "}
        << QStringList{"ok:" + whereG1} << State::Running << 0 << g1 << 9
        << QStringList{"C:f1(1)", "C:dbquit all"} << call + q("dbwhere") + "dbquit all\n"
        << QByteArray("debug> ");
    // The first query meets a running step, the second an open question. Both are refused at once,
    // and nothing of them is in the bytes written; at the question the code would have become the
    // answer.
    QTest::newRow("not while a step runs or Octave asks")
        << stopped + QStringList{"type:dbstep",  "query:dbwhere",   "out:debug> ", poll,
                                 poll,           "type:input ('')", poll,          poll,
                                 "query:dbwhere"}
        << QStringList{"refused", "refused"} << State::Asking << 0 << g1 << 9
        << QStringList{"C:f1(1)", "C:dbstep", "C:input ('')"} << call + "dbstep\ninput ('')\n"
        << QByteArray("debug> debug> ");
    QTest::newRow("dbup moves the stop to the caller, and on to the top level")
        << stopped + QStringList{"type:dbup", "out:stopped in f1 at line 3 [/tmp/dbgcap/f1.m] \n",
                                 "out:debug> ", poll, poll}
        << QStringList{} << State::Debugging << 0 << QStringLiteral("f1") << 3
        << QStringList{"C:f1(1)", "C:dbup"} << call + "dbup\n"
        << QByteArray("debug> stopped in f1 at line 3 [/tmp/dbgcap/f1.m] \ndebug> ");
    // Still in debug mode at level 0, but there is no function to point at: name, file and line
    // are empty.
    QTest::newRow("dbup beyond the outermost function is the top level")
        << stopped + QStringList{"type:dbup 2", "out:at top level\ndebug> ", poll, poll}
        << QStringList{} << State::Debugging << 0 << QString() << 0
        << QStringList{"C:f1(1)", "C:dbup 2"} << call + "dbup 2\n"
        << QByteArray("debug> at top level\ndebug> ");
    // Both lines have the form the debugger uses, but no debug> stands with them. They are shown
    // as text, and no debug mode begins.
    QTest::newRow("stop-like text outside the debugger is only text")
        << QStringList{"out:{P}", "type:disp (s)",
                       "out:stopped in zz at line 99 [/x.m] \nat top level\n{P}"}
        << QStringList{} << State::Prompt << -1 << QString() << 0 << QStringList{"C:disp (s)"}
        << QByteArray("disp (s)\n")
        << QByteArray("stopped in zz at line 99 [/x.m] \nat top level\n");
}

void TestSession::hiddenQueryAtDebugPrompt()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    QFETCH(State, state);
    QFETCH(int, level);
    QFETCH(QString, function);
    QFETCH(int, line);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, stdoutText);

    for (Split split : {Split::Whole, Split::EveryByte, Split::Random}) {
        Fixture f;
        run(f, steps, split);
        const QByteArray how = "split " + QByteArray::number(int(split));
        QVERIFY2(f.answers == answers, how + ": " + f.answers.join(u'|').toUtf8());
        QVERIFY2(f.session.state() == state, how);
        QVERIFY2(f.sent == sent, how + ": " + f.sent.join(u'|').toUtf8());
        // The session makes a new token for each query, so the bytes are compared with T in its
        // place. The message shows them as they were written.
        QVERIFY2(f.writtenWithoutTokens() == written, how + ": " + f.octave().written);
        // Nothing of a query reaches the console: neither its output nor its errors.
        QVERIFY2(f.stdoutText == stdoutText, how + ": " + f.stdoutText);
        // zz and the parse error occur only in what queries cause. The true stop's words also come
        // on stderr and are allowed there, so the whole text is not compared.
        QVERIFY2(!f.stderrText.contains("zz") && !f.stderrText.contains("parse error"),
                 how + ": " + f.stderrText);
        QCOMPARE(f.session.isDebugging(), level >= 0);
        if (level < 0)
            continue;
        const OctaveSession::Stop stop = f.session.debugStop();
        QCOMPARE(stop.level, level);
        QCOMPARE(stop.function, function);
        QCOMPARE(stop.line, line);
        // At the top level the file has to be empty together with the function; a file left from
        // the earlier stop would point at the wrong place.
        QCOMPARE(stop.file, function.isEmpty() ? QString() : QStringLiteral("/tmp/dbgcap/f1.m"));
    }
}
