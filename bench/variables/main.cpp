// The variable viewer against its targets, in the window with the real octave-cli:
//   vantrel_bench_variables [--quick] [--rounds N]
// first page: a 1000x1000 matrix's first block shown after the open (target 50 ms);
// scroll: a page down in a 10000x10000 matrix painted (target 16 ms), and its values in; a jump
// far into it (a block never fetched) painted at once (16 ms), and its values in;
// round trip: `x=1;` at the prompt with a viewer tab open against none (target 1.10).
// Exit status 0 when every case meets its target (in --quick mode: when every case ran).
#include "session/OctaveSession.h"
#include "variables/VariableTab.h"
#include "variables/VariableViewer.h"
#include "WindowHarness.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool typeLine(WindowHarness& w, const QByteArray& line)
{
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->enterLine(line);
    return prompt.wait(60000);
}

// Waits until the viewer has nothing left to ask (the blocks of the view are in).
bool settle(VariableViewer* viewer)
{
    return QTest::qWaitFor([viewer] { return !viewer->isFetching(); }, 60000);
}

struct Result {
    const char* name;
    double value;
    double target;
    const char* unit;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VANTREL_OCTAVE_DIR"))
        qputenv("VANTREL_OCTAVE_DIR", VANTREL_OCTAVE_FUNCTIONS);
    const QStringList args = QCoreApplication::arguments();
    bool quick = false;
    int rounds = 15;
    int roundTrips = 200;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quick")) {
            quick = true;
            rounds = 2;
            roundTrips = 10;
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        }
    }
    if (WindowHarness::octave().isEmpty()) {
        std::fprintf(stderr, "octave-cli is not installed\n");
        return 2;
    }
    WindowHarness w;
    if (!w.open()) {
        std::fprintf(stderr, "the window did not start\n");
        return 2;
    }
    w.form->resize(1200, 800);
    VariableViewer* viewer = w.form->variableViewer();
    if (!typeLine(w, "A = randn(1000); G = zeros(10000);"))
        return 2;

    // The first page: from the open (what a double-click calls) to the block painted.
    std::vector<double> firstPage;
    for (int r = 0; r < rounds; ++r) {
        while (viewer->tabs()->count() > 0)
            delete viewer->tabs()->widget(0);
        settle(viewer);
        QSignalSpy fetched(viewer, &VariableViewer::fetched);
        QElapsedTimer t;
        t.start();
        VariableTab* tab = viewer->open(*VariablePath::parse(QStringLiteral("A")));
        if (!fetched.wait(10000))
            return 2;
        tab->table()->viewport()->repaint();
        firstPage.push_back(t.nsecsElapsed() / 1e6);
    }

    // Scrolling: a page down, painted at once (placeholders where the block is still coming),
    // then the time until its values are in.
    VariableTab* big = viewer->open(*VariablePath::parse(QStringLiteral("G")));
    settle(viewer);
    std::vector<double> painted;
    std::vector<double> filled;
    QScrollBar* bar = big->table()->verticalScrollBar();
    for (int r = 0; r < rounds * 4; ++r) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->value() + bar->pageStep());
        big->table()->viewport()->repaint();
        painted.push_back(t.nsecsElapsed() / 1e6);
        const BlockRange shown = big->table()->visibleRange();
        if (!QTest::qWaitFor([&] { return big->model()->cache().holds(shown); }, 10000))
            return 2;
        filled.push_back(t.nsecsElapsed() / 1e6);
    }

    // A jump far into the matrix (a drag of the scroll bar): a block never fetched, painted with
    // placeholders at once, then its values.
    std::vector<double> jumpPainted;
    std::vector<double> jumpFilled;
    QScrollBar* across = big->table()->horizontalScrollBar();
    for (int r = 0; r < rounds * 2; ++r) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->maximum() / (rounds * 2 + 1) * (r + 1));
        across->setValue(across->maximum() / (rounds * 2 + 1) * (r + 1));
        big->table()->viewport()->repaint();
        jumpPainted.push_back(t.nsecsElapsed() / 1e6);
        const BlockRange shown = big->table()->visibleRange();
        if (!QTest::qWaitFor([&] { return big->model()->cache().holds(shown); }, 10000))
            return 2;
        big->table()->viewport()->repaint();
        jumpFilled.push_back(t.nsecsElapsed() / 1e6);
    }

    // The round trip, with a tab open and with none, alternating.
    const auto trips = [&](bool open) {
        if (open) {
            viewer->open(*VariablePath::parse(QStringLiteral("A")));
        } else {
            while (viewer->tabs()->count() > 0)
                delete viewer->tabs()->widget(0);
        }
        settle(viewer);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < roundTrips; ++i)
            if (!typeLine(w, "x=1;"))
                return -1.0;
        return t.nsecsElapsed() / 1e6 / roundTrips;
    };
    std::vector<double> closed;
    std::vector<double> opened;
    for (int r = 0; r < std::max(3, rounds / 3); ++r) {
        closed.push_back(trips(false));
        opened.push_back(trips(true));
    }
    const double ratio = median(opened) / median(closed);

    const Result results[] = {
        {"first page of 1000x1000", median(firstPage), 50, "ms"},
        {"page down painted (10000x10000)", median(painted), 16, "ms"},
        {"page down values in", median(filled), 0, "ms"},
        {"jump far painted", median(jumpPainted), 16, "ms"},
        {"jump far values in, painted", median(jumpFilled), 0, "ms"},
        {"round trip, viewer open (ms)", median(opened), 0, "ms"},
        {"round trip, viewer closed (ms)", median(closed), 0, "ms"},
        {"round trip open / closed", ratio, 1.10, ""},
    };
    bool met = true;
    std::printf("%-34s %10s %10s\n", "case", "median", "target");
    for (const Result& r : results) {
        const bool ok = r.target == 0 || r.value <= r.target;
        met = met && ok;
        std::printf("%-34s %8.2f%-2s %8s%s\n", r.name, r.value, r.unit,
                    r.target > 0 ? qPrintable(QString::number(r.target)) : "-",
                    ok ? "" : "  FALLS SHORT");
    }
    return quick || met ? 0 : 1;
}
