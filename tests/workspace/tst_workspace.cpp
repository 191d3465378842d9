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

QByteArray answer(const char* name)
{
    QFile f(qEnvironmentVariable("VANTREL_TEST_DATA") + QStringLiteral("/workspace/") +
            QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", name);
    return f.readAll();
}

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

QStringList names(const QList<WorkspaceVariable>& vars)
{
    QStringList out;
    for (const WorkspaceVariable& v : vars)
        out << v.name;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(completion::Source)

class TestWorkspace : public QObject {
    Q_OBJECT

private slots:
    void listingOfRealAnswers_data();
    void listingOfRealAnswers();
    void listingRefusesWhatIsNotOneWholeListing_data();
    void listingRefusesWhatIsNotOneWholeListing();
    void listingKeepsWhatComesBeforeItOut();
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

    void functionsFolderIsFoundBesideTheProgram();
};

void TestWorkspace::listingOfRealAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<WorkspaceVariable>>("some");

    QTest::newRow("empty workspace")
        << answer("ws-empty.txt") << 0 << 0 << QList<WorkspaceVariable>{};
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
    QTest::newRow("10,000 variables, the first 1000 listed, values while the budget lasted")
        << answer("ws-10000.txt") << 1000 << 10000
        << QList<WorkspaceVariable>{var("v00001", "double", "1x1", "1"),
                                    var("v01000", "double", "1x1")};
}

void TestWorkspace::listingOfRealAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QList<WorkspaceVariable>, some);
    QString error;
    qlonglong listed = -1;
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
    QStringList sorted = names(*vars);
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return workspace_listing::compareNames(a, b) < 0;
    });
    QCOMPARE(names(*vars), sorted);
    if (count == 26)
        QCOMPARE(names(*vars).mid(0, 5), (QStringList{"a", "A_", "ans", "B", "b"}));
}

void TestWorkspace::listingRefusesWhatIsNotOneWholeListing_data()
{
    const QByteArray whole = answer("ws-mixed.txt");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("Octave's error instead of a listing")
        << QByteArray("error: '__vantrel_workspace__' undefined\n");
    QTest::newRow("cut before its end line") << whole.first(whole.size() / 2);
    QTest::newRow("cut inside the header") << whole.first(12);
    QTest::newRow("fewer rows than the header counts")
        << QByteArray("vantrel-workspace 1 2\na\tdouble\t1x1\t\t1\nend vantrel-workspace\n");
    QTest::newRow("a row without its fields")
        << QByteArray("vantrel-workspace 1 1\na double 1x1\nend vantrel-workspace\n");
    QTest::newRow("a header without a count")
        << QByteArray("vantrel-workspace 1 x\nend vantrel-workspace\n");
    QTest::newRow("a total below the count")
        << QByteArray("vantrel-workspace 1 1 0\na\tdouble\t1x1\t\t1\nend vantrel-workspace\n");
    QTest::newRow("a third number in the header")
        << QByteArray("vantrel-workspace 1 0 0 0\nend vantrel-workspace\n");
    QTest::newRow("the header in the middle of a line")
        << QByteArray("say vantrel-workspace 1 0\nend vantrel-workspace\n");
}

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
    const auto vars = workspace_listing::parse("warning: something\nvantrel-workspace 1 "
                                               "1\nx\tdouble\t1x1\t\t2\r\nend vantrel-workspace\n");
    QVERIFY(vars);
    QCOMPARE(*vars, (QList<WorkspaceVariable>{var("x", "double", "1x1", "2")}));
}

void TestWorkspace::unescape_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("the four escapes") << QByteArray("\\\\\\t\\n\\r") << QByteArray("\\\t\n\r");
    QTest::newRow("hex") << QByteArray("a\\x01\\x7Fb")
                         << QByteArray("a\x01\x7f"
                                       "b");
    QTest::newRow("unknown escape kept") << QByteArray("\\q") << QByteArray("\\q");
    QTest::newRow("short hex kept") << QByteArray("\\x4") << QByteArray("\\x4");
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
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const QList<WorkspaceVariable> first{var("a", "double", "1x1", "1"),
                                         var("c", "double", "1x1", "3"),
                                         var("e", "double", "1x1", "5")};
    QVERIFY(model.setVariables(first));
    QVERIFY(!model.setVariables(first));
    QCOMPARE(inserted.count(), 1);
    inserted.clear();

    // b and d come, e goes, c changes its value; a stays untouched.
    const QList<WorkspaceVariable> second{
        var("a", "double", "1x1", "1"), var("b", "char", "1x1", "'x'"),
        var("c", "double", "1x1", "4"), var("d", "double", "1x1", "6")};
    QVERIFY(model.setVariables(second));
    QCOMPARE(model.variables(), second);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(model.rowOf(QStringLiteral("c")), 2);
    QCOMPARE(model.rowOf(QStringLiteral("e")), -1);

    QVERIFY(model.setVariables({}));
    QCOMPARE(model.rowCount(), 0);
    qlonglong total = 0;
    const auto big = workspace_listing::parse(answer("ws-10000.txt"), nullptr, &total);
    QVERIFY(model.setVariables(*big, total - big->size()));
    QCOMPARE(model.rowCount(), 1001);
    QCOMPARE(model.rowOf(QStringLiteral("v00500")), 499);
    // The last row counts the rest and names no variable.
    QCOMPARE(model.data(model.index(1000, WorkspaceModel::Value)).toString(),
             QStringLiteral("and 9000 more"));
    QCOMPARE(
        model.data(model.index(1000, WorkspaceModel::Name), WorkspaceModel::NameRole).toString(),
        QString());
    QVERIFY(model.setVariables(*big, 5));
    QCOMPARE(model.rowCount(), 1001);
    QVERIFY(model.setVariables(*big, 0));
    QCOMPARE(model.rowCount(), 1000);
}

void TestWorkspace::displayValue_data()
{
    QTest::addColumn<WorkspaceVariable>("variable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a value as it came") << var("a", "double", "1x3", "[4 5 6]") << "[4 5 6]";
    QTest::newRow("a cut text ends in an ellipsis")
        << var("t", "char", "1x300", "'abc", "e") << QStringLiteral("'abc\u2026");
    QTest::newRow("a cell by its size") << var("c", "cell", "1x3") << "{1x3 cell}";
    QTest::newRow("an empty cell") << var("c", "cell", "0x0") << "{0x0 cell}";
    QTest::newRow("a struct array by its size") << var("s", "struct", "1x3") << "1x3 struct";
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
    QCOMPARE(model.data(model.index(0, WorkspaceModel::Value)).toString(),
             QStringLiteral("'a\u21b5b'"));
    QCOMPARE(model.data(model.index(0, WorkspaceModel::Value), Qt::ToolTipRole).toString(),
             QStringLiteral("'a\nb'"));
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Class)).toString(),
             QStringLiteral("double (complex, sparse, global)"));
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Value)).toString(),
             QStringLiteral("3x3 double"));
    QCOMPARE(model.data(model.index(1, WorkspaceModel::Value), WorkspaceModel::NameRole).toString(),
             QStringLiteral("z"));
}

void TestWorkspace::wordBeforeTheCursor_data()
{
    using completion::Source;
    QTest::addColumn<QString>("before");
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("word");
    QTest::newRow("a name") << "dis" << Source::Octave << "dis";
    QTest::newRow("a name after an operator") << "y = 2*xv" << Source::Octave << "xv";
    QTest::newRow("a struct field") << "disp(s.al" << Source::Octave << "s.al";
    QTest::newRow("a unicode field")
        << QStringLiteral("s.ü") << Source::Octave << QStringLiteral("s.ü");
    QTest::newRow("nothing typed") << "" << Source::None << "";
    QTest::newRow("after a blank") << "x = " << Source::None << "";
    QTest::newRow("after a bracket") << "f(" << Source::None << "";
    QTest::newRow("a relative path") << "cd ../sub/fi" << Source::Files << "../sub/fi";
    QTest::newRow("a path from home") << "cd ~/wo" << Source::Files << "~/wo";
    QTest::newRow("a file name with a minus and a dot")
        << "run my-data/setup.m" << Source::Files << "my-data/setup.m";
    QTest::newRow("in a single-quoted string") << "load('da" << Source::Files << "da";
    QTest::newRow("in a string with a blank") << "load('my fi" << Source::Files << "my fi";
    QTest::newRow("in a double-quoted string") << "x = \"a\\\"b" << Source::Files << "a\\\"b";
    QTest::newRow("a closed string then a name") << "f('a', bx" << Source::Octave << "bx";
    QTest::newRow("a doubled quote keeps the string open")
        << "disp('it''s" << Source::Files << "it''s";
    QTest::newRow("a transpose is no string") << "y = x' + ab" << Source::Octave << "ab";
    QTest::newRow("in a comment") << "x = 1 % dis" << Source::None << "";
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
    QTest::newRow("hundreds") << answer("cm-hundreds.txt") << 176 << QStringList{};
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
    QTest::newRow("disp and display") << QStringList{"disp", "display"} << "disp";
    QTest::newRow("nothing in common") << QStringList{"abc", "xyz"} << "";
    QTest::newRow("case counts") << QStringList{"Abc", "abd"} << "";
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

void TestWorkspace::fileCandidates_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("files and folders of the directory")
        << "da" << QStringList{"data.csv", "data2.txt", "dataset/"};
    QTest::newRow("inside a folder") << "dataset/r" << QStringList{"dataset/run.m"};
    QTest::newRow("the folder above")
        << "dataset/../dataset/" << QStringList{"dataset/../dataset/run.m"};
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
    const QString exe = dir.filePath(QStringLiteral("bin/vantrel"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    qunsetenv("VANTREL_OCTAVE_DIR");
    QCOMPARE(octave_functions::folder(exe), QString());

    // Installed: share/vantrel/octave next to bin.
    const QString installed = dir.filePath(QStringLiteral("share/vantrel/octave"));
    QVERIFY(QDir().mkpath(installed));
    QFile marker(installed + QStringLiteral("/") + QLatin1String(octave_functions::kMarkerFile));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QCOMPARE(octave_functions::folder(exe), installed);

    // A build tree (or Windows) keeps them beside the program; that wins.
    const QString beside = dir.filePath(QStringLiteral("bin/octave"));
    QVERIFY(QDir().mkpath(beside));
    QVERIFY(QFile::copy(marker.fileName(), beside + QStringLiteral("/") +
                                               QLatin1String(octave_functions::kMarkerFile)));
    QCOMPARE(octave_functions::folder(exe), beside);

    // The environment overrides both, when it names a folder that has them.
    qputenv("VANTREL_OCTAVE_DIR", installed.toUtf8());
    QCOMPARE(octave_functions::folder(exe), installed);
    qputenv("VANTREL_OCTAVE_DIR", dir.filePath(QStringLiteral("empty")).toUtf8());
    QCOMPARE(octave_functions::folder(exe), beside);
    qunsetenv("VANTREL_OCTAVE_DIR");
}

void TestWorkspace::namesAQueryLooksUp_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a word in single quotes, its quote doubled")
        << completion::query(QStringLiteral("it's numel")) << QStringList{"builtin"};
    QTest::newRow("double quotes with escapes")
        << QByteArray(R"(printf ("a\" numel \\", x))") << QStringList{"printf", "x"};
    QTest::newRow("fields after a dot, also after a call")
        << QByteArray("s.numel; f (a).sprintf.b (c)") << QStringList{"s", "f", "a", "c"};
    QTest::newRow("a transpose is no quote") << QByteArray("y = x' + numel (z'); w = {1}'; 'find'")
                                             << QStringList{"y", "x", "numel", "z", "w"};
    QTest::newRow("each name once") << QByteArray("a (a (b))") << QStringList{"a", "b"};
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
    QCOMPARE(names.mid(0, 2), (QStringList{"__vantrel_workspace__", "builtin"}));
    QVERIFY(names.contains(QStringLiteral("evalin")));
    QVERIFY(!names.contains(QStringLiteral("whos"))); // builtin does not look it up
    // The breakpoint helper's own calls count too: a which.m in the folder holds it back.
    const QStringList breakpoint =
        octave_shadowing::functionsCalledBy("__vantrel_breakpoint__ ('/w/f1.m', 3, true)");
    for (const char* name : {"which", "fileparts", "dbstop", "num2str"})
        QVERIFY2(breakpoint.contains(QLatin1String(name)), name);
}

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
