// What a hidden query costs at `debug>` against the same query at the primary prompt: the real
// octave-cli on its terminal, as the window runs it, stopped in a subfunction; the clock runs
// from query() to its callback. Run from a Release build:
//   vantrel_bench_debug [--quick] [--rounds N]
// Exit status 0 when every case ran, 2 when one could not be run.
#include "debug/CallStack.h"
#include "session/OctaveLaunch.h"
#include "session/OctaveSession.h"
#include "workspace/WorkspaceListing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr char kFunction[] = "function z = f1(x)\n"
                             "  a = 1; b = 'text'; c = {1, 2}; d = magic (4);\n"
                             "  z = g1(x);\n"
                             "end\n"
                             "function w = g1(v)\n"
                             "  w = v + 1;\n"
                             "end\n";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median time of rounds queries of code, in ms; negative when one did not come. The event
// loop runs until the answer, as the window's does (QTest::qWaitFor would sleep in steps of 10 ms).
double timeQuery(OctaveSession& session, const QByteArray& code, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        bool good = false;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        if (!session.query(code, [&](const QByteArray&, bool ok) {
                good = ok;
                loop.quit();
            }))
            return -1;
        loop.exec();
        if (!good)
            return -1;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

bool waitFor(OctaveSession& session, OctaveSession::State state)
{
    return QTest::qWaitFor([&] { return session.state() == state; }, 20000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rounds = args.contains(QStringLiteral("--quick")) ? 3 : 100;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
        at > 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    const QString exe = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("f1.m")));
    if (exe.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(kFunction) <= 0) {
        std::fprintf(stderr, "no octave-cli or no folder\n");
        return 2;
    }
    f.close();
    OctaveSession session(octave_launch::makeTransport);
    session.setPathFolders({QStringLiteral(VANTREL_OCTAVE_FUNCTIONS)});
    session.setLineEditing(true);
    if (!session.start(exe, dir.path()).ok() || !waitFor(session, OctaveSession::State::Prompt)) {
        std::fprintf(stderr, "Octave did not start\n");
        return 2;
    }
    const struct {
        const char* name;
        QByteArray code;
    } cases[] = {
        {"dbwhere", "dbwhere"},
        {"whos", "whos"},
        {"dbstack", "dbstack"},
        {"call stack helper", call_stack::query()},
        {"workspace listing", workspace_listing::query()},
    };
    std::vector<double> atPrompt;
    for (const auto& c : cases)
        atPrompt.push_back(timeQuery(session, c.code, rounds));
    session.submit("dbstop ('f1', '6'); f1 (1)");
    if (!waitFor(session, OctaveSession::State::Debugging)) {
        std::fprintf(stderr, "no stop at debug>\n");
        return 2;
    }
    // In the caller, whose five variables the listing reads.
    session.submit("dbup");
    QTest::qWait(300);
    if (!waitFor(session, OctaveSession::State::Debugging))
        return 2;
    std::printf("hidden queries, median of %d (ms)\n\n", rounds);
    std::printf("| query | at the primary prompt | at debug> |\n|---|---:|---:|\n");
    int status = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const double debug = timeQuery(session, cases[i].code, rounds);
        if (debug < 0 || atPrompt[i] < 0)
            status = 2;
        std::printf("| %s | %.2f | %.2f |\n", cases[i].name, atPrompt[i], debug);
    }
    return status;
}
