// The editor's logic without widgets: files byte for byte, atomic saves, Octave's error
// locations, the run command, the edit forwarder's EDITOR value and protocol, the settings.
#include "editor/EditForwarding.h"
#include "editor/EditorSettings.h"
#include "editor/ErrorLocation.h"
#include "editor/OctaveIndent.h"
#include "editor/OctaveRun.h"
#include "editor/ScriptFile.h"
#include "settings/TIniPropStorage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ScriptFile::LineEnd)
Q_DECLARE_METATYPE(ScriptFile::Encoding)
Q_DECLARE_METATYPE(ErrorLocation::Kind)

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestEditorCore : public QObject {
    Q_OBJECT

private slots:
    void decodeKeepsBytes_data();
    void decodeKeepsBytes();
    void atomicSaveKeepsPermissions();
    void atomicSaveRefusesReadOnlyFile();
    void atomicSaveFailureKeepsOldFile();
    void atomicSaveFollowsLink();

    void errorLocations_data();
    void errorLocations();
    void nearLineTakesTheFirstFrame();
    void realOctaveMessages();
    void whichReply_data();
    void whichReply();

    void indentShape_data();
    void indentShape();

    void runCommand_data();
    void runCommand();
    void selectionLines_data();
    void selectionLines();

    void editorCommandThroughOctavesShell_data();
    void editorCommandThroughOctavesShell();
    void requestSurvivesEverySplit();
    void requestReaderDropsStrangers_data();
    void requestReaderDropsStrangers();
    void forwarderArguments_data();
    void forwarderArguments();
    void serverNameIsSafe();

    void settingsRoundTrip();
    void shorterFileListRemovesOldEntries();
    void untouchedSettingsAddNoSection();
};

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
    QTest::newRow("mixed keeps each")
        << QByteArray("a\r\nb\nc\r\n") << LE::CrLf << En::Utf8 << QStringLiteral("a\r\nb\nc\r\n");
    QTest::newRow("UTF-8") << QByteArray("s = 'Grüße ✓';\n") << LE::Lf << En::Utf8
                           << QStringLiteral("s = 'Grüße ✓';\n");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFx = 1;\r\n") << LE::CrLf
                                    << En::Utf8Bom << QStringLiteral("x = 1;\r\n");
    QTest::newRow("legacy code page")
        << QByteArray("% caf\xE9\n") << LE::Lf << En::Latin1 << QStringLiteral("% caf\u00E9\n");
    QTest::newRow("empty") << QByteArray() << LE::Lf << En::Utf8 << QString();
}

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
    QByteArray back;
    QVERIFY(ScriptFile::encode(decoded.text, decoded.encoding, &back));
    QCOMPARE(back, bytes);
}

void TestEditorCore::atomicSaveKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.m"));
    QVERIFY(writeBytes(path, "old\n"));
    const auto perms =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(path, perms));
    QString error;
    QVERIFY2(ScriptFile::writeAtomically(path, "new\r\n", &error), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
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
    QVERIFY(error.contains(QLatin1String("read-only")));
    QCOMPARE(readAll(path), QByteArray("function m = mean(x)\n"));
}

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
    QTest::newRow("relative path is not trusted")
        << "error: parse error near line 2 of file p1.m" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("output that only looks like a frame")
        << "  x at line 3 column 4" << false << K::File << "" << 0 << 0 << "";
    QTest::newRow("line zero") << "    f at line 0 column 1" << false << K::File << "" << 0 << 0
                               << "";
}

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
    QCOMPARE(line.mid(loc->from, loc->to - loc->from), linkText);
}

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
    QCOMPARE(loc->column, 5);
    QCOMPARE(script[0].mid(loc->from, loc->to - loc->from),
             QStringLiteral("near line 2, column 5"));
    // At the prompt the same message has no traceback, and no file to open.
    QVERIFY(!ErrorLocation::parseAt({"error: 'x' undefined near line 1, column 1", "x = 2"}, 0));
    QVERIFY(!ErrorLocation::parseAt({"error: 'x' undefined near line 1, column 1"}, 0));
    QVERIFY(!ErrorLocation::parseAt(script, 9));
}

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
        p.start(octave, {"--no-gui", "--norc", "--quiet", "--eval", QString::fromLatin1(c.code)});
        QVERIFY(p.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
        std::optional<ErrorLocation> first;
        for (int i = 0; i < lines.size() && !first; ++i)
            first = ErrorLocation::parseAt(lines, i);
        QVERIFY2(first, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(first->target, c.target);
        QCOMPARE(first->line, c.line);
    }
}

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
    QCOMPARE(ErrorLocation::whichQuery(QStringLiteral("it's")), QByteArray("disp(which('it''s'))"));
}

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
    QTest::newRow("one-line block") << "if x, y = 1; end" << false << false;
    QTest::newRow("end as an index") << "x(end) = 3;" << false << false;
    QTest::newRow("end as an index after a keyword") << "if x(end) > 0" << false << true;
    QTest::newRow("keyword in a string") << "disp('if only')" << false << false;
    QTest::newRow("keyword in a double-quoted string") << "s = \"for \\\" end\";" << false << false;
    QTest::newRow("keyword in a comment") << "% if this were code" << false << false;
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

void TestEditorCore::runCommand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("plain") << "/home/u/a.m" << QByteArray("run('/home/u/a.m')");
    QTest::newRow("quote and space")
        << "/home/u/it's a test/b c.m" << QByteArray("run('/home/u/it''s a test/b c.m')");
    QTest::newRow("two quotes") << "/x/''.m" << QByteArray("run('/x/''''.m')");
    QTest::newRow("shell syntax stays text")
        << "/x/$(touch X).m" << QByteArray("run('/x/$(touch X).m')");
    QTest::newRow("UTF-8") << "/x/Grüße.m" << QByteArray("run('/x/Grüße.m')");
    QTest::newRow("line end cannot be run") << "/x/a\nb.m" << QByteArray();
}

void TestEditorCore::runCommand()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, command);
    QCOMPARE(octave_run::runCommand(path), command);
}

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
    QVERIFY(writeBytes(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                record.toUtf8() + ".tmp\"\nmv \"" + record.toUtf8() + ".tmp\" \"" +
                                record.toUtf8() + "\"\n"));
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString file = dir.filePath(fileName);
    QVERIFY(writeBytes(file, "x = 1;\n"));
    const QString server = edit_forwarding::serverName(QStringLiteral("tester"), 42, 1);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EDITOR"), edit_forwarding::editorCommand(exe, server));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    QString quoted = file;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    // "sync": Octave waits for the editor, so the record is complete when it ends.
    p.start(octave,
            {"--no-gui", "--norc", "--quiet", "--eval", "edit mode sync; edit('" + quoted + "')"});
    QVERIFY(p.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    const QStringList args =
        QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(args, (QStringList{QLatin1String(edit_forwarding::kServerOption), server,
                                QLatin1String(edit_forwarding::kEditOption), file}));
}

void TestEditorCore::requestSurvivesEverySplit()
{
    const QString name = QStringLiteral("/tmp/odd\nname ✓.m");
    const QByteArray stream =
        edit_forwarding::encodeRequest(name) + edit_forwarding::encodeRequest(QString());
    for (int split = 0; split <= stream.size(); ++split) {
        edit_forwarding::RequestReader reader;
        QVERIFY(reader.feed(stream.left(split)));
        QStringList got;
        while (auto f = reader.take())
            got << *f;
        QVERIFY(reader.feed(stream.mid(split)));
        while (auto f = reader.take())
            got << *f;
        QCOMPARE(got, (QStringList{name, QString()}));
    }
}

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
    QVERIFY(!fed || !reader.take());
    QVERIFY(!reader.feed("EDIT 1\nx"));
    QVERIFY(!reader.take());
}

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
    QTest::newRow("edit alone") << QStringList{"vantrel", "--edit-server", "s1", "--edit", ""}
                                << true << ""
                                << "s1";
    QTest::newRow("no server") << QStringList{"vantrel", "--edit", "x.m"} << true << "x.m"
                               << "";
    QTest::newRow("the window itself") << QStringList{"vantrel"} << false << ""
                                       << "";
}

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

void TestEditorCore::serverNameIsSafe()
{
    const QString a = edit_forwarding::serverName(QStringLiteral("../x y;$(z)"), 17, 2);
    QCOMPARE(a, QStringLiteral("vantrel-edit-xyz-17-2"));
    QVERIFY(a != edit_forwarding::serverName(QStringLiteral("../x y;$(z)"), 17, 3));
}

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
    prefs.darkTheme = true;
    prefs.layout = EditorPreferences::Layout::Beside;
    prefs.splitPermille = 420;
    prefs.qtFigures = true;
    EditorSession session;
    session.files = {{"/home/u/a.m", 4, 2, {}},
                     {"/home/u/it's b.m", 0, 0, "/home/u/v.recovery/unsaved-1.m"},
                     {{}, 3, 0, "/home/u/v.recovery/unsaved-2.m"}};
    session.current = 1;
    {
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
    QCOMPARE(store.IniSection(), QStringLiteral("GUI"));
}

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

QTEST_GUILESS_MAIN(TestEditorCore)
#include "tst_editorcore.moc"
