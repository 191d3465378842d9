// The documentation's parts without widgets: which names may reach Octave, the name at a
// cursor, the help helper's answers and the pages made of them, where the manual is, and the
// `doc` request on the window's socket.
#include "editor/EditForwarding.h"
#include "help/DocTopic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the text handling behind the documentation pane as plain calls with fixed inputs, so
// neither a window nor a running Octave is needed. The first tests run from tables and cover the
// way of a request: a word is cut out of a line, judged as a name, and the answer that comes back
// is split into a kind and a text. Others turn such texts into HTML pages and look for a manual in
// a made-up install tree. The last ones send `doc` and edit requests through one encoder and
// reader, and check the command line that makes a `doc` request. No state is shared between the
// tests.
class TestHelpCore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data to fill the table for the slot of the same name without
    // it, then calls that slot once for each row. Renaming one of the pair means renaming the
    // other.
    void validNames_data();
    void validNames();
    void wordAtTheCursor_data();
    void wordAtTheCursor();
    void helpAnswers_data();
    void helpAnswers();
    void helpPages();
    void manualBesideTheProgram();
    void docRequestsShareTheSocketWithEdits();
    void docForwarderArguments();
};

void TestHelpCore::validNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("function") << "sin" << true;
    QTest::newRow("underscores and digits") << "__my_fn2__" << true;
    QTest::newRow("package function") << "matlab.lang.makeValidName" << true;
    QTest::newRow("class folder method") << "@ftp/close" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "2sin" << false;
    // Inside a quoted Octave string this text would close the literal, and the rest would run as a
    // command, so the quote alone must make the name invalid.
    QTest::newRow("quote ends the literal") << "x');system('touch X" << false;
    QTest::newRow("line break") << "sin\nclear all" << false;
    QTest::newRow("space") << "sin cos" << false;
    QTest::newRow("trailing dot") << "pkg." << false;
    QTest::newRow("path") << "../x" << false;
    // The limit is inclusive: 257 characters are refused here, and the next row's 256 are
    // accepted.
    QTest::newRow("too long") << QString(257, u'a') << false;
    QTest::newRow("longest") << QString(256, u'a') << true;
}

void TestHelpCore::validNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(doc_topic::isValidName(name), valid);
}

void TestHelpCore::wordAtTheCursor_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("word");
    QTest::newRow("inside") << "y = sin(x)" << 5 << "sin";
    // Position 7 is the bracket, one past the n of sin (4 to 6). A cursor just behind a word still
    // counts as on it.
    QTest::newRow("right after") << "y = sin(x)" << 7 << "sin";
    QTest::newRow("at its start") << "y = sin(x)" << 4 << "sin";
    QTest::newRow("end of line") << "cos" << 3 << "cos";
    // Position 10 lies within containers, yet the answer takes in the part after the dot too,
    // since the dotted whole is the name to look up.
    QTest::newRow("dotted") << "m = containers.Map()" << 10 << "containers.Map";
    QTest::newRow("field access dots trimmed") << "s. " << 1 << "s";
    // The cursor stands before the plus with a space on its left, so no name touches it and the
    // word is empty.
    QTest::newRow("between operators") << "a + b" << 2 << "";
    QTest::newRow("empty line") << "" << 0 << "";
    // A position beyond the text must be accepted: 99 in a line of three characters gives the same
    // word as its end.
    QTest::newRow("past the end") << "tan" << 99 << "tan";
}

void TestHelpCore::wordAtTheCursor()
{
    QFETCH(QString, line);
    QFETCH(int, pos);
    QFETCH(QString, word);
    QCOMPARE(doc_topic::wordAt(line, pos), word);
}

void TestHelpCore::helpAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using K = doc_topic::HelpText::Kind;
    // An HTML body is handed on unchanged, with its final line break.
    QTest::newRow("texinfo as html")
        << QByteArray("__vantrel_help__ html\n<html><body>x</body></html>\n") << true
        << int(K::Html) << "<html><body>x</body></html>\n";
    // Plain text loses the line breaks at its end but keeps the leading space, which may be part
    // of the help text's layout.
    QTest::newRow("plain text") << QByteArray("__vantrel_help__ plain\n adds one\n\n") << true
                                << int(K::Plain) << " adds one";
    QTest::newRow("not found") << QByteArray("__vantrel_help__ none\n") << true << int(K::NotFound)
                               << "";
    QTest::newRow("error") << QByteArray("__vantrel_help__ error\nboom\n") << true << int(K::Error)
                           << "boom";
    // The marker does occur in this text, but not at its start, so it is no answer. The 0 and the
    // empty text only fill the columns; the test returns before it fetches them.
    QTest::newRow("something else printed")
        << QByteArray("error: '__vantrel_help__' undefined") << false << 0 << "";
    QTest::newRow("unknown kind") << QByteArray("__vantrel_help__ pdf\nx") << false << 0 << "";
    QTest::newRow("utf-8") << QByteArray("__vantrel_help__ plain\n\xc3\xa9t\xc3\xa9") << true
                           << int(K::Plain) << QString::fromUtf8("été");
}

void TestHelpCore::helpAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, read);
    const auto help = doc_topic::readHelpAnswer(answer);
    QCOMPARE(help.has_value(), read);
    // A refused answer has no kind or text to compare, and reading through the empty optional
    // would be undefined.
    if (!help)
        return;
    QFETCH(int, kind);
    QFETCH(QString, text);
    QCOMPARE(int(help->kind), kind);
    QCOMPARE(help->text, text);
}

void TestHelpCore::helpPages()
{
    using K = doc_topic::HelpText::Kind;
    // Plain text is shown as written, never as markup.
    const QString plain =
        doc_topic::helpPage(QStringLiteral("myfun"), {K::Plain, QStringLiteral("a < b & <b>")});
    QVERIFY(plain.contains(QStringLiteral("<pre>a &lt; b &amp; &lt;b&gt;</pre>")));
    QVERIFY(plain.contains(QStringLiteral("<h2>myfun</h2>")));
    // __makeinfo__'s page: the copy anchors go, the See also names become links, a name that is
    // no name stays text.
    const QString made = QStringLiteral(
        "<html><head><title>Untitled Document</title></head><body lang=\"en\">"
        "<dt id=\"index-f\"><strong>f</strong><a href='#index-f' class='copiable-anchor'> "
        "&para;</a></dt><p><strong>See also:</strong> sin, cos, a+b.\n</p></body></html>");
    const QString page = doc_topic::helpPage(QStringLiteral("f"), {K::Html, made});
    QVERIFY(!page.contains(QStringLiteral("&para;")));
    // The list is split at its commas: sin and cos get links, while a+b fails as a name because of
    // the plus and stays as written.
    QVERIFY(page.contains(QStringLiteral("<a href=\"vantrel-doc:sin\">sin</a>, "
                                         "<a href=\"vantrel-doc:cos\">cos</a>, a+b")));
    QVERIFY(page.contains(QStringLiteral("<title>f</title>")));
    // The heading goes in right behind the opening body tag, whose attributes must survive.
    QVERIFY(page.contains(QStringLiteral("<body lang=\"en\"><h2>f</h2>")));
    // A message never lets its text become markup.
    QVERIFY(doc_topic::messagePage(QStringLiteral("<x>"), {QStringLiteral("a<b")})
                .contains(QStringLiteral("<h2>&lt;x&gt;</h2><p>a&lt;b</p>")));
}

void TestHelpCore::manualBesideTheProgram()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    // An empty file is enough, as only its presence matters here. Opening does not create folders,
    // so mkpath has to come first.
    const auto touch = [&root](const QString& path) {
        QFile f(root.filePath(path));
        return f.open(QIODevice::WriteOnly);
    };
    QVERIFY(touch(QStringLiteral("bin/octave-cli")));
    QCOMPARE(doc_topic::manualFor(root.filePath(QStringLiteral("bin/octave-cli"))), QString());
    // Versions must be compared as numbers: sorted as text, 8.4.0 would come last and win over
    // 10.2.0.
    for (const char* version : {"7.1.0", "10.2.0", "8.4.0"}) {
        QVERIFY(root.mkpath(QStringLiteral("share/octave/%1/doc").arg(QLatin1String(version))));
        QVERIFY(touch(QStringLiteral("share/octave/%1/doc/octave_interpreter.qch")
                          .arg(QLatin1String(version))));
    }
    // A folder without the file is no manual.
    QVERIFY(root.mkpath(QStringLiteral("share/octave/11.0.0/doc")));
    const QString manual = QStringLiteral("share/octave/%1/doc/octave_interpreter.qch");
    QCOMPARE(doc_topic::manualFor(root.filePath(QStringLiteral("bin/octave-cli"))),
             root.filePath(manual.arg(QStringLiteral("10.2.0"))));
    // The program that names its version reads its own.
    QVERIFY(touch(QStringLiteral("bin/octave-cli-7.1.0")));
    // The version in the program's name outranks the highest one: 7.1.0 is chosen although 10.2.0
    // is still there.
    QCOMPARE(doc_topic::manualFor(root.filePath(QStringLiteral("bin/octave-cli-7.1.0"))),
             root.filePath(manual.arg(QStringLiteral("7.1.0"))));
    QCOMPARE(doc_topic::manualFor(QString()), QString());
}

void TestHelpCore::docRequestsShareTheSocketWithEdits()
{
    using edit_forwarding::Kind;
    // The line break inside the text must not be taken for the end of a request.
    const QString odd = QStringLiteral("x'\n\u00e9");
    const QByteArray stream = edit_forwarding::encodeRequest(QStringLiteral("/a.m")) +
                              edit_forwarding::encodeRequest(QStringLiteral("sin"), Kind::Doc) +
                              edit_forwarding::encodeRequest(QString(), Kind::Doc) +
                              edit_forwarding::encodeRequest(odd, Kind::Doc);
    const QList<QPair<int, QString>> expected = {{int(Kind::Edit), QStringLiteral("/a.m")},
                                                 {int(Kind::Doc), QStringLiteral("sin")},
                                                 {int(Kind::Doc), QString()},
                                                 {int(Kind::Doc), odd}};
    // Cuts the stream at each byte position, both ends included, since a socket may deliver it in
    // any pieces. At 0 and at the full size one piece is empty, which feed must accept too.
    for (int split = 0; split <= stream.size(); ++split) {
        // A reader keeps the unfinished rest between feeds, so each split needs a fresh one.
        edit_forwarding::RequestReader reader;
        QList<QPair<int, QString>> got;
        for (const QByteArray& piece : {stream.left(split), stream.mid(split)}) {
            QVERIFY(reader.feed(piece));
            // One piece can complete several requests, so the reader is drained after each feed.
            // The loop tests whether there is a value, not whether the text is empty; otherwise
            // the `doc` request without a name would end it early.
            while (const auto text = reader.take())
                got.append({int(reader.lastKind()), *text});
        }
        QCOMPARE(got, expected);
    }
    // A stranger that begins like the new header is still dropped.
    edit_forwarding::RequestReader reader;
    QVERIFY(!reader.feed("DOCUMENT 3\nabc"));
}

void TestHelpCore::docForwarderArguments()
{
    const auto request = edit_forwarding::parseArguments(
        {QStringLiteral("vantrel"), QStringLiteral("--edit-server"), QStringLiteral("s1"),
         QStringLiteral("--doc"), QStringLiteral("sin")});
    QVERIFY(request);
    QCOMPARE(int(request->kind), int(edit_forwarding::Kind::Doc));
    QCOMPARE(request->file, QStringLiteral("sin"));
    QCOMPARE(request->server, QStringLiteral("s1"));
#ifdef Q_OS_UNIX
    // The command doc.m runs: the forwarder and the socket quoted for the shell.
    QCOMPARE(edit_forwarding::docCommand(QStringLiteral("/opt/it's/vantrel"), QStringLiteral("s1")),
             QStringLiteral("'/opt/it'\\''s/vantrel' --edit-server 's1' --doc"));
    // The entry holds the whole command with --doc at its end, so a name added behind it lands
    // where parseArguments reads it above.
    QVERIFY(edit_forwarding::octaveEnvironment(QStringLiteral("/v"), QStringLiteral("s1"))
                .contains(QStringLiteral("VANTREL_DOC='/v' --edit-server 's1' --doc")));
#endif
}

QTEST_GUILESS_MAIN(TestHelpCore)
#include "tst_helpcore.moc"
