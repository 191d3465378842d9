// The hidden queries against the real octave-cli with Vantrel's functions on its path: what they
// answer, that they leave the user's workspace (ans included) as it was, and which functions they
// call (a file of that name in Octave's current folder would run instead).
#include "editor/ErrorLocation.h"
#include "octave/OctaveCommandLine.h"
#include "octave/OctaveShadowing.h"
#include "ShadowTrap.h"
#include "workspace/Completion.h"
#include "workspace/WorkspaceListing.h"
#include "workspace/WorkspaceModel.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

const QByteArray kPrompt = "<?>";

// One octave-cli on pipes, answering one line at a time.
class Octave {
public:
    // Gives false when the program is not found, does not start, or shows no first prompt. The
    // --eval code sets both prompts and --persist keeps Octave reading lines after it.
    bool start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
        if (exe.isEmpty())
            return false;
        m_process.start(exe,
                        {QStringLiteral("--no-gui"), QStringLiteral("--quiet"),
                         QStringLiteral("--norc"), QStringLiteral("--no-history"),
                         QStringLiteral("--interactive"), QStringLiteral("--path"),
                         QStringLiteral(VANTREL_OCTAVE_FUNCTIONS), QStringLiteral("--eval"),
                         QStringLiteral("PS1('<?>'); PS2('<!>');"), QStringLiteral("--persist")});
        // The first prompt has to be consumed here; left in the pipe, it would end the first run
        // before its answer came.
        return m_process.waitForStarted(10000) && !readToPrompt().isNull();
    }
    ~Octave()
    {
        // End of input lets Octave leave by itself; kill is for one that has not done so within 5
        // seconds, and the last wait collects the killed process.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // What Octave printed on standard output for the line, its prompt taken off.
    QByteArray run(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return readToPrompt();
    }

private:
    // Collects chunks until the text ends with the prompt. A null array means failure, an empty
    // but non-null one means that the line printed nothing. The 20 seconds apply to each wait for
    // more output, not to the whole answer.
    QByteArray readToPrompt()
    {
        QByteArray out;
        while (!out.endsWith(kPrompt)) {
            if (!m_process.waitForReadyRead(20000))
                return {};
            out += m_process.readAllStandardOutput();
        }
        // With nothing printed, only the three characters of the prompt are there and chopping
        // them leaves no text; the explicit "" keeps that result apart from the null of a timeout.
        out.chop(kPrompt.size());
        return out.isNull() ? QByteArray("") : out;
    }

    QProcess m_process;
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, and Qt Test calls init
// before each row.
class TestWorkspaceOctave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void listingOfTheWorkspace_data();
    void listingOfTheWorkspace();
    void listingIsComplete();
    void valueIsWhatDispPrints();
    void queriesLeaveTheWorkspaceAlone_data();
    void queriesLeaveTheWorkspaceAlone();
    void completionOfNamesAndFields_data();
    void completionOfNamesAndFields();
    void queriesCallOnlyTheFunctionsTheFolderIsCheckedFor_data();
    void queriesCallOnlyTheFunctionsTheFolderIsCheckedFor();
    void octaveRunsAFoldersFilesInPlaceOfItsOwn();
    void listingCallsNoLibraryFunction();
    void variablesNamedLikeTheQueriesFunctionsAreNotCalled();

private:
    // Replaced by init; the assignment destroys the previous object, and so ends its process,
    // before the new one is started.
    std::unique_ptr<Octave> m_octave;
};

// QSKIP in init skips the test about to run instead of failing it, so a machine without Octave
// reports skips.
void TestWorkspaceOctave::init()
{
    m_octave = std::make_unique<Octave>();
    if (!m_octave->start())
        QSKIP("octave-cli does not start here");
}

void TestWorkspaceOctave::listingOfTheWorkspace_data()
{
    QTest::addColumn<QByteArray>("setup");
    // The rows are expected in order of name, whatever order the setup assigns in: t, c, s, o, n
    // below must come back as c, n, o, s, t.
    QTest::addColumn<QStringList>("rows"); // name, class with its marks, size, shown value
    QTest::newRow("a number, a string, an empty cell")
        << QByteArray("a=1; b='x'; c={};")
        << QStringList{"a|double|1x1|1", "b|char|1x1|'x'", "c|cell|0x0|{0x0 cell}"};
    // Three or four elements are written out, while the ten of w already give way to size and
    // class.
    QTest::newRow("small matrices on one line, big ones by their size")
        << QByteArray("a=[4 5 6]; b=[1 2; 3 4]; e=[]; m=zeros(500,300); w=(1:10)*1e5;")
        << QStringList{"a|double|1x3|[4 5 6]", "b|double|2x2|[1 2; 3 4]", "e|double|0x0|[]",
                       "m|double|500x300|500x300 double", "w|double|1x10|1x10 double"};
    // One fraction gives the whole matrix four decimals, so 1 in q becomes 1.0000; 100.5 gets only
    // two, and 1e10 is expected with an exponent though it is a whole number.
    QTest::newRow("numbers in Octave's short format")
        << QByteArray("p=pi; q=[1 2.5]; r=100.5; s=single(2.5); t=1e10; u=-0.5;")
        << QStringList{"p|double|1x1|3.1416",     "q|double|1x2|[1.0000 2.5000]",
                       "r|double|1x1|100.50",     "s|single|1x1|2.5000",
                       "t|double|1x1|1.0000e+10", "u|double|1x1|-0.5000"};
    QTest::newRow("texts, cells and structs")
        << QByteArray("t='text'; c={1,2,3}; s=struct('x',{1,2,3}); o.a=1; n=\"a\\tb\";")
        << QStringList{"c|cell|1x3|{1x3 cell}", "n|char|1x3|'a\tb'", "o|struct|1x1|1x1 struct",
                       "s|struct|1x3|1x3 struct", "t|char|1x4|'text'"};
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a listing that took the value
    // through double would end in 992 and fail here.
    QTest::newRow("logical and integer types, 64 bits exact")
        << QByteArray("l=[true false]; k=int64(9007199254740993); u=uint8(200); i=int8([1 -2]);")
        << QStringList{"i|int8|1x2|[1 -2]", "k|int64|1x1|9007199254740993", "l|logical|1x2|[1 0]",
                       "u|uint8|1x1|200"};
    // The marks in brackets are part of the class text. 3+4i has whole parts and stays short; the
    // single 4.5 in y gives all four parts four decimals.
    QTest::newRow("complex and global marked")
        << QByteArray("z=3+4i; y=[1+2i -3-4.5i]; global g; g=int16(7);")
        << QStringList{"g|int16 (global)|1x1|7",
                       "y|double (complex)|1x2|[1.0000+2.0000i -3.0000-4.5000i]",
                       "z|double (complex)|1x1|3+4i"};
    // The text has 300 characters. Shown are the opening quote, the first 199 and the ellipsis,
    // with no closing quote, which tells a cut text from a whole one.
    QTest::newRow("a long text is cut")
        << QByteArray("x=repmat('ab',1,150);")
        << QStringList{"x|char|1x300|'" + QString(QStringLiteral("ab")).repeated(100).left(199) +
                       QStringLiteral("\u2026")};
    // The doubled backslashes reach Octave as \n and \t, which its double quotes turn into one
    // character each, hence 1x5. The shown value has the real line end and TAB again, and the
    // doubled quote in q counts once.
    QTest::newRow("texts with a line end, a TAB and quotes")
        << QByteArray("t = \"a\\nb\\tc\"; q = 'it''s \"x\"'; e = '';")
        << QStringList{"e|char|0x0|''", "q|char|1x8|'it's \"x\"'", "t|char|1x5|'a\nb\tc'"};
    // sp has 10^12 elements by its size, so only the size may be shown; writing out its elements
    // would never end in reasonable time.
    QTest::newRow("nested cells and structs, a huge sparse matrix")
        << QByteArray("c = {1, {2, {3}}}; s.a.b.c = 1; sp = sparse (1e6, 1e6); n = ones (2, 0, 3);")
        << QStringList{"c|cell|1x2|{1x2 cell}", "n|double|2x0x3|2x0x3 double",
                       "s|struct|1x1|1x1 struct",
                       "sp|double (sparse)|1000000x1000000|1000000x1000000 double"};
    QTest::newRow("a variable named whos does not hide the listing")
        << QByteArray("whos = 3;") << QStringList{"whos|double|1x1|3"};
    // An empty workspace must parse as a list with no entries, not as a failed reply.
    QTest::newRow("nothing") << QByteArray("clear all") << QStringList{};
}

void TestWorkspaceOctave::listingOfTheWorkspace()
{
    QFETCH(QByteArray, setup);
    QFETCH(QStringList, rows);
    m_octave->run("clear all; clear -global; " + setup);
    QString error;
    // The reply goes to parse just as Octave printed it; a reply that cannot be parsed gives no
    // list and its reason in error.
    const auto vars = workspace_listing::parse(m_octave->run(workspace_listing::query()), &error);
    QVERIFY2(vars, qPrintable(error));
    // Each variable becomes one name|class|size|value text, so one list comparison covers the
    // fields, the order and any surplus variable.
    QStringList got;
    for (const WorkspaceVariable& v : *vars)
        got << QStringList{v.name, WorkspaceModel::classText(v), v.size,
                           workspace_listing::displayValue(v)}
                   .join(u'|');
    QCOMPARE(got, rows);
}

void TestWorkspaceOctave::listingIsComplete()
{
    // However many variables there are, all are listed; above a few thousand by name, with the
    // details of those asked for, of the first new ones, and then only what came and went.
    m_octave->run("for k = 1:100000, eval(sprintf('v%06d = %d;', k, k)); end; clear k");
    qlonglong total = 0;
    // parse fills in the serial of this listing; handed to a later query, it asks for only what
    // has changed since.
    qlonglong serial = -1;
    QString error;
    auto vars = workspace_listing::parse(
        m_octave->run(workspace_listing::query({QStringLiteral("v050000")})), &error, &total,
        nullptr, &serial);
    QVERIFY2(vars, qPrintable(error));
    QCOMPARE(vars->size(), 100000);
    QCOMPARE(total, 100000);
    QCOMPARE(vars->constFirst().name, QStringLiteral("v000001"));
    QCOMPARE(vars->constFirst().value, QStringLiteral("1"));
    const WorkspaceVariable& asked = vars->at(49999);
    QCOMPARE(asked.name, QStringLiteral("v050000"));
    QVERIFY(asked.detailed);
    QCOMPARE(asked.value, QStringLiteral("50000"));
    // Index 60000 is v060001, neither asked for nor among the first, so only its name is known.
    QVERIFY(!vars->at(60000).detailed);

    m_octave->run("clear v000007; B = 'new'; b_ = {}; _z = 1;");
    const QByteArray changes = m_octave->run(workspace_listing::query(QStringList{}, serial));
    // Three new variables and one gone fit in under 1000 bytes; a list of all names would need
    // several hundred thousand.
    QVERIFY(changes.size() < 1000);
    // The short answer tells only the differences, so parse needs the earlier list to build the
    // full one from: 100000 - 1 + 3 = 100002.
    const QList<WorkspaceVariable> before = *vars;
    vars = workspace_listing::parse(changes, &error, &total, &before, &serial);
    QVERIFY2(vars, qPrintable(error));
    QCOMPARE(total, 100002);
    QCOMPARE(vars->size(), 100002);
    // Octave's order is not the pane's: _z before the letters, B with b_.
    QCOMPARE(vars->constFirst().name, QStringLiteral("_z"));
    QCOMPARE(vars->at(1).name, QStringLiteral("B"));
    QCOMPARE(workspace_listing::displayValue(vars->at(1)), QStringLiteral("'new'"));
    QCOMPARE(vars->at(2).name, QStringLiteral("b_"));
    QVERIFY(std::none_of(vars->cbegin(), vars->cend(),
                         [](const WorkspaceVariable& v) { return v.name == "v000007"; }));
    // Given a number that is not Octave's last, the answer is whole again.
    const QByteArray whole = m_octave->run(workspace_listing::query(QStringList{}, serial + 5));
    // No earlier list is passed, so this answer has to stand by itself.
    QVERIFY(workspace_listing::parse(whole, &error, &total));
    QCOMPARE(total, 100002);
}

void TestWorkspaceOctave::queriesLeaveTheWorkspaceAlone_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("query");
    const QByteArray listing = workspace_listing::query();
    const QByteArray complete = completion::query(QStringLiteral("dis"));
    // The bare 42 sets ans to 42, so a query that overwrites ans is noticed; the rows that clear
    // ans notice one that creates it.
    QTest::newRow("listing, ans set") << QByteArray("x = 1; 42;") << listing;
    QTest::newRow("listing, no ans") << QByteArray("x = 1; clear ans") << listing;
    // Together with k and the global g this makes over 1500 variables, which takes the listing
    // past the small workspaces of the other rows.
    const QByteArray many = "for k = 1:1500, eval (sprintf ('v%04d = 1;', k)); end; global g; ";
    QTest::newRow("listing of more than it lists, ans set") << many + "42;" << listing;
    QTest::newRow("listing of more than it lists, no ans") << many + "clear ans" << listing;
    QTest::newRow("completion, ans set") << QByteArray("x = 1; 42;") << complete;
    QTest::newRow("completion, no ans") << QByteArray("x = 1; clear ans") << complete;
    QTest::newRow("a value, ans set")
        << QByteArray("x = 1; 42;") << workspace_listing::valueQuery("x");
    QTest::newRow("a value, no ans")
        << QByteArray("x = 1; clear ans") << workspace_listing::valueQuery("x");
}

void TestWorkspaceOctave::valueIsWhatDispPrints()
{
    m_octave->run("m = [1 2; 3 4]; c = {1, 'a'};");
    QCOMPARE(m_octave->run(workspace_listing::valueQuery("m")), m_octave->run("disp (m)"));
    QCOMPARE(m_octave->run(workspace_listing::valueQuery("c")), m_octave->run("disp (c)"));
    // Two empty answers would pass the comparisons above as well; the literal text pins down the
    // column width and the final line end.
    QCOMPARE(m_octave->run(workspace_listing::valueQuery("m")), QByteArray("   1   2\n   3   4\n"));
}

void TestWorkspaceOctave::queriesLeaveTheWorkspaceAlone()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, query);
    m_octave->run(setup);
    // The snapshot is the list of names plus the value of ans. The exist test avoids an error
    // where there is no ans, and passing who() straight to disp leaves ans unset.
    const QByteArray before = m_octave->run("disp(who()); if exist('ans', 'var'), disp(ans), end");
    // A query that never answered would also leave everything unchanged, so an answer is required
    // before the snapshots are compared.
    QVERIFY(!m_octave->run(query).isEmpty());
    QCOMPARE(m_octave->run("disp(who()); if exist('ans', 'var'), disp(ans), end"), before);
}

void TestWorkspaceOctave::completionOfNamesAndFields_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    // The list must be exact, so the word has to be long enough that only one Octave function
    // starts with it.
    QTest::newRow("functions") << "displa" << QStringList{"display"};
    QTest::newRow("the user's variables") << "myvar_" << QStringList{"myvar_one", "myvar_two"};
    QTest::newRow("struct fields") << "st." << QStringList{"st.alpha", QStringLiteral("st.über")};
    // No variable or function name can contain a quote, so nothing may be offered.
    QTest::newRow("a quote in the word") << "it's" << QStringList{};
}

void TestWorkspaceOctave::completionOfNamesAndFields()
{
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    // The two bytes are ü in UTF-8. The literal is split after them because b and e are
    // hexadecimal digits and would otherwise be read as part of the \xbc escape.
    m_octave->run("myvar_one = 1; myvar_two = 2; st.alpha = 1; st.('\xc3\xbc"
                  "ber') = 2;");
    QCOMPARE(completion::parseMatches(m_octave->run(completion::query(word))), expected);
}

// The code column holds the queries as the application sends them; direct lists the names a run
// may show although the check does not report them.
void TestWorkspaceOctave::queriesCallOnlyTheFunctionsTheFolderIsCheckedFor_data()
{
    QTest::addColumn<QByteArray>("code");
    // Called by builtin ("name"), which does not look the name up.
    QTest::addColumn<QStringList>("direct");
    const QByteArray listing = workspace_listing::query();
    QTest::newRow("the listing") << listing << QStringList{"who", "whos"};
    QTest::newRow("the listing that puts our folder back on the path")
        << "(@addpath) (" +
               octave_cmd::quoteForOctave(QStringLiteral(VANTREL_OCTAVE_FUNCTIONS)).toUtf8() +
               ", '-end'); " + listing
        << QStringList{"who", "whos"};
    QTest::newRow("Tab after a struct's name")
        << completion::query(QStringLiteral("s.")) << QStringList{"completion_matches"};
    QTest::newRow("Tab after a word")
        << completion::query(QStringLiteral("dis")) << QStringList{"completion_matches"};
    QTest::newRow("the editor's look-up of a function's file")
        << ErrorLocation::whichQuery(QStringLiteral("mean")) << QStringList{};
}

// Records with Octave's profiler which functions a query really calls and compares them with what
// functionsCalledBy reads from its text. It goes both ways: no call may be missing from the check,
// and no checked name may be unknown to Octave.
void TestWorkspaceOctave::queriesCallOnlyTheFunctionsTheFolderIsCheckedFor()
{
    QFETCH(QByteArray, code);
    QFETCH(QStringList, direct);
    // Every kind of value the listing looks at, one that needs escapes, and an object of a
    // class with methods of its own (which the listing must not call).
    m_octave->run("a = 1; b = \"t\\tx\"; c = {}; e = {1}; s.x = 1; t = struct ('y', {1, 2}); "
                  "i8 = int64 ([1 -3]); u = uint8 (7); z = [1+2i 3]; l = true (1, 2); "
                  "f = @sin; g = @(x) x + 1; sp = sparse (1); m = magic (3); ch = ['ab'; 'cd']; "
                  "q = single (2); big = zeros (1, 300); cube = zeros (2, 2, 2); "
                  "map = containers.Map ();");
    // This run, before recording starts, shows that the query answers in this workspace; the
    // output of the recorded run is not looked at.
    QVERIFY(!m_octave->run(code).isEmpty());
    // The profiler's own builtins, not profile.m, so that nothing but the query is recorded.
    m_octave->run("__profiler_reset__ (); __profiler_enable__ (1);");
    m_octave->run(code);
    m_octave->run("__profiler_enable__ (0);");
    // One "name kind" line per function called; exist's kinds: 2 a file, 3 compiled, 5 built in.
    const QByteArray table =
        m_octave->run("p = __profiler_data__ (); for k = 1:numel (p), n = p(k).FunctionName; "
                      "printf ('%s %d\\n', n, exist (n)); end");
    const QStringList checked = octave_shadowing::functionsCalledBy(code);
    int called = 0;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // Operators have a blank in their profiler name, such as "binary +", and split into more
        // than two words; the empty piece after the last line end is dropped too. 103 is a
        // function defined at the command line.
        if (words.size() != 2 || !QList<QByteArray>{"2", "3", "5", "103"}.contains(words[1]))
            continue;
        const QString name = QString::fromUtf8(words[0]);
        // Switching the profiler off is itself a call made while recording, so it belongs to the
        // test and not to the query.
        if (name == QLatin1String("__profiler_enable__"))
            continue;
        ++called;
        QVERIFY2(checked.contains(name) || direct.contains(name),
                 qPrintable(name + QStringLiteral(" is not checked")));
        // Apart from __vws__, a query may call only built-in functions: kind 5 is demanded, and a
        // library .m file (2) or a compiled file (3) fails.
        QVERIFY2(words[1] == "5" || name == QLatin1String("__vws__"),
                 qPrintable(name + QStringLiteral(" is no built-in function")));
    }
    // An empty or unreadable table would skip every check in the loop, so some calls must have
    // been counted.
    QVERIFY(called > 1);
    // And every name checked is one that Octave has, as a built-in function or ours.
    for (const QString& name : checked) {
        const QByteArray kind = m_octave->run("printf ('%d', exist (" +
                                              octave_cmd::quoteForOctave(name).toUtf8() + "))");
        QVERIFY2(kind == (name == QLatin1String("__vws__") ? "2" : "5"), qPrintable(name));
    }
}

void TestWorkspaceOctave::octaveRunsAFoldersFilesInPlaceOfItsOwn()
{
    // What the window's check is there for: sent in such a folder, the queries run its files and
    // show what they print. The check names each file that stands in for a name they look up.
    ShadowTrap trap;
    QVERIFY(trap.isValid());
    const QByteArray listing = workspace_listing::query();
    const QStringList checked = octave_shadowing::functionsCalledBy(listing);
    QStringList expected;
    for (const QString& file : trap.files()) {
        // The path is cut down to the function's name: "@cell/numel.m" gives "numel.m", then
        // "numel". A file in a class folder therefore counts for the plain name.
        if (checked.contains(file.section(u'/', -1).section(u'.', 0, 0)))
            expected << file;
    }
    QStringList found = octave_shadowing::shadowingFiles(trap.folder(), checked);
    // Only the set of files matters, so both lists are sorted before they are compared.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    QVERIFY(found.contains(QStringLiteral("@cell/numel.m")));
    QVERIFY(found.contains(QStringLiteral("who.m"))); // through a handle, which looks it up

    // run adds a line end of its own, so the command is passed without its last character.
    m_octave->run(octave_cmd::cdCommand(trap.folder()).chopped(1));
    m_octave->run("x = 1;");
    // The forged text and the two names in ran show that the danger is real: without the check,
    // the folder's files would run and their output would reach the pane.
    QVERIFY(m_octave->run(listing).contains("forged"));
    QVERIFY(trap.ran().contains(QStringLiteral("who")));
    QVERIFY(trap.ran().contains(QStringLiteral("__vws__")));
    // Tab's question goes through builtin as well: its text comes from the folder's builtin.m.
    QCOMPARE(m_octave->run(completion::query(QStringLiteral("x"))), QByteArray(""));
}

void TestWorkspaceOctave::listingCallsNoLibraryFunction()
{
    // A folder whose files stand in for the library functions the listing used to call (and
    // which.m): Octave runs none of them for the queries, whose answers stay right.
    QTemporaryDir folder;
    QTemporaryDir markers;
    for (const char* name : {"which", "repmat", "mat2str", "strjoin", "fieldnames", "ostrsplit",
                             "strtrim", "cstrcat", "ismember", "int2str", "num2str"}) {
        QFile file(folder.filePath(QLatin1String(name) + QStringLiteral(".m")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("function varargout = %1 (varargin)\n"
                                  "  fclose (fopen ('%2', 'w'));\n"
                                  "  varargout = {'FORGED'};\nend\n")
                       .arg(QLatin1String(name), markers.filePath(QLatin1String(name)))
                       .toUtf8());
    }
    // None of these names is called by the listing, so the check must not object to this folder; a
    // match here would hold back the listing for no reason.
    QVERIFY(octave_shadowing::shadowingFiles(
                folder.path(), octave_shadowing::functionsCalledBy(workspace_listing::query()))
                .isEmpty());
    m_octave->run(octave_cmd::cdCommand(folder.path()).chopped(1));
    m_octave->run("m = [1 2; 3 4]; s.alpha = 1; s.beta = 2; k = int64 ([5 -6]); l = [true false];");
    const auto vars = workspace_listing::parse(m_octave->run(workspace_listing::query()));
    QVERIFY(vars);
    QStringList got;
    for (const WorkspaceVariable& v : *vars)
        got << v.name + u'|' + v.value;
    // A struct has no value text of its own, hence the bare "s|".
    QCOMPARE(got, (QStringList{"k|[5 -6]", "l|[1 0]", "m|[1 2; 3 4]", "s|"}));
    QCOMPARE(completion::parseMatches(m_octave->run(completion::query(QStringLiteral("s.a")))),
             QStringList{"s.alpha"});
    // The expected path is that of an Octave 7.3.0 installed under /usr/share. It also shows that
    // the folder's which.m was not asked.
    QCOMPARE(ErrorLocation::parseWhichReply(
                 m_octave->run(ErrorLocation::whichQuery(QStringLiteral("mean")))),
             QStringLiteral("/usr/share/octave/7.3.0/m/statistics/mean.m"));
    QCOMPARE(QDir(markers.path()).entryList(QDir::Files), QStringList{});
}

void TestWorkspaceOctave::variablesNamedLikeTheQueriesFunctionsAreNotCalled()
{
    // Handles such as a loaded data file can bring along: a plain call of these names would
    // call the variables.
    QTemporaryDir markers;
    QByteArray setup;
    for (const char* name :
         {"__vws__", "whos", "who", "builtin", "addpath", "printf", "__which__"}) {
        const QString marker = markers.filePath(QLatin1String(name));
        // Assigning the handle does not run it; its marker file appears only when something calls
        // the variable as a function.
        setup += QByteArray(name) + " = @(varargin) fclose (fopen (" +
                 octave_cmd::quoteForOctave(marker).toUtf8() + ", 'w')); ";
    }
    m_octave->run(setup + "st.alpha = 1;");
    const auto vars = workspace_listing::parse(m_octave->run(
        "(@addpath) (" +
        octave_cmd::quoteForOctave(QStringLiteral(VANTREL_OCTAVE_FUNCTIONS)).toUtf8() +
        ", '-end'); " + workspace_listing::query()));
    QVERIFY(vars);
    // The seven handles and st: the variables are listed like others, though they share names with
    // functions the queries use.
    QCOMPARE(vars->size(), 8);
    QCOMPARE(completion::parseMatches(m_octave->run(completion::query(QStringLiteral("st.a")))),
             QStringList{"st.alpha"});
    QCOMPARE(ErrorLocation::parseWhichReply(
                 m_octave->run(ErrorLocation::whichQuery(QStringLiteral("mean")))),
             QStringLiteral("/usr/share/octave/7.3.0/m/statistics/mean.m"));
    QCOMPARE(QDir(markers.path()).entryList(QDir::Files), QStringList{});
}

QTEST_GUILESS_MAIN(TestWorkspaceOctave)
#include "tst_workspace_octave.moc"
