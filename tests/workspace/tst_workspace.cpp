// The workspace listing, the completion helpers and the pane's model, on Octave's real answers
// (tests/data/workspace, made by capture.sh there with the real octave-cli).
#include "octave/OctaveShadowing.h"
#include "workspace/Completion.h"
#include "workspace/OctaveFunctions.h"
#include "workspace/WorkspaceListing.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads a captured answer as raw bytes, from the folder that VANTREL_TEST_DATA names. A missing
// file ends the whole program through qFatal, because the _data functions call this while they
// build their rows, where an empty answer could pass for a real one.
QByteArray answer(const char* name)
{
    QFile f(qEnvironmentVariable("VANTREL_TEST_DATA") + QStringLiteral("/workspace/") +
            QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", name);
    return f.readAll();
}

// Builds an expected variable. Each letter in attrs sets one flag, the same letters that stand in
// the fourth field of a record: "cs" gives complex and sparse, "e" a value that was cut short. The
// detailed flag keeps its default, in contrast to bare().
WorkspaceVariable var(const QString& name, const QString& cls, const QString& size,
                      const QString& value = {}, const QString& attrs = {})
{
    WorkspaceVariable v;
    v.name = name;
    v.className = cls;
    v.size = size;
    v.value = value;
    v.complex = attrs.contains(u'c');
    v.sparse = attrs.contains(u's');
    v.global = attrs.contains(u'g');
    v.persistent = attrs.contains(u'p');
    v.elided = attrs.contains(u'e');
    return v;
}

// A row the listing named without its details.
WorkspaceVariable bare(const QString& name)
{
    WorkspaceVariable v;
    v.name = name;
    v.detailed = false;
    return v;
}

QStringList names(const QList<WorkspaceVariable>& vars)
{
    QStringList out;
    for (const WorkspaceVariable& v : vars)
        out << v.name;
    return out;
}

} // namespace

// Lets Qt Test hold a Source in a data column. The macro has to stand outside any namespace and
// before the first use of the type in addColumn.
Q_DECLARE_METATYPE(completion::Source)

class TestWorkspace : public QObject {
    Q_OBJECT

private slots:
    void listingOfRealAnswers_data();
    void listingOfRealAnswers();
    void listingRefusesWhatIsNotOneWholeListing_data();
    void listingRefusesWhatIsNotOneWholeListing();
    void listingKeepsWhatComesBeforeItOut();
    void listingRecords_data();
    void listingRecords();
    void listingOfChangesOnly();
    void unescape_data();
    void unescape();
    void modelChangesOnlyTheRowsThatDiffer();
    void modelShowsClassAndOneLineValues();
    void displayValue_data();
    void displayValue();
    void variableNames_data();
    void variableNames();

    void wordBeforeTheCursor_data();
    void wordBeforeTheCursor();
    void queryQuotesTheWord();
    void namesAQueryLooksUp_data();
    void namesAQueryLooksUp();
    void listingQueryLooksUpWhatItsFunctionCalls();
    void matchesOfRealAnswers_data();
    void matchesOfRealAnswers();
    void commonPrefix_data();
    void commonPrefix();
    void fileCandidates_data();
    void fileCandidates();
    void answerCacheLookup_data();
    void answerCacheLookup();
    void answerCacheKeepsTheNewestOnlyAndClears();

    void functionsFolderIsFoundBesideTheProgram();
};

// count is how many variables the parsed list must have, total the number that parse reports
// through its third argument. some holds samples only, as the test looks each of them up by name.
void TestWorkspace::listingOfRealAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<WorkspaceVariable>>("some");

    QTest::newRow("empty workspace")
        << answer("ws-empty.txt") << 0 << 0 << QList<WorkspaceVariable>{};
    // The sizes count bytes, not letters: 'grüße €' has 7 characters but is 1x11, since ü and ß
    // take two bytes and € takes three in UTF-8. In esc the escapes are undone, which gives
    // 3+1+4+1+3+1+4+1 = 18 characters. The value of i64 stays text to the last digit; as a double
    // it would round to 9223372036854775808.
    QTest::newRow("every kind of value, sorted as a person reads names")
        << answer("ws-mixed.txt") << 26 << 26
        << QList<WorkspaceVariable>{
               var("a", "double", "1x1", "1"),
               var("A_", "double", "1x1", "3"),
               var("b", "char", "1x1", "'x'"),
               var("c", "cell", "0x0"),
               var("cc", "cell", "1x2"),
               var("esc", "char", "1x18", "'tab\there\nnew\\line\x01'"),
               var("f", "function_handle", "1x1", "@(x) x .^ 2 + 1"),
               var("g", "function_handle", "1x1", "sin"),
               var("gg", "double", "1x1", "7", "g"),
               var("i64", "int64", "1x1", "9223372036854775807"),
               var("im", "int8", "2x2", "[1 2; 3 4]"),
               var("nd", "double", "2x2x2"),
               var("r", "double", "1x5", "[1 2 3 4 5]"),
               var("s", "struct", "1x1"),
               var("sa", "struct", "1x2"),
               var("sp", "double", "1x3", "[1 0 2]", "s"),
               var("u", "char", "1x11", QStringLiteral("'grüße €'")),
               var("z", "double", "1x1", "3-4i", "c"),
               var("zs", "double", "1x2", "[0+0i 0+2i]", "cs"),
           };
    // v00050 has its details and v00051 only its name, so the border of the detailed rows lies
    // between them. v05000 is far beyond it and has details because it was asked for.
    QTest::newRow("10,000 variables: all named, details of the one asked for and the first new")
        << answer("ws-10000.txt") << 10000 << 10000
        << QList<WorkspaceVariable>{var("v00001", "double", "1x1", "1"),
                                    var("v00050", "double", "1x1", "50"), bare("v00051"),
                                    var("v05000", "double", "1x1", "5000"), bare("v10000")};
}

void TestWorkspace::listingOfRealAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QList<WorkspaceVariable>, some);
    QString error;
    // Starts at a value that no listing can have, so a total that parse fails to write shows up.
    qlonglong listed = -1;
    // The result is empty when the text is refused, so it has to be checked before the list inside
    // is used.
    const auto vars = workspace_listing::parse(text, &error, &listed);
    QVERIFY2(vars, qPrintable(error));
    QCOMPARE(vars->size(), count);
    QCOMPARE(listed, total);
    for (const WorkspaceVariable& expected : some) {
        const auto found = std::find_if(vars->begin(), vars->end(),
                                        [&](const auto& v) { return v.name == expected.name; });
        QVERIFY2(found != vars->end(), qPrintable(expected.name));
        QCOMPARE(*found, expected);
    }
    // A sorted copy must equal the list as it came, which shows that parse already returns its
    // variables in the order of compareNames.
    QStringList sorted = names(*vars);
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return workspace_listing::compareNames(a, b) < 0;
    });
    QCOMPARE(names(*vars), sorted);
    // Case decides only between names that are otherwise alike: A_ stands between a and ans, and B
    // comes just before b.
    if (count == 26)
        QCOMPARE(names(*vars).mid(0, 5), (QStringList{"a", "A_", "ans", "B", "b"}));
}

// A header is the word vantrel-workspace, the version 2, the number of names and the number of
// records, then further numbers. The names follow one to a line, then the records, then the end
// line. Each row below breaks one of these rules.
void TestWorkspace::listingRefusesWhatIsNotOneWholeListing_data()
{
    const QByteArray whole = answer("ws-mixed.txt");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("Octave's error instead of a listing")
        << QByteArray("error: '__vws__' undefined\n");
    QTest::newRow("the listing of the last version")
        << QByteArray("vantrel-workspace 1 1 1\na\tdouble\t1x1\t\t1\nend vantrel-workspace\n");
    QTest::newRow("cut before its end line") << whole.first(whole.size() / 2);
    // 12 bytes are fewer than the 17 of the word vantrel-workspace, so not even the first word of
    // a header fits.
    QTest::newRow("cut inside the header") << whole.first(12);
    QTest::newRow("cut in its names") << whole.first(60);
    // Two names are promised and one is there. The end line must not be taken for the second name.
    QTest::newRow("fewer names than the header counts")
        << QByteArray("vantrel-workspace 2 2 0 7\na\nend vantrel-workspace\n");
    QTest::newRow("fewer records than the header counts")
        << QByteArray("vantrel-workspace 2 1 1 7\na\nend vantrel-workspace\n");
    // With one name and no record promised, the line b has no place before the end line.
    QTest::newRow("more lines than the header counts")
        << QByteArray("vantrel-workspace 2 1 0 7\na\nb\nend vantrel-workspace\n");
    // The fields are parted by blanks here and not by TABs, so the line has one field.
    QTest::newRow("a record without its fields")
        << QByteArray("vantrel-workspace 2 1 1 7\na\na double 1x1\nend vantrel-workspace\n");
    QTest::newRow("a record of a name not listed")
        << QByteArray("vantrel-workspace 2 1 1 7\na\nb\tdouble\t1x1\t\t1\nend vantrel-workspace\n");
    // Blanks after a name are padding and allowed, as listingRecords shows; a blank between
    // letters is not.
    QTest::newRow("a name with a blank inside")
        << QByteArray("vantrel-workspace 2 1 0 7\na b\nend vantrel-workspace\n");
    QTest::newRow("a header without a count")
        << QByteArray("vantrel-workspace 2 x 0 7\nend vantrel-workspace\n");
    QTest::newRow("more records than names")
        << QByteArray("vantrel-workspace 2 0 1 7\nend vantrel-workspace\n");
    // After the version a full listing has three numbers and a listing of changes has five. Four
    // fit neither form.
    QTest::newRow("four numbers in the header")
        << QByteArray("vantrel-workspace 2 0 0 7 0\nend vantrel-workspace\n");
    // Five numbers mark a listing of changes. It can be read only against the list it changes, and
    // the test passes none.
    QTest::newRow("changes only, with no listing held")
        << QByteArray("vantrel-workspace 2 1 0 7 1 0\na\nend vantrel-workspace\n");
    // Text may stand before the listing only on lines of its own, as the warning in the next test
    // does.
    QTest::newRow("the header in the middle of a line")
        << QByteArray("say vantrel-workspace 2 0 0 7\nend vantrel-workspace\n");
}

// A refusal has two sides: no list comes back, and the error says something.
void TestWorkspace::listingRefusesWhatIsNotOneWholeListing()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY(!workspace_listing::parse(text, &error));
    QVERIFY(!error.isEmpty());
}

void TestWorkspace::listingKeepsWhatComesBeforeItOut()
{
    // A warning that Octave prints while listing (a user's class with a noisy display, say) stands
    // before the listing; it is not a variable.
    const auto vars =
        workspace_listing::parse("warning: something\nvantrel-workspace 2 1 1 7\nx\r\n"
                                 "x\tdouble\t1x1\t\t2\r\nend vantrel-workspace\n");
    // Some lines end in CR LF and others in LF alone. A CR left in would make the name or the
    // value differ from the expected x and 2.
    QVERIFY(vars);
    QCOMPARE(*vars, (QList<WorkspaceVariable>{var("x", "double", "1x1", "2")}));
}

// A record is five fields parted by TABs: name, class, size, attribute letters and value. A field
// may be empty but keeps its TAB, which is why many records have two TABs in a row or end in one.
void TestWorkspace::listingRecords_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("classText");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("shown");
    // The cells have to be of the exact types of the columns, so the helper converts the plain
    // literals in one place.
    const auto row = [](const char* name, const char* record, const char* cls, const char* size,
                        const QString& shown) {
        QTest::newRow(name) << QByteArray(record) << QString::fromUtf8(cls)
                            << QString::fromUtf8(size) << shown;
    };
    row("a number", "x\tdouble\t1x1\t\t3.1416", "double", "1x1", "3.1416");
    row("complex", "x\tdouble\t1x2\tc\t[1+2i 3-4i]", "double (complex)", "1x2", "[1+2i 3-4i]");
    // The letters come as csg, and the class text names them in words in that order. With no value
    // sent, size and class stand in for it.
    row("sparse complex global", "x\tdouble\t5x5\tcsg\t", "double (complex, sparse, global)", "5x5",
        "5x5 double");
    row("persistent", "x\tint8\t1x1\tp\t-3", "int8 (persistent)", "1x1", "-3");
    row("int64 at its largest", "x\tint64\t1x1\t\t9223372036854775807", "int64", "1x1",
        "9223372036854775807");
    row("empty", "x\tdouble\t0x0\t\t[]", "double", "0x0", "[]");
    row("an empty text", "x\tchar\t0x0\t\t''", "char", "0x0", "''");
    // A matrix of 1000000 by 1000000 has 10^12 elements, so it is described by its size alone.
    row("a huge sparse matrix", "x\tdouble\t1000000x1000000\ts\t", "double (sparse)",
        "1000000x1000000", "1000000x1000000 double");
    row("more than two dimensions", "x\tdouble\t2x3x4x5\t\t", "double", "2x3x4x5",
        "2x3x4x5 double");
    // The TAB and the line end travel as \t and \n, since real ones would split the record.
    // Unescaping brings them back, while the doubled quote stays doubled, as Octave code would
    // write it.
    row("a text with a line end, a TAB, quotes and a backslash",
        "x\tchar\t1x13\t\t'a\\nb\\tc \"q\" \\\\ it''s'", "char", "1x13",
        QStringLiteral("'a\nb\tc \"q\" \\ it''s'"));
    row("a control character", "x\tchar\t1x3\t\t'\\x01'", "char", "1x3", QStringLiteral("'\x01'"));
    // The letter e says that the value was cut. An ellipsis is added and no closing quote, because
    // the text does not end there.
    row("a text cut short", "x\tchar\t1x500\te\t'abc", "char", "1x500",
        QStringLiteral("'abc\u2026"));
    row("a struct of structs", "x\tstruct\t1x1\t\t", "struct", "1x1", "1x1 struct");
    // A cell is shown in braces, other values without contents as size and class.
    row("a cell of cells", "x\tcell\t2x3\t\t", "cell", "2x3", "{2x3 cell}");
    row("an object", "x\tcontainers.Map\t1x1\t\t", "containers.Map", "1x1", "1x1 containers.Map");
    row("a function handle", "x\tfunction_handle\t1x1\t\t@(t) t .^ 2", "function_handle", "1x1",
        "@(t) t .^ 2");
}

void TestWorkspace::listingRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, classText);
    QFETCH(QString, size);
    QFETCH(QString, shown);
    // A long name, as long as Octave allows, padded as Octave pads it.
    const QByteArray name(63, 'x');
    // The header promises two names and one record, and the only record is the one for x.
    const QByteArray text = "vantrel-workspace 2 2 1 7\n" + name + "\nx" + QByteArray(62, ' ') +
                            "\n" + record + "\nend vantrel-workspace\n";
    QString error;
    const auto vars = workspace_listing::parse(text, &error);
    QVERIFY2(vars, qPrintable(error));
    QCOMPARE(names(*vars), (QStringList{"x", QString::fromLatin1(name)}));
    // x came second in the text but sorts before the 63 letters that begin with it, so it is at 0.
    const WorkspaceVariable& v = vars->at(0);
    QVERIFY(v.detailed);
    // A name without a record is still listed, only without details.
    QVERIFY(!vars->at(1).detailed);
    QCOMPARE(WorkspaceModel::classText(v), classText);
    QCOMPARE(v.size, size);
    QCOMPARE(workspace_listing::displayValue(v), shown);
}

void TestWorkspace::listingOfChangesOnly()
{
    // Octave's second answer names only what came and went since its first; applied to the
    // first it is the whole workspace, and the model keeps the details of the rows that stay.
    qlonglong total = 0;
    // The serial numbers the answers. It comes back through the last argument, and the answer with
    // the changes must carry the next number.
    qlonglong serial = 0;
    const auto first =
        workspace_listing::parse(answer("ws-10000.txt"), nullptr, &total, nullptr, &serial);
    QVERIFY(first);
    WorkspaceModel model;
    model.setVariables(*first);
    // The spies start after the first fill, so they count only what the second listing does to the
    // rows.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    qlonglong nextSerial = 0;
    QString error;
    // The list held by the model is passed in as the base. It must be the one from the answer just
    // before, or the changes do not fit.
    const auto second = workspace_listing::parse(answer("ws-10000-changes.txt"), &error, &total,
                                                 &model.variables(), &nextSerial);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(nextSerial, serial + 1);
    // 10000 variables, less v00002, plus ans and Zed, make 10001.
    QCOMPARE(total, 10001);
    QCOMPARE(second->size(), 10001);
    QCOMPARE(names(*second).mid(0, 4), (QStringList{"ans", "v00001", "v00003", "v00004"}));
    QCOMPARE(second->constLast(), var("Zed", "double", "1x3", "[1 2 3]"));
    QVERIFY(model.setVariables(*second));
    // ans goes in at the front and Zed at the end, two places and so two signals. The removal of
    // v00002 is one more.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 1);
    // The rows that stay come without details this time. That must not count as a change, or the
    // view would repaint nearly all of the 10,000 rows.
    QCOMPARE(changed.count(), 0);
    // What the first listing said of v05000 stands, marked as not from this one.
    const WorkspaceVariable kept = model.variables()[model.rowOf(QStringLiteral("v05000"))];
    QCOMPARE(kept.value, QStringLiteral("5000"));
    QVERIFY(!kept.detailed);
    // Both ends of the range count. Row 0 is ans, new and so detailed, which leaves v00001 and
    // v00003 of rows 0 to 2.
    QCOMPARE(model.undetailedNames(0, 2), (QStringList{"v00001", "v00003"}));

    // Changes to a listing other than the one they were made for do not fit.
    const QList<WorkspaceVariable> other{var("a", "double", "1x1")};
    // With one variable held, these changes cannot lead to the 10001 that the answer counts. The
    // total is not wanted here, and null is accepted for it.
    QVERIFY(!workspace_listing::parse(answer("ws-10000-changes.txt"), &error, nullptr, &other));
    QVERIFY(!error.isEmpty());
}

void TestWorkspace::unescape_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    // As bytes the field is a backslash pair followed by \t, \n and \r, eight in all, and becomes
    // four.
    QTest::newRow("the four escapes") << QByteArray("\\\\\\t\\n\\r") << QByteArray("\\\t\n\r");
    // The expected text is split in two because the compiler would read \x7fb as one hex escape.
    QTest::newRow("hex") << QByteArray("a\\x01\\x7Fb")
                         << QByteArray("a\x01\x7f"
                                       "b");
    QTest::newRow("unknown escape kept") << QByteArray("\\q") << QByteArray("\\q");
    // A hex escape needs two digits. With one it is left as it stands, like the unknown escape
    // above, so no input is lost.
    QTest::newRow("short hex kept") << QByteArray("\\x4") << QByteArray("\\x4");
    // Nothing follows the backslash, so it is kept, and the reader must not look past the end for
    // a second character.
    QTest::newRow("lone backslash at the end") << QByteArray("a\\") << QByteArray("a\\");
}

void TestWorkspace::unescape()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);
    QCOMPARE(workspace_listing::unescape(field), expected);
}

void TestWorkspace::modelChangesOnlyTheRowsThatDiffer()
{
    WorkspaceModel model;
    // Watches the model's signals and structure from now on and reports a broken rule, such as a
    // wrong row count during an insertion, as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const QList<WorkspaceVariable> first{var("a", "double", "1x1", "1"),
                                         var("c", "double", "1x1", "3"),
                                         var("e", "double", "1x1", "5")};
    // setVariables returns whether anything visible changed: true for the first fill, false for
    // the same list again.
    QVERIFY(model.setVariables(first));
    QVERIFY(!model.setVariables(first));
    // Three rows that lie together go in as one range, so there is one signal and not three.
    QCOMPARE(inserted.count(), 1);
    inserted.clear();

    // b and d come, e goes, c changes its value; a stays untouched.
    const QList<WorkspaceVariable> second{
        var("a", "double", "1x1", "1"), var("b", "char", "1x1", "'x'"),
        var("c", "double", "1x1", "4"), var("d", "double", "1x1", "6")};
    QVERIFY(model.setVariables(second));
    QCOMPARE(model.variables(), second);
    QCOMPARE(reset.count(), 0);
    // b goes in at row 1 and d at row 3. c lies between them, so they cannot share a signal.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 1);
    // c was at row 1 and is at row 2 once b stands before it. The signal has to name the new row,
    // or the view repaints the wrong one.
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(model.rowOf(QStringLiteral("c")), 2);
    // A name that is not there gives -1.
    QCOMPARE(model.rowOf(QStringLiteral("e")), -1);

    // A row that comes without details keeps those it had, and is no change on the screen.
    changed.clear();
    WorkspaceVariable undetailed = bare(QStringLiteral("c"));
    QVERIFY(!model.setVariables({second[0], second[1], undetailed, second[3]}));
    QCOMPARE(changed.count(), 0);
    // The value 4 stays from the listing before. Only the detailed flag falls, which lets
    // undetailedNames report c as one to ask for again.
    QCOMPARE(model.variables()[2].value, QStringLiteral("4"));
    QVERIFY(!model.variables()[2].detailed);
    QCOMPARE(model.undetailedNames(0, 3), QStringList{"c"});

    // An empty list removes the rows that are left and counts as a change.
    QVERIFY(model.setVariables({}));
    QCOMPARE(model.rowCount(), 0);
    qlonglong total = 0;
    const auto big = workspace_listing::parse(answer("ws-10000.txt"), nullptr, &total);
    const QList<WorkspaceVariable> shown = big->mid(0, 1000);
    // The second argument is how many variables are not shown: 10000 - 1000 = 9000. It adds one
    // row below the 1000.
    QVERIFY(model.setVariables(shown, total - shown.size()));
    QCOMPARE(model.rowCount(), 1001);
    // v00001 is at row 0, so v00500 is at 499.
    QCOMPARE(model.rowOf(QStringLiteral("v00500")), 499);
    // The last row counts the rest and names no variable.
    QCOMPARE(model.data(model.index(1000, WorkspaceModel::Value)).toString(),
             QStringLiteral("and 9000 more"));
    // An empty name lets callers tell the counting row from a variable.
    QCOMPARE(
        model.data(model.index(1000, WorkspaceModel::Name), WorkspaceModel::NameRole).toString(),
        QString());
    // The variables are the same and only the number of the rest differs. That changes the text of
    // the last row, so it counts as a change.
    QVERIFY(model.setVariables(shown, 5));
    QCOMPARE(model.rowCount(), 1001);
    // With nothing left over the counting row goes away, and the rows are exactly the variables.
    QVERIFY(model.setVariables(*big, 0));
    QCOMPARE(model.rowCount(), 10000);
}

void TestWorkspace::displayValue_data()
{
    QTest::addColumn<WorkspaceVariable>("variable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a value as it came") << var("a", "double", "1x3", "[4 5 6]") << "[4 5 6]";
    // The closing quote is missing in the value as it came and is not put back.
    QTest::newRow("a cut text ends in an ellipsis")
        << var("t", "char", "1x300", "'abc", "e") << QStringLiteral("'abc\u2026");
    QTest::newRow("a cell by its size") << var("c", "cell", "1x3") << "{1x3 cell}";
    QTest::newRow("an empty cell") << var("c", "cell", "0x0") << "{0x0 cell}";
    QTest::newRow("a struct array by its size") << var("s", "struct", "1x3") << "1x3 struct";
    // The letter c makes the class text say complex, but displayValue leaves it out.
    QTest::newRow("a big matrix by its size and class")
        << var("m", "double", "500x300", {}, "c") << "500x300 double";
    QTest::newRow("an object by its size and class")
        << var("o", "containers.Map", "1x1") << "1x1 containers.Map";
}

void TestWorkspace::displayValue()
{
    QFETCH(WorkspaceVariable, variable);
    QFETCH(QString, shown);
    QCOMPARE(workspace_listing::displayValue(variable), shown);
}

// A variable name has ASCII letters, digits and underscores only and does not begin with a digit.
// The whole text has to fit: the row with code begins with a good name and is refused all the
// same.
void TestWorkspace::variableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("letters, digits, underscore") << "a_1B" << true;
    QTest::newRow("underscore first") << "_x" << true;
    QTest::newRow("digit first") << "1a" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("code") << "a; system('x')" << false;
    QTest::newRow("a field") << "s.x" << false;
    QTest::newRow("not ASCII") << QStringLiteral("\u00fcber") << false;
}

void TestWorkspace::variableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QCOMPARE(workspace_listing::isVariableName(name), ok);
}

void TestWorkspace::modelShowsClassAndOneLineValues()
{
    WorkspaceModel model;
    model.setVariables({var("s", "char", "1x5", "'a\nb'"), var("z", "double", "3x3", {}, "csg")});
    // The cell shows a return sign in place of the line end, so the row stays one line high. The
    // tooltip keeps the text with its real line end.
    QCOMPARE(model.data(model.index(0, WorkspaceModel::Value)).toString(),
             QStringLiteral("'a\u21b5b'"));
    QCOMPARE(model.data(model.index(0, WorkspaceModel::Value), Qt::ToolTipRole).toString(),
             QStringLiteral("'a\nb'"));
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Class)).toString(),
             QStringLiteral("double (complex, sparse, global)"));
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Value)).toString(),
             QStringLiteral("3x3 double"));
    // NameRole gives the name of the row from whichever column is asked, here from Value.
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Value), WorkspaceModel::NameRole).toString(),
             QStringLiteral("z"));
}

// before is the line up to the cursor. The source says who can complete the word: Octave for names
// and fields, Files for paths and text inside strings, None where there is nothing to complete.
void TestWorkspace::wordBeforeTheCursor_data()
{
    using completion::Source;
    QTest::addColumn<QString>("before");
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("word");
    QTest::newRow("a name") << "dis" << Source::Octave << "dis";
    QTest::newRow("a name after an operator") << "y = 2*xv" << Source::Octave << "xv";
    // The bracket ends the word but the dot does not, so the struct and the beginning of the field
    // stay together.
    QTest::newRow("a struct field") << "disp(s.al" << Source::Octave << "s.al";
    QTest::newRow("a unicode field")
        << QStringLiteral("s.ü") << Source::Octave << QStringLiteral("s.ü");
    QTest::newRow("nothing typed") << "" << Source::None << "";
    QTest::newRow("after a blank") << "x = " << Source::None << "";
    QTest::newRow("after a bracket") << "f(" << Source::None << "";
    QTest::newRow("a relative path") << "cd ../sub/fi" << Source::Files << "../sub/fi";
    QTest::newRow("a path from home") << "cd ~/wo" << Source::Files << "~/wo";
    // As an expression the minus would split this into two names. The slash makes it a path, so it
    // stays whole.
    QTest::newRow("a file name with a minus and a dot")
        << "run my-data/setup.m" << Source::Files << "my-data/setup.m";
    QTest::newRow("in a single-quoted string") << "load('da" << Source::Files << "da";
    QTest::newRow("in a string with a blank") << "load('my fi" << Source::Files << "my fi";
    // The line reads x = "a\"b. The escaped quote does not close the string, and the word keeps
    // the backslash as typed.
    QTest::newRow("in a double-quoted string") << "x = \"a\\\"b" << Source::Files << "a\\\"b";
    // The second quote closes the string, so bx is a name again and not text.
    QTest::newRow("a closed string then a name") << "f('a', bx" << Source::Octave << "bx";
    // Two quotes in a row are one quote inside the string, and the word keeps both.
    QTest::newRow("a doubled quote keeps the string open")
        << "disp('it''s" << Source::Files << "it''s";
    // A quote right after a name transposes it. Taken as the start of a string, it would turn the
    // rest of the line into text and ab into a file name.
    QTest::newRow("a transpose is no string") << "y = x' + ab" << Source::Octave << "ab";
    QTest::newRow("in a comment") << "x = 1 % dis" << Source::None << "";
    // The percent sign starts a comment only outside strings, so the quotes have to be followed
    // from the start of the line.
    QTest::newRow("a percent inside a string is no comment")
        << "printf('%d" << Source::Files << "%d";
}

void TestWorkspace::wordBeforeTheCursor()
{
    QFETCH(QString, before);
    QFETCH(completion::Source, source);
    QFETCH(QString, word);
    const completion::Word w = completion::wordBefore(before);
    QCOMPARE(w.source, source);
    QCOMPARE(w.text, word);
}

// The word travels inside a single-quoted Octave string, where a doubled quote is the only escape
// needed, and as UTF-8: ü becomes the bytes C3 BC. The call goes through builtin, so a
// completion_matches.m in the user's folder is not called instead.
void TestWorkspace::queryQuotesTheWord()
{
    QCOMPARE(completion::query(QStringLiteral("dis")),
             QByteArray("(@builtin) (\"completion_matches\", 'dis')"));
    QCOMPARE(completion::query(QStringLiteral("it's")),
             QByteArray("(@builtin) (\"completion_matches\", 'it''s')"));
    QCOMPARE(completion::query(QStringLiteral("s.ü")),
             QByteArray("(@builtin) (\"completion_matches\", 's.\xc3\xbc')"));
}

void TestWorkspace::matchesOfRealAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("first");
    QTest::newRow("none") << answer("cm-none.txt") << 0 << QStringList{};
    QTest::newRow("one") << answer("cm-one.txt") << 1 << QStringList{"completion_matches"};
    QTest::newRow("functions and a variable")
        << answer("cm-dis.txt") << 10
        << QStringList{"disable_diagonal_matrix", "disable_permutation_matrix"};
    QTest::newRow("struct fields, one of them unicode")
        << answer("cm-fields.txt") << 2 << QStringList{"s.alpha", QStringLiteral("s.über")};
    // Only the number is checked here. With an empty list in first, the comparison of the leading
    // matches compares nothing.
    QTest::newRow("hundreds") << answer("cm-hundreds.txt") << 176 << QStringList{};
    // Four lines give two matches: the CRs are dropped, the second a is a repeat and the blank
    // line is no match.
    QTest::newRow("repeats and CR LF")
        << QByteArray("a\r\nab\r\na\r\n\r\n") << 2 << QStringList{"a", "ab"};
}

void TestWorkspace::matchesOfRealAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QStringList, first);
    const QStringList matches = completion::parseMatches(text);
    QCOMPARE(matches.size(), count);
    QCOMPARE(matches.mid(0, first.size()), first);
}

void TestWorkspace::commonPrefix_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one is its own prefix") << QStringList{"disp"} << "disp";
    // The prefix cannot be longer than the shortest candidate: disp is all of the first and the
    // start of the second.
    QTest::newRow("disp and display") << QStringList{"disp", "display"} << "disp";
    QTest::newRow("nothing in common") << QStringList{"abc", "xyz"} << "";
    QTest::newRow("case counts") << QStringList{"Abc", "abd"} << "";
    // In UTF-16 both faces begin with D83D and differ only in the second half, DE00 and DE01.
    // Comparing unit by unit would keep x and a lone D83D, which is no character.
    QTest::newRow("never half a surrogate pair")
        << QStringList{QStringLiteral("x\U0001F600"), QStringLiteral("x\U0001F601")} << "x";
    QTest::newRow("real answer: dis") << completion::parseMatches(answer("cm-dis.txt")) << "dis";
}

void TestWorkspace::commonPrefix()
{
    QFETCH(QStringList, candidates);
    QFETCH(QString, prefix);
    QCOMPARE(completion::commonPrefix(candidates), prefix);
}

void TestWorkspace::answerCacheLookup_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QStringList>("expected");
    // Stored: di, dis (the real answer), s. and dis again with a newer answer last.
    QTest::newRow("the same word: its answer")
        << "di" << true << QStringList{"dir", "disp", "disx"};
    // The answer stored last replaces the real one stored before it for the same word.
    QTest::newRow("a stored word answered again: the newest answer")
        << "dis" << true << QStringList{"disp", "display"};
    // displ extends both di and dis. The longer one wins and gives display; the answer for di has
    // no name that begins with displ.
    QTest::newRow("a longer word: the longest stored word it extends, filtered")
        << "displ" << true << QStringList{"display"};
    // An empty list that is known differs from no answer: it says that nothing matches, and Octave
    // need not be asked.
    QTest::newRow("filtered down to nothing is an answer too") << "disq" << true << QStringList{};
    // disp.a begins with dis, but the answer for dis holds names and no fields, so it cannot tell.
    QTest::newRow("fields are not names") << "disp.a" << false << QStringList{};
    QTest::newRow("fields of a stored struct") << "s.al" << true << QStringList{"s.alpha"};
    // The answer for di lacks the names that begin with d and go on otherwise, so it cannot serve
    // a shorter word.
    QTest::newRow("a shorter word is not covered") << "d" << false << QStringList{};
    QTest::newRow("another word") << "sin" << false << QStringList{};
    QTest::newRow("case counts") << "Dis" << false << QStringList{};
}

void TestWorkspace::answerCacheLookup()
{
    QFETCH(QString, word);
    QFETCH(bool, known);
    QFETCH(QStringList, expected);
    completion::AnswerCache cache;
    cache.store(QStringLiteral("di"), {"dir", "disp", "disx"});
    cache.store(QStringLiteral("dis"), completion::parseMatches(answer("cm-dis.txt")));
    cache.store(QStringLiteral("s."), {"s.alpha", "s.beta"});
    cache.store(QStringLiteral("dis"), {"disp", "display"});
    const std::optional<QStringList> found = cache.lookup(word);
    // Whether there is an answer is compared first, since an empty optional must not be
    // dereferenced.
    QCOMPARE(found.has_value(), known);
    if (known)
        QCOMPARE(*found, expected);
}

void TestWorkspace::answerCacheKeepsTheNewestOnlyAndClears()
{
    // Room for three words.
    completion::AnswerCache cache(3);
    cache.store(QStringLiteral("a"), {"abs", "acos"});
    cache.store(QStringLiteral("b"), {"bar"});
    cache.store(QStringLiteral("c"), {"cos"});
    // Answered again, "a" is the newest: "b" is the oldest now and goes first.
    cache.store(QStringLiteral("a"), {"abs", "acos", "all"});
    // The order from old to new is b, c, a. The fourth word pushes b out and leaves c, a and d.
    cache.store(QStringLiteral("d"), {"disp"});
    QCOMPARE(cache.size(), 3);
    QVERIFY(!cache.lookup(QStringLiteral("b")));
    QCOMPARE(cache.lookup(QStringLiteral("a")), (QStringList{"abs", "acos", "all"}));
    QCOMPARE(cache.lookup(QStringLiteral("c")), QStringList{"cos"});
    QCOMPARE(cache.lookup(QStringLiteral("d")), QStringList{"disp"});
    // A hundred new words must not let the cache grow. Only the last three, w97 to w99, remain.
    for (int i = 0; i < 100; ++i)
        cache.store(QStringLiteral("w%1").arg(i), {QStringLiteral("w%1x").arg(i)});
    QCOMPARE(cache.size(), 3);
    QCOMPARE(cache.lookup(QStringLiteral("w99")), QStringList{"w99x"});
    QVERIFY(!cache.lookup(QStringLiteral("a")));
    cache.clear();
    QCOMPARE(cache.size(), 0);
    QVERIFY(!cache.lookup(QStringLiteral("w99")));
}

void TestWorkspace::fileCandidates_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    // A folder ends in a slash, which tells it from a file and lets the completion go on inside
    // it.
    QTest::newRow("files and folders of the directory")
        << "da" << QStringList{"data.csv", "data2.txt", "dataset/"};
    QTest::newRow("inside a folder") << "dataset/r" << QStringList{"dataset/run.m"};
    // The folder part comes back just as it was typed and is not shortened, so the candidate still
    // begins with the word.
    QTest::newRow("the folder above")
        << "dataset/../dataset/" << QStringList{"dataset/../dataset/run.m"};
    // The entries . and .. begin with a dot too but are not offered.
    QTest::newRow("hidden files only for a dot") << "." << QStringList{".hidden"};
    QTest::newRow("no such folder") << "nothere/x" << QStringList{};
    QTest::newRow("nothing matches") << "zz" << QStringList{};
}

void TestWorkspace::fileCandidates()
{
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    for (const char* name : {"data.csv", "data2.txt", "other.m", ".hidden", "dataset/run.m"}) {
        const QString path = dir.filePath(QLatin1String(name));
        // The path of dataset/run.m brings in the folder dataset; for the other names the folder
        // is there already.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(completion::fileCandidates(dir.path(), word), expected);
    // An absolute word does not depend on the directory.
    if (word == QLatin1String("dataset/r"))
        QCOMPARE(completion::fileCandidates(QString(), dir.filePath(word)),
                 QStringList{dir.filePath(QStringLiteral("dataset/run.m"))});
}

void TestWorkspace::functionsFolderIsFoundBesideTheProgram()
{
    QTemporaryDir dir;
    // Only the path of the program counts. No such file is made here, just the folder bin.
    const QString exe = dir.filePath(QStringLiteral("bin/vantrel"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    // A value set outside the test would decide the first answers, so it is removed. With neither
    // folder there yet, the result is empty.
    qunsetenv("VANTREL_OCTAVE_DIR");
    QCOMPARE(octave_functions::folder(exe), QString());

    // Installed: share/vantrel/octave next to bin.
    const QString installed = dir.filePath(QStringLiteral("share/vantrel/octave"));
    QVERIFY(QDir().mkpath(installed));
    // The marker's name comes from the constant that the code itself uses, so the test still fits
    // if the file is renamed.
    QFile marker(installed + QStringLiteral("/") + QLatin1String(octave_functions::kMarkerFile));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QCOMPARE(octave_functions::folder(exe), installed);

    // A build tree (or Windows) keeps them beside the program; that wins.
    const QString beside = dir.filePath(QStringLiteral("bin/octave"));
    QVERIFY(QDir().mkpath(beside));
    // Both folders now have the marker, so the next check is about which comes first and not about
    // which exists.
    QVERIFY(QFile::copy(marker.fileName(), beside + QStringLiteral("/") +
                                               QLatin1String(octave_functions::kMarkerFile)));
    QCOMPARE(octave_functions::folder(exe), beside);

    // The environment overrides both, when it names a folder that has them.
    qputenv("VANTREL_OCTAVE_DIR", installed.toUtf8());
    QCOMPARE(octave_functions::folder(exe), installed);
    // This folder is never made. The variable is then passed over, and the search goes on to the
    // folder beside the program.
    qputenv("VANTREL_OCTAVE_DIR", dir.filePath(QStringLiteral("empty")).toUtf8());
    QCOMPARE(octave_functions::folder(exe), beside);
    // The environment belongs to the whole process and would outlast this test.
    qunsetenv("VANTREL_OCTAVE_DIR");
}

// The names come in the order they first appear in the code. Variables are among them, such as x
// and y, because the text alone does not tell a variable from a function.
void TestWorkspace::namesAQueryLooksUp_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("names");
    // completion_matches is missing from the result because it is a string here, and so is numel,
    // which stands behind the doubled quote.
    QTest::newRow("a word in single quotes, its quote doubled")
        << completion::query(QStringLiteral("it's numel")) << QStringList{"builtin"};
    // The escaped quote does not end the string. The two backslashes are one escaped backslash, so
    // the quote after them does, and x lies outside.
    QTest::newRow("double quotes with escapes")
        << QByteArray(R"(printf ("a\" numel \\", x))") << QStringList{"printf", "x"};
    // A name after a dot is a field even when the dot follows a closing bracket, so numel, sprintf
    // and b are left out.
    QTest::newRow("fields after a dot, also after a call")
        << QByteArray("s.numel; f (a).sprintf.b (c)") << QStringList{"s", "f", "a", "c"};
    // A quote after a name, a closing bracket or a closing brace transposes. After the semicolon
    // and a blank it opens a string, so find is no name.
    QTest::newRow("a transpose is no quote") << QByteArray("y = x' + numel (z'); w = {1}'; 'find'")
                                             << QStringList{"y", "x", "numel", "z", "w"};
    QTest::newRow("each name once") << QByteArray("a (a (b))") << QStringList{"a", "b"};
    // With no closing quote the string runs to the end, so numel and x inside it do not count.
    QTest::newRow("an unended string takes the rest")
        << QByteArray("disp ('numel (x)") << QStringList{"disp"};
}

void TestWorkspace::namesAQueryLooksUp()
{
    QFETCH(QByteArray, code);
    QFETCH(QStringList, names);
    QCOMPARE(octave_shadowing::functionsCalledBy(code), names);
}

void TestWorkspace::listingQueryLooksUpWhatItsFunctionCalls()
{
    const QStringList names = octave_shadowing::functionsCalledBy(workspace_listing::query());
    // The first two names are fixed in their order. The others need only be in the list somewhere.
    QCOMPARE(names.mid(0, 2), (QStringList{"__vws__", "who"}));
    QVERIFY(names.contains(QStringLiteral("evalin")));
    // At `debug>` it calls whos instead, through a handle that Octave looks up.
    QVERIFY(octave_shadowing::functionsCalledBy(workspace_listing::query(0, 10, true))
                .contains(QStringLiteral("whos")));
    // The breakpoint helper's own calls count too: a which.m in the folder holds it back.
    const QStringList breakpoint =
        octave_shadowing::functionsCalledBy("__vantrel_breakpoint__ ('/w/f1.m', 3, true)");
    // The code above holds one call and none of these names, so they must come from what the
    // helper itself calls. On a failure the missing name is printed.
    for (const char* name : {"which", "fileparts", "dbstop", "num2str"})
        QVERIFY2(breakpoint.contains(QLatin1String(name)), name);
}

// Runs with a QCoreApplication and without a display, which is enough because the model is tested
// through its data and signals and no view is made.
QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
