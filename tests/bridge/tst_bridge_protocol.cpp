#include "bridge/OctaveCommandLine.h"
#include "bridge/PromptScanner.h"
#include "bridge/PwdReply.h"

#include <optional>
#include <QRandomGenerator>
#include <QTest>

// The byte-level rules of talking to Octave: command lines, marker scanning, the pwd reply.
class TestBridgeProtocol : public QObject {
    Q_OBJECT

private slots:
    void octaveCommandLineBytes();
    void commandLinesKeepPathWhole_data();
    void commandLinesKeepPathWhole();
    void splitWindowsCommandLine_data();
    void splitWindowsCommandLine();
    void quoteForOctave_data();
    void quoteForOctave();
    void directoryCommands_data();
    void directoryCommands();

    void scanSingleDrain_data();
    void scanSingleDrain();
    void scanMarkerAtEverySplitPoint_data();
    void scanMarkerAtEverySplitPoint();
    void scanTranscriptAtEverySplitPoint();
    void scanRandomSplitsMatchUnsplit_data();
    void scanRandomSplitsMatchUnsplit();
    void flushHandsOverHeldBytes();

    void parsePwdReply_data();
    void parsePwdReply();
};

void TestBridgeProtocol::octaveCommandLineBytes()
{
    const QString exe = QStringLiteral("C:\\Octave\\bin\\octave.exe");
    QCOMPARE(exe.size(), 24);
    QCOMPARE(octave_cmd::checkCommandLine(exe), QStringLiteral("\"C:\\Octave\\bin\\octave.exe\""));
    QCOMPARE(octave_cmd::checkCommandLine(exe).size(), 26);

    const QString line = octave_cmd::octaveCommandLine(exe);
    QCOMPARE(line.size(), 99);
    QCOMPARE(line,
             QStringLiteral("\"C:\\Octave\\bin\\octave.exe\" --interactive --no-history --eval "
                            "\"PS1(\\\"<?>\\\");PS2(\\\"<!>\\\");\" --persist"));
    QCOMPARE(qsizetype(sizeof(octave_cmd::kOctaveOptions) - 1), 72);
}

void TestBridgeProtocol::commandLinesKeepPathWhole_data()
{
    QTest::addColumn<QString>("exe");
    QTest::newRow("spaces") << QStringLiteral("C:\\Program Files\\GNU Octave\\bin\\octave-cli.exe");
    QTest::newRow("unix path") << QStringLiteral("/usr/bin/octave-cli");
    QTest::newRow("non-ascii") << QStringLiteral("D:\\Ökonomie\\octave.exe");
    QTest::newRow("single quote") << QStringLiteral("/opt/it's/octave-cli");
}

void TestBridgeProtocol::commandLinesKeepPathWhole()
{
    QFETCH(QString, exe);
    QCOMPARE(octave_cmd::splitWindowsCommandLine(octave_cmd::checkCommandLine(exe)),
             QStringList{exe});
    const QStringList expected{exe,
                               QStringLiteral("--interactive"),
                               QStringLiteral("--no-history"),
                               QStringLiteral("--eval"),
                               QStringLiteral("PS1(\"<?>\");PS2(\"<!>\");"),
                               QStringLiteral("--persist")};
    QCOMPARE(octave_cmd::splitWindowsCommandLine(octave_cmd::octaveCommandLine(exe)), expected);
}

void TestBridgeProtocol::splitWindowsCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    auto row = [](const char* name, const char* line, QStringList expected) {
        QTest::newRow(name) << QString::fromUtf8(line) << expected;
    };
    row("octave line",
        "\"C:\\Octave\\bin\\octave.exe\" --interactive --no-history --eval "
        "\"PS1(\\\"<?>\\\");PS2(\\\"<!>\\\");\" --persist",
        {"C:\\Octave\\bin\\octave.exe", "--interactive", "--no-history", "--eval",
         "PS1(\"<?>\");PS2(\"<!>\");", "--persist"});
    row("program only", "\"prog\"", {"prog"});
    row("unquoted program", "C:\\x.exe a", {"C:\\x.exe", "a"});
    row("program keeps backslash before its closing quote", "\"C:\\dir\\\" a", {"C:\\dir\\", "a"});
    row("blanks separate", "p a  b\tc", {"p", "a", "b", "c"});
    row("trailing blanks add nothing", "p a  \t", {"p", "a"});
    row("quotes group blanks", "p \"a b\" c", {"p", "a b", "c"});
    row("quotes inside a word", "p a\"b c\"d", {"p", "ab cd"});
    row("backslash quote is a literal quote", "p a\\\"b", {"p", "a\"b"});
    row("two backslashes then quote toggle", "p a\\\\\"b c\"", {"p", "a\\b c"});
    row("three backslashes then quote", "p a\\\\\\\"b", {"p", "a\\\"b"});
    row("four backslashes then quote", "p \"a\\\\\\\\\" b", {"p", "a\\\\", "b"});
    row("backslashes elsewhere are literal", "p C:\\dir\\ x\\\\y", {"p", "C:\\dir\\", "x\\\\y"});
    row("doubled quote inside quotes", "p \"a\"\"b\" c", {"p", "a\"b", "c"});
    row("tripled quotes", "p \"\"\"a\"\"\"", {"p", "\"a\""});
    row("empty quoted argument", "p \"\" x", {"p", "", "x"});
    row("unclosed quote runs to the end", "p \"a b", {"p", "a b"});
    row("trailing backslashes", "p a\\\\", {"p", "a\\\\"});
}

void TestBridgeProtocol::splitWindowsCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(octave_cmd::splitWindowsCommandLine(line), expected);
}

void TestBridgeProtocol::quoteForOctave_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << QStringLiteral("/tmp/x") << QStringLiteral("'/tmp/x'");
    QTest::newRow("empty") << QString() << QStringLiteral("''");
    QTest::newRow("single quote doubled")
        << QStringLiteral("C:\\it's") << QStringLiteral("'C:\\it''s'");
    QTest::newRow("code in a name stays inside the literal")
        << QStringLiteral("x'; system('rm -rf ~'); '")
        << QStringLiteral("'x''; system(''rm -rf ~''); '''");
    QTest::newRow("backslashes and double quotes are literal")
        << QStringLiteral("C:\\a\\\"b\\") << QStringLiteral("'C:\\a\\\"b\\'");
    QTest::newRow("line feed cannot end the command")
        << QStringLiteral("a\nb'c") << QStringLiteral("['a' char(10) 'b''c']");
    QTest::newRow("line ends at the edges")
        << QStringLiteral("\r\nx\n") << QStringLiteral("[char(13) char(10) 'x' char(10)]");
}

void TestBridgeProtocol::quoteForOctave()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(octave_cmd::quoteForOctave(text), quoted);
}

void TestBridgeProtocol::directoryCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("cd");
    QTest::addColumn<QByteArray>("edit");
    QTest::newRow("plain") << QStringLiteral("/w/f.m") << QByteArray("cd '/w/f.m'\n")
                           << QByteArray("edit '/w/f.m'\n");
    QTest::newRow("empty") << QString() << QByteArray("cd ''\n") << QByteArray("edit ''\n");
    QTest::newRow("quote") << QStringLiteral("C:\\it's") << QByteArray("cd 'C:\\it''s'\n")
                           << QByteArray("edit 'C:\\it''s'\n");
    QTest::newRow("utf-8") << QStringLiteral("/tmp/Ökonomie")
                           << QByteArray("cd '/tmp/\xc3\x96konomie'\n")
                           << QByteArray("edit '/tmp/\xc3\x96konomie'\n");
    QTest::newRow("line feed uses call syntax")
        << QStringLiteral("/a\nb") << QByteArray("cd (['/a' char(10) 'b'])\n")
        << QByteArray("edit (['/a' char(10) 'b'])\n");
}

void TestBridgeProtocol::directoryCommands()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, cd);
    QFETCH(QByteArray, edit);
    QCOMPARE(octave_cmd::cdCommand(name), cd);
    QCOMPARE(octave_cmd::editCommand(name), edit);
    QCOMPARE(cd.count('\n'), 1);
    QCOMPARE(octave_cmd::pwdCommand(), QByteArray("pwd\n"));
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Outcome {
    QByteArray text;
    TPromptState state = psBusy;
    int prompts = 0;
};

// Feeds the chunks through one scanner as the pump would, flushing at the end of the pipe.
Outcome runChunks(const QList<QByteArray>& chunks, TPromptState state = psBusy)
{
    PromptScanner scanner;
    Outcome out;
    out.state = state;
    QByteArray fed;
    for (const QByteArray& chunk : chunks) {
        fed += chunk;
        const PromptScanner::Drain drain = scanner.scan(chunk, out.state);
        out.text += drain.text;
        out.state = drain.state;
        out.prompts += drain.promptOpened ? 1 : 0;
        const QByteArray held = scanner.pending();
        if (held.size() > 2 || !(held.isEmpty() || QByteArray("<?>").startsWith(held) ||
                                 QByteArray("<!>").startsWith(held)))
            qFatal("held back more than a marker prefix: %s", held.constData());
        if (!fed.endsWith(held))
            qFatal("held back bytes that are not the end of the input");
    }
    out.text += scanner.flush();
    return out;
}

QList<QByteArray> splitAt(const QByteArray& data, const QList<qsizetype>& cuts)
{
    QList<QByteArray> chunks;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        chunks << data.mid(from, cut - from);
        from = cut;
    }
    chunks << data.mid(from);
    return chunks;
}

} // namespace

void TestBridgeProtocol::scanSingleDrain_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("newState");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QByteArray>("held");
    auto row = [](const char* name, TPromptState st, QByteArray in, QByteArray text,
                  TPromptState ns, bool opened, QByteArray held = {}) {
        QTest::newRow(name) << int(st) << in << text << int(ns) << opened << held;
    };
    row("answer then primary", psBusy, "x = 1\n<?>", "x = 1\n", psPrimary, true);
    row("marker alone leaves no text", psBusy, "<?>", "", psPrimary, true);
    row("secondary", psBusy, "<!>", "", psSecondary, true);
    row("primary wins over earlier secondary", psBusy, "a<!>b<?>c", "a<!>bc", psPrimary, true);
    row("only the first primary is taken", psBusy, "<?>x<?>", "x<?>", psPrimary, true);
    row("only the first secondary is taken", psBusy, "<!>x<!>", "x<!>", psSecondary, true);
    row("marker inside answer text", psBusy, "ans = a<?>b\n", "ans = ab\n", psPrimary, true);
    row("no marker", psBusy, "hello\n", "hello\n", psBusy, false);
    row("empty drain", psBusy, "", "", psBusy, false);
    row("trailing < held", psBusy, "a<", "a", psBusy, false, "<");
    row("trailing <? held", psBusy, "a<?", "a", psBusy, false, "<?");
    row("trailing <! held", psBusy, "a<!", "a", psBusy, false, "<!");
    row("only the last < held", psBusy, "<<", "<", psBusy, false, "<");
    row("marker suffix is not held", psBusy, "a?>", "a?>", psBusy, false);
    row("non-marker pair is not held", psBusy, "a<>", "a<>", psBusy, false);
    row("nothing held after a marker", psBusy, "<?>a<", "a<", psPrimary, true);
    row("primary marker while primary is text", psPrimary, "<?>", "<?>", psPrimary, false);
    row("secondary marker while secondary is text", psSecondary, "1<!>2<?>", "1<!>2<?>",
        psSecondary, false);
    row("nothing held while not busy", psPrimary, "a<?", "a<?", psPrimary, false);
}

void TestBridgeProtocol::scanSingleDrain()
{
    QFETCH(int, state);
    QFETCH(QByteArray, bytes);
    PromptScanner scanner;
    const PromptScanner::Drain drain = scanner.scan(bytes, TPromptState(state));
    QTEST(drain.text, "text");
    QTEST(int(drain.state), "newState");
    QTEST(drain.promptOpened, "opened");
    QTEST(scanner.pending(), "held");
}

void TestBridgeProtocol::scanMarkerAtEverySplitPoint_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<int>("state");
    QTest::newRow("primary") << QByteArray("<?>") << int(psPrimary);
    QTest::newRow("secondary") << QByteArray("<!>") << int(psSecondary);
}

void TestBridgeProtocol::scanMarkerAtEverySplitPoint()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, state);
    const QByteArray data = "ans = 1\n" + marker + "tail";
    const qsizetype start = data.indexOf(marker);
    for (qsizetype cut = start; cut <= start + marker.size(); ++cut) {
        for (qsizetype second = cut; second <= start + marker.size(); ++second) {
            const Outcome out = runChunks(splitAt(data, {cut, second}));
            QCOMPARE(out.text, QByteArray("ans = 1\ntail"));
            QCOMPARE(int(out.state), state);
            QCOMPARE(out.prompts, 1);
        }
    }
}

void TestBridgeProtocol::scanTranscriptAtEverySplitPoint()
{
    // Near misses of both markers around one real prompt, then markers that must stay text.
    const QByteArray transcript = "a<b <<! x?> <!-- <? 1\n<<?>after <!> and <?> stay<";
    const Outcome whole = runChunks({transcript});
    QCOMPARE(whole.text, QByteArray("a<b <<! x?> <!-- <? 1\n<after <!> and <?> stay<"));
    QCOMPARE(whole.state, psPrimary);
    QCOMPARE(whole.prompts, 1);

    for (qsizetype i = 0; i <= transcript.size(); ++i) {
        for (qsizetype j = i; j <= transcript.size(); ++j) {
            const Outcome out = runChunks(splitAt(transcript, {i, j}));
            QVERIFY2(out.text == whole.text && out.state == whole.state && out.prompts == 1,
                     qPrintable(QStringLiteral("cuts %1 %2").arg(i).arg(j)));
        }
    }
}

void TestBridgeProtocol::scanRandomSplitsMatchUnsplit_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QByteArray>("afterAlphabet");
    // Before the prompt no whole marker may occur, or the split would matter by design.
    QTest::newRow("primary, both markers as text after")
        << QByteArray("<?>") << QByteArray("<?!>ab\n");
    QTest::newRow("secondary, only secondary markers after")
        << QByteArray("<!>") << QByteArray("<!>ab\n");
}

void TestBridgeProtocol::scanRandomSplitsMatchUnsplit()
{
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, afterAlphabet);
    QRandomGenerator rng(20240611);
    auto noise = [&rng](const QByteArray& alphabet, int size) {
        QByteArray out;
        while (out.size() < size) {
            out += alphabet.at(rng.bounded(int(alphabet.size())));
            // Drop any whole marker the dice made; the real one is placed by the test.
            if (out.endsWith("<?>") || out.endsWith("<!>"))
                out.chop(1);
        }
        return out;
    };
    const QByteArray before = noise("<?!>xy\n", 6000);
    QByteArray after;
    for (int i = 0; i < 3000; ++i)
        after += afterAlphabet.at(rng.bounded(int(afterAlphabet.size())));
    // The "before" part may end in "<" or "<?": keep the real marker recognisable on its own.
    const QByteArray transcript = before + "\n" + marker + after;

    const Outcome whole = runChunks({transcript});
    QCOMPARE(whole.prompts, 1);
    QCOMPARE(whole.text, before + "\n" + after);

    for (int round = 0; round < 300; ++round) {
        QList<qsizetype> cuts;
        qsizetype at = 0;
        while (true) {
            at += 1 + rng.bounded(round % 3 == 0 ? 4 : 64);
            if (at >= transcript.size())
                break;
            cuts << at;
        }
        const Outcome out = runChunks(splitAt(transcript, cuts));
        QVERIFY2(out.text == whole.text, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(out.state, whole.state);
        QCOMPARE(out.prompts, 1);
    }
}

void TestBridgeProtocol::flushHandsOverHeldBytes()
{
    PromptScanner scanner;
    QCOMPARE(scanner.scan("x<?", psBusy).text, QByteArray("x"));
    QCOMPARE(scanner.flush(), QByteArray("<?"));
    QVERIFY(scanner.pending().isEmpty());
    QVERIFY(scanner.flush().isEmpty());
    // Once flushed, the bytes are not prepended again.
    const PromptScanner::Drain next = scanner.scan(">", psBusy);
    QCOMPARE(next.text, QByteArray(">"));
    QCOMPARE(next.state, psBusy);

    // A scan while not busy hands over what an earlier busy scan held, in order.
    QCOMPARE(scanner.scan("a<", psBusy).text, QByteArray("a"));
    const PromptScanner::Drain idle = scanner.scan("!>b", psSecondary);
    QCOMPARE(idle.text, QByteArray("<!>b"));
    QCOMPARE(idle.state, psSecondary);
    QVERIFY(!idle.promptOpened);
}

// ---------------------------------------------------------------------------------------------

void TestBridgeProtocol::parsePwdReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<std::optional<QString>>("dir");
    auto row = [](const char* name, QByteArray reply, bool complete, std::optional<QString> dir) {
        QTest::newRow(name) << reply << complete << dir;
    };
    row("CR LF", "ans = C:\\work\r\n<?>", true, QStringLiteral("C:\\work"));
    row("LF keeps the last byte", "ans = C:\\work\n<?>", true, QStringLiteral("C:\\work"));
    row("unix root", "ans = /\n<?>", true, QStringLiteral("/"));
    row("drive root", "ans = D:\\\r\n<?>", true, QStringLiteral("D:\\"));
    row("unc path", "ans = \\\\srv\\share\r\n<?>", true, QStringLiteral("\\\\srv\\share"));
    row("spaces, quotes, ans inside", "ans = /tmp/it's ans = x\n<?>", true,
        QStringLiteral("/tmp/it's ans = x"));
    row("utf-8", "ans = /tmp/\xc3\x96konomie\n<?>", true, QStringLiteral("/tmp/Ökonomie"));
    row("earlier answer and prompt before", "ans = 5\n<?>ans = /x\n<?>", true,
        QStringLiteral("/x"));
    row("earlier output lines before", "hello\nerror: no\nans = /x\n<?>", true,
        QStringLiteral("/x"));
    row("empty", "", false, std::nullopt);
    row("cut in the directory", "ans = /ho", false, std::nullopt);
    row("marker not yet there", "ans = /home\n", false, std::nullopt);
    row("marker half there", "ans = /home\n<?", false, std::nullopt);
    row("no line end before marker", "ans = /home<?>", true, std::nullopt);
    row("continuation marker", "ans = /home\n<!>", false, std::nullopt);
    row("only an earlier answer so far", "ans = 5\n<?>", true, std::nullopt);
    row("output after the answer", "ans = /x\nfoo\n<?>", true, std::nullopt);
    row("no answer", "/x\n<?>", true, std::nullopt);
    row("empty directory", "ans = \n<?>", true, std::nullopt);
    row("bytes after the marker", "ans = /x\n<?>y", false, std::nullopt);
}

void TestBridgeProtocol::parsePwdReply()
{
    QFETCH(QByteArray, reply);
    QTEST(pwdReplyComplete(reply), "complete");
    QTEST(::parsePwdReply(reply), "dir");
}

QTEST_GUILESS_MAIN(TestBridgeProtocol)
#include "tst_bridge_protocol.moc"
