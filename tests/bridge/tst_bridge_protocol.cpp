/*
 * Compares the text built for Octave character by character, without starting a process.
 * windowsCommandLine and splitWindowsCommandLine are checked separately and then against each
 * other: joining and splitting must give back the program followed by octaveArguments. The quoting
 * rule of quoteForOctave is checked directly and again in the folder names that startupCode and
 * cdCommand put into their code.
 */
#include "octave/OctaveCommandLine.h"

#include <optional>
#include <QRandomGenerator>
#include <QTest>

// The byte-level rules of talking to Octave: its command line and the commands written to it.
class TestBridgeProtocol : public QObject {
    Q_OBJECT

private slots:
    void windowsCommandLineBytes();
    void commandLinesKeepPathWhole_data();
    void commandLinesKeepPathWhole();
    void splitWindowsCommandLine_data();
    void splitWindowsCommandLine();
    void quoteForOctave_data();
    void quoteForOctave();
    void directoryCommands_data();
    void directoryCommands();
};

void TestBridgeProtocol::windowsCommandLineBytes()
{
    const QString exe = QStringLiteral("C:\\Octave\\bin\\octave.exe");
    const QString code = octave_cmd::startupCode("<T?\\wT>", "<T!\\wT>");
    // The doubled backslash is C++ spelling for a single one. Octave leaves backslashes alone in
    // single quotes, so the prompt setting receives it unchanged.
    QCOMPARE(code, QStringLiteral("PS1('<T?\\wT>');PS2('<T!\\wT>');"));
    QCOMPARE(octave_cmd::windowsCommandLine(exe, code),
             QStringLiteral("\"C:\\Octave\\bin\\octave.exe\" --interactive --no-history --eval "
                            "\"PS1('<T?\\wT>');PS2('<T!\\wT>');\" --persist"));
    // Folders for Octave's path are literals too, whatever their names hold.
    QCOMPARE(octave_cmd::startupCode("a", "b", {QStringLiteral("/x/it's")}),
             QStringLiteral("PS1('a');PS2('b');addpath('/x/it''s');"));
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
    const QString code = octave_cmd::startupCode("<T?\\wT>", "<T!\\wT>");
    // What Octave receives on Windows is what exec gets elsewhere.
    const QStringList expected = QStringList{exe} + octave_cmd::octaveArguments(code);
    // A path with blanks would fall apart into several arguments here if the joined line did not
    // quote it.
    QCOMPARE(octave_cmd::splitWindowsCommandLine(octave_cmd::windowsCommandLine(exe, code)),
             expected);
    // The six are the program, three options up to --eval, the code and --persist; the code must
    // arrive as one argument at index 4.
    QCOMPARE(expected.size(), 6);
    QCOMPARE(expected[4], code);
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
    // In the program name a backslash does not escape the quote after it, so the name ends there.
    // In a later argument the same two characters give a literal quote.
    row("program keeps backslash before its closing quote", "\"C:\\dir\\\" a", {"C:\\dir\\", "a"});
    row("blanks separate", "p a  b\tc", {"p", "a", "b", "c"});
    row("trailing blanks add nothing", "p a  \t", {"p", "a"});
    row("quotes group blanks", "p \"a b\" c", {"p", "a b", "c"});
    row("quotes inside a word", "p a\"b c\"d", {"p", "ab cd"});
    row("backslash quote is a literal quote", "p a\\\"b", {"p", "a\"b"});
    // An even number of backslashes before a quote is halved and the quote still toggles: two give
    // one backslash, and the blank in "b c" is then inside quotes.
    row("two backslashes then quote toggle", "p a\\\\\"b c\"", {"p", "a\\b c"});
    // An odd number leaves one over to escape the quote: three give one backslash and a literal
    // quote.
    row("three backslashes then quote", "p a\\\\\\\"b", {"p", "a\\\"b"});
    row("four backslashes then quote", "p \"a\\\\\\\\\" b", {"p", "a\\\\", "b"});
    row("backslashes elsewhere are literal", "p C:\\dir\\ x\\\\y", {"p", "C:\\dir\\", "x\\\\y"});
    // Inside quotes a pair gives one literal quote and the quoting goes on, so the quote after b
    // closes it and c stands alone.
    row("doubled quote inside quotes", "p \"a\"\"b\" c", {"p", "a\"b", "c"});
    // The first quote opens, the next pair gives a literal quote; after the letter another pair
    // gives the second one and the last quote closes.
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
    // Each quote in the name is doubled. The one at its end therefore shows as three: its pair and
    // the closing quote of the literal.
    QTest::newRow("code in a name stays inside the literal")
        << QStringLiteral("x'; system('rm -rf ~'); '")
        << QStringLiteral("'x''; system(''rm -rf ~''); '''");
    QTest::newRow("backslashes and double quotes are literal")
        << QStringLiteral("C:\\a\\\"b\\") << QStringLiteral("'C:\\a\\\"b\\'");
    // A raw line feed would end the input line inside the literal, so the text is cut there and
    // joined again in brackets with char(10).
    QTest::newRow("line feed cannot end the command")
        << QStringLiteral("a\nb'c") << QStringLiteral("['a' char(10) 'b''c']");
    // Line ends at the edges add no empty literals beside them.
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
    QTest::newRow("plain") << QStringLiteral("/w/f.m") << QByteArray("cd '/w/f.m'\n");
    QTest::newRow("empty") << QString() << QByteArray("cd ''\n");
    QTest::newRow("quote") << QStringLiteral("C:\\it's") << QByteArray("cd 'C:\\it''s'\n");
    QTest::newRow("utf-8") << QStringLiteral("/tmp/Ökonomie")
                           << QByteArray("cd '/tmp/\xc3\x96konomie'\n");
    // After a bare "cd " Octave would take the bracket as a plain word of command syntax; the
    // parentheses make it an expression that is evaluated.
    QTest::newRow("line feed uses call syntax")
        << QStringLiteral("/a\nb") << QByteArray("cd (['/a' char(10) 'b'])\n");
}

void TestBridgeProtocol::directoryCommands()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, cd);
    QCOMPARE(octave_cmd::cdCommand(name), cd);
    // The only line feed is the one that sends the command; another would split it into two input
    // lines.
    QCOMPARE(cd.count('\n'), 1);
}

QTEST_GUILESS_MAIN(TestBridgeProtocol)
#include "tst_bridge_protocol.moc"
