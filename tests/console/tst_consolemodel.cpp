/*
 * Checks the console model and the save function through their public calls. A typical test writes
 * bytes to a fresh ConsoleModel, turns its cells into readable strings with the helpers at the
 * top, and compares these with literals or with a second model fed the same bytes in another way.
 * Many tests come in pairs: a function ending in _data fills a table, and its partner runs once
 * for each row, reading the columns by name. The input line tests need an order of calls: the line
 * must be open before text is typed or entered, and entering closes it.
 */
#include "console/ConsoleModel.h"
#include "console/ConsoleSave.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// Qt Test keeps table values as QVariant, so the ConsolePos columns of the selection test need
// this registration. It has to stand at global scope, outside the unnamed namespace, and before
// the first use of the type in a column.
Q_DECLARE_METATYPE(ConsolePos)

namespace {

// One cell as text: plain characters as they are, everything else as a tagged hex dump.
QString describe(const ConsoleLine& line)
{
    QString out;
    for (const ConsoleCell& cell : line.cells()) {
        // The size is passed along, so the bytes are taken by count and a zero byte among them
        // would not end the copy.
        const QByteArray raw(cell.text().data(), static_cast<qsizetype>(cell.text().size()));
        switch (cell.kind()) {
        case ConsoleCell::Kind::Text:
            out += QString::fromUtf8(raw);
            break;
        // A tab cell becomes two characters, a backslash and a t. The length of the returned
        // string is therefore not the number of cells: "a\tb" is 3 cells but 4 characters here.
        case ConsoleCell::Kind::Tab:
            out += QStringLiteral("\\t");
            break;
        // Escape codes get braces and undecodable or control bytes get angle brackets, so a wrong
        // cell kind shows even when the bytes agree: ESC x gives {1b78}, a lone 0x80 gives <80>.
        case ConsoleCell::Kind::Graphic:
            out += QLatin1Char('{') + QString::fromLatin1(raw.toHex()) + QLatin1Char('}');
            break;
        case ConsoleCell::Kind::Byte:
            out += QLatin1Char('<') + QString::fromLatin1(raw.toHex()) + QLatin1Char('>');
            break;
        }
    }
    return out;
}

// The console's own colours by a letter, any other colour of the table by its number: "#196".
QString colourName(ConsoleColour c)
{
    switch (c) {
    case ConsoleColour::Black:
        return QStringLiteral("k");
    case ConsoleColour::White:
        return QStringLiteral("w");
    case ConsoleColour::Blue:
        return QStringLiteral("b");
    case ConsoleColour::Red:
        return QStringLiteral("r");
    case ConsoleColour::Silver:
        return QStringLiteral("s");
    }
    // Reached by colour values without a letter of their own, such as those chosen by an escape:
    // code 31 gives "#1", while the bright red of code 91 is ConsoleColour::Red and gives "r".
    return QStringLiteral("#%1").arg(static_cast<int>(c));
}

// Foreground and background of every cell, one name each, bold in capitals or with "!":
// "bBb#1!/wwww".
QString colours(const ConsoleLine& line)
{
    QString fg;
    QString bg;
    for (const ConsoleCell& cell : line.cells()) {
        const QString name = colourName(cell.fg());
        // A number has no capital form, so a bold "#1" becomes "#1!" while a bold "b" becomes "B".
        // Bold is marked in the foreground half alone; the background names stay as they are.
        if (cell.bold())
            fg += name.size() == 1 ? name.toUpper() : name + QLatin1Char('!');
        else
            fg += name;
        bg += colourName(cell.bg());
    }
    // An empty line yields just "/". Together with the space that styledRows puts in front, an
    // empty row reads " /", which several tests expect or strip.
    return fg + QLatin1Char('/') + bg;
}

// Every row up to the output position.
QStringList rows(const ConsoleModel& m)
{
    QStringList out;
    // The last used row is included, so output ending in a line end gives one more, empty string:
    // "abc\n" becomes {"abc", ""}.
    for (int row = 0; row <= m.lastUsedRow(); ++row)
        out << describe(m.line(row));
    return out;
}

// Every row up to the output position, text and colours.
QStringList styledRows(const ConsoleModel& m)
{
    QStringList out;
    for (int row = 0; row <= m.lastUsedRow(); ++row)
        out << describe(m.line(row)) + QLatin1Char(' ') + colours(m.line(row));
    return out;
}

// The view does not own the bytes. In a call such as view(out.mid(at, n)) the temporary array
// lives until the whole call has returned, which is long enough for the callee; storing the view
// in a variable would leave it dangling.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Goes through writeText, which shows the bytes at once in the output colours. Text that has to be
// held until its line ends is written with writeStreamText instead.
void write(ConsoleModel& m, const QByteArray& bytes)
{
    m.writeText(view(bytes));
}

// Prompt and typed text are both black on white here, so an entered line with an empty answer
// appears as "> k/w" in styledRows. The tests that care about these colours call openInputLine
// themselves.
void open(ConsoleModel& m, const char* prompt = ">")
{
    m.openInputLine(prompt, ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                    ConsoleColour::White);
}

QString enter(ConsoleModel& m)
{
    std::string text;
    // A closed input line and an entered empty line must not look alike: the first gives
    // "<closed>", the second an empty string.
    if (!m.enter(&text))
        return QStringLiteral("<closed>");
    return QString::fromStdString(text);
}

// Entries come oldest first. The test class has a member function of the same name, which hides
// this one, so the tests call it as ::history.
QStringList history(const ConsoleModel& m)
{
    QStringList out;
    for (const std::string& entry : m.history().recallEntries())
        out << QString::fromStdString(entry);
    return out;
}

// Byte strings that use every path of the decoder, for split and random tests.
QByteArray mixedSample()
{
    // The literal is cut in places because a hex escape takes all the hex digits that follow it:
    // \x07 directly before 10% would be read as one longer number. It ends in "end" without a line
    // end, so repeated copies run into each other and the joins are tested too.
    return QByteArray("ab\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e" // é € 𝄞
                      "\r\nx\x1b\tZ\x1b!\r\n\x1b/ab\x1b\xc4\x01\x1b\xc5\x02\x03\x1b\x1b"
                      "\xe2\x82 \xff\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\t\x07"
                      "10%\r20%\r\n\n\xe4\xb8\xad\xe6\x96\x87\n"
                      "\x1b[1;91mhot\x1b[38;5;28;48;5;230mgreen\x1b[?25l\x1b[0m\x1b\nend");
}

} // namespace

// The console's model: decoding, the line store, the input line, history, selection and save.
class TestConsoleModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here and takes a slot ending in _data
    // as the table of the slot without that ending. The class has no fields, so no test hands
    // state to the next one.
    void decodes_data();
    void decodes();
    void splitWritesDecodeLikeOneWrite_data();
    void splitWritesDecodeLikeOneWrite();
    void randomSplitsDecodeLikeOneWrite();
    void cellsKeepTheColoursTheyWereWrittenIn();
    void sgr_data();
    void sgr();
    void escapesEndAtThePrompt();
    void strings_data();
    void strings();
    void longStringsAreDroppedWithinBounds();
    void anUnfinishedStringEndsAtThePrompt();
    void clearScreenSequence_data();
    void clearScreenSequence();
    void streams_data();
    void streams();
    void interleavedStreamsKeepTheirLines_data();
    void interleavedStreamsKeepTheirLines();
    void aLargeReadShowsWhatSmallReadsShow_data();
    void aLargeReadShowsWhatSmallReadsShow();
    void theBytesAfterTheLastLineEndWait();
    void longStreamLineIsNotHeldBack();
    void fullStoreDropsTheOldestLine();
    void longLinesContinueOnTheNextLine();
    void longLineIsStoredAndSavedWhole_data();
    void longLineIsStoredAndSavedWhole();
    void hundredMegabyteLineKeepsItsTail();
    void inputLinePlacement_data();
    void inputLinePlacement();
    void reopeningKeepsTypedText();
    void inlineInputContinuesTheLastLine();
    void clearOutputKeepsTheInputLine();
    void editing_data();
    void editing();
    void history_data();
    void history();
    void historyHoldsAtMost256WithTheEditedLine();
    void pasteEntersLineByLine_data();
    void pasteEntersLineByLine();
    void selection_data();
    void selection();
    void selectionFollowsLinesAsTheyScrollOff();
    void selectWord_data();
    void selectWord();
    void saveBytesWritesEveryLine();
    void saveFileWritesTheBytes();
    void saveFileFailures_data();
    void saveFileFailures();
    void failedSaveLeavesTheOldFileWhole();
    void find_data();
    void find();
    void findSkipsTheInputLineAndFollowsScrolledOffLines();
};

// The column is where the next output would go, counted in cells and not in bytes or in characters
// of the expected string: "a{1b78}b" is three cells, so its column is 3.
void TestConsoleModel::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("column");

    QTest::newRow("plain text") << QByteArray("abc") << QStringList{"abc"} << 3;
    // A CR moves the column and erases nothing. XY replaces the first two cells, cdef stays, and
    // the output position is left at column 2 in the middle of the text.
    QTest::newRow("CR returns to the line start")
        << QByteArray("abcdef\rXY") << QStringList{"XYcdef"} << 2;
    QTest::newRow("bare LF starts the next line at column 0")
        << QByteArray("abc\ndef") << QStringList{"abc", "def"} << 3;
    QTest::newRow("CR LF") << QByteArray("abc\r\ndef") << QStringList{"abc", "def"} << 3;
    QTest::newRow("LF CR") << QByteArray("abc\n\rdef") << QStringList{"abc", "def"} << 3;
    QTest::newRow("empty lines") << QByteArray("a\n\n\r\nb") << QStringList{"a", "", "", "b"} << 1;
    QTest::newRow("progress line")
        << QByteArray("10%\r20%\r100%\n") << QStringList{"100%", ""} << 0;
    QTest::newRow("TAB is one cell") << QByteArray("a\tb") << QStringList{"a\\tb"} << 3;
    // The byte after ESC sets the length of a code: a tab, space, dot or C4 makes it 3 bytes, an
    // exclamation mark, slash or C5 makes it 4, an x or a second ESC makes it 2. However long it
    // is, a complete code takes one cell, so a, code, b ends at column 3.
    QTest::newRow("escape of 2 bytes") << QByteArray("a\x1bxb") << QStringList{"a{1b78}b"} << 3;
    // The b stands in a literal of its own because it is a hex digit and would otherwise become
    // part of the \x1b before it.
    QTest::newRow("escape ESC ESC") << QByteArray("a\x1b\x1b"
                                                  "b")
                                    << QStringList{"a{1b1b}b"} << 3;
    QTest::newRow("escape of 3 bytes after TAB")
        << QByteArray("a\x1b\tZb") << QStringList{"a{1b095a}b"} << 3;
    QTest::newRow("escape of 3 bytes after space")
        << QByteArray("a\x1b Zb") << QStringList{"a{1b205a}b"} << 3;
    QTest::newRow("escape of 3 bytes after dot")
        << QByteArray("a\x1b.Zb") << QStringList{"a{1b2e5a}b"} << 3;
    QTest::newRow("escape of 3 bytes after C4")
        << QByteArray("a\x1b\xc4Zb") << QStringList{"a{1bc45a}b"} << 3;
    // The line end breaks the code off. The lone ESC is kept as a cell and the LF still acts, so
    // no line is swallowed by an escape that never got its second byte.
    QTest::newRow("ESC before a LF keeps the line end")
        << QByteArray("\x1b\nabc\n") << QStringList{"{1b}", "abc", ""} << 0;
    // The broken-off ESC is stored at column 2 before the CR acts. Then X replaces the a at column
    // 0, which leaves "Xb{1b}" with the output at column 1.
    QTest::newRow("ESC before a CR keeps the return")
        << QByteArray("ab\x1b\rX") << QStringList{"Xb{1b}"} << 1;
    // The code wanted three bytes and got two. Both are stored together in one cell at column 3,
    // and the CR then returns to column 0, where d replaces a.
    QTest::newRow("a CR ends a 3-byte escape early")
        << QByteArray("abc\x1b.\rd") << QStringList{"dbc{1b2e}"} << 1;
    QTest::newRow("escape of 4 bytes after !")
        << QByteArray("a\x1b!xyb") << QStringList{"a{1b217879}b"} << 3;
    QTest::newRow("escape of 4 bytes after / is cut by CR LF")
        << QByteArray("a\x1b/\r\nb") << QStringList{"a{1b2f}", "b"} << 1;
    // The second ESC is used up by the pair and cannot begin a CSI, so [31m stays plain text. The
    // cells are a, the pair, the four characters of [31m and b, hence column 7.
    QTest::newRow("ESC ESC is a code of its own")
        << QByteArray("a\x1b\x1b[31mb") << QStringList{"a{1b1b}[31mb"} << 7;
    QTest::newRow("SGR is applied, not shown")
        << QByteArray("\x1b[31mRED\x1b[0m ok") << QStringList{"RED ok"} << 6;
    // Sequences with a private mark, several parameters or a space before the final byte are all
    // taken up to that final byte. Were the end found too early, letters such as h or q would
    // appear among a, b and c.
    QTest::newRow("CSI of the line editor dropped whole")
        << QByteArray("\x1b[?2004ha\x1b[K\x1b[10;20Hb\x1b[>c\x1b[1 qc") << QStringList{"abc"} << 3;
    QTest::newRow("a LF ends a CSI and is kept")
        << QByteArray("a\x1b[3\nb") << QStringList{"a", "b"} << 1;
    // The unfinished CSI shows nothing, but the byte that broke it off does, and the m after it is
    // ordinary text again.
    QTest::newRow("a control byte ends a CSI")
        << QByteArray("a\x1b[1\x07m") << QStringList{"a<07>m"} << 3;
    QTest::newRow("ESC inside a CSI starts afresh")
        << QByteArray("a\x1b[1\x1b[32mb") << QStringList{"ab"} << 2;
    QTest::newRow("escape of 4 bytes after C5")
        << QByteArray("a\x1b\xc5yzb") << QStringList{"a{1bc5797a}b"} << 3;
    // Nine bytes make three characters and so three cells. Cells count characters, which is why
    // the column is 3.
    QTest::newRow("UTF-8 of 2, 3 and 4 bytes")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e") << QStringList{"é€𝄞"} << 3;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QStringList{"a<80>z"} << 3;
    // The bytes of a sequence that does not complete become one cell each, and the byte that broke
    // it is decoded afresh: e2 and 82 as bytes, then z as text.
    QTest::newRow("truncated sequence") << QByteArray("\xe2\x82z") << QStringList{"<e2><82>z"} << 3;
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QStringList{"<c0><af>"} << 2;
    QTest::newRow("overlong 3-byte form")
        << QByteArray("\xe0\x80\xaf") << QStringList{"<e0><80><af>"} << 3;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringList{"<ed><a0><80>"} << 3;
    QTest::newRow("above U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QStringList{"<f4><90><80><80>"} << 4;
    QTest::newRow("FF byte") << QByteArray("\xff") << QStringList{"<ff>"} << 1;
    QTest::newRow("control byte") << QByteArray("a\x07"
                                                "b")
                                  << QStringList{"a<07>b"} << 3;
    // The pending e2 has to be shown before the escape starts, or the order of the cells would
    // differ from the order of the bytes.
    QTest::newRow("ESC breaks off a UTF-8 sequence")
        << QByteArray("\xe2\x1bxA") << QStringList{"<e2>{1b78}A"} << 3;
    QTest::newRow("LF breaks off a UTF-8 sequence")
        << QByteArray("\xc3\nA") << QStringList{"<c3>", "A"} << 1;
    // Runs longer than a machine word take the bulk path; the same rules hold there.
    QTest::newRow("long run of 2, 3 and 4-byte characters")
        << QByteArray("Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x82\xac 12,50 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9d\x84\x9e na\xc3\xafve")
        << QStringList{"Größe € 12,50 中文 𝄞 naïve"} << 24;
    // The 22 letters take 22 cells and the invalid bytes 1 + 2 + 3 + 2 + 1 + 4 = 13 more, which
    // gives column 35. Decoding has to pick up again right behind each bad byte.
    QTest::newRow("invalid bytes inside a long run")
        << QByteArray("abcdefgh\x80ijklmn\xc0\xafop\xed\xa0\x80qr\xe2\x82st\xff\xf4\x90\x80\x80uv")
        << QStringList{"abcdefgh<80>ijklmn<c0><af>op<ed><a0><80>qr<e2><82>st<ff><f4><90><80><80>uv"}
        << 35;
    QTest::newRow("a sequence cut by a LF inside a long run")
        << QByteArray("abcdefghij\xe2\x82\nklmnopqrstu")
        << QStringList{"abcdefghij<e2><82>", "klmnopqrstu"} << 11;
    // The control bytes lie at offsets 7, 15 and 31, the last place of an eight-byte group, with
    // plain text before and after. Looking at several bytes at a time must not miss them there.
    QTest::newRow("DEL and control bytes at every place in a word")
        << QByteArray("abcdefg\x7fhijklmn\x01opqrstuvwxyz012\x1f"
                      "3456789")
        << QStringList{"abcdefg<7f>hijklmn<01>opqrstuvwxyz012<1f>3456789"} << 39;
    QTest::newRow("plain text, then UTF-8 on the same line")
        << QByteArray("plain ascii text first, then \xc3\xa9\xe2\x82\xac and more")
        << QStringList{"plain ascii text first, then é€ and more"} << 40;
    // The four new cells é, €, tab and X replace the four cells "plai". The row then mixes wide
    // and plain cells, and the rest, "n ascii text", must not shift although the new characters
    // have more bytes.
    QTest::newRow("UTF-8 written over plain text after a CR")
        << QByteArray("plain ascii text\r\xc3\xa9\xe2\x82\xac\tX")
        << QStringList{"é€\\tXn ascii text"} << 4;
}

void TestConsoleModel::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(int, column);
    // A new model for each row, so no unfinished escape or colour from an earlier case leaks in.
    // The column is compared separately because the text alone cannot show where a CR has left the
    // output position.
    ConsoleModel m;
    write(m, bytes);
    QCOMPARE(rows(m), expected);
    QCOMPARE(m.outputColumn(), column);
}

// There is no column of expected values: the partner test takes the result of a single write as
// the expectation. The angle brackets around most samples reveal a code that eats or loses its
// neighbours.
void TestConsoleModel::splitWritesDecodeLikeOneWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("2-byte character") << QByteArray("<\xc3\xa9>");
    QTest::newRow("3-byte character") << QByteArray("<\xe2\x82\xac>");
    QTest::newRow("4-byte character") << QByteArray("<\xf0\x9d\x84\x9e>");
    QTest::newRow("4-byte escape cut by CR LF") << QByteArray("<\x1b!\r\n>");
    QTest::newRow("ESC before LF") << QByteArray("<\x1b\n\n>");
    QTest::newRow("own codes of 2, 3 and 4 bytes")
        << QByteArray("<\x1bx\x1b\tZ\x1b.a\x1b\xc4q\x1b!xy\x1b/pq\x1b\xc5rs\x1b\x1b>");
    QTest::newRow("SGR colours and bold") << QByteArray("<\x1b[1;31mR\x1b[22;44mB\x1b[0m>");
    QTest::newRow("256 colours and RGB")
        << QByteArray("<\x1b[38;5;196mA\x1b[48;5;21mB\x1b[38;2;0;135;255mC\x1b[m>");
    QTest::newRow("other CSI dropped") << QByteArray("<\x1b[?2004h\x1b[2K\x1b[12;1H>");
    QTest::newRow("clear screen") << QByteArray("old\n\x1b[H\x1b[2Jnew");
    QTest::newRow("broken sequence") << QByteArray("<\xf0\x9d\x84>");
    QTest::newRow("everything") << mixedSample();
    QTest::newRow("long UTF-8 run with invalid bytes") << QByteArray(
        "Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87 \xf0\x9d\x84\x9e\x80\xc0\xaf\xed\xa0\x80"
        "\xe2\x82-\xf4\x90\x80\x80 caf\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3");
    QTest::newRow("plain text that turns coloured and wide") << QByteArray(
        "plain ascii text \x1b[31mred text\x1b[0m \xc3\xa9 back\rCR over it\x1b[1mbold");
}

// Octave's output comes in tiny writes: every single and double cut must change nothing.
void TestConsoleModel::splitWritesDecodeLikeOneWrite()
{
    QFETCH(QByteArray, bytes);
    ConsoleModel whole;
    write(whole, bytes);
    // Text and colours are both compared, since a cut inside a colour sequence could leave the
    // text right and the colours wrong.
    const QStringList expected = styledRows(whole);
    for (int i = 0; i <= bytes.size(); ++i) {
        // The two cuts lie at most 6 bytes apart, so the middle piece can hold any UTF-8 character
        // or 4-byte code whole, and the work grows with the length of the sample instead of its
        // square. With j equal to i the middle write is empty, and an empty write must change
        // nothing.
        for (int j = i; j <= std::min<qsizetype>(bytes.size(), i + 6); ++j) {
            ConsoleModel m;
            write(m, bytes.left(i));
            write(m, bytes.mid(i, j - i));
            write(m, bytes.mid(j));
            QVERIFY2(styledRows(m) == expected,
                     qPrintable(QStringLiteral("cut at %1, %2").arg(i).arg(j)));
            QCOMPARE(m.outputColumn(), whole.outputColumn());
        }
    }
}

void TestConsoleModel::randomSplitsDecodeLikeOneWrite()
{
    // The seed is fixed, so a failing round fails again in the next run with the same cuts.
    QRandomGenerator random(20240611);
    QByteArray bytes;
    // Forty copies end to end also test the state that one copy hands to the next, such as colours
    // and the unfinished last line.
    for (int i = 0; i < 40; ++i)
        bytes += mixedSample();
    ConsoleModel whole;
    write(whole, bytes);
    for (int round = 0; round < 200; ++round) {
        ConsoleModel m;
        for (qsizetype at = 0; at < bytes.size();) {
            // Gives 1 to 7, as the upper bound is excluded. Zero would keep the loop from
            // advancing. At the end of the data mid() returns just the bytes that are left.
            const qsizetype n = random.bounded(1, 8);
            write(m, bytes.mid(at, n));
            at += n;
        }
        QCOMPARE(styledRows(m), styledRows(whole));
    }
}

void TestConsoleModel::cellsKeepTheColoursTheyWereWrittenIn()
{
    ConsoleModel m;
    write(m, "ab");
    m.setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
    write(m, "c\xc3\xa9\t\x1bx");
    m.setOutputColours(ConsoleColour::Red, ConsoleColour::Black);
    write(m, "\r!");
    // The exclamation mark replaced the a at column 0. The other cells kept both their text and
    // their colours, though the output colours had changed twice since "ab".
    QCOMPARE(describe(m.line(0)), QStringLiteral("!bcé\\t{1b78}"));
    // Cell 0 is red on black from the last write. Cell 1 is the old b in silver on white, the
    // colours of a model that was given none. The four cells after it are blue on white, the tab
    // and the escape code included.
    QCOMPARE(colours(m.line(0)), QStringLiteral("rsbbbb/kwwwww"));
    // The output colours stay what an escape's reset returns to.
    write(m, "\x1b[32m\x1b[0m?");
    // Code 32 was undone by code 0 before the question mark was written, so that cell is red on
    // black like the current output colours, not the silver on white the model started with.
    QCOMPARE(colours(m.line(0)), QStringLiteral("rrbbbb/kkwwww"));
}

void TestConsoleModel::sgr_data()
{
    // The text column is checked as well as the colours, so a sequence that leaks into the output
    // as text fails even when the colours are right.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colours");

    // Written in blue on white, the console's output colours.
    QTest::newRow("standard colour, then reset") << QByteArray("a\x1b[31mb\x1b[0mc") << "abc"
                                                 << "b#1b/www";
    // A sequence without a number acts like code 0: the second cell is back to blue.
    QTest::newRow("empty parameter is a reset") << QByteArray("\x1b[32ma\x1b[mb") << "ab"
                                                << "#2b/ww";
    // Codes 91, 94 and 97 choose colours that the console has names for, so they print as r, b and
    // w. Code 90 chooses number 8, which has no letter.
    QTest::newRow("the 8 bright colours")
        << QByteArray("\x1b[90ma\x1b[91mb\x1b[94mc\x1b[97md") << "abcd"
        << "#8rbw/wwww";
    QTest::newRow("backgrounds, standard and bright")
        << QByteArray("\x1b[40ma\x1b[47mb\x1b[101mc\x1b[49md") << "abcd"
        << "bbbb/ksrw";
    // Code 39 restores the foreground and leaves the background alone, code 49 the reverse. So b
    // is blue on colour 3, and c is blue on white.
    QTest::newRow("default colour codes 39 and 49")
        << QByteArray("\x1b[33;43ma\x1b[39mb\x1b[49mc") << "abc"
        << "#3bb/#3#3w";
    QTest::newRow("256 colours") << QByteArray("\x1b[38;5;196;48;5;232mab") << "ab"
                                 << "#196#196/#232#232";
    QTest::newRow("256 colours, colon form") << QByteArray("\x1b[38:5:42ma") << "a"
                                             << "#42/w";
    // The colour chosen just before stays in force: a number beyond the table neither resets the
    // colour nor is cut down to one that fits.
    QTest::newRow("colour number out of range is ignored")
        << QByteArray("\x1b[31m\x1b[38;5;300ma") << "a"
        << "#1/w";
    // In the usual table of 256 colours the greys rise in steps of 10 from 8 at number 232, so
    // number 244 is 8 + 10 * 12 = 128, an exact match for the grey asked for here.
    QTest::newRow("RGB takes the nearest of the table")
        << QByteArray("\x1b[38;2;255;0;0ma\x1b[38;2;128;128;128mb") << "ab"
        << "#196#244/ww";
    // Code 22 ends bold and keeps the colour, while code 0 ends both. The third cell has bold and
    // a colour from one sequence, hence "#1!".
    QTest::newRow("bold on and off") << QByteArray("\x1b[1ma\x1b[22mb\x1b[1;31mc\x1b[0md") << "abcd"
                                     << "Bb#1!b/wwww";
    // Even code 7, which terminals use to swap foreground and background, leaves the cell blue on
    // white.
    QTest::newRow("unknown attributes change nothing") << QByteArray("\x1b[4;5;7;53ma") << "a"
                                                       << "b/w";
    // The question mark makes it another kind of sequence, though it ends in the same m. Code 31
    // must not take effect.
    QTest::newRow("a private SGR is dropped") << QByteArray("\x1b[?31ma") << "a"
                                              << "b/w";
    QTest::newRow("control codes keep the colour") << QByteArray("\x1b[35ma\tb\x01") << "a\\tb<01>"
                                                   << "#5#5#5#5/wwww";
    QTest::newRow("the console's own codes keep the colour")
        << QByteArray("\x1b[36m\x1b!xy") << "{1b217879}"
        << "#6/w";
}

void TestConsoleModel::sgr()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, colours);
    ConsoleModel m;
    // Blue on white differs from the colours of a fresh model, so a reset that went back to those
    // instead of the output colours would show.
    m.setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
    write(m, bytes);
    QCOMPARE(describe(m.line(0)), text);
    // The double colon is needed because the fetched column is a local variable named colours,
    // which hides the helper function.
    QCOMPARE(::colours(m.line(0)), colours);
}

// A sequence Octave left unfinished, and the colours its escapes chose, end with the prompt:
// the next answer is shown whole and in the output colours.
void TestConsoleModel::escapesEndAtThePrompt()
{
    ConsoleModel m;
    m.setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
    write(m, "\x1b[31mred\x1b");
    open(m);
    // Opening the prompt ends the pending ESC and stores it as a cell of the unfinished line,
    // still in the colour the escape had chosen. The prompt itself goes on the row below.
    QCOMPARE(describe(m.line(0)), QStringLiteral("red{1b}"));
    enter(m);
    write(m, "abc\n\xe2\x82");
    m.writeStreamText(ConsoleModel::kStdErr, "err\x1b[", ConsoleColour::Red, ConsoleColour::White);
    open(m);
    enter(m);
    write(m, "x\n");
    // After the first prompt abc is blue again: colour 1 did not outlive it. At the second prompt
    // the held error text comes out first and its unfinished CSI shows nothing. The two bytes of
    // the cut character follow as byte cells on a row of their own, and x is then decoded from a
    // clean start.
    QCOMPARE(styledRows(m), (QStringList{"red{1b} #1#1#1#1/wwww", "> k/w", "abc bbb/www",
                                         "err rrr/www", "<e2><82> bb/ww", "> k/w", "x b/w", " /"}));

    // A question may come while Octave still writes: a character cut by a write stays whole.
    write(m, "q\xc3");
    m.openInlineInput(ConsoleColour::Black, ConsoleColour::White);
    write(m, "\xa9");
    QCOMPARE(describe(m.line(m.inputRow())), QStringLiteral("q\u00e9"));
}

// The last title the output set, or "-" when it set none.
QString takenTitle(ConsoleModel& m)
{
    // Taking the title also empties it, so a second call gives no value until the output sets
    // another. A title that was set to nothing is an empty string here and stays distinct from
    // "-".
    const std::optional<std::string> title = m.takeTitle();
    return title ? QString::fromStdString(*title) : QStringLiteral("-");
}

void TestConsoleModel::strings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("title");

    // Numbers 0 and 2 set the title; number 1, further down, does not. The b after the BEL is in
    // its own literal so that it is not read as part of the hex escape.
    QTest::newRow("OSC 0 title ended by BEL") << QByteArray("a\x1b]0;my title\x07"
                                                            "b")
                                              << QStringList{"ab"} << "my title";
    QTest::newRow("OSC 2 title ended by ST")
        << QByteArray("a\x1b]2;t\xc3\xa9st\x1b\\b") << QStringList{"ab"} << "t\u00e9st";
    // The single byte 9C ends a string when it stands alone. The next two cases separate this from
    // a 9C that is part of a UTF-8 character.
    QTest::newRow("8-bit ST") << QByteArray("a\x1b]0;x\x9c"
                                            "b")
                              << QStringList{"ab"} << "x";
    // C2 9C is the UTF-8 form of the same terminator. Both bytes belong to it, so no stray C2 may
    // remain at the end of the title.
    QTest::newRow("ST as the character U+009C") << QByteArray("a\x1b]0;x\xc2\x9c"
                                                              "b")
                                                << QStringList{"ab"} << "x";
    // C5 9C is the letter U+015C. The body has to be read as UTF-8, or its second byte would end
    // the string early and cut the letter in two.
    QTest::newRow("0x9C inside a character of the body") << QByteArray("a\x1b]0;\xc5\x9c\x07"
                                                                       "b")
                                                         << QStringList{"ab"} << "\u015c";
    QTest::newRow("the last of two titles")
        << QByteArray("\x1b]0;one\x07x\x1b]2;two\x07") << QStringList{"x"} << "two";
    QTest::newRow("an empty title") << QByteArray("\x1b]0;\x07x") << QStringList{"x"} << "";
    // Dropped from this title are the tab, 01, DEL, the control character U+0085, the invalid FF
    // and the cut sequence e2 82. What is left is abcd.
    QTest::newRow("title without control characters") << QByteArray("\x1b]0;a\tb\x01"
                                                                    "c\x7f\xc2\x85"
                                                                    "d\xff\xe2\x82\x07x")
                                                      << QStringList{"x"} << "abcd";
    // The address inside the string is dropped and the word between the two strings is ordinary
    // output.
    QTest::newRow("a hyperlink is no title, its text shows")
        << QByteArray("a\x1b]8;;http://x.org/\x1b\\link\x1b]8;;\x1b\\b") << QStringList{"alinkb"}
        << "-";
    QTest::newRow("icon name alone is no title")
        << QByteArray("\x1b]1;icon\x07x") << QStringList{"x"} << "-";
    QTest::newRow("OSC without a number")
        << QByteArray("\x1b]title\x07x") << QStringList{"x"} << "-";
    QTest::newRow("DCS dropped whole")
        << QByteArray("a\x1bPq#0;2;0;0;0#1~~@@-\x1b\\b") << QStringList{"ab"} << "-";
    // BEL ends an OSC but not a DCS, so zz still belongs to the body and must not appear.
    QTest::newRow("BEL does not end a DCS")
        << QByteArray("a\x1bP1$r\x07zz\x1b\\b") << QStringList{"ab"} << "-";
    QTest::newRow("SOS, PM and APC dropped whole")
        << QByteArray("a\x1bXsos\x1b\\b\x1b^pm\x1b\\c\x1b_apc\x1b\\d") << QStringList{"abcd"}
        << "-";
    // The line ends in the body make no new rows, and the BEL does not end this kind of string
    // either. The row is just ab.
    QTest::newRow("a string's body holds line ends and controls")
        << QByteArray("a\x1b_x\ny\r\nz\xc3\xa9\x07\t\x1b\\b") << QStringList{"ab"} << "-";
    QTest::newRow("CAN cuts a string off") << QByteArray("a\x1b]0;never\x18"
                                                         "b")
                                           << QStringList{"ab"} << "-";
    QTest::newRow("SUB cuts a string off") << QByteArray("a\x1bPdata\x1a"
                                                         "b")
                                           << QStringList{"ab"} << "-";
    // The ESC ends the string without a terminator, so t does not become a title. That same ESC
    // then begins a new code with the x.
    QTest::newRow("ESC and another byte end a string, unfinished")
        << QByteArray("a\x1b]0;t\x1bxb") << QStringList{"a{1b78}b"} << "-";
    QTest::newRow("ESC [ inside a string begins a CSI")
        << QByteArray("a\x1b]0;t\x1b[31mb") << QStringList{"ab"} << "-";
    QTest::newRow("ST outside a string is a code of its own")
        << QByteArray("a\x1b\\b") << QStringList{"a{1b5c}b"} << "-";
    // The lines up to the BEL are all body, so they give no rows. They land in the title with
    // their line ends removed, which is why "it" and "more" run together.
    QTest::newRow("an unterminated string takes the output that follows")
        << QByteArray("a\x1b]0;part of it\nmore output\r\nand more\x07"
                      "b\nc")
        << QStringList{"ab", "c"} << "part of itmore outputand more";
    QTest::newRow("colours go on across a string")
        << QByteArray("\x1b[31mr\x1b]0;t\x07g\x1b[0mw") << QStringList{"rgw"} << "t";
}

// Each case whole, cut once and twice at every place, and cut at random: the same cells, the
// same column and the same title.
void TestConsoleModel::strings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QString, title);
    ConsoleModel whole;
    write(whole, bytes);
    QCOMPARE(rows(whole), expected);
    QCOMPARE(takenTitle(whole), title);
    const QStringList styled = styledRows(whole);
    // Unlike the test of plain decoding this one tries every pair of cuts, because the bodies are
    // longer than a few bytes and a cut at both ends of a body matters. The number of models grows
    // with the square of the length, so the samples are kept short.
    for (int i = 0; i <= bytes.size(); ++i) {
        for (int j = i; j <= bytes.size(); ++j) {
            ConsoleModel m;
            write(m, bytes.left(i));
            write(m, bytes.mid(i, j - i));
            write(m, bytes.mid(j));
            const QString where = QStringLiteral("cut at %1, %2").arg(i).arg(j);
            QVERIFY2(styledRows(m) == styled, qPrintable(where));
            QVERIFY2(m.outputColumn() == whole.outputColumn(), qPrintable(where));
            QVERIFY2(takenTitle(m) == title, qPrintable(where));
        }
    }
    // Pieces of 1 to 4 bytes cut one string many times over, which two cuts cannot do. The fixed
    // seed makes a failure repeatable.
    QRandomGenerator random(20261225);
    for (int round = 0; round < 100; ++round) {
        ConsoleModel m;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = random.bounded(1, 5);
            write(m, bytes.mid(at, n));
            at += n;
        }
        QCOMPARE(styledRows(m), styled);
        QCOMPARE(takenTitle(m), title);
    }
}

// A string of megabytes shows nothing and keeps nothing but a title's worth, which is cut
// at a character; the title is handed out once.
void TestConsoleModel::longStringsAreDroppedWithinBounds()
{
    ConsoleModel m;
    // Two bytes repeated 1,048,576 times make 2 MiB. The pieces of 4096 bytes are even, so they
    // never cut a character in two; the cut the test is about is the one at the title's limit.
    const QByteArray body = QByteArray("\xc3\xa9").repeated(1 << 20);
    // The DCS comes second on purpose: its body must neither show nor replace the title that the
    // OSC before it has set.
    for (const QByteArray& start : {QByteArray("\x1b]0;"), QByteArray("\x1bP")}) {
        write(m, start);
        for (qsizetype at = 0; at < body.size(); at += 4096)
            write(m, body.mid(at, 4096));
        write(m, "\x1b\\after\n");
    }
    QCOMPARE(rows(m), (QStringList{"after", "after", ""}));
    const std::optional<std::string> title = m.takeTitle();
    QVERIFY(title);
    // Together with the next check this fixes the limit at a whole character: 128 letters of 2
    // bytes are 256 bytes, exactly kTitleMax.
    QCOMPARE(title->size(), ConsoleDecoder::kTitleMax);
    QCOMPARE(QString::fromStdString(*title), QString(QChar(0xe9)).repeated(128));
    QVERIFY(!m.takeTitle());
}

// Octave never ended a string: the prompt does, and what comes after it shows.
void TestConsoleModel::anUnfinishedStringEndsAtThePrompt()
{
    ConsoleModel m;
    // The LF belongs to the body of the open string and is not a line end of the output. The x
    // still gets a row of its own, because text of the other stream follows it.
    m.writeStreamText(ConsoleModel::kStdOut, "x\x1b]0;unfinished\n", ConsoleColour::Blue,
                      ConsoleColour::White);
    m.writeStreamText(ConsoleModel::kStdErr, "e\x1bPdata", ConsoleColour::Red,
                      ConsoleColour::White);
    open(m);
    QCOMPARE(enter(m), QString());
    write(m, "shown\n");
    QCOMPARE(rows(m), (QStringList{"x", "e", ">", "shown", ""}));
    // A string that the prompt ended is not complete, so its text must not become the title.
    QCOMPARE(takenTitle(m), QStringLiteral("-"));
}

void TestConsoleModel::clearScreenSequence_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("clears");
    QTest::addColumn<QStringList>("tail"); // the last rows afterwards

    // What octave-cli's clc writes with line editing: TERM=xterm, then TERM=vt100.
    QTest::newRow("home, then clear the screen")
        << QByteArray("x = 1\n\x1b[H\x1b[2J") << true << QStringList{""};
    // Clear below wipes the whole console only when the cursor was sent home just before it. The
    // cases further down put nothing, text or another cursor position in between, and each of them
    // must keep the old rows.
    QTest::newRow("home, then clear below")
        << QByteArray("x = 1\n\x1b[H\x1b[J") << true << QStringList{""};
    // The order can be reversed: after the clear, the home that follows is not a second clear, and
    // y lands on the first row.
    QTest::newRow("clear, then home")
        << QByteArray("x\n\x1b[2J\x1b[Hy") << true << QStringList{"y"};
    QTest::newRow("clear with scroll-back")
        << QByteArray("x\n\x1b[3Jy") << true << QStringList{"y"};
    QTest::newRow("home 1;1 counts as home")
        << QByteArray("x\n\x1b[1;1H\x1b[0Jy") << true << QStringList{"y"};
    QTest::newRow("clear below without home keeps the text")
        << QByteArray("x\n\x1b[Jy") << false << QStringList{"x", "y"};
    QTest::newRow("text between home and clear below")
        << QByteArray("x\n\x1b[Hz\x1b[J") << false << QStringList{"x", "z"};
    QTest::newRow("cursor elsewhere, then clear below")
        << QByteArray("x\n\x1b[5;1H\x1b[J") << false << QStringList{"x", ""};
    // Code 2 means the whole line with K and the whole screen with J, so the final letter has to
    // be looked at as well as the number.
    QTest::newRow("clear line is no clear")
        << QByteArray("x\n\x1b[2K") << false << QStringList{"x", ""};
}

// Octave's clc clears the console as Clear does; split anywhere, it still does.
void TestConsoleModel::clearScreenSequence()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, clears);
    QFETCH(QStringList, tail);
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        ConsoleModel m;
        // More lines than the store holds, so old lines have already scrolled off when the
        // sequence arrives. An open input line with text on it is added to check that a clear
        // leaves it alone.
        for (int i = 0; i < 1100; ++i)
            write(m, "filler\n");
        open(m);
        m.insertText("typed");
        const std::uint64_t clearsBefore = m.clearCount();
        write(m, bytes.left(cut));
        write(m, bytes.mid(cut));
        const QStringList shown = rows(m);
        // After a clear the tail must be all there is. Without one the filler is still above it,
        // so the last rows are compared and the total has to be larger than the tail.
        if (clears)
            QVERIFY2(shown == tail, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        else
            QVERIFY2(shown.size() > tail.size() && shown.mid(shown.size() - tail.size()) == tail,
                     qPrintable(QStringLiteral("cut at %1").arg(cut)));
        // Home and clear arrive as two sequences but count as one clear, wherever the write was
        // cut. Counting both would give 2 here.
        QCOMPARE(m.clearCount() - clearsBefore, std::uint64_t{clears ? 1u : 0u});
        QVERIFY(m.isInputOpen());
        QCOMPARE(QString::fromStdString(m.inputText()), QStringLiteral("typed"));
    }
}

void TestConsoleModel::streams_data()
{
    // Steps: "o:" or "e:" and bytes for standard output or error, "f" flushes the streams,
    // "p" opens the prompt, "w:" and bytes writes at once.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("whole lines in the order they arrive")
        << QByteArrayList{"o:1\n", "e:e1\n", "o:2\n"} << QStringList{"1 b/w", "e1 rr/ww", "2 b/w"};
    // The error line is finished first, so it is shown first even though standard output began
    // earlier. The 28 is held until 11 and the line end arrive, and then comes out as one row.
    QTest::newRow("a partial line waits for its end")
        << QByteArrayList{"o:28", "e:e1999", "e:9\n", "o:11\n"}
        << QStringList{"e19999 rrrrrr/wwwwww", "2811 bbbb/wwww"};
    QTest::newRow("several lines in one write, the rest held")
        << QByteArrayList{"o:a\nb\nc", "e:x\n", "o:\n"}
        << QStringList{"a b/w", "b b/w", "x r/w", "c b/w"};
    // The list with one empty string means that no row has any text. The test turns it into an
    // empty list before comparing.
    QTest::newRow("nothing shown until a line ends")
        << QByteArrayList{"o:abc", "e:def"} << QStringList{""};
    QTest::newRow("flush shows the partial lines, oldest first")
        << QByteArrayList{"e:err", "o:out", "f"} << QStringList{"err rrr/www", "out bbb/www"};
    // Nothing else was written after the flush, so the rest of the line joins the row on which
    // "give" already stands.
    QTest::newRow("a flushed line continues with its own stream")
        << QByteArrayList{"o:give", "f", "o:: 5\n"} << QStringList{"give: 5 bbbbbbb/wwwwwww"};
    // The error text cannot be appended to the flushed "give", so it starts a new row. The rest of
    // the output line then cannot return to its old row and gets one of its own.
    QTest::newRow("the other stream starts a line of its own")
        << QByteArrayList{"o:give", "f", "e:boom\n", "o:n\n"}
        << QStringList{"give bbbb/wwww", "boom rrrr/wwww", "n b/w"};
    QTest::newRow("the prompt shows what is held")
        << QByteArrayList{"o:ans", "e:warn", "p"} << QStringList{"ans bbb/www", "warn rrrr/wwww"};
    // The CR is held with its text. If it acted on the screen at once, the line e written in
    // between could be overwritten.
    QTest::newRow("CR stays inside its stream's line")
        << QByteArrayList{"o:10%\r", "e:e\n", "o:99%\r\n"} << QStringList{"e r/w", "99% bbb/www"};
    // Code 32 stays with standard output: the error line between the two halves of "green" is
    // plain red, and the next output line is still in colour 2.
    QTest::newRow("escape colours belong to their stream")
        << QByteArrayList{"o:\x1b[32mgr", "e:er\n", "o:een\n", "o:x\n"}
        << QStringList{"er rr/ww", "green #2#2#2#2#2/wwwww", "x #2/w"};
    // Each stream needs its own decoder state. With a shared one the bytes c3, e2, 82 would follow
    // each other and both characters would be broken.
    QTest::newRow("a cut UTF-8 character is joined in its stream")
        << QByteArrayList{"o:\xc3", "e:\xe2\x82", "o:\xa9\n", "e:\xac\n"}
        << QStringList{"é b/w", "€ r/w"};
    QTest::newRow("text after a clear screen is its stream's line")
        << QByteArrayList{"o:old\n\x1b[H\x1b[2Jnew", "f", "e:err\n"}
        << QStringList{"new bbb/www", "err rrr/www"};
    // Text written at once is shown in the model's own colours, silver on white here. It neither
    // contains nor releases the held text, which comes out later on its own row.
    QTest::newRow("writes at once end a held line's turn")
        << QByteArrayList{"o:held", "w:now\n", "o:\n"}
        << QStringList{"now sss/www", "held bbbb/wwww"};
}

void TestConsoleModel::streams()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QStringList, expected);
    ConsoleModel m;
    for (const QByteArray& step : steps) {
        // Cuts off the letter and the first colon, so "o:: 5\n" writes ": 5" and a line end. For
        // the steps f and p the result is empty and unused.
        const std::string bytes = step.mid(2).toStdString();
        if (step.startsWith("o:"))
            m.writeStreamText(ConsoleModel::kStdOut, bytes, ConsoleColour::Blue,
                              ConsoleColour::White);
        else if (step.startsWith("e:"))
            m.writeStreamText(ConsoleModel::kStdErr, bytes, ConsoleColour::Red,
                              ConsoleColour::White);
        else if (step.startsWith("w:"))
            m.writeText(bytes);
        else if (step == "f")
            m.flushStreams();
        else if (step == "p")
            open(m);
    }
    QStringList got = styledRows(m);
    // A line end leaves the output on a new empty row, which styledRows shows as " /". It is taken
    // off so that the tables can list just the rows with text.
    if (got.last() == QLatin1String(" /"))
        got.removeLast();
    if (expected == QStringList{""})
        expected.clear();
    QCOMPARE(got, expected);
}

void TestConsoleModel::interleavedStreamsKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QByteArray out;
    QByteArray err;
    // The two streams add up to 600 rows, fewer than the 1024 the store keeps, so nothing scrolls
    // off and each row can be accounted for at the end.
    for (int i = 1; i <= 300; ++i) {
        out += QByteArray::number(i) + "\n";
        err += "e" + QByteArray::number(i) + "\n";
    }
    QTest::newRow("disp(i) and fputs(stderr, e<i>)") << out << err;
    QTest::newRow("UTF-8, escapes and colours")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac\n\x1b[1;32mok\x1b[0m done\n").repeated(40)
        << QByteArray("\xf0\x9d\x84\x9e error: \x1b[31mboom\x1b[m\n"
                      "warning: \x1b\t!x\n")
               .repeated(40);
    // Empty lines on one stream only: they have no colour to tell whose they are.
    QTest::newRow("empty lines and CR LF")
        << QByteArray("a\r\n\n\nb\r\n").repeated(60) << QByteArray("x\r\ny\n").repeated(60);
}

// Whatever the pieces and their order, each line of a stream arrives whole, in its order and
// in its colours, between whole lines of the other.
void TestConsoleModel::interleavedStreamsKeepTheirLines()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // Builds the reference: one stream written alone and in one piece, with its colour as the
    // output colour. The rows must look the same when the other stream is mixed in.
    const auto alone = [](const QByteArray& bytes, ConsoleColour fg) {
        ConsoleModel m;
        m.setOutputColours(fg, ConsoleColour::White);
        write(m, bytes);
        QStringList lines = styledRows(m);
        lines.removeLast(); // the empty line after the last line end
        return lines;
    };
    const QStringList outLines = alone(out, ConsoleColour::Blue);
    const QStringList errLines = alone(err, ConsoleColour::Red);

    QRandomGenerator random(20261222);
    for (int round = 0; round < 100; ++round) {
        ConsoleModel m;
        qsizetype outAt = 0;
        qsizetype errAt = 0;
        while (outAt < out.size() || errAt < err.size()) {
            // While both streams have bytes left the choice is random; once one is used up the
            // other is taken. The loop condition makes sure that the chosen one still has
            // something to give.
            const bool takeOut =
                errAt >= err.size() || (outAt < out.size() && random.bounded(2) == 0);
            // Pieces of 1 to 11 bytes, so that a write may end inside a character, an escape or a
            // line, or span several short lines.
            const qsizetype n = random.bounded(1, 12);
            if (takeOut) {
                m.writeStreamText(ConsoleModel::kStdOut, view(out.mid(outAt, n)),
                                  ConsoleColour::Blue, ConsoleColour::White);
                outAt += n;
            } else {
                m.writeStreamText(ConsoleModel::kStdErr, view(err.mid(errAt, n)),
                                  ConsoleColour::Red, ConsoleColour::White);
                errAt += n;
            }
        }
        // Both samples end in a line end, so at this point nothing may still be waiting for one.
        QCOMPARE(m.heldBytes(), std::size_t{0});
        QStringList shown = styledRows(m);
        shown.removeLast();
        // Each row is the next line of one stream; both streams are used up in the end.
        qsizetype o = 0;
        // The two counters are the next expected row of each stream. Standard output is tried
        // first, so a row that looked the same in both would be counted for it; the samples avoid
        // this by colour and by having empty lines in one stream alone.
        qsizetype e = 0;
        for (const QString& row : shown) {
            if (o < outLines.size() && row == outLines[o])
                ++o;
            else if (e < errLines.size() && row == errLines[e])
                ++e;
            else
                QFAIL(qPrintable(QStringLiteral("round %1: unexpected row \"%2\" after %3 + %4")
                                     .arg(round)
                                     .arg(row)
                                     .arg(o)
                                     .arg(e)));
        }
        // Each row having matched is not enough, since rows could be missing at the end. Both
        // lists must also be used up.
        QCOMPARE(o, outLines.size());
        QCOMPARE(e, errLines.size());
    }
}

void TestConsoleModel::aLargeReadShowsWhatSmallReadsShow_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("read");

    const QByteArray utf8Line(
        "Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac 12,50 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9d\x84\x9e na\xc3\xafve\n");
    const auto lines = [](const QByteArray& line, int n) {
        QByteArray out;
        out.reserve(line.size() * n);
        for (int i = 0; i < n; ++i)
            out += line;
        return out;
    };
    // One such line is 37 bytes, so 12,000 of them are 444,000 bytes, well above the 262,144 the
    // test insists on and far more lines than the store keeps.
    const QByteArray many = lines(utf8Line, 12000);
    QTest::newRow("short UTF-8 lines") << QByteArray("start\n") << many;
    // The row that chose the colour has scrolled off long before the end. The colour still has to
    // reach the rows that are kept, even if the text in between is never stored.
    QTest::newRow("a colour chosen early and kept")
        << QByteArray() << lines(utf8Line, 500) + "\x1b[31mred\n" + many;
    QTest::newRow("a colour chosen early and reset late")
        << QByteArray()
        << lines(utf8Line, 500) + "\x1b[31mred\n" + lines(utf8Line, 9000) + "\x1b[0m" +
               lines(utf8Line, 3000);
    QTest::newRow("a colour still on at the end") << QByteArray() << many + "\x1b[1;34mstill blue";
    // The cleared rows are gone either way, but the clear itself must still be counted and the
    // line numbers must agree.
    QTest::newRow("the screen cleared early on")
        << QByteArray("old\n") << lines(utf8Line, 100) + "\x1b[H\x1b[2J" + many;
    // The long line takes several lines of the store, and each of them has a number. Counting line
    // ends alone would give a wrong first line number.
    QTest::newRow("a line longer than a line of the store")
        << QByteArray() << lines(utf8Line, 3000) + QByteArray(20000, 'L') + '\n' + many;
    // The last byte of the character opens the large read, so that read has to begin with the
    // decoder state the earlier write left behind.
    QTest::newRow("a character cut before the read")
        << QByteArray("cut \xe2\x82") << QByteArray("\xac\n") + many;
    QTest::newRow("an unfinished line before the read")
        << QByteArray("half a line ") << QByteArray("and its end\n") + many;
    QTest::newRow("returns, tabs and control bytes")
        << QByteArray() << lines("10%\r20%\t\x07\x7f\xff\r\n", 40000);
    // The next three cases have about a thousand lines, so the lines must be wide to pass the size
    // check: 301 bytes times 1023, plus 3, is 307,926.
    const QByteArray wide(300, 'w');
    // With one line end fewer than the store has lines, the text after the last one fills the last
    // row and nothing scrolls off. The two cases after it drop one line and two.
    QTest::newRow("one line end fewer than the store's lines")
        << QByteArray() << lines(wide + '\n', ConsoleModel::kLineCount - 1) + "end";
    QTest::newRow("as many line ends as the store's lines")
        << QByteArray() << lines(wide + '\n', ConsoleModel::kLineCount) + "end";
    QTest::newRow("one line end more than the store's lines")
        << QByteArray() << lines(wide + '\n', ConsoleModel::kLineCount + 1) + "end";
}

// Octave's output comes in reads of any size, up to the pipe's 1 MB: a read far larger than the
// store shows the same lines, numbers them the same and leaves the same colours as small reads.
void TestConsoleModel::aLargeReadShowsWhatSmallReadsShow()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, read);
    // Guards the table: a smaller sample could pass without ever being a large read.
    QVERIFY(read.size() > 256 * 1024);
    ConsoleModel large;
    ConsoleModel small;
    for (ConsoleModel* m : {&large, &small}) {
        m->setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
        write(*m, before);
    }
    write(large, read);
    // Pieces of 4000 bytes may cut lines and characters anywhere, which the earlier tests have
    // shown to make no difference.
    for (qsizetype at = 0; at < read.size(); at += 4000)
        write(small, read.mid(at, 4000));
    QCOMPARE(styledRows(large), styledRows(small));
    // What comes next is written in the colours the read left.
    for (ConsoleModel* m : {&large, &small})
        write(*m, "+\n");
    // Selections are kept by line number, so equal text is not enough: the count of lines dropped
    // so far has to agree as well.
    QCOMPARE(large.firstLineNumber(), small.firstLineNumber());
    QCOMPARE(large.outputRow(), small.outputRow());
    QCOMPARE(large.clearCount(), small.clearCount());
    QCOMPARE(styledRows(large), styledRows(small));
    QCOMPARE(large.saveBytes(), small.saveBytes());
}

// Wherever the last line end of a write falls, what follows it waits and what comes before is
// on screen.
void TestConsoleModel::theBytesAfterTheLastLineEndWait()
{
    // The line end moves through all 40 places. From place 21 on a second one is added at a third
    // of the way, 21 giving 7, so there are two finished lines and the output row is 2 instead of
    // 1.
    for (int at = 0; at < 40; ++at) {
        QByteArray bytes(40, 'a');
        bytes[at] = '\n';
        if (at > 20)
            bytes[at / 3] = '\n';
        ConsoleModel m;
        m.writeStreamText(ConsoleModel::kStdOut, view(bytes), ConsoleColour::Blue,
                          ConsoleColour::White);
        // Held are the bytes behind the last line end: 40 - at - 1. That is 39 when it comes first
        // and 0 when it comes last.
        QCOMPARE(m.heldBytes(), static_cast<std::size_t>(bytes.size() - at - 1));
        QCOMPARE(m.outputRow(), at > 20 ? 2 : 1);
        m.flushStreams();
        // After the flush the rows joined by line ends are the input again, so holding back has
        // neither lost nor doubled a byte.
        QCOMPARE(rows(m).join(QLatin1Char('\n')).toLatin1(), bytes);
    }
}

// A line far longer than a line of the store is shown as it comes, not held in memory.
void TestConsoleModel::longStreamLineIsNotHeldBack()
{
    ConsoleModel m;
    const QByteArray chunk(4096, 'x');
    for (int i = 0; i < 100; ++i) {
        m.writeStreamText(ConsoleModel::kStdOut, view(chunk), ConsoleColour::Blue,
                          ConsoleColour::White);
        // Checked after each chunk and not once at the end, because the limit has to hold while
        // the line is still growing.
        QVERIFY(m.heldBytes() < ConsoleModel::kHoldLimit);
    }
    // The error line arrives in the middle of the long line. It must get a row of its own, and the
    // x's still held then follow behind it.
    m.writeStreamText(ConsoleModel::kStdErr, "e\n", ConsoleColour::Red, ConsoleColour::White);
    m.writeStreamText(ConsoleModel::kStdOut, "\n", ConsoleColour::Blue, ConsoleColour::White);
    std::size_t xs = 0;
    for (int row = 0; row <= m.lastUsedRow(); ++row) {
        const std::string bytes = m.lineBytes(row);
        xs += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'x'));
        QVERIFY(bytes.size() <= static_cast<std::size_t>(ConsoleModel::kMaxLineCells));
    }
    // 100 chunks of 4096 make 409,600. All of them still fit in the store, so none may be missing,
    // and the saved text has to contain the same number.
    QCOMPARE(xs, std::size_t{409600});
    const std::string saved = m.saveBytes();
    QCOMPARE(static_cast<std::size_t>(std::count(saved.begin(), saved.end(), 'x')), xs);
    QVERIFY(saved.find("\r\ne\r\n") != std::string::npos);
}

void TestConsoleModel::fullStoreDropsTheOldestLine()
{
    ConsoleModel m;
    for (int i = 1; i <= 1024; ++i)
        write(m, "L" + QByteArray::number(i) + "\n");
    // 1024 lines that each end in a line end need 1025 rows, counting the empty one at the end. So
    // L1 was dropped, row 0 holds L2 and row 1023 is empty.
    QCOMPARE(describe(m.line(0)), QStringLiteral("L2"));
    QCOMPARE(describe(m.line(1022)), QStringLiteral("L1024"));
    QCOMPARE(describe(m.line(1023)), QString());
    QCOMPARE(m.outputRow(), 1023);
    // Counts the lines dropped so far, starting from 0: one line is gone, so the line at row 0 has
    // number 1.
    QCOMPARE(m.firstLineNumber(), 1);

    // Text without a line end fills the empty last row and drops nothing. It is the LF after it
    // that needs a new row and pushes L2 out.
    write(m, "L1025");
    QCOMPARE(describe(m.line(1023)), QStringLiteral("L1025"));
    write(m, "\n");
    QCOMPARE(describe(m.line(0)), QStringLiteral("L3"));
    QCOMPARE(describe(m.line(1022)), QStringLiteral("L1025"));
}

void TestConsoleModel::longLinesContinueOnTheNextLine()
{
    ConsoleModel m;
    const QByteArray bytes(ConsoleModel::kMaxLineCells + 5, 'x');
    write(m, bytes);
    QCOMPARE(m.line(0).size(), ConsoleModel::kMaxLineCells);
    QCOMPARE(describe(m.line(1)), QStringLiteral("xxxxx"));
    // The two lines of the store are one line of output: saved as it came.
    const std::string saved = m.saveBytes();
    // No line break is saved where the store had to split the line. The first one comes after all
    // the cells, and the next belongs to the empty line below.
    QVERIFY(saved.starts_with(std::string(ConsoleModel::kMaxLineCells + 5, 'x') + "\r\n\r\n"));
}

namespace {

// A printable byte for every offset whose pattern does not repeat at a store line's length, so
// that a cell out of place or lost shows.
char patternByte(qint64 i)
{
    // Gives the bytes 0x21 to 0x79, which are all visible and not blank. As 89 is prime, the
    // pattern lines up again after a store line only if the length of that line is a multiple of
    // 89. The offset must not be negative.
    return static_cast<char>(0x21 + i % 89);
}

// The first argument is the offset in the whole line, so pieces made one at a time join into the
// same pattern as one large piece. The array starts uninitialised because the loop sets each byte.
QByteArray patternBytes(qint64 from, qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = patternByte(from + i);
    return out;
}

} // namespace

void TestConsoleModel::longLineIsStoredAndSavedWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("stream");

    // Five full store lines and 17 more cells, so the line ends in a sixth.
    const QByteArray plain = patternBytes(0, 5 * ConsoleModel::kMaxLineCells + 17);
    QTest::newRow("plain text over six store lines") << plain << 4096 << false;
    QTest::newRow("plain text through a stream, in large reads") << plain << 65536 << true;
    // Shortened to a little over two store lines, because 7 bytes at a time takes many writes.
    QTest::newRow("plain text in tiny writes")
        << plain.left(2 * ConsoleModel::kMaxLineCells + 3) << 7 << true;
    QByteArray utf8;
    // The repeated text is 18 bytes but 10 cells, so a limit of six times the cell count in bytes
    // gives about 3.3 store lines. The pieces of 4093 bytes are no multiple of 18, so the cuts
    // move through the text and fall inside characters too.
    while (utf8.size() < 3 * ConsoleModel::kMaxLineCells * 2)
        utf8 += "caf\xc3\xa9 \xe2\x82\xac\xf0\x9d\x84\x9e \xe4\xb8\xad-";
    QTest::newRow("UTF-8 cut between writes") << utf8 << 4093 << true;
    QByteArray coloured;
    // The size counts the bytes of the escapes, which take no cells. A little more than half of it
    // is text, still enough to fill more than one line of the store.
    for (int i = 0; coloured.size() < 3 * ConsoleModel::kMaxLineCells; ++i)
        coloured += "\x1b[3" + QByteArray::number(i % 8) + "mword" + QByteArray::number(i) + ' ';
    QTest::newRow("coloured words") << coloured << 1000 << true;
}

// A line longer than a line of the store goes on over several; saved and copied, it is the one
// line it was.
void TestConsoleModel::longLineIsStoredAndSavedWhole()
{
    QFETCH(QByteArray, line);
    QFETCH(int, chunk);
    QFETCH(bool, stream);
    ConsoleModel m;
    write(m, "before\n");
    for (qsizetype at = 0; at < line.size(); at += chunk) {
        const QByteArray part = line.mid(at, chunk);
        if (stream)
            m.writeStreamText(ConsoleModel::kStdOut, view(part), ConsoleColour::Blue,
                              ConsoleColour::White);
        else
            write(m, part);
    }
    if (stream)
        m.writeStreamText(ConsoleModel::kStdOut, "\nafter\n", ConsoleColour::Blue,
                          ConsoleColour::White);
    else
        write(m, "\nafter\n");
    for (int row = 0; row <= m.lastUsedRow(); ++row)
        QVERIFY(m.line(row).size() <= ConsoleModel::kMaxLineCells);
    // Row 0 is "before", then come the rows of the long line, then "after" and an empty row. A
    // last row above 3 therefore proves that the line took at least two rows.
    QVERIFY(m.lastUsedRow() > 3);

    // Escapes are the console's, not text: what is saved is the text they leave.
    ConsoleModel reference;
    // Written alone and at once, the line leaves just its text in the cells. Joining the rows
    // without separators gives what a save should contain, with the escapes gone.
    write(reference, line);
    QByteArray text;
    for (int row = 0; row <= reference.lastUsedRow(); ++row)
        text += QByteArray::fromStdString(reference.lineBytes(row));

    const QByteArray saved = QByteArray::fromStdString(m.saveBytes());
    QVERIFY(saved.startsWith("before\r\n" + text + "\r\nafter\r\n\r\n"));
    // A save has one line break for each store line, less those inside the long line. With six
    // rows for the line the last used row is 8, and 8 - 3 = 5 breaks are missing.
    QCOMPARE(saved.count("\r\n"), ConsoleModel::kLineCount - (m.lastUsedRow() - 3));
    m.selectAll();
    // Copied text has bare LF between lines, while saved text has CR LF. Both leave out the breaks
    // the store put into the long line.
    QCOMPARE(QByteArray::fromStdString(m.selectedBytes()), "before\n" + text + "\nafter\n");
}

// A line of 100 MB, far more than the store holds: its newest part is kept in full lines of the
// store, in order, and saved as one line.
void TestConsoleModel::hundredMegabyteLineKeepsItsTail()
{
    constexpr qint64 total = 100'000'000;
    constexpr qint64 chunk = 65536;
    ConsoleModel m;
    QByteArray part;
    for (qint64 at = 0; at < total; at += chunk) {
        // The last piece is shorter, as 100,000,000 is not a multiple of 65,536. Each piece is
        // made when it is needed, so the whole line is never in the test's memory.
        part = patternBytes(at, std::min(chunk, total - at));
        m.writeStreamText(ConsoleModel::kStdOut, view(part), ConsoleColour::Blue,
                          ConsoleColour::White);
        QVERIFY(m.heldBytes() < ConsoleModel::kHoldLimit);
    }
    m.writeStreamText(ConsoleModel::kStdOut, "\n", ConsoleColour::Blue, ConsoleColour::White);
    QCOMPARE(m.outputRow(), ConsoleModel::kLineCount - 1);
    // The line fills total / kMaxLineCells store lines and part of one more, so the empty row
    // after it has the number total / kMaxLineCells + 1. That row is the last of the store, and
    // going back kLineCount - 1 lines gives the number of the first.
    QCOMPARE(m.firstLineNumber(),
             total / ConsoleModel::kMaxLineCells + 1 - (ConsoleModel::kLineCount - 1));

    // The rows above the empty last one hold the newest cells of the line: the full store lines
    // before the last, partly filled one.
    const qint64 lastPart = total % ConsoleModel::kMaxLineCells;
    // Of the store's rows one is empty and one is partly filled, which leaves kLineCount - 2 full
    // ones.
    const qint64 kept =
        qint64(ConsoleModel::kLineCount - 2) * ConsoleModel::kMaxLineCells + lastPart;
    const QByteArray saved = QByteArray::fromStdString(m.saveBytes());
    // The 4 extra bytes are two line breaks, one that ends the long line and one for the empty row
    // after it.
    QCOMPARE(saved.size(), kept + 4);
    QVERIFY(saved == patternBytes(total - kept, kept) + "\r\n\r\n");
}

void TestConsoleModel::inputLinePlacement_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("whileOpen");
    QTest::addColumn<int>("inputRow");
    QTest::addColumn<QStringList>("afterEnter");

    QTest::newRow("empty console: on the top line")
        << QByteArray() << QByteArray() << 0 << QStringList{">cmd", ""};
    QTest::newRow("after a finished line: on the empty line")
        << QByteArray("ans = 1\n") << QByteArray() << 1 << QStringList{"ans = 1", ">cmd", ""};
    // The output row is not empty, so the prompt must not be appended to abc. It takes the row
    // below, and abc counts as finished once the line is entered.
    QTest::newRow("after unfinished output: on the line below")
        << QByteArray("abc") << QByteArray() << 1 << QStringList{"abc", ">cmd", ""};
    QTest::newRow("output while open goes above")
        << QByteArray() << QByteArray("x = 1\n") << 1 << QStringList{"x = 1", ">cmd", ""};
    QTest::newRow("unfinished output while open pushes the line down")
        << QByteArray("a\n") << QByteArray("err") << 2 << QStringList{"a", "err", ">cmd", ""};
    // After the last CR the output column is 0 although the row holds text. The input line has to
    // go by the row being empty and not by the column, or it would cover 99%.
    QTest::newRow("progress line while open")
        << QByteArray() << QByteArray("10%\r99%\r") << 1 << QStringList{"99%", ">cmd", ""};
}

void TestConsoleModel::inputLinePlacement()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, whileOpen);
    QFETCH(int, inputRow);
    QFETCH(QStringList, afterEnter);

    ConsoleModel m;
    m.setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
    write(m, before);
    // Prompt and typed text get different colours here, so that the later check can tell which
    // pair was used for which cells.
    m.openInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Red,
                    ConsoleColour::Silver);
    m.insertText("cmd");
    write(m, whileOpen);
    QVERIFY(m.isInputOpen());
    QCOMPARE(m.inputRow(), inputRow);
    QCOMPARE(enter(m), QStringLiteral("cmd"));
    QVERIFY(!m.isInputOpen());
    QCOMPARE(rows(m), afterEnter);
    QCOMPARE(m.outputColumn(), 0);
    // Entering leaves the output on an empty row, so the entered line is the last but one. It has
    // one prompt cell in black on white and three typed cells in red on silver.
    QCOMPARE(colours(m.line(afterEnter.size() - 2)), QStringLiteral("krrr/wsss"));
    // The first enter has closed the line, so a second one must fail instead of sending an empty
    // answer.
    QCOMPARE(enter(m), QStringLiteral("<closed>"));
}

void TestConsoleModel::reopeningKeepsTypedText()
{
    ConsoleModel m;
    open(m, ">");
    m.insertText("partial");
    m.moveCursor(ConsoleModel::Move::Left, false);
    open(m, ">>");
    QCOMPARE(describe(m.promptCells()), QStringLiteral(">>"));
    QCOMPARE(QString::fromStdString(m.inputText()), QStringLiteral("partial"));
    // "partial" has 7 characters and the cursor was moved left once, so it is at 6. The new prompt
    // replaced the old one without touching text or cursor, and the prompt's length does not
    // count.
    QCOMPARE(m.cursor(), 6);
    QCOMPARE(enter(m), QStringLiteral("partial"));
    QCOMPARE(describe(m.line(0)), QStringLiteral(">>partial"));
}

void TestConsoleModel::inlineInputContinuesTheLastLine()
{
    ConsoleModel m;
    write(m, "give: ");
    // Inline input has no prompt of its own: the output already on the row serves as one. The
    // typed text follows directly behind it, and both stay on row 0 after enter.
    m.openInlineInput(ConsoleColour::Black, ConsoleColour::White);
    QCOMPARE(m.inputRow(), 0);
    m.insertText("42");
    QCOMPARE(enter(m), QStringLiteral("42"));
    QCOMPARE(rows(m), (QStringList{"give: 42", ""}));
}

void TestConsoleModel::clearOutputKeepsTheInputLine()
{
    ConsoleModel m;
    m.setOutputColours(ConsoleColour::Blue, ConsoleColour::White);
    // Fills the store beyond its end, so the clear has to reset the rows after scrolling too. One
    // line is then entered to have something in the history that must survive.
    for (int i = 0; i < 1100; ++i)
        write(m, "line\r\n");
    open(m);
    m.insertText("typed");
    enter(m);
    open(m);
    m.insertText("kept");
    m.clearOutput();
    // All rows of the store are looked at, not just those up to the output position, which is back
    // at row 0 and would hide text left further down.
    for (int row = 0; row < ConsoleModel::kLineCount; ++row)
        QVERIFY(m.line(row).isEmpty());
    QCOMPARE(m.outputRow(), 0);
    QCOMPARE(m.outputColumn(), 0);
    QVERIFY(m.isInputOpen());
    QCOMPARE(m.inputRow(), 0);
    QCOMPARE(QString::fromStdString(m.inputText()), QStringLiteral("kept"));
    QCOMPARE(::history(m), QStringList{"typed"});
    QCOMPARE(m.outputFg(), ConsoleColour::Blue);
    QCOMPARE(enter(m), QStringLiteral("kept"));
    QCOMPARE(rows(m), (QStringList{">kept", ""}));
}

void TestConsoleModel::editing_data()
{
    // Script steps: text to insert, or one of <L> <R> <H> <E> (with S for Shift: <SL>),
    // <BS> <DEL> <ALL> <CUT>.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    // The cursor counts characters from the start of the typed text, without the prompt: after
    // "aé€" it is 3, not the 6 bytes of the text.
    QTest::addColumn<int>("cursor");

    QTest::newRow("insert at the cursor") << QStringList{"ac", "<L>", "b"} << "abc" << 2;
    QTest::newRow("Home and End") << QStringList{"bc", "<H>", "a", "<E>", "d"} << "abcd" << 4;
    QTest::newRow("Backspace and Delete")
        << QStringList{"abcd", "<L>", "<L>", "<BS>", "<DEL>"} << "ad" << 1;
    QTest::newRow("Backspace at the start does nothing")
        << QStringList{"ab", "<H>", "<BS>"} << "ab" << 0;
    QTest::newRow("Delete at the end does nothing") << QStringList{"ab", "<DEL>"} << "ab" << 2;
    QTest::newRow("moves stop at the ends")
        << QStringList{"ab", "<R>", "<R>", "<H>", "<L>", "x"} << "xab" << 1;
    // Left steps over the three bytes of € and Backspace removes both bytes of é. Stopping inside
    // a character would leave broken UTF-8 behind.
    QTest::newRow("multi-byte characters move as one")
        << QStringList{"a\xc3\xa9\xe2\x82\xac", "<L>", "<BS>", "b"} << "ab€" << 2;
    // Typed text never enters a line: CR and LF are dropped like other control characters. Line
    // ends are given a meaning by pasteText alone.
    QTest::newRow("a TAB is text, other controls are dropped")
        << QStringList{"a\tb\x01\r\nc\x7f"} << "a\tbc" << 4;
    QTest::newRow("typing replaces the selection")
        << QStringList{"hello", "<SL>", "<SL>", "p!"} << "help!" << 5;
    QTest::newRow("Backspace deletes the selection")
        << QStringList{"hello", "<H>", "<SR>", "<SR>", "<BS>"} << "llo" << 0;
    QTest::newRow("select all behind the prompt and replace")
        << QStringList{"abc", "<ALL>", "x"} << "x" << 1;
    QTest::newRow("Shift+Home selects to the start")
        << QStringList{"abc", "<L>", "<SH>", "<DEL>"} << "c" << 0;
    // Without Shift, Left goes to the start of the selection and no further. The selection covers
    // cd, so the cursor lands at 2 and x goes between b and c.
    QTest::newRow("Left collapses a selection to its start")
        << QStringList{"abcd", "<SL>", "<SL>", "<L>", "x"} << "abxcd" << 3;
    QTest::newRow("cut removes the selection")
        << QStringList{"abcd", "<SL>", "<SL>", "<CUT>"} << "ab" << 2;
}

void TestConsoleModel::editing()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, cursor);

    ConsoleModel m;
    open(m);
    for (const QString& step : steps) {
        // Steps with Shift are 4 characters long. Removing the first two of "<SL>" and putting "<"
        // back gives "<L>", so each key is compared once for both forms. A step that matches no
        // key is inserted as text.
        const bool shift = step.startsWith(QLatin1String("<S")) && step.size() == 4;
        const QString key = shift ? QStringLiteral("<") + step.mid(2) : step;
        if (key == QLatin1String("<L>"))
            m.moveCursor(ConsoleModel::Move::Left, shift);
        else if (key == QLatin1String("<R>"))
            m.moveCursor(ConsoleModel::Move::Right, shift);
        else if (key == QLatin1String("<H>"))
            m.moveCursor(ConsoleModel::Move::Home, shift);
        else if (key == QLatin1String("<E>"))
            m.moveCursor(ConsoleModel::Move::End, shift);
        else if (key == QLatin1String("<BS>"))
            m.backspace();
        else if (key == QLatin1String("<DEL>"))
            m.deleteForward();
        else if (key == QLatin1String("<ALL>"))
            m.selectInput();
        else if (key == QLatin1String("<CUT>"))
            m.cutInputSelection();
        else
            m.insertText(step.toStdString());
    }
    QCOMPARE(QString::fromStdString(m.inputText()), text);
    QCOMPARE(m.cursor(), cursor);
}

void TestConsoleModel::history_data()
{
    // Steps: "=text" types and enters text, "+text" only types, "^" is Up, "v" is Down, "<home>"
    // and "<left>" move the cursor.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("Up recalls the newest, then older")
        << QStringList{"=a", "=b", "^", "^"} << "a" << QStringList{"a", "b"};
    // Home puts the cursor in front of the draft, so no text stands before it and all entries
    // count. The three steps give b, a and then the draft, which takes part in the walk like an
    // entry.
    QTest::newRow("Up past the oldest wraps to the edited line")
        << QStringList{"=a", "=b", "+draft", "<home>", "^", "^", "^"} << "draft"
        << QStringList{"a", "b"};
    QTest::newRow("and on to the newest")
        << QStringList{"=a", "=b", "+draft", "<home>", "^", "^", "^", "^"} << "b"
        << QStringList{"a", "b"};
    QTest::newRow("Down from the edited line wraps to the oldest")
        << QStringList{"=a", "=b", "v"} << "a" << QStringList{"a", "b"};
    QTest::newRow("Down returns to the edited line")
        << QStringList{"=a", "+dr", "<home>", "^", "v"} << "dr" << QStringList{"a"};
    // The history holds no duplicates: the older a is removed and the new one appended.
    QTest::newRow("an equal entry moves to the newest place")
        << QStringList{"=a", "=b", "=c", "=a"} << "" << QStringList{"b", "c", "a"};
    // The step "=" types nothing, so it enters what the walk has reached. Three steps up from c
    // lead to a, which then moves to the end.
    QTest::newRow("a recalled entry sent unchanged moves to the newest place")
        << QStringList{"=a", "=b", "=c", "^", "^", "^", "="} << "" << QStringList{"b", "c", "a"};
    QTest::newRow("an edited recall is a new entry")
        << QStringList{"=ab", "^", "=c"} << "" << QStringList{"ab", "abc"};
    QTest::newRow("empty input is not stored")
        << QStringList{"=a", "=", "="} << "" << QStringList{"a"};
    QTest::newRow("no history: Up and Down keep the text")
        << QStringList{"+x", "^", "v"} << "x" << QStringList{};
    QTest::newRow("spaces are kept") << QStringList{"= a ", "=a"} << "" << QStringList{" a ", "a"};

    // The first = is the marker of the step and the rest is the text, so "=x=1" enters x=1.
    const QStringList plots{"=plot(x)", "=disp(a)", "=plot(y)", "=x=1"};
    const QStringList plotEntries{"plot(x)", "disp(a)", "plot(y)", "x=1"};
    QTest::newRow("text before the cursor: Up recalls the newest entry beginning with it")
        << plots + QStringList{"+pl", "^"} << "plot(y)" << plotEntries;
    QTest::newRow("and then the older ones that begin with it")
        << plots + QStringList{"+pl", "^", "^"} << "plot(x)" << plotEntries;
    QTest::newRow("past the oldest of them back to the typed text")
        << plots + QStringList{"+pl", "^", "^", "^"} << "pl" << plotEntries;
    QTest::newRow("Down from the typed text: the oldest beginning with it")
        << plots + QStringList{"+pl", "v"} << "plot(x)" << plotEntries;
    QTest::newRow("no entry begins with it: Up changes nothing")
        << QStringList{"=a", "+zz", "^"} << "zz" << QStringList{"a"};
    // The cursor is behind ab, so the X does not take part in the search. The newest entry, xyz,
    // is skipped and abd is recalled.
    QTest::newRow("only the text before the cursor counts")
        << QStringList{"=abc", "=abd", "=xyz", "+abX", "<left>", "^"} << "abd"
        << QStringList{"abc", "abd", "xyz"};
    // The walk goes on searching for ab. If it took the recalled text ab2 as its new beginning, it
    // would never reach ab1.
    QTest::newRow("the walk keeps the text it began with")
        << QStringList{"=ab1", "=x", "=ab2", "+ab", "^", "^"} << "ab1"
        << QStringList{"ab1", "x", "ab2"};
    // The first Up gives ab2. Typing z ends that walk, and the next one looks for entries
    // beginning with ab2z. There is none, so the text stays.
    QTest::newRow("editing a recalled entry begins a new walk")
        << QStringList{"=ab1", "=ab2", "=x", "+a", "^", "+z", "^"} << "ab2z"
        << QStringList{"ab1", "ab2", "x"};
    QTest::newRow("the text compares by bytes, unicode too")
        << QStringList{QStringLiteral("=\u00e91"), "=e2", QStringLiteral("+\u00e9"), "^"}
        << QStringLiteral("\u00e91") << QStringList{QStringLiteral("\u00e91"), "e2"};
}

void TestConsoleModel::history()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    QFETCH(QStringList, entries);

    ConsoleModel m;
    open(m);
    for (const QString& step : steps) {
        if (step == QLatin1String("^")) {
            m.historyUp();
        } else if (step == QLatin1String("v")) {
            m.historyDown();
        } else if (step == QLatin1String("<home>")) {
            m.moveCursor(ConsoleModel::Move::Home, false);
        } else if (step == QLatin1String("<left>")) {
            m.moveCursor(ConsoleModel::Move::Left, false);
        } else {
            // The marker is cut off and the rest typed at the cursor. With "=" the line is entered
            // and a new one opened at once, because the next step needs an open line.
            m.insertText(step.mid(1).toStdString());
            if (step.startsWith(QLatin1Char('='))) {
                enter(m);
                open(m);
            }
        }
    }
    QCOMPARE(QString::fromStdString(m.inputText()), shown);
    QCOMPARE(::history(m), entries);
}

void TestConsoleModel::historyHoldsAtMost256WithTheEditedLine()
{
    ConsoleModel m;
    for (int i = 0; i < 300; ++i) {
        open(m);
        m.insertText(std::to_string(i));
        enter(m);
    }
    open(m);
    const std::deque<std::string>& recall = m.history().recallEntries();
    // The edited line takes one of the kRecallMax places. Of the numbers 0 to 299 the newest 255
    // remain, so the oldest entry is 299 - 254 = 45.
    QCOMPARE(static_cast<int>(recall.size()), HistoryModel::kRecallMax - 1);
    QCOMPARE(recall.front(), std::string("45"));
    QCOMPARE(recall.back(), std::string("299"));
    m.insertText("draft");
    for (int i = 0; i < HistoryModel::kRecallMax; ++i)
        m.historyUp();
    QCOMPARE(QString::fromStdString(m.inputText()), QStringLiteral("draft"));
}

void TestConsoleModel::pasteEntersLineByLine_data()
{
    QTest::addColumn<QByteArray>("clip");
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QString>("left");

    QTest::newRow("one line without break stays") << QByteArray("abc") << QStringList{} << "abc";
    QTest::newRow("one line with break is entered")
        << QByteArray("abc\n") << QStringList{"abc"} << "";
    QTest::newRow("lines with LF, the last unfinished")
        << QByteArray("a=1\nb=2\nc") << QStringList{"a=1", "b=2"} << "c";
    // CR LF is one break and not two, otherwise an empty line would be entered after each line of
    // text.
    QTest::newRow("lines with CR LF, all finished")
        << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << "";
    QTest::newRow("bare CR breaks too") << QByteArray("a\rb") << QStringList{"a"} << "b";
    QTest::newRow("empty lines are entered")
        << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"} << "";
    QTest::newRow("TABs are kept")
        << QByteArray("A=[1\t2\t3]; s='a\tb'\n") << QStringList{"A=[1\t2\t3]; s='a\tb'"} << "";
    QTest::newRow("tab-separated rows, the last unfinished")
        << QByteArray("1\t2\r\n3\t4") << QStringList{"1\t2"} << "3\t4";
    QTest::newRow("other controls inside a line are dropped")
        << QByteArray("x\x01y\x1b\n") << QStringList{"xy"} << "";
}

void TestConsoleModel::pasteEntersLineByLine()
{
    QFETCH(QByteArray, clip);
    QFETCH(QStringList, entered);
    QFETCH(QString, left);

    ConsoleModel m;
    open(m);
    // Text typed before the paste belongs to the first pasted line, or to the text left over if
    // the clip has no line break.
    m.insertText("pre:");
    QStringList got;
    // The result tells whether the input line now holds a full line to be entered. The following
    // lines wait in the model, and each openInputLine puts the next one on the new line and
    // answers the same question. For "a=1\nb=2\nc" that means two rounds, after which c stays on
    // the line.
    bool enterNow = m.pasteText(view(clip));
    // The bound keeps a model that never stops asking for enter from hanging the test; the longest
    // sample needs 3 rounds.
    for (int guard = 0; guard < 10; ++guard) {
        if (!enterNow)
            break;
        got << enter(m);
        // Stands for the answer to the command. Output between two pasted lines must not disturb
        // the lines that are still waiting.
        m.writeText("out\n");
        enterNow = m.openInputLine(">", ConsoleColour::Black, ConsoleColour::White,
                                   ConsoleColour::Black, ConsoleColour::White);
        QCOMPARE(m.autoEnterPending(), enterNow);
    }
    QString leftNow = QString::fromStdString(m.inputText());
    if (!entered.isEmpty())
        entered.first().prepend(QStringLiteral("pre:"));
    else
        left.prepend(QStringLiteral("pre:"));
    QCOMPARE(got, entered);
    QCOMPARE(leftNow, left);
    QCOMPARE(m.pendingPasteLines(), std::size_t{0});
    for (const QString& line : entered) {
        // Empty lines are entered but not stored in the history, so they are not looked for there.
        if (!line.isEmpty())
            QVERIFY(std::ranges::find(m.history().recallEntries(), line.toStdString()) !=
                    m.history().recallEntries().end());
    }
}

void TestConsoleModel::selection_data()
{
    QTest::addColumn<ConsolePos>("from");
    QTest::addColumn<ConsolePos>("to");
    QTest::addColumn<QByteArray>("text");

    // The input line has no number among the stored lines, so positions on it use this constant
    // instead.
    const qint64 in = ConsolePos::kInputLine;
    // The end column is not included: from 1 to 3 in "one1" is "ne". The case after it gives the
    // same ends in the other order and must select the same text.
    QTest::newRow("part of one line") << ConsolePos{0, 1} << ConsolePos{0, 3} << QByteArray("ne");
    QTest::newRow("backwards") << ConsolePos{0, 3} << ConsolePos{0, 1} << QByteArray("ne");
    QTest::newRow("across lines") << ConsolePos{0, 2} << ConsolePos{1, 2} << QByteArray("e1\ntw");
    // The escape code is a cell and so takes up column 2, but copying leaves it out. The column 99
    // is cut to the end of the line.
    QTest::newRow("escapes are left out, tabs kept")
        << ConsolePos{2, 0} << ConsolePos{2, 99} << QByteArray("a\tb");
    // Columns on the input line count the prompt: 0 to 3 covers the prompt sign and "in". In row 2
    // column 3 is the b, behind the tab and the escape code.
    QTest::newRow("into the input line")
        << ConsolePos{2, 3} << ConsolePos{in, 3} << QByteArray("b\n>in");
    QTest::newRow("inside the input line")
        << ConsolePos{in, 1} << ConsolePos{in, 99} << QByteArray("input");
    QTest::newRow("empty") << ConsolePos{1, 2} << ConsolePos{1, 2} << QByteArray();
}

void TestConsoleModel::selection()
{
    QFETCH(ConsolePos, from);
    QFETCH(ConsolePos, to);
    QFETCH(QByteArray, text);

    ConsoleModel m;
    write(m, "one1\ntwo2\na\t\x1b!xyb\n");
    open(m);
    m.insertText("input");
    m.setSelection(from, to);
    QCOMPARE(QByteArray::fromStdString(m.selectedBytes()), text);
    // Two equal ends are no selection at all, not a selection of empty text.
    QCOMPARE(m.hasSelection(), !text.isEmpty());
}

void TestConsoleModel::selectionFollowsLinesAsTheyScrollOff()
{
    ConsoleModel m;
    for (int i = 0; i < 1024; ++i)
        write(m, "L" + QByteArray::number(i) + "\n");
    // Rows 0 and 1 hold L1 and L2 now.
    m.setSelection({m.firstLineNumber() + 1, 0}, {m.firstLineNumber() + 1, 2});
    QCOMPARE(QByteArray::fromStdString(m.selectedBytes()), QByteArray("L2"));
    // This line end drops L1 and moves L2 to row 0; the selection must follow it. The next one
    // drops L2 itself, and the selection goes with it.
    write(m, "more\n");
    QCOMPARE(QByteArray::fromStdString(m.selectedBytes()), QByteArray("L2"));
    write(m, "more\n");
    QVERIFY(!m.hasSelection());
    m.selectAll();
    write(m, "x");
    m.clearOutput();
    QVERIFY(!m.hasSelection());
}

void TestConsoleModel::selectWord_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<QByteArray>("word");
    // The columns count cells in "ab  value_1 = déjà": the spaces are at 2 and 3, value_1 at 4 to
    // 10, the equals sign at 12 and déjà at 14 to 17.
    QTest::newRow("a word") << 6 << QByteArray("value_1");
    QTest::newRow("at the word's start") << 4 << QByteArray("value_1");
    QTest::newRow("non-ASCII letters belong to the word") << 14 << QByteArray("d\xc3\xa9j\xc3\xa0");
    QTest::newRow("punctuation alone") << 12 << QByteArray("=");
    QTest::newRow("a run of spaces") << 2 << QByteArray("  ");
    QTest::newRow("past the end: the last word") << 50 << QByteArray("d\xc3\xa9j\xc3\xa0");
}

void TestConsoleModel::selectWord()
{
    QFETCH(int, col);
    QFETCH(QByteArray, word);
    ConsoleModel m;
    write(m, "ab  value_1 = d\xc3\xa9j\xc3\xa0");
    m.selectWord({0, col});
    QCOMPARE(QByteArray::fromStdString(m.selectedBytes()), word);
}

void TestConsoleModel::saveBytesWritesEveryLine()
{
    ConsoleModel m;
    write(m, "x = 1\na\x1b!\r\nb\r\n\xc3\xa9\t\xff\n");
    open(m);
    m.insertText("typed, not entered");
    // Line breaks become CR LF whatever the output used, and the rest is saved byte for byte, the
    // cut-off escape code and the invalid FF included. The typed text is missing, as it was not
    // entered.
    QByteArray expected("x = 1\r\na\x1b!\r\nb\r\n\xc3\xa9\t\xff\r\n");
    // The output filled rows 0 to 3. The remaining rows of the store are saved too, each as an
    // empty line.
    for (int i = 4; i < ConsoleModel::kLineCount; ++i)
        expected += "\r\n";
    const QByteArray saved = QByteArray::fromStdString(m.saveBytes());
    QCOMPARE(saved, expected);
    QCOMPARE(saved.count("\r\n"), ConsoleModel::kLineCount);

    ConsoleModel full;
    for (int i = 0; i < 2000; ++i)
        write(full, QByteArray::number(i) + "\n");
    const QByteArray all = QByteArray::fromStdString(full.saveBytes());
    // 2000 lines and the empty row after them need 2001 rows. The store keeps 1023 lines of text
    // and the empty row, so the oldest number left is 1999 - 1022 = 977.
    QVERIFY(all.startsWith("977\r\n978\r\n"));
    QVERIFY(all.endsWith("1999\r\n\r\n"));
    QCOMPARE(all.count("\r\n"), ConsoleModel::kLineCount);
}

void TestConsoleModel::saveFileWritesTheBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old file is much longer than the new contents, so leftovers of it would show if the save
    // merely wrote over the beginning.
    old.write(QByteArray(100000, 'o'));
    old.close();

    const std::string bytes("a\r\n\x1b!\r\n\r\n");
    // Starts with text in it to check that a successful save empties the message.
    QString error = QStringLiteral("stale");
    QVERIFY(saveConsoleFile(path, bytes, &error));
    QVERIFY(error.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::fromStdString(bytes));
}

void TestConsoleModel::saveFileFailures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing directory") << QStringLiteral("no/such/dir/out.txt");
    QTest::newRow("target is a directory") << QStringLiteral("sub");
    QTest::newRow("empty name") << QString();
}

void TestConsoleModel::saveFileFailures()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // An empty name has to stay empty. Joined to the directory it would become a path and test
    // another case.
    const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
    QString error;
    QVERIFY(!saveConsoleFile(path, "x\r\n", &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot save")), qPrintable(error));
    // No file may be left behind by a failed save, hidden ones included. The directory sub is not
    // counted because only files are listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// A write that fails half-way must not have touched the file that was there.
void TestConsoleModel::failedSaveLeavesTheOldFileWhole()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const QByteArray before("old contents\r\n");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(before);
    old.close();

    // A file size limit makes the write fail the way a full disk does, even for root.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, and that is what the test needs.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // 5000 bytes against a limit of 1000, so the write cannot complete.
    const bool ok = saveConsoleFile(path, std::string(5000, 'n'), &error);
    // The limit and the handler are put back before the result is checked. A failed check returns
    // from the function at once, and the limit would then apply to the rest of the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    // The old file must be the only one in the directory, so nothing half-written stays next to
    // it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("out.txt")});
#else
    QSKIP("needs a file size limit");
#endif
}

// Makes a main() with a QCoreApplication, so the tests need no display. The class is declared in a
// .cpp file, so the moc code for it has to be included here, after the class.
QTEST_GUILESS_MAIN(TestConsoleModel)
#include "tst_consolemodel.moc"

void TestConsoleModel::find_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    // n: find next, p: find previous.
    QTest::addColumn<QString>("steps");
    // Where each step's match starts, as (row, cell); (-1, -1): nothing found.
    QTest::addColumn<QList<QPoint>>("found");

    // The two matches for alpha are at row 0, cell 0 and, in capitals, at row 1, cell 6.
    const QByteArray two = "alpha beta\ngamma ALPHA\nnothing here\n";
    QTest::newRow("the first search starts at the top")
        << two << "alpha" << false << "n" << QList<QPoint>{{0, 0}};
    QTest::newRow("next goes past the selection and round past the end")
        << two << "alpha" << false << "nnn" << QList<QPoint>{{0, 0}, {1, 6}, {0, 0}};
    // With no selection to start from, a backward search begins behind the last cell. So it finds
    // the last match first, then the one before, and then goes round to the end again.
    QTest::newRow("previous with nothing selected starts at the end")
        << two << "alpha" << false << "ppp" << QList<QPoint>{{1, 6}, {0, 0}, {1, 6}};
    QTest::newRow("case counts when asked")
        << two << "ALPHA" << true << "nn" << QList<QPoint>{{1, 6}, {1, 6}};
    QTest::newRow("several in one line, forward and back")
        << QByteArray("ab ab ab\n") << "ab" << false << "nnnp"
        << QList<QPoint>{{0, 0}, {0, 3}, {0, 6}, {0, 3}};
    // The next search starts one cell after the start of the last match, not behind its end, so
    // "aaaa" has three matches for "aa".
    QTest::newRow("overlapping matches each found")
        << QByteArray("aaaa\n") << "aa" << false << "nnn" << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}};
    // The match is given in cells: a, the tab and π are cells 0 to 2, although they take 4 bytes,
    // so é is cell 3.
    QTest::newRow("a tab and a character of several bytes are one cell each")
        << QByteArray("a\t\xcf\x80\xc3\xa9 end\n") << QStringLiteral("\u00e9 end") << false << "n"
        << QList<QPoint>{{0, 3}};
    // Ä and ä differ in their bytes, so ignoring case has to work on characters.
    QTest::newRow("letters outside ASCII fold too")
        << QByteArray("\xc3\x84rger\n") << QStringLiteral("\u00e4rger") << false << "n"
        << QList<QPoint>{{0, 0}};
    QTest::newRow("a match cannot span two lines")
        << QByteArray("ab\ncd\n") << "bc" << false << "n" << QList<QPoint>{{-1, -1}};
    // Searching goes all the way round to the match already selected, so a single match is found
    // again in either direction.
    QTest::newRow("the only match is found again")
        << two << "gamma" << false << "nnp" << QList<QPoint>{{1, 0}, {1, 0}, {1, 0}};
    QTest::newRow("absent text finds nothing")
        << two << "zeta" << false << "np" << QList<QPoint>{{-1, -1}, {-1, -1}};
    QTest::newRow("empty text finds nothing")
        << two << "" << false << "n" << QList<QPoint>{{-1, -1}};
}

void TestConsoleModel::find()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, steps);
    QFETCH(QList<QPoint>, found);
    ConsoleModel m;
    m.writeText(std::string_view(output.constData(), static_cast<std::size_t>(output.size())));
    // A named variable, because the string view below points into it and must stay valid through
    // the loop. That view has the name of the helper function and hides it here.
    const QByteArray needle = text.toUtf8();
    const std::string_view view(needle.constData(), static_cast<std::size_t>(needle.size()));
    QList<QPoint> shown;
    for (const QChar step : steps) {
        const bool hit = m.findNext(view, step == QLatin1Char('p'), caseSensitive);
        // Holds because no table row has a miss after a hit. A miss would keep the earlier match
        // selected, as the next test shows.
        QCOMPARE(hit, m.hasSelection());
        if (!hit) {
            shown << QPoint(-1, -1);
            continue;
        }
        // Selections count lines from the first one ever written, so the number of the first
        // stored line is taken off to get the row.
        const ConsolePos start = m.selectionStart();
        shown << QPoint(static_cast<int>(start.line - m.firstLineNumber()), start.col);
        // The selection covers the match exactly.
        QCOMPARE(QString::fromStdString(m.selectedBytes()).compare(text, Qt::CaseInsensitive), 0);
    }
    QCOMPARE(shown, found);
}

void TestConsoleModel::findSkipsTheInputLineAndFollowsScrolledOffLines()
{
    ConsoleModel m;
    m.writeText("needle\n");
    m.openInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                    ConsoleColour::White);
    m.insertText("needle typed");
    // Only Octave's output is searched: the typed line is the user's own.
    QVERIFY(m.findNext("needle", false, false));
    QCOMPARE(m.selectionStart().line, m.firstLineNumber());
    // The typed line contains needle as well, yet the second search comes back to the first match,
    // which shows that it went round without looking at the input line.
    QVERIFY(m.findNext("needle", false, false));
    QCOMPARE(m.selectionStart().line, m.firstLineNumber());
    // Nothing found leaves the last match selected.
    QVERIFY(!m.findNext("typed", false, false));
    QCOMPARE(m.selectionStart().line, m.firstLineNumber());

    // Once the found line scrolls off the store, the next search starts over at the top.
    for (int i = 0; i < ConsoleModel::kLineCount + 5; ++i)
        m.writeText("filler\n");
    // The filler was more lines than the store holds, so the first needle and its selection are
    // gone. This line is now the only match in the output.
    m.writeText("needle again\n");
    QVERIFY(m.findNext("needle", false, false));
    QCOMPARE(QString::fromStdString(
                 m.lineBytes(static_cast<int>(m.selectionStart().line - m.firstLineNumber()))),
             QStringLiteral("needle again"));
}
