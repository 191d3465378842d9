// Hidden queries at `debug>` against the real octave-cli on its terminal, as the window runs it:
// the call stack helper's frames, the Workspace listing of the current frame, and what neither
// may leave behind (variables, ans, a nested stop, a word in the console).
#include "debug/CallStack.h"
#include "octave/OctaveShadowing.h"
#include "session/OctaveLaunch.h"
#include "session/OctaveSession.h"
#include "workspace/WorkspaceListing.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using State = OctaveSession::State;

// f1 calls its subfunction g1 at line 3; g1's line 9 is where it stops.
constexpr char kFunction[] = "function z = f1(x)\n"
                             "  y = x + 1;\n"
                             "  z = g1(y);\n"
                             "  z = z * 2;\n"
                             "end\n"
                             "function w = g1(v)\n"
                             "  loc = v * 10;\n"
                             "  w = loc - 3;\n"
                             "  w = w + 0;\n"
                             "end\n";

} // namespace

class TestDebugSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<OctaveSession> m_session;
    QByteArray m_console;

    // The answer of a hidden query, or a null array when it failed.
    QByteArray ask(const QByteArray& code)
    {
        std::optional<QByteArray> answer;
        if (!m_session->query(
                code, [&](const QByteArray& text, bool ok) { answer = ok ? text : QByteArray(); }))
            return {};
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            return {};
        return *answer;
    }
    bool enter(const QByteArray& line, State until)
    {
        m_session->submit(line);
        return QTest::qWaitFor([&] { return m_session->state() == until; }, 20000);
    }
    CallStack stack()
    {
        return call_stack::parse(ask(call_stack::query())).value_or(CallStack{{}, -1});
    }
    QStringList names()
    {
        QStringList out;
        if (const auto vars = workspace_listing::parse(ask(workspace_listing::query())))
            for (const WorkspaceVariable& v : *vars)
                out << v.name;
        return out;
    }

private slots:
    void init()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
        QVERIFY(!exe.isEmpty());
        QFile f(m_dir.filePath(QStringLiteral("f1.m")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kFunction) > 0);
        f.close();
        m_session = std::make_unique<OctaveSession>(octave_launch::makeTransport);
        m_session->setPathFolders({QStringLiteral(VANTREL_OCTAVE_FUNCTIONS)});
        m_session->setLineEditing(true);
        m_console.clear();
        connect(m_session.get(), &OctaveSession::output, this,
                [this](const QByteArray& bytes) { m_console += bytes; });
        QVERIFY(m_session->start(exe, m_dir.path()).ok());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), State::Prompt, 20000);
        QVERIFY(enter("dbstop ('f1', '7'); f1 (1)", State::Debugging));
        QTRY_COMPARE(m_session->debugStop().line, 7);
    }
    void cleanup() { m_session.reset(); }

    void framesAndVariablesFollowTheCurrentFrame()
    {
        CallStack s = stack();
        QCOMPARE(s.frames.size(), 2);
        QCOMPARE(call_stack::title(s.frames[0]), QStringLiteral("f1>g1"));
        QCOMPARE(s.frames[0].line, 7);
        QCOMPARE(s.frames[1].line, 3);
        QCOMPARE(s.current, 0);
        QCOMPARE(names(), QStringList{QStringLiteral("v")});

        QVERIFY(enter("dbup", State::Debugging));
        QCOMPARE(m_session->debugStop().function, QStringLiteral("f1"));
        QCOMPARE(m_session->debugStop().line, 3);
        QCOMPARE(stack().current, 1);
        QCOMPARE(names(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QVERIFY(enter("dbup", State::Debugging));
        QVERIFY(m_session->debugStop().file.isEmpty());
        QVERIFY(stack().atTopLevel());
        QVERIFY(names().contains(QStringLiteral("ans"))); // dbstop's, typed bare

        // A stop inside the stop: both programs' frames, the new one current.
        QVERIFY(enter("dbdown 2", State::Debugging));
        QVERIFY(enter("f1 (5)", State::Debugging));
        QTRY_COMPARE(m_session->debugStop().level, 1);
        s = stack();
        QCOMPARE(s.frames.size(), 4);
        QCOMPARE(s.current, 0);
        QCOMPARE(names(), QStringList{QStringLiteral("v")});

        // Nothing of it reached the console.
        QVERIFY2(!m_console.contains("vantrel-") && !m_console.contains("end_try_catch"),
                 m_console.right(300));
    }

    void queriesLeaveTheFrameAsItWas()
    {
        // An ans of the frame's own keeps its value; none is made where there was none.
        QVERIFY(enter("3 + 4", State::Debugging));
        QVERIFY(stack().frames.size() == 2 && !names().isEmpty());
        QCOMPARE(ask("printf ('%d|%s', ans, strjoin (sort (who ()), ','))"), QByteArray("7|ans,v"));
        QVERIFY(enter("dbup", State::Debugging));
        QVERIFY(stack().current == 1 && !names().isEmpty());
        QCOMPARE(ask("printf ('%s', strjoin (sort (who ()), ','))"), QByteArray("x,y"));
    }

    void anErrorInAQueryStopsNowhere()
    {
        // With Stop on error an uncaught error at debug> would stop a level deeper.
        QVERIFY(enter("dbstop if error", State::Debugging));
        QCOMPARE(ask("error ('boom')"), QByteArray(""));
        QCOMPARE(ask("undefined_function_zz (1)"), QByteArray(""));
        QCOMPARE(m_session->debugStop().level, 0);
        QCOMPARE(ask("printf ('still here')"), QByteArray("still here"));
        QCOMPARE(m_session->state(), State::Debugging);
        QVERIFY(!m_console.contains("boom") && !m_console.contains("undefined_function_zz"));
        // The user's own errors still stop there.
        QVERIFY(enter("error ('mine')", State::Debugging));
        QTRY_COMPARE(m_session->debugStop().level, 1);
        QVERIFY(m_console.contains("mine"));
    }

    void theHelperCallsOnlyCheckedFunctions()
    {
        // The profiler's own builtins, so that nothing but the query is recorded.
        QVERIFY(!ask("__profiler_reset__ (); __profiler_enable__ (1);").isNull());
        QVERIFY(stack().frames.size() == 2);
        QVERIFY(!ask("__profiler_enable__ (0);").isNull());
        const QByteArray table =
            ask("p = __profiler_data__ (); for k = 1:numel (p), n = p(k).FunctionName; "
                "printf ('%s %d\\n', n, exist (n)); end; clear p k n");
        QStringList checked = octave_shadowing::functionsCalledBy(call_stack::query());
        checked << QStringLiteral("printf"); // the query's token
        // Called through builtin, which no file of the folder stands in for.
        const QStringList direct{QStringLiteral("exist"), QStringLiteral("clear")};
        int called = 0;
        for (const QByteArray& line : table.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 2 || words[0].startsWith("__profiler"))
                continue;
            ++called;
            const QString name = QString::fromUtf8(words[0]);
            QVERIFY2(checked.contains(name) || direct.contains(name) || name.startsWith(u'@') ||
                         name.startsWith(QLatin1String("__vantrel_callstack__>")),
                     qPrintable(name + QStringLiteral(" is not checked")));
        }
        QVERIFY2(called > 3, table);
    }
};

QTEST_GUILESS_MAIN(TestDebugSession)
#include "tst_debugsession.moc"
