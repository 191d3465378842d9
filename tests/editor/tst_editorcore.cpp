// The editor's logic without widgets: files byte for byte, atomic saves, Octave's error
// locations, the run command, the edit forwarder's EDITOR value and protocol, the settings.
#include "editor/EditForwarding.h"
#include "editor/EditorSettings.h"
#include "editor/ErrorLocation.h"
#include "editor/OctaveBreakpoints.h"
#include "editor/OctaveFold.h"
#include "editor/OctaveIndent.h"
#include "editor/OctaveRun.h"
#include "editor/RecoveryCopies.h"
#include "editor/ScriptFile.h"
#include "leftovers/Leftovers.h"
#include "ReadOnlyPath.h"
#include "settings/TIniPropStorage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Runs the editor's widget-free code directly under Qt Test and compares exact bytes, file modes,
// strings and parsed structures with expected values. The runner calls the private slots itself: a
// slot ending in _data fills a table of rows, then the slot of the same name without the suffix
// runs once per row and fetches its columns with QFETCH. Tests share no members, and those that
// need files make them in a QTemporaryDir of their own. A failed QCOMPARE or QVERIFY leaves the
// current function, so later steps may rely on earlier ones. Tests that need POSIX calls or an
// installed octave-cli skip themselves elsewhere. The metatype declarations let these types travel
// as column values.
Q_DECLARE_METATYPE(ScriptFile::LineEnd)
Q_DECLARE_METATYPE(ScriptFile::Encoding)
Q_DECLARE_METATYPE(ErrorLocation::Kind)
Q_DECLARE_METATYPE(octave_fold::Level)
Q_DECLARE_METATYPE(octave_breakpoints::Refusal)

namespace {

// Gives the file's bytes untranslated, since the open mode has no Text flag and a CR LF must reach
// the comparison as two bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that can't be opened yields a marker instead of an empty array, so a comparison fails
    // visibly and a missing file isn't mistaken for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Creates or truncates the file, and counts a short write as failure. The mode of a new file is
// left to the system, so tests that depend on permissions set them afterwards. The QFile closes
// when the function returns, so the bytes are flushed before the caller looks at the file.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The slot names are the link between a table and its test: Qt Test looks up the _data slot by
// name, so both must be renamed together. There are no init or cleanup slots and no fields, so a
// new test has to build all it needs itself.
class TestEditorCore : public QObject {
    Q_OBJECT

private slots:
    void decodeKeepsBytes_data();
    void decodeKeepsBytes();
    void atomicSaveKeepsPermissions();
    void atomicSaveRefusesReadOnlyFile();
    void atomicSaveFailureKeepsOldFile();
    void atomicSaveFollowsLink();
    void readsRegularFilesOnly_data();
    void readsRegularFilesOnly();
    void almostUtf8KeepsUntouchedLines_data();
    void almostUtf8KeepsUntouchedLines();
    void inPlaceSaveKeepsTheFile();
    void processIdInName_data();
    void processIdInName();
    void leftoversOfEndedProcessesOnly();
    void recoveryCopiesArePrivateAndNameTheirScript();

    void errorLocations_data();
    void errorLocations();
    void nearLineTakesTheFirstFrame();
    void stopCodeLineTakesTheStopAbove_data();
    void stopCodeLineTakesTheStopAbove();
    void breakpointAnswers_data();
    void breakpointAnswers();
    void breakpointCalls();
    void breakpointRefusals_data();
    void breakpointRefusals();
    void linesThatMayChangeBreakpoints_data();
    void linesThatMayChangeBreakpoints();
    void realOctaveMessages();
    void whichReply_data();
    void whichReply();

    void indentShape_data();
    void indentShape();

    void runCommand_data();
    void runCommand();
    void selectionLines_data();
    void selectionLines();
    void paddedSelection_data();
    void paddedSelection();
    void sourceCommandRemovesItsFile();
    void cellAt_data();
    void cellAt();
    void foldLevels_data();
    void foldLevels();

    void editorCommandThroughOctavesShell_data();
    void editorCommandThroughOctavesShell();
    void requestSurvivesEverySplit();
    void requestReaderDropsStrangers_data();
    void requestReaderDropsStrangers();
    void forwarderArguments_data();
    void forwarderArguments();
    void commandsNameTheForwarderBeside_data();
    void commandsNameTheForwarderBeside();
    void serverNameIsSafe();

    void settingsRoundTrip();
    void shorterFileListRemovesOldEntries();
    void untouchedSettingsAddNoSection();
};

// Each row gives the raw bytes and the three things decode must report about them. The text keeps
// its line ends as they are in the file, and bytes that aren't valid UTF-8 are expected as Latin1,
// where each byte becomes the code point of the same value.
void TestEditorCore::decodeKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ScriptFile::LineEnd>("lineEnd");
    QTest::addColumn<ScriptFile::Encoding>("encoding");
    QTest::addColumn<QString>("text");
    using LE = ScriptFile::LineEnd;
    using En = ScriptFile::Encoding;
    QTest::newRow("LF") << QByteArray("a = 1;\nb = 2;\n") << LE::Lf << En::Utf8
                        << QStringLiteral("a = 1;\nb = 2;\n");
    QTest::newRow("CR LF") << QByteArray("a = 1;\r\nb = 2;\r\n") << LE::CrLf << En::Utf8
                           << QStringLiteral("a = 1;\r\nb = 2;\r\n");
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << LE::Cr << En::Utf8
                              << QStringLiteral("a\rb\r");
    QTest::newRow("no final line end") << QByteArray("x = 3;\r\ny = 4;") << LE::CrLf << En::Utf8
                                       << QStringLiteral("x = 3;\r\ny = 4;");
    // Two ends are CR LF and one is LF: the reported line end is CrLf, yet the text keeps the lone
    // LF. Turning the text into one style here would change bytes of lines nobody edited.
    QTest::newRow("mixed keeps each")
        << QByteArray("a\r\nb\nc\r\n") << LE::CrLf << En::Utf8 << QStringLiteral("a\r\nb\nc\r\n");
    QTest::newRow("UTF-8") << QByteArray("s = 'Grüße ✓';\n") << LE::Lf << En::Utf8
                           << QStringLiteral("s = 'Grüße ✓';\n");
    // The three BOM bytes EF BB BF are reported through the encoding and don't appear in the text,
    // so encode has to put them back for the round trip to hold.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFx = 1;\r\n") << LE::CrLf
                                    << En::Utf8Bom << QStringLiteral("x = 1;\r\n");
    QTest::newRow("legacy code page")
        << QByteArray("% caf\xE9\n") << LE::Lf << En::Latin1 << QStringLiteral("% caf\u00E9\n");
    // With no bytes there is nothing to judge by, so this row fixes the defaults: LF and UTF-8
    // without a BOM.
    QTest::newRow("empty") << QByteArray() << LE::Lf << En::Utf8 << QString();
    // E2 9C are the first two bytes of a three-byte character, and the quote after them can't
    // continue it. The sequence is invalid, so the text is expected byte by byte as U+00E2 and
    // U+009C.
    QTest::newRow("a character cut at the end")
        << QByteArray("x = '\xE2\x9C'") << LE::Lf << En::Latin1
        << QStringLiteral("x = '\u00E2\u009C'");
    // C0 AF is a two-byte form of the slash, 2F, which UTF-8 forbids. A decoder that accepted it
    // would write back one byte where there were two. The literal is split because the hex escape
    // would otherwise take the following b as another digit.
    QTest::newRow("an overlong slash")
        << QByteArray("a\xC0\xAF"
                      "b\n")
        << LE::Lf << En::Latin1 << QStringLiteral("a\u00C0\u00AFb\n");
    // ED A0 80 would stand for U+D800, half of a UTF-16 surrogate pair and no character by itself,
    // so the row expects three Latin1 characters.
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80\n") << LE::Lf << En::Latin1
                                          << QStringLiteral("\u00ED\u00A0\u0080\n");
}

// Decodes the row's bytes, checks what was found, then encodes the text again and demands the
// identical bytes. That last step is what lets an unedited file be saved without a change.
void TestEditorCore::decodeKeepsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ScriptFile::LineEnd, lineEnd);
    QFETCH(ScriptFile::Encoding, encoding);
    QFETCH(QString, text);
    const ScriptFile::Decoded decoded = ScriptFile::decode(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.lineEnd, lineEnd);
    QCOMPARE(decoded.encoding, encoding);
    // The editor's own test for text it takes in as bytes says the same.
    const std::optional<qsizetype> body = ScriptFile::utf8Body(bytes);
    // utf8Body has to agree with decode: no value where decode chose Latin1, otherwise the offset
    // at which the text begins. That is 3 behind a BOM and 0 without one.
    QCOMPARE(body.has_value(), encoding != ScriptFile::Encoding::Latin1);
    if (body)
        QCOMPARE(*body, encoding == ScriptFile::Encoding::Utf8Bom ? 3 : 0);
    QByteArray back;
    QVERIFY(ScriptFile::encode(decoded.text, decoded.encoding, &back));
    QCOMPARE(back, bytes);
}

// The kinds are names that the test turns into real file system objects. Those other than the
// regular file must be refused without waiting and without reading on endlessly.
void TestEditorCore::readsRegularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");

    QTest::newRow("a regular file is read") << "file" << true;
    QTest::newRow("a FIFO is refused, the open does not wait for a writer") << "fifo" << false;
    QTest::newRow("a link to a FIFO is refused") << "link to fifo" << false;
    QTest::newRow("a device without end is refused") << "device" << false;
    QTest::newRow("a folder is refused") << "folder" << false;
}

void TestEditorCore::readsRegularFilesOnly()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    QFETCH(bool, readable);

    QTemporaryDir dir;
    // The path has a script's name whatever is put there, so a refusal can't come from the file
    // name. The device row is the exception and uses a system path.
    QString path = dir.filePath(QStringLiteral("f.m"));
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("file")) {
        QVERIFY(writeBytes(path, "x = 1;\n"));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
        // The FIFO gets another name and f.m becomes a symbolic link to it, so read has to judge
        // what the link leads to and not the link itself.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), name.constData()), 0);
    } else if (kind == QLatin1String("device")) {
        // Reading /dev/zero never reaches an end of file, so a reader that loops until the end
        // would fill memory instead of returning.
        path = QStringLiteral("/dev/zero");
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    QByteArray bytes;
    QString error;
    // No process has the FIFO open for writing. A plain blocking open would therefore hang this
    // test rather than fail it, which is worth knowing when the run stops here.
    QCOMPARE(ScriptFile::read(path, &bytes, &error), readable);
    if (readable) {
        QCOMPARE(bytes, QByteArray("x = 1;\n"));
    } else {
        // A refusal must leave the output empty and name the path in the error, so that a caller
        // neither shows half a file nor an anonymous message.
        QVERIFY(bytes.isEmpty());
        QVERIFY2(error.contains(path), qPrintable(error));
    }
#else
    QSKIP("FIFOs and devices are a POSIX matter");
#endif
}

// Each input holds at least one byte sequence that isn't UTF-8, so the whole file counts as
// Latin1, while its single lines may still be valid UTF-8. The columns give the text shown, one
// edit, and the bytes expected after saving.
void TestEditorCore::almostUtf8KeepsUntouchedLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("line"); // the line replaced (0-based), -1: none, past the end: added
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("saved");

    // The forms are told apart line by line: C3 A9 is valid and shows as one é, while FF on the
    // next line isn't and shows as U+00FF. Saved without an edit, both lines keep their bytes.
    QTest::newRow("UTF-8 with a stray byte: shown right, written back as it was")
        << QByteArray("a = '\xC3\xA9';\n% \xFF\n") << QStringLiteral("a = '\u00E9';\n% \u00FF\n")
        << -1 << QString() << QByteArray("a = '\xC3\xA9';\n% \xFF\n");
    // The new ü goes out as C3 BC because this file already holds a line in multi-byte UTF-8. The
    // line with FF still keeps its single byte, so the saved file stays as mixed as it was.
    QTest::newRow("an edited line in UTF-8, the untouched ones as they were")
        << QByteArray("a = '\xC3\xA9';\n% \xFF\nb = 1;\n")
        << QStringLiteral("a = '\u00E9';\n% \u00FF\nb = 1;\n") << 2
        << QStringLiteral("b = '\u00FC';\n")
        << QByteArray("a = '\xC3\xA9';\n% \xFF\nb = '\xC3\xBC';\n");
    // Here no line is multi-byte UTF-8, and the added é is written as the single byte E9, like the
    // line before it. Writing C3 A9 would put a second encoding into a file that had one.
    QTest::newRow("a legacy file takes a new line in its own code page")
        << QByteArray("% caf\xE9\n") << QStringLiteral("% caf\u00E9\n") << 1
        << QStringLiteral("% n\u00E9\n") << QByteArray("% caf\xE9\n% n\xE9\n");
    // The euro sign U+20AC has no Latin1 byte, so its line is written as E2 82 AC. The first line
    // must keep its E9, since one such character is no reason to convert the rest.
    QTest::newRow("a character beyond the code page goes as UTF-8, on its line only")
        << QByteArray("% caf\xE9\n") << QStringLiteral("% caf\u00E9\n") << 1
        << QStringLiteral("% \u20AC\n") << QByteArray("% caf\xE9\n% \xE2\x82\xAC\n");
    // Both lines show the same text but come from different bytes, C3 A9 and E9. Looking up the
    // old bytes by text alone would give both lines one form, so their order has to count too.
    QTest::newRow("one text from two byte forms keeps each, in order")
        << QByteArray("\xC3\xA9\n\xE9\n") << QStringLiteral("\u00E9\n\u00E9\n") << -1 << QString()
        << QByteArray("\xC3\xA9\n\xE9\n");
    // The middle line is replaced and gets E9 followed by CR LF. The last line has no end before
    // or after the save, so none may be added to it.
    QTest::newRow("line ends kept, also the last one missing")
        << QByteArray("a\xFF\r\nb\r\nc") << QStringLiteral("a\u00FF\r\nb\r\nc") << 1
        << QStringLiteral("\u00E9\r\n") << QByteArray("a\xFF\r\n\xE9\r\nc");
}

// Applies one edit to the decoded text the way an editor would, then encodes it against the line
// record that decode returned.
void TestEditorCore::almostUtf8KeepsUntouchedLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(int, line);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, saved);

    ScriptFile::Decoded decoded = ScriptFile::decode(bytes);
    QCOMPARE(decoded.encoding, ScriptFile::Encoding::Latin1);
    QCOMPARE(decoded.text, shown);
    QString text = decoded.text;
    if (line >= 0) {
        // Lines with their ends, as the editor holds them.
        QStringList withEnds;
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\n')) {
                withEnds << text.mid(from, i + 1 - from);
                from = i + 1;
            }
        }
        // Text behind the last LF is a line as well. Without this step the final "c" of the last
        // row would be lost and the comparison would blame the encoder.
        if (from < text.size())
            withEnds << text.mid(from);
        if (line < withEnds.size())
            withEnds[line] = replacement;
        else
            withEnds << replacement;
        text = withEnds.join(QString());
    }
    // The line record is passed by address and the same record serves both calls. A first call
    // that left it out of step with the new text would show in the second, where the edited line
    // counts as an untouched one.
    QCOMPARE(ScriptFile::encodeLines(text, &decoded.lines), saved);
    // What was written is what the next save keeps.
    QCOMPARE(ScriptFile::encodeLines(text, &decoded.lines), saved);
}

// Writing in place must change the contents and nothing else about the file. The steps build on
// each other: a normal write, two refusals, then a folder in which replacing by rename can't work.
void TestEditorCore::inPlaceSaveKeepsTheFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.m"));
    // The old text is longer than the new one on purpose: a write that forgot to truncate would
    // leave a tail of it behind "new\n".
    QVERIFY(writeBytes(path, "a much longer old text\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QString other = dir.filePath(QStringLiteral("hard.m"));
    // A hard link gives the same inode a second name. Saving by rename would put a new inode under
    // shared.m and leave hard.m with the old text, so this tells the two ways of saving apart.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QString error;
    QVERIFY2(ScriptFile::writeInPlace(path, "new\n", &error), qPrintable(error));
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same file, shorter now, its mode and its other name kept.
    QCOMPARE(after.st_ino, before.st_ino);
    // The mask 07777 drops the file type bits of st_mode and keeps the permission bits together
    // with setuid, setgid and sticky.
    QCOMPARE(int(after.st_mode & 07777), 0640);
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(readAll(other), QByteArray("new\n"));

    // Never into a FIFO (its open would wait), never over a read-only file.
    const QString fifo = dir.filePath(QStringLiteral("pipe.m"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!ScriptFile::writeInPlace(fifo, "x\n", &error));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    QVERIFY(!ScriptFile::writeInPlace(path, "y\n", &error));
    QCOMPARE(readAll(path), QByteArray("new\n"));

    // The file is still mode 0444 from the step above, and canReplace is nevertheless expected to
    // be true: the file's own mode doesn't decide the answer. Further down it turns false for a
    // writable file in a locked folder.
    QVERIFY(ScriptFile::canReplace(path));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    {
        // A rename needs write permission on the folder, while writing into an existing file needs
        // it on the file. Locking the folder separates the two. The guard is asked first, because
        // some users, root for one, can write regardless of the mode, and then the checks below
        // would mean nothing.
        ReadOnlyPath locked(dir.path());
        if (!locked.isLocked())
            QSKIP("no folder can be made read-only here");
        QVERIFY(!ScriptFile::canReplace(path));
        // The atomic way fails there; the file itself can still be written.
        QVERIFY(!ScriptFile::writeAtomically(path, "atomic\n", &error));
        QVERIFY2(ScriptFile::writeInPlace(path, "in place\n", &error), qPrintable(error));
    }
    // Finding "in place" here also shows that the refused atomic save before it hadn't touched the
    // contents.
    QCOMPARE(readAll(path), QByteArray("in place\n"));
#else
    QSKIP("modes and links are a POSIX matter");
#endif
}

// All rows are read with the prefix "vantrel-edit-1000-" and the separator "-". The answer -1
// means the name holds no usable process id.
void TestEditorCore::processIdInName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("pid");

    QTest::newRow("socket name") << "vantrel-edit-1000-4242-1" << qint64(4242);
    // The end of the name closes the id just as the separator does, so 77 is found without
    // anything behind it.
    QTest::newRow("nothing after the id") << "vantrel-edit-1000-77" << qint64(77);
    QTest::newRow("another user's prefix") << "vantrel-edit-1001-4242-1" << qint64(-1);
    // The separator follows the prefix at once, so there are no digits to read. The text "-1" left
    // over must not be taken for a negative number either; the -1 expected is the answer for no
    // id.
    QTest::newRow("no digits") << "vantrel-edit-1000--1" << qint64(-1);
    QTest::newRow("a letter after the id") << "vantrel-edit-1000-42x-1" << qint64(-1);
    // Eleven digits give 12345678901, which is above the 32-bit limit of 2147483647. It has to be
    // refused and not cut down to some other number that might be a running process.
    QTest::newRow("too long to be an id") << "vantrel-edit-1000-12345678901-1" << qint64(-1);
}

void TestEditorCore::processIdInName()
{
    QFETCH(QString, name);
    QFETCH(qint64, pid);
    QCOMPARE(
        leftovers::processIdIn(name, QStringLiteral("vantrel-edit-1000-"), QStringLiteral("-")),
        pid);
}

// Removing leftovers depends on telling ended processes from running ones, so that question is
// tested first and the removal afterwards with names built from the same ids.
void TestEditorCore::leftoversOfEndedProcessesOnly()
{
#ifdef Q_OS_UNIX
    // A process that has ended (and was reaped): its id is free.
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    QVERIFY(done.waitForStarted());
    // The id has to be taken while the process is known to Qt, since QProcess reports 0 once it
    // has finished. Waiting for the end also reaps the child; as a zombie it would still hold its
    // id.
    const qint64 gone = done.processId();
    QVERIFY(done.waitForFinished());
    QVERIFY(leftovers::processGone(gone));
    QVERIFY(!leftovers::processGone(::getpid()));
    // An ordinary user may not signal process 1, so being refused permission must not be read as
    // the process being gone.
    QVERIFY(!leftovers::processGone(1)); // not ours, but running

    QTemporaryDir dir;
    const auto make = [&](const QString& name) { return writeBytes(dir.filePath(name), "x"); };
    // Of the four files one qualifies: the right prefix and suffix with the id of an ended
    // process. The others differ in a single point each, two by an id that is still running and
    // one by the suffix .log.
    const QString dead = QStringLiteral("vantrel-%1.inputrc").arg(gone);
    const QString mine = QStringLiteral("vantrel-%1.inputrc").arg(::getpid());
    const QString live = QStringLiteral("vantrel-1.inputrc");
    const QString otherKind = QStringLiteral("vantrel-%1.log").arg(gone);
    for (const QString& name : {dead, mine, live, otherKind})
        QVERIFY(make(name));
    // This folder's name fits the pattern, but the count of 1 below must not include it. The
    // listing afterwards takes files only, so the folder doesn't appear in the expected names.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("vantrel-%1.inputrc").arg(gone + 1)));
    QCOMPARE(leftovers::removeOfEndedProcesses(dir.path(), QStringLiteral("vantrel-"),
                                               QStringLiteral("."), QStringLiteral(".inputrc")),
             1);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // Both lists are sorted the same way before comparing, since the ids in the names change from
    // run to run and with them the order.
    left.sort();
    QStringList expected{mine, live, otherKind};
    expected.sort();
    QCOMPARE(left, expected);
#else
    QSKIP("process ids are looked at the POSIX way");
#endif
}

// Covers the path of a recovery copy: a private folder, the encoding that carries the script's
// path with its text, writing a copy, and collecting those whose window has ended.
void TestEditorCore::recoveryCopiesArePrivateAndNameTheirScript()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("v.recovery"));
    // A folder an older run made for everyone to read becomes private.
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QVERIFY(recovery_copies::preparePrivateFolder(folder));
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The folder began as 0755, so 0700 shows that an existing folder is tightened too, not just a
    // newly made one.
    QCOMPARE(int(info.st_mode & 07777), 0700);

    // A quote, a percent sign, blanks and a line end in the path would break an encoding that
    // relied on quoting, format strings or one header line. The text has a CR LF and a non-ASCII
    // character, which must come back unchanged.
    const QString script = QStringLiteral("/home/u/it's 100% \n odd.m");
    const QString text = QStringLiteral("x = '\u00E9';\r\n");
    QString path;
    QString back;
    QVERIFY(recovery_copies::decode(recovery_copies::encode(script, text), &path, &back));
    QCOMPARE(path, script);
    QCOMPARE(back, text);
    // Text that was never saved has no script path, and decoding it must still succeed. The
    // variable path holds the earlier script at this point, so finding it empty shows that decode
    // clears it.
    QVERIFY(recovery_copies::decode(recovery_copies::encode(QString(), text), &path, &back));
    QVERIFY(path.isEmpty());
    // An ordinary script that isn't in the format of a recovery copy must be refused, not returned
    // as a copy without a path.
    QVERIFY(!recovery_copies::decode("x = 1;\n", &path, &back));

    // Only the copies of windows whose process is gone are taken.
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    QVERIFY(done.waitForStarted());
    const qint64 gone = done.processId();
    QVERIFY(done.waitForFinished());
    QString ignored;
    // The first copy belongs to the ended process and the second to this test's own, which is
    // running. Both are well formed, so the process id in the name is what separates them below.
    QVERIFY(
        ScriptFile::writePrivately(QDir(folder).filePath(recovery_copies::runningCopyName(gone, 1)),
                                   recovery_copies::encode(script, text), &ignored));
    QVERIFY(ScriptFile::writePrivately(
        QDir(folder).filePath(recovery_copies::runningCopyName(::getpid(), 1)),
        recovery_copies::encode(QString(), QStringLiteral("live")), &ignored));
    QCOMPARE(
        ::stat(QFile::encodeName(QDir(folder).filePath(recovery_copies::runningCopyName(gone, 1)))
                   .constData(),
               &info),
        0);
    // The copy may hold text the user hasn't shared, so it has to be readable and writable for the
    // owner alone, whatever the mode of the script it came from.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    const QList<recovery_copies::Found> found = recovery_copies::ofEndedWindows(folder);
    // One result is right: the copy of the ended process. Taking the one marked "live" as well
    // would offer a window's text for recovery while that window still has it open.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].scriptPath, script);
    QCOMPARE(found[0].text, text);
#else
    QSKIP("modes are a POSIX matter");
#endif
}

// An atomic save puts a new file in the place of the old one, so permissions don't carry over by
// themselves and have to be copied. The execute bits matter here, as a script may be run as a
// program.
void TestEditorCore::atomicSaveKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.m"));
    QVERIFY(writeBytes(path, "old\n"));
    // This is mode 0750: all rights for the owner, read and execute for the group. It differs from
    // what a newly made file usually gets, so a lost mode would show.
    const auto perms =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(path, perms));
    QString error;
    QVERIFY2(ScriptFile::writeAtomically(path, "new\r\n", &error), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
    // Qt also reports the rights of the current user in separate flags. They aren't part of the
    // mode that was set, so they are masked out before the comparison.
    QCOMPARE(QFileInfo(path).permissions() &
                 ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             perms);
    // Nothing of the temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"run.m"});
}

void TestEditorCore::atomicSaveRefusesReadOnlyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mean.m"));
    QVERIFY(writeBytes(path, "function m = mean(x)\n"));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(ScriptFile::isReadOnly(path));
    QString error;
    // The folder is writable, so a rename would replace the file: it must not come to that.
    QVERIFY(!ScriptFile::writeAtomically(path, "changed\n", &error));
    // One word of the message is checked, so the wording around it may change, but the reason has
    // to stay recognisable to the user.
    QVERIFY(error.contains(QLatin1String("read-only")));
    QCOMPARE(readAll(path), QByteArray("function m = mean(x)\n"));
}

// Tries two targets that can't be written: a path below something that is a regular file, and a
// path that is itself a folder. Both must return false with an error set and leave what is there
// alone.
void TestEditorCore::atomicSaveFailureKeepsOldFile()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QVERIFY(writeBytes(blocker, "x"));
    QString error;
    QVERIFY(!ScriptFile::writeAtomically(blocker + QStringLiteral("/s.m"), "text", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ScriptFile::writeAtomically(dir.path(), "text", &error));
    QVERIFY(error.contains(QLatin1String("folder")));
    QCOMPARE(readAll(blocker), QByteArray("x"));
}

// A rename onto the link's own path would turn link.m into a regular file and leave real.m with
// the old "a". The save has to work out the link's target first, so both the link and the target
// are checked.
void TestEditorCore::atomicSaveFollowsLink()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.m"));
    const QString link = dir.filePath(QStringLiteral("link.m"));
    QVERIFY(writeBytes(target, "a\n"));
    QVERIFY(QFile::link(target, link));
    QString error;
    QVERIFY2(ScriptFile::writeAtomically(link, "b\n", &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("b\n"));
#else
    QSKIP("links are a Unix matter here");
#endif
}

// In rows that expect no location the remaining columns are fillers, which the test doesn't
// compare. A column of 0 means the message names none, and linkText is the exact part of the line
// that becomes clickable.
void TestEditorCore::errorLocations_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<ErrorLocation::Kind>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("lineNumber");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("linkText");
    using K = ErrorLocation::Kind;
    // As Octave 7.3 prints them (see realOctaveMessages for the live check).
    QTest::newRow("parse error in a script")
        << "error: parse error near line 2 of file /tmp/cerr/p1.m" << true << K::File
        << "/tmp/cerr/p1.m" << 2 << 0 << "parse error near line 2 of file /tmp/cerr/p1.m";
    QTest::newRow("parse error, path with spaces")
        << "error: parse error near line 12 of file /home/u/my work/f.m" << true << K::File
        << "/home/u/my work/f.m" << 12 << 0
        << "parse error near line 12 of file /home/u/my work/f.m";
    QTest::newRow("frame of a function") << "    f1 at line 3 column 3" << true << K::Function
                                         << "f1" << 3 << 3 << "f1 at line 3 column 3";
    // A subfunction lives in the file of the function before the ">", so the target is f1 while
    // the link text keeps the full f1>g1.
    QTest::newRow("frame of a subfunction") << "    f1>g1 at line 6 column 3" << true << K::Function
                                            << "f1" << 6 << 3 << "f1>g1 at line 6 column 3";
    QTest::newRow("frame of a script named with a space")
        << "    my dir.m at line 1 column 3" << true << K::Function << "my dir.m" << 1 << 3
        << "my dir.m at line 1 column 3";
    QTest::newRow("frame of Octave's own run")
        << "    run at line 78 column 7" << true << K::Function << "run" << 78 << 7
        << "run at line 78 column 7";
    QTest::newRow("anonymous function is no file")
        << "    @<anonymous> at line 1 column 10" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("message without a place")
        << "error: boom in g1 3" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("parse error of eval has no file")
        << "error: parse error:" << false << K::File << "" << 0 << 0 << "";
    // The message doesn't say which folder the path starts from, so opening it could show another
    // file of the same name. The stop with a relative path further down is refused likewise.
    QTest::newRow("relative path is not trusted")
        << "error: parse error near line 2 of file p1.m" << false << K::File << "" << 0 << 0 << "";
    // The frames above are indented by four blanks and this line by two. The indentation is part
    // of what makes a frame, so similar text printed by a program gets no link.
    QTest::newRow("output that only looks like a frame")
        << "  x at line 3 column 4" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("line zero") << "    f at line 0 column 1" << false << K::File << "" << 0 << 0
                               << "";
    // The line ends in a blank behind the bracket, as the debugger prints it. The link text stops
    // at the bracket, so the blank must neither prevent the match nor be underlined.
    QTest::newRow("the debugger's stop")
        << "stopped in f1 at line 3 [/tmp/d/f1.m] " << true << K::File << "/tmp/d/f1.m" << 3 << 0
        << "stopped in f1 at line 3 [/tmp/d/f1.m]";
    QTest::newRow("a stop in a subfunction, path with spaces")
        << "stopped in f1>g1 at line 9 [/home/u/my work/f1.m]" << true << K::File
        << "/home/u/my work/f1.m" << 9 << 0 << "stopped in f1>g1 at line 9 [/home/u/my work/f1.m]";
    QTest::newRow("a stop without a file")
        << "stopped in f1 at line 3" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("a stop with a relative path")
        << "stopped in f1 at line 3 [f1.m]" << false << K::File << "" << 0 << 0 << "";
}

// Parses one line by itself, without the lines around it. Kinds that need their neighbours go
// through parseAt in the next tests.
void TestEditorCore::errorLocations()
{
    QFETCH(QString, line);
    QFETCH(bool, found);
    const auto loc = ErrorLocation::parse(line);
    QCOMPARE(loc.has_value(), found);
    if (!found)
        return;
    QFETCH(ErrorLocation::Kind, kind);
    QFETCH(QString, target);
    QFETCH(int, lineNumber);
    QFETCH(int, column);
    QFETCH(QString, linkText);
    QCOMPARE(loc->kind, kind);
    QCOMPARE(loc->target, target);
    QCOMPARE(loc->line, lineNumber);
    QCOMPARE(loc->column, column);
    // from and to are character positions in the line, with to just behind the last linked
    // character. Cutting the line with them must give the link text.
    QCOMPARE(line.mid(loc->from, loc->to - loc->from), linkText);
}

// This message gives a line and a column but no file. parseAt is given all rows and an index,
// because the name has to come from the first frame of the traceback below.
void TestEditorCore::nearLineTakesTheFirstFrame()
{
    const QStringList script = {
        "error: 'undefined_thing' undefined near line 2, column 5",
        "error: called from",
        "    s1 at line 2 column 3",
        "    run at line 78 column 7",
    };
    const auto loc = ErrorLocation::parseAt(script, 0);
    QVERIFY(loc);
    QCOMPARE(loc->target, QStringLiteral("s1"));
    QCOMPARE(loc->line, 2);
    // The column is the 5 of the message and not the 3 of the frame: the message points at the
    // undefined name itself, while the frame gives the start of the statement.
    QCOMPARE(loc->column, 5);
    QCOMPARE(script[0].mid(loc->from, loc->to - loc->from),
             QStringLiteral("near line 2, column 5"));
    // At the prompt the same message has no traceback, and no file to open.
    QVERIFY(!ErrorLocation::parseAt({"error: 'x' undefined near line 1, column 1", "x = 2"}, 0));
    QVERIFY(!ErrorLocation::parseAt({"error: 'x' undefined near line 1, column 1"}, 0));
    // Index 9 lies beyond the four rows, and the answer must be no location rather than an access
    // past the end of the list.
    QVERIFY(!ErrorLocation::parseAt(script, 9));
}

// A row such as "3:   z = g1(y);" names no file. It becomes a link when the row above is the
// debugger's stop and both carry the same line number.
void TestEditorCore::stopCodeLineTakesTheStopAbove_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("line"); // 0: no link
    QTest::addColumn<QString>("linkText");
    const QString stop = QStringLiteral("stopped in f1 at line 3 [/tmp/d/f1.m] ");
    QTest::newRow("the code below the stop")
        << QStringList{stop, "3:   z = g1(y);", "debug> "} << 1 << 3 << "3:   z = g1(y);";
    QTest::newRow("an empty line of code") << QStringList{stop, "3:"} << 1 << 3 << "3:";
    QTest::newRow("another number is no link")
        << QStringList{stop, "4:   z = z * 2;"} << 1 << 0 << "";
    QTest::newRow("output that looks like code, no stop above")
        << QStringList{"ans = 3", "3:   z = g1(y);"} << 1 << 0 << "";
    // Index 0 has no row above it, so this also checks that the look upwards stops at the start of
    // the list.
    QTest::newRow("first row of the console") << QStringList{"3:   z = g1(y);"} << 0 << 0 << "";
}

// The path and the line belong to the stop above, while the linked range is measured in the row
// asked about.
void TestEditorCore::stopCodeLineTakesTheStopAbove()
{
    QFETCH(QStringList, lines);
    QFETCH(int, index);
    QFETCH(int, line);
    QFETCH(QString, linkText);
    const auto loc = ErrorLocation::parseAt(lines, index);
    QCOMPARE(loc.has_value(), line > 0);
    if (!loc)
        return;
    QCOMPARE(loc->kind, ErrorLocation::Kind::File);
    QCOMPARE(loc->target, QStringLiteral("/tmp/d/f1.m"));
    QCOMPARE(loc->line, line);
    QCOMPARE(lines[index].mid(loc->from, loc->to - loc->from), linkText);
}

// An Answer is written as its status, its list of line and condition pairs, and the text of a
// refusal. A line reading "file" opens the answer for the next file, and the lines tagged after it
// belong to that file.
void TestEditorCore::breakpointAnswers_data()
{
    using octave_breakpoints::Answer;
    using S = Answer::Status;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::newRow("lines and a condition")
        << QByteArray("__vantrel_bp__ file\n__vantrel_bp__ at 3 \n__vantrel_bp__ at 9 x > 5\n")
        << QList<Answer>{{S::Listed, {{3, ""}, {9, "x > 5"}}, ""}};
    QTest::newRow("no breakpoints")
        << QByteArray("__vantrel_bp__ file\n") << QList<Answer>{{S::Listed, {}, ""}};
    QTest::newRow("unresolved") << QByteArray("__vantrel_bp__ file\n__vantrel_bp__ unresolved\n")
                                << QList<Answer>{{S::Unresolved, {}, ""}};
    QTest::newRow("a refusal beside what is listed")
        << QByteArray("__vantrel_bp__ file\n__vantrel_bp__ failed parse error:  >>> x>( ;\n"
                      "__vantrel_bp__ at 2 \n")
        << QList<Answer>{{S::Listed, {{2, ""}}, "parse error: >>> x>( ;"}};
    QTest::newRow("a line listed twice is one dot")
        << QByteArray("__vantrel_bp__ file\n__vantrel_bp__ at 8 \n__vantrel_bp__ at 8 \n")
        << QList<Answer>{{S::Listed, {{8, ""}}, ""}};
    // The first tag is found behind an echoed "x", so it needn't start the line, and a CR before
    // the LF doesn't end up in the condition. The second "file" starts a new answer instead of
    // adding to the first.
    QTest::newRow("two files, the prompt's echo before the tag")
        << QByteArray("x__vantrel_bp__ file\r\n__vantrel_bp__ at 4\r\n__vantrel_bp__ file\n"
                      "__vantrel_bp__ unresolved\n")
        << QList<Answer>{{S::Listed, {{4, ""}}, ""}, {S::Unresolved, {}, ""}};
    // The caller says how many files it asked about and gets that many answers, here two marked
    // Missing. That keeps answers and files matched by position even when nothing came back.
    QTest::newRow("nothing said: missing")
        << QByteArray("error: '__vantrel_breakpoint__' undefined\n")
        << QList<Answer>{{S::Missing, {}, ""}, {S::Missing, {}, ""}};
    QTest::newRow("garbage lines are dropped")
        << QByteArray("__vantrel_bp__ at 3\n__vantrel_bp__ file\n__vantrel_bp__ at x\n"
                      "__vantrel_bp__ at -2\n__vantrel_bp__ at 5 c\n")
        << QList<Answer>{{S::Listed, {{5, "c"}}, ""}};
}

// The number of answers to expect is taken from the row itself, as a caller would pass the number
// of files it listed.
void TestEditorCore::breakpointAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<octave_breakpoints::Answer>, answers);
    QCOMPARE(octave_breakpoints::parseAnswers(text, int(answers.size())), answers);
}

// A single quote inside an Octave string in single quotes is written twice, so it's becomes it''s.
// Lines and conditions go as two lists matched by position: [3 9] with an empty condition for 3
// and the comparison for 9.
void TestEditorCore::breakpointCalls()
{
    // Conditions and paths are Octave strings whatever they hold; the lines a row, also none.
    QCOMPARE(octave_breakpoints::setCall(QStringLiteral("/w/it's/f1.m"),
                                         {{3, {}}, {9, QStringLiteral("s == 'a'")}}, false),
             QByteArray("__vantrel_breakpoint__ (\"set\", '/w/it''s/f1.m', [3 9], {'', "
                        "'s == ''a'''}, '');"));
    // Without breakpoints the lines are written as zeros (1, 0), a row of no elements, and the
    // conditions as an empty cell. The flag true changes the action from "set" to "reparse".
    QCOMPARE(octave_breakpoints::setCall(QStringLiteral("/w/f1.m"), {}, true,
                                         QStringLiteral("/tmp/a 1")),
             QByteArray("__vantrel_breakpoint__ (\"reparse\", '/w/f1.m', zeros (1, 0), {}, "
                        "'/tmp/a 1');"));
    QCOMPARE(octave_breakpoints::listCall({QStringLiteral("/w/a.m"), QStringLiteral("/w/b.m")}),
             QByteArray("__vantrel_breakpoint__ (\"list\", {'/w/a.m', '/w/b.m'}, [], {}, '');"));
}

void TestEditorCore::breakpointRefusals_data()
{
    using R = octave_breakpoints::Refusal;
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<R>("refusal");
    // Line numbers are counted from 1. The leading "1;" keeps Octave from taking the text for a
    // function file, so twice is a function defined inside a script.
    const QString script = QStringLiteral("1;\n"
                                          "function r = twice (x)\n"
                                          "  if x > 0\n"
                                          "    r = 2 * x;\n"
                                          "  else\n"
                                          "    r = 0;\n"
                                          "  end\n"
                                          "end\n"
                                          "y = twice (3);\n"
                                          "for i = 1:2\n"
                                          "  disp (i)\n"
                                          "end\n");
    QTest::newRow("script: its own line") << script << 9 << R::None;
    QTest::newRow("script: the function line") << script << 2 << R::ScriptFunction;
    QTest::newRow("script: inside the function's if") << script << 4 << R::ScriptFunction;
    QTest::newRow("script: after the function's else") << script << 6 << R::ScriptFunction;
    QTest::newRow("script: a loop of its own") << script << 11 << R::None;
    // The first code in the text is a function, so this is no script and a line in its second
    // function takes a breakpoint. The comment above it must not count as code.
    QTest::newRow("function file: a subfunction")
        << QStringLiteral("%% help\nfunction a\n  b ();\nend\nfunction b\n  x = 1;\nend\n") << 6
        << R::None;
    QTest::newRow("classdef after comments")
        << QStringLiteral("%{\nfunction in a comment\n%}\n# note\nclassdef Pt\n  methods\n"
                          "    function n = norm2 (p)\n      n = 1;\n    end\n  end\nend\n")
        << 8 << R::Classdef;
}

void TestEditorCore::breakpointRefusals()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(octave_breakpoints::Refusal, refusal);
    QCOMPARE(octave_breakpoints::refusal(text.split(u'\n'), line), refusal);
    // The user-facing text is empty exactly when there is no refusal, so every reason used in the
    // table has an explanation to show.
    QCOMPARE(octave_breakpoints::refusalText(refusal).isEmpty(),
             refusal == octave_breakpoints::Refusal::None);
}

// The answer is a "may", judged from the text of the line. Lines with eval or run count as true
// since what they'll execute can't be seen there, while a keyword inside a longer word or behind a
// dot doesn't count.
void TestEditorCore::linesThatMayChangeBreakpoints_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("may");
    QTest::newRow("dbstop in") << QByteArray("dbstop in f1 at 4") << true;
    QTest::newRow("dbclear all") << QByteArray("dbclear all") << true;
    QTest::newRow("call form") << QByteArray("x = 1; dbstop ('f1', '3')") << true;
    QTest::newRow("clear a function") << QByteArray("clear f1") << true;
    QTest::newRow("clear all") << QByteArray("clear all") << true;
    QTest::newRow("clearvars") << QByteArray("clearvars") << true;
    QTest::newRow("eval") << QByteArray("eval ('dbstop f1 3')") << true;
    QTest::newRow("run a script") << QByteArray("run ('/w/s.m')") << true;
    QTest::newRow("plain arithmetic") << QByteArray("x = 1 + 2") << false;
    QTest::newRow("a word that only contains db") << QByteArray("feedback = 3") << false;
    QTest::newRow("a field named clear") << QByteArray("s.clear = 1") << false;
    QTest::newRow("disp") << QByteArray("disp (x)") << false;
}

void TestEditorCore::linesThatMayChangeBreakpoints()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, may);
    QCOMPARE(octave_breakpoints::mayChangeBreakpoints(line), may);
}

// Compares the parser with what the installed Octave really prints, so a change in its messages
// shows up here although the fixed rows above still pass.
void TestEditorCore::realOctaveMessages()
{
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not installed");
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("fx.m"), "function fx(x)\n  y = x + 1;\n  gx(y);\nend\n"
                                             "function gx(z)\n  error('boom %d', z);\nend\n"));
    QVERIFY(writeBytes(dir.filePath("sx.m"), "a = 1;\nb = undefined_thing + 2;\n"));
    QVERIFY(writeBytes(dir.filePath("px.m"), "x = 1;\ny = (2 + ;\n"));
    struct Case {
        const char* code;
        QString target;
        int line;
    };
    const QList<Case> cases = {
        {"fx(2)", "fx", 6},
        {"sx", "sx", 2},
        {"px", dir.filePath("px.m"), 2},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // The startup files are left out and the code comes on the command line, so the user's
        // settings can't change the messages. The working folder is the temporary one, which is
        // how Octave finds fx, sx and px by name.
        p.start(octave, {"--no-gui", "--norc", "--quiet", "--eval", QString::fromLatin1(c.code)});
        QVERIFY(p.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
        // Tries the rows in order and keeps the first that yields a location. The whole list goes
        // in each time, because an "undefined near line" message needs the frames below it.
        std::optional<ErrorLocation> first;
        for (int i = 0; i < lines.size() && !first; ++i)
            first = ErrorLocation::parseAt(lines, i);
        // On failure all of Octave's error output is printed on one line, which shows the new
        // wording at once.
        QVERIFY2(first, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(first->target, c.target);
        QCOMPARE(first->line, c.line);
    }
}

// An absolute path to a .m file is a place the editor can open. A built-in names a source path
// that isn't one, and the other replies name no file, so these give an empty path.
void TestEditorCore::whichReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("path");
    QTest::newRow("function file") << QByteArray("/usr/share/octave/7.3.0/m/statistics/mean.m\n")
                                   << "/usr/share/octave/7.3.0/m/statistics/mean.m";
    QTest::newRow("name with a space")
        << QByteArray("/tmp/cerr/my dir.m\n") << "/tmp/cerr/my dir.m";
    QTest::newRow("built-in") << QByteArray("libinterp/corefcn/mappers.cc\n") << "";
    QTest::newRow("command-line function") << QByteArray("command-line function\n") << "";
    QTest::newRow("unknown") << QByteArray("\n") << "";
}

void TestEditorCore::whichReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, path);
    QCOMPARE(ErrorLocation::parseWhichReply(reply), path);
    // The name goes into a quoted Octave string, so its quote is doubled. The line end printed
    // after the path is the one seen in the replies above.
    QCOMPARE(ErrorLocation::whichQuery(QStringLiteral("it's")),
             QByteArray("(@printf) (\"%s\\n\", (@__which__) ('it''s').file)"));
}

// outdent says the line itself stands one step further out than the block it is in; indentNext
// says the line after it goes one step in. Both can hold at once, as for else and case.
void TestEditorCore::indentShape_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("outdent");
    QTest::addColumn<bool>("indentNext");
    QTest::newRow("if opens") << "if x > 1" << false << true;
    QTest::newRow("function opens") << "function y = f(x)" << false << true;
    QTest::newRow("for with comment") << "  for i = 1:3 % loop" << false << true;
    QTest::newRow("end closes") << "  end" << true << false;
    QTest::newRow("endfunction closes") << "endfunction" << true << false;
    QTest::newRow("else stands out and goes on") << "  else" << true << true;
    QTest::newRow("case stands out and goes on") << "case {1, 2}" << true << true;
    // The if and the end on one line cancel out, so neither the line nor the one after it moves.
    QTest::newRow("one-line block") << "if x, y = 1; end" << false << false;
    QTest::newRow("end as an index") << "x(end) = 3;" << false << false;
    // The end inside the parentheses is an index and doesn't close the if. Counting it would make
    // this look like a one-line block, and the next line wouldn't be indented.
    QTest::newRow("end as an index after a keyword") << "if x(end) > 0" << false << true;
    QTest::newRow("keyword in a string") << "disp('if only')" << false << false;
    // In Octave the string reads for \" end, where the escaped quote doesn't close it. Ending the
    // string there would expose the word end as code.
    QTest::newRow("keyword in a double-quoted string") << "s = \"for \\\" end\";" << false << false;
    QTest::newRow("keyword in a comment") << "% if this were code" << false << false;
    // A quote right after a name is a transpose. Read as the start of a string it would hide the
    // if behind it, and the result would be no indentation.
    QTest::newRow("transpose is no string") << "y = x'; if y" << false << true;
    QTest::newRow("a field named end") << "s.end = 1;" << false << false;
    QTest::newRow("a name that starts like a keyword") << "endpoint = 4;" << false << false;
    QTest::newRow("plain statement") << "a = b + 1;" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestEditorCore::indentShape()
{
    QFETCH(QString, line);
    QFETCH(bool, outdent);
    QFETCH(bool, indentNext);
    const octave_indent::LineShape s = octave_indent::shape(line);
    QCOMPARE(s.outdent, outdent);
    QCOMPARE(s.indentNext, indentNext);
}

// The expected commands are complete lines as sent to Octave. The test passes /home/u as the
// folder to go back to, which appears only in the rows that have to change the folder.
void TestEditorCore::runCommand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("command");
    // Octave may hold an older version of a under that name, so it is cleared before the script is
    // run. The option -f limits the clearing to functions, which leaves the user's variables
    // alone.
    QTest::newRow("a name Octave keeps is cleared first")
        << "/home/u/a.m" << QByteArray("clear -f a; run ('/home/u/a.m')");
    // "b c" is no valid Octave name, so there is nothing to clear. The quote in the folder is
    // doubled inside the string.
    QTest::newRow("quote in the folder: run takes it")
        << "/home/u/it's a test/b c.m" << QByteArray("run ('/home/u/it''s a test/b c.m')");
    QTest::newRow("shell syntax stays text")
        << "/x/$(touch X).m" << QByteArray("run ('/x/$(touch X).m')");
    QTest::newRow("UTF-8") << "/x/Grüße.m" << QByteArray("run ('/x/Grüße.m')");
    QTest::newRow("not .m: not cleared") << "/x/a.txt" << QByteArray("run ('/x/a.txt')");
    // The folder is changed to /x so that source gets the bare file name. The cleanup part runs
    // also after an error in the script, and it returns to /home/u only if the folder is still /x:
    // a script that changed the folder itself is left where it went.
    QTest::newRow("quote in the name: sourced in its folder")
        << "/x/it's.m"
        << QByteArray("cd ('/x'); unwind_protect, source ('it''s.m'); unwind_protect_cleanup, "
                      "if (strcmp (pwd (), '/x')) cd ('/home/u'); end; end_unwind_protect");
    // A line end inside the command would cut it in two, so the name is joined from 'a', char(10)
    // and 'b.m' and the command stays on one line.
    QTest::newRow("line end in the name")
        << "/x/a\nb.m"
        << QByteArray("cd ('/x'); unwind_protect, source (['a' char(10) 'b.m']); "
                      "unwind_protect_cleanup, if (strcmp (pwd (), '/x')) cd ('/home/u'); end; "
                      "end_unwind_protect");
    QTest::newRow("nothing to run") << "" << QByteArray();
}

void TestEditorCore::runCommand()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, command);
    QCOMPARE(octave_run::runCommand(path, QStringLiteral("/home/u")), command);
    // The script's breakpoints were set again after a clear: no clear of its own.
    QByteArray kept = command;
    // One row contains the clear and the others don't, so removing that text gives the right
    // expectation for the whole table with the clearing switched off.
    kept.replace(QByteArray("clear -f a; "), QByteArray());
    QCOMPARE(octave_run::runCommand(path, QStringLiteral("/home/u"), false), kept);
}

void TestEditorCore::paddedSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("first line: no padding") << "x = 1" << 1 << QByteArray("x = 1\n");
    QTest::newRow("line 4: three empty lines first") << "a\nb\n" << 4 << QByteArray("\n\n\na\nb\n");
    // Each of the three kinds of line end counts as one line. The missing end at the last line is
    // added, whereas the row above already has one and doesn't get a second.
    QTest::newRow("CR LF and CR become LF") << "a\r\nb\rc" << 2 << QByteArray("\na\nb\nc\n");
    QTest::newRow("empty lines inside stay")
        << "for i=1:2\n\ndisp(i)\nend" << 1 << QByteArray("for i=1:2\n\ndisp(i)\nend\n");
    QTest::newRow("UTF-8") << "s = 'ä'" << 1 << QByteArray("s = '\xc3\xa4'\n");
}

void TestEditorCore::paddedSelection()
{
    QFETCH(QString, text);
    QFETCH(int, firstLine);
    QFETCH(QByteArray, file);
    QCOMPARE(octave_run::paddedSelection(text, firstLine), file);
}

// The temporary file is unlinked in the cleanup part, so it goes away even when the selected code
// fails. The folder is added at the end of the path, where its names can't hide others, and
// assigning to [~] keeps the result of unlink out of ans.
void TestEditorCore::sourceCommandRemovesItsFile()
{
    QCOMPARE(
        octave_run::sourceCommand(QStringLiteral("/tmp/it's"), QStringLiteral("/tmp/it's/r.m")),
        QByteArray("addpath ('/tmp/it''s', '-end'); unwind_protect, source ('/tmp/it''s/r.m'); "
                   "unwind_protect_cleanup, [~] = unlink ('/tmp/it''s/r.m'); "
                   "end_unwind_protect"));
}

// Lines are counted from 0 and both ends belong to the cell. The shared list has headers at 1, 4
// and 6, which gives the ranges 0 to 0, 1 to 3, 4 to 5 and 6 to 6.
void TestEditorCore::cellAt_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    const QStringList cells = {"a = 1", "%% one", "b = 2", "", "## two", "c = 3", "  %% three"};
    QTest::newRow("before the first header") << cells << 0 << 0 << 0;
    QTest::newRow("on a header") << cells << 1 << 1 << 3;
    QTest::newRow("inside a cell") << cells << 3 << 1 << 3;
    QTest::newRow("## starts a cell too") << cells << 5 << 4 << 5;
    QTest::newRow("indented header, last line") << cells << 6 << 6 << 6;
    QTest::newRow("no cells: the whole file") << QStringList{"x", "y", "z"} << 1 << 0 << 2;
    QTest::newRow("%%% and %{ are no headers")
        << QStringList{"%% a", "%%% ruler", "%{", "%}", "x"} << 4 << 0 << 4;
    QTest::newRow("a word after %% without a blank is no header")
        << QStringList{"%% a", "%%b", "x"} << 2 << 0 << 2;
}

void TestEditorCore::cellAt()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(int, first);
    QFETCH(int, last);
    QCOMPARE(octave_fold::cellAt(lines, line), (octave_fold::Cell{first, last}));
}

// Each pair holds the depth of a line and whether a fold can start there. The end of a block has
// the depth of the line that opened it, so it stays visible when the block is folded.
void TestEditorCore::foldLevels_data()
{
    using L = octave_fold::Level;
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<L>>("levels");
    // The else closes the first part and opens another: it is back at depth 0 and starts a fold of
    // its own, so the two parts fold separately.
    QTest::newRow("if with else") << QStringList{"if x", "a", "else", "b", "end", "c"}
                                  << QList<L>{{0, true},  {1, false}, {0, true},
                                              {1, false}, {0, false}, {0, false}};
    QTest::newRow("nested blocks")
        << QStringList{"function f", "for i=1:3", "while k", "k--;", "end", "end", "end"}
        << QList<L>{{0, true},  {1, true},  {2, true}, {3, false},
                    {2, false}, {1, false}, {0, false}};
    QTest::newRow("one-line block folds nothing")
        << QStringList{"if x, y, end", "z"} << QList<L>{{0, false}, {0, false}};
    // A case stands at the depth of its switch and not one below it, and its statements are at
    // depth 1. catch is treated like else.
    QTest::newRow("switch and try")
        << QStringList{"switch v", "case 1", "a", "end", "try", "b", "catch", "c", "end"}
        << QList<L>{{0, true},  {0, true}, {1, false}, {0, false}, {0, true},
                    {1, false}, {0, true}, {1, false}, {0, false}};
    // A cell header is at depth 0 and moves what follows one step in, so the if is at 1 and its
    // body at 2. The line before the first header belongs to no cell and stays at 0.
    QTest::newRow("cells hold blocks")
        << QStringList{"x", "%% one", "if a", "b", "end", "%% two", "c"}
        << QList<L>{{0, false}, {0, true}, {1, true}, {2, false},
                    {1, false}, {0, true}, {1, false}};
    // The for is never closed, but the second header goes back to depth 0. Without that, one
    // unfinished block would shift the folds of the remaining file.
    QTest::newRow("a cell starts afresh after an unclosed block")
        << QStringList{"%% one", "for i=1:3", "%% two", "y"}
        << QList<L>{{0, true}, {1, true}, {0, true}, {1, false}};
    QTest::newRow("keywords in strings and comments")
        << QStringList{"s = 'if';", "% for ever", "x(end)"}
        << QList<L>{{0, false}, {0, false}, {0, false}};
}

void TestEditorCore::foldLevels()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<octave_fold::Level>, levels);
    QCOMPARE(octave_fold::levels(lines), levels);
}

// Unlike the padded text above, these lines come without their ends and without padding. A final
// line end adds no empty line, while an empty line within the selection is kept.
void TestEditorCore::selectionLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("one line") << "x = 1" << QList<QByteArray>{"x = 1"};
    QTest::newRow("LF with last end") << "a\nb\n" << QList<QByteArray>{"a", "b"};
    QTest::newRow("CR LF") << "a\r\nb" << QList<QByteArray>{"a", "b"};
    QTest::newRow("empty line inside stays")
        << "for i=1:2\n\ndisp(i)\nend\n"
        << QList<QByteArray>{"for i=1:2", "", "disp(i)", "end"};
    QTest::newRow("nothing") << "" << QList<QByteArray>{};
}

void TestEditorCore::selectionLines()
{
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(octave_run::selectionLines(text), lines);
}

// The second program name holds what could be misread on the way: a quote and blanks matter to the
// shell, and a percent sign to Octave's editor template, where %s is the place of the file.
void TestEditorCore::editorCommandThroughOctavesShell_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "fwd"
                           << "plain.m";
    QTest::newRow("program with quote, space and percent") << "it's 100% fwd"
                                                           << "b c.m";
}

void TestEditorCore::editorCommandThroughOctavesShell()
{
    // Octave's own edit.m builds the command from EDITOR and hands it to its shell; a stand-in
    // forwarder records the arguments it got.
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty())
        QSKIP("octave-cli is not installed");
    QFETCH(QString, exeName);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString exe = dir.filePath(exeName);
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    // The script prints its arguments one per line into a temporary name and then renames it. The
    // record therefore appears in one step, and waiting for it to exist is enough to know it is
    // complete.
    QVERIFY(writeBytes(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                record.toUtf8() + ".tmp\"\nmv \"" + record.toUtf8() + ".tmp\" \"" +
                                record.toUtf8() + "\"\n"));
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString file = dir.filePath(fileName);
    QVERIFY(writeBytes(file, "x = 1;\n"));
    const QString server = edit_forwarding::serverName(QStringLiteral("tester"), 42, 1);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set for the child process only, so the environment of this test and of the
    // tests after it doesn't change.
    env.insert(QStringLiteral("EDITOR"), edit_forwarding::editorCommand(exe, server));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    QString quoted = file;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    // "sync": Octave waits for the editor, so the record is complete when it ends.
    p.start(octave,
            {"--no-gui", "--norc", "--quiet", "--eval", "edit mode sync; edit('" + quoted + "')"});
    QVERIFY(p.waitForFinished(30000));
    // The check is repeated for up to ten seconds, which leaves time for the record to appear
    // should the script outlast Octave.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    const QStringList args =
        QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four separate arguments have to arrive, with the quotes gone and nothing split at blanks.
    // The last line end of the record gives an empty piece, which was skipped when splitting.
    QCOMPARE(args, (QStringList{QLatin1String(edit_forwarding::kServerOption), server,
                                QLatin1String(edit_forwarding::kEditOption), file}));
}

// A socket may deliver a request in pieces of any size. Two requests are therefore cut at every
// byte position, also inside the three-byte check mark, and must come out whole and in order each
// time.
void TestEditorCore::requestSurvivesEverySplit()
{
    // The line end in the name shows that a request is measured by its byte count and doesn't end
    // at an LF. The second request is empty, which is a valid request for no particular file.
    const QString name = QStringLiteral("/tmp/odd\nname ✓.m");
    const QByteArray stream =
        edit_forwarding::encodeRequest(name) + edit_forwarding::encodeRequest(QString());
    for (int split = 0; split <= stream.size(); ++split) {
        edit_forwarding::RequestReader reader;
        QVERIFY(reader.feed(stream.left(split)));
        QStringList got;
        // The loop asks whether there is a result and not whether the string is filled, since an
        // empty name is a request too. What is taken before the second piece must not come again
        // after it.
        while (auto f = reader.take())
            got << *f;
        QVERIFY(reader.feed(stream.mid(split)));
        while (auto f = reader.take())
            got << *f;
        QCOMPARE(got, (QStringList{name, QString()}));
    }
}

// Each row is something that can't become a valid request. The long row of digits has no line end,
// and the reader has to give up on it rather than collect a header without limit.
void TestEditorCore::requestReaderDropsStrangers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("other protocol") << QByteArray("GET / HTTP/1.1\r\n");
    QTest::newRow("no header end") << QByteArray("EDIT ") + QByteArray(100, '1');
    QTest::newRow("huge count") << QByteArray("EDIT 99999999999\nx");
    QTest::newRow("negative count") << QByteArray("EDIT -3\nx");
}

void TestEditorCore::requestReaderDropsStrangers()
{
    QFETCH(QByteArray, bytes);
    edit_forwarding::RequestReader reader;
    const bool fed = reader.feed(bytes);
    // The reader may refuse at once or wait for more, but no request may come out of these bytes
    // in either case.
    QVERIFY(!fed || !reader.take());
    // "EDIT 1\nx" would be a valid request for a fresh reader: a count of one byte, then the byte.
    // It must be refused here, because a stream that went wrong once can't be trusted to be in
    // step again.
    QVERIFY(!reader.feed("EDIT 1\nx"));
    QVERIFY(!reader.take());
}

// The first argument is the program's own name. With that name alone there is no request, and the
// program goes on as the window.
void TestEditorCore::forwarderArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("isRequest");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("server");
    QTest::newRow("from Octave") << QStringList{"vantrel", "--edit-server", "s1", "--edit",
                                                "/a b.m"}
                                 << true << "/a b.m"
                                 << "s1";
    // An empty file argument after the edit option is still a request, so it must be told apart
    // from having no option at all.
    QTest::newRow("edit alone") << QStringList{"vantrel", "--edit-server", "s1", "--edit", ""}
                                << true << ""
                                << "s1";
    QTest::newRow("no server") << QStringList{"vantrel", "--edit", "x.m"} << true << "x.m"
                               << "";
    QTest::newRow("the window itself") << QStringList{"vantrel"} << false << ""
                                       << "";
}

// The forwarder is used if it lies beside the program and can be executed. In the other two rows
// the commands have to name the program itself, so editing from Octave works either way.
void TestEditorCore::commandsNameTheForwarderBeside_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("named");
    QTest::newRow("beside and runnable") << true << true << true;
    QTest::newRow("beside, not runnable") << true << false << false;
    QTest::newRow("not there") << false << false << false;
}

void TestEditorCore::commandsNameTheForwarderBeside()
{
    QFETCH(bool, present);
    QFETCH(bool, executable);
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("vantrel"));
    const QString light = dir.filePath(QLatin1String(edit_forwarding::kForwarderName));
    QVERIFY(writeBytes(exe, "#!/bin/sh\n"));
    if (present) {
        QVERIFY(writeBytes(light, "#!/bin/sh\n"));
        // Files made by writeBytes aren't executable, so the row "beside, not runnable" needs no
        // step of its own.
        if (executable)
            QVERIFY(QFile::setPermissions(light, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString program = named ? light : exe;
    QCOMPARE(edit_forwarding::forwarderProgram(exe), program);
    const QString server = edit_forwarding::serverName(QStringLiteral("tester"), 7, 1);
    const QStringList env = edit_forwarding::octaveEnvironment(exe, server);
    // Entries of the environment have the form NAME=value. Both the editor and the documentation
    // variable must name the program chosen above, so Octave doesn't use two different ones.
    QVERIFY(
        env.contains(QStringLiteral("EDITOR=") + edit_forwarding::editorCommand(program, server)));
    QVERIFY(env.contains(QLatin1String(edit_forwarding::kDocVariable) + QLatin1Char('=') +
                         edit_forwarding::docCommand(program, server)));
}

// The options are compared only for a real request. For the plain start there is nothing behind
// the optional, and reading from it would be undefined.
void TestEditorCore::forwarderArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, isRequest);
    const auto request = edit_forwarding::parseArguments(arguments);
    QCOMPARE(request.has_value(), isRequest);
    if (!request)
        return;
    QFETCH(QString, file);
    QFETCH(QString, server);
    QCOMPARE(request->file, file);
    QCOMPARE(request->server, server);
}

// The user's part is reduced to its letters, here xyz, so no slash, blank or shell sign reaches
// the name. The last number tells two servers of the same process apart.
void TestEditorCore::serverNameIsSafe()
{
    const QString a = edit_forwarding::serverName(QStringLiteral("../x y;$(z)"), 17, 2);
    QCOMPARE(a, QStringLiteral("vantrel-edit-xyz-17-2"));
    QVERIFY(a != edit_forwarding::serverName(QStringLiteral("../x y;$(z)"), 17, 3));
}

// Writes both structures through the settings store, reads them back through a second one, and
// checks that what was in the file before is still there byte for byte.
void TestEditorCore::settingsRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("v.ini"));
    QVERIFY(writeBytes(ini, "[GUI]\r\nWidth=640\r\n"));
    EditorPreferences prefs;
    prefs.externalEditor = true;
    prefs.externalCommand = QStringLiteral("gedit --new-window");
    prefs.consoleFontFamily = QStringLiteral("DejaVu Sans Mono");
    prefs.consoleFontSize = 13;
    prefs.editorFontFamily = QStringLiteral("Liberation Mono");
    prefs.editorFontSize = 17;
    prefs.darkTheme = true;
    prefs.layout = EditorPreferences::Layout::Beside;
    prefs.splitPermille = 420;
    prefs.qtFigures = true;
    EditorSession session;
    // The three entries cover a script without a recovery copy, a script with one, and text that
    // has a copy but no path yet. The quote and the blank in the second path have to survive the
    // ini format.
    session.files = {{"/home/u/a.m", 4, 2, {}},
                     {"/home/u/it's b.m", 0, 0, "/home/u/v.recovery/unsaved-1.m"},
                     {{}, 3, 0, "/home/u/v.recovery/unsaved-2.m"}};
    session.current = 1;
    {
        // The store lives in this block only, so it is gone before the file is read. The callback
        // runs while saving and refers to prefs and session, which therefore have to outlive it.
        TIniPropStorage store;
        store.setIniFileName(ini);
        store.setOnSaveProperties([&] {
            prefs.write(store);
            session.write(store);
        });
        QVERIFY(store.RestoreSettings());
        QVERIFY(store.SaveSettings());
    }
    QVERIFY(readAll(ini).startsWith("[GUI]\r\nWidth=640\r\n"));
    // A new store makes sure that the values come from the file and not from what the first one
    // still had in memory.
    TIniPropStorage store;
    store.setIniFileName(ini);
    EditorPreferences readPrefs;
    EditorSession readSession;
    store.setOnRestoreProperties([&] {
        readPrefs = EditorPreferences::read(store);
        readSession = EditorSession::read(store);
    });
    QVERIFY(store.RestoreSettings());
    QCOMPARE(readPrefs, prefs);
    QCOMPARE(readSession, session);
    // Reading the editor's settings visits other sections, and the store has to be back at GUI
    // afterwards, or later reads by other code would look in the wrong one.
    QCOMPARE(store.IniSection(), QStringLiteral("GUI"));
}

// The file lists three scripts and the session has one. Entries are numbered, so overwriting File1
// and Count alone would leave the others behind, and a longer list later could pick up the old
// Line3=7.
void TestEditorCore::shorterFileListRemovesOldEntries()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("v.ini"));
    QVERIFY(writeBytes(ini,
                       "[Editor.Files]\r\nCount=3\r\nFile1=/a.m\r\nFile2=/b.m\r\nFile3=/c.m\r\n"
                       "Line3=7\r\n"));
    TIniPropStorage store;
    store.setIniFileName(ini);
    EditorSession one;
    one.files = {{"/z.m", 1, 1, {}}};
    store.setOnSaveProperties([&] { one.write(store); });
    QVERIFY(store.RestoreSettings());
    QVERIFY(store.SaveSettings());
    const QByteArray text = readAll(ini);
    QVERIFY2(!text.contains("/b.m") && !text.contains("File3") && !text.contains("Line3"),
             text.constData());
    QVERIFY(text.contains("File1=/z.m"));
}

// Structures with their default values must write nothing. The file stays identical down to its CR
// LFs, so someone who never used the editor finds no new sections in the settings.
void TestEditorCore::untouchedSettingsAddNoSection()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("v.ini"));
    const QByteArray before(
        "[GUI]\r\nWidth=640\r\n\r\n[Octave]\r\nExePath=/usr/bin/octave-cli\r\n");
    QVERIFY(writeBytes(ini, before));
    TIniPropStorage store;
    store.setIniFileName(ini);
    store.setOnSaveProperties([&] {
        EditorPreferences{}.write(store);
        EditorSession{}.write(store);
    });
    QVERIFY(store.RestoreSettings());
    QVERIFY(store.SaveSettings());
    QCOMPARE(readAll(ini), before);
}

// Builds main with a core application, so the tests run without a display. The class is declared
// in this source file, which is why its generated moc code has to be included right after.
QTEST_GUILESS_MAIN(TestEditorCore)
#include "tst_editorcore.moc"
