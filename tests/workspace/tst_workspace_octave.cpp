// The hidden queries against the real octave-cli with Vantrel's functions on its path: what they
// answer, and that they leave the user's workspace (ans included) as it was.
#include "workspace/Completion.h"
#include "workspace/WorkspaceListing.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

const QByteArray kPrompt = "<?>";

// One octave-cli on pipes, answering one line at a time.
class Octave {
public:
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
        return m_process.waitForStarted(10000) && !readToPrompt().isNull();
    }
    ~Octave()
    {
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
    QByteArray readToPrompt()
    {
        QByteArray out;
        while (!out.endsWith(kPrompt)) {
            if (!m_process.waitForReadyRead(20000))
                return {};
            out += m_process.readAllStandardOutput();
        }
        out.chop(kPrompt.size());
        return out.isNull() ? QByteArray("") : out;
    }

    QProcess m_process;
};

} // namespace

class TestWorkspaceOctave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void listingOfTheWorkspace_data();
    void listingOfTheWorkspace();
    void queriesLeaveTheWorkspaceAlone_data();
    void queriesLeaveTheWorkspaceAlone();
    void completionOfNamesAndFields_data();
    void completionOfNamesAndFields();

private:
    std::unique_ptr<Octave> m_octave;
};

void TestWorkspaceOctave::init()
{
    m_octave = std::make_unique<Octave>();
    if (!m_octave->start())
        QSKIP("octave-cli does not start here");
}

void TestWorkspaceOctave::listingOfTheWorkspace_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QStringList>("rows"); // name, class, size, value
    QTest::newRow("a number, a string, an empty cell")
        << QByteArray("a=1; b='x'; c={};")
        << QStringList{"a|double|1x1|1", "b|char|1x1|'x'", "c|cell|0x0|{}"};
    QTest::newRow("a variable named whos does not hide the listing")
        << QByteArray("whos = 3;") << QStringList{"whos|double|1x1|3"};
    QTest::newRow("nothing") << QByteArray("clear all") << QStringList{};
}

void TestWorkspaceOctave::listingOfTheWorkspace()
{
    QFETCH(QByteArray, setup);
    QFETCH(QStringList, rows);
    m_octave->run(setup);
    QString error;
    const auto vars = workspace_listing::parse(m_octave->run(workspace_listing::query()), &error);
    QVERIFY2(vars, qPrintable(error));
    QStringList got;
    for (const WorkspaceVariable& v : *vars)
        got << QStringList{v.name, v.className, v.size, v.value}.join(u'|');
    QCOMPARE(got, rows);
}

void TestWorkspaceOctave::queriesLeaveTheWorkspaceAlone_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("query");
    const QByteArray listing = workspace_listing::query();
    const QByteArray complete = completion::query(QStringLiteral("dis"));
    QTest::newRow("listing, ans set") << QByteArray("x = 1; 42;") << listing;
    QTest::newRow("listing, no ans") << QByteArray("x = 1; clear ans") << listing;
    QTest::newRow("completion, ans set") << QByteArray("x = 1; 42;") << complete;
    QTest::newRow("completion, no ans") << QByteArray("x = 1; clear ans") << complete;
}

void TestWorkspaceOctave::queriesLeaveTheWorkspaceAlone()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, query);
    m_octave->run(setup);
    const QByteArray before = m_octave->run("disp(who()); if exist('ans', 'var'), disp(ans), end");
    QVERIFY(!m_octave->run(query).isEmpty());
    QCOMPARE(m_octave->run("disp(who()); if exist('ans', 'var'), disp(ans), end"), before);
}

void TestWorkspaceOctave::completionOfNamesAndFields_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("functions") << "displa" << QStringList{"display"};
    QTest::newRow("the user's variables") << "myvar_" << QStringList{"myvar_one", "myvar_two"};
    QTest::newRow("struct fields") << "st." << QStringList{"st.alpha", QStringLiteral("st.über")};
    QTest::newRow("a quote in the word") << "it's" << QStringList{};
}

void TestWorkspaceOctave::completionOfNamesAndFields()
{
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    m_octave->run("myvar_one = 1; myvar_two = 2; st.alpha = 1; st.('\xc3\xbc"
                  "ber') = 2;");
    QCOMPARE(completion::parseMatches(m_octave->run(completion::query(word))), expected);
}

QTEST_GUILESS_MAIN(TestWorkspaceOctave)
#include "tst_workspace_octave.moc"
