// Throughput of the console's WriteText and the cost of painting it, printed as a table.
// Run from a Release or RelWithDebInfo build: bench_console [megabytes per case]
#include "console/TCmdBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Bytes the process holds now, from /proc; 0 where that is not available.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

QByteArray repeatTo(const QByteArray& unit, qsizetype size)
{
    QByteArray out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

QByteArray asciiLines()
{
    return QByteArray("   0.814723686393179   0.905791937075619   0.126986816293506  42\n");
}

QByteArray utf8Lines()
{
    return QByteArray("Gr\xc3\xb6\xc3\x9f""e \xe2\x82\xac 12,50 \xe4\xb8\xad\xe6\x96\x87 "
                      "\xf0\x9d\x84\x9e na\xc3\xafve caf\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3\n");
}

QByteArray escapeLines()
{
    return QByteArray("col\x1b\t" "A1 \x1b!xyvalue\x1b.a 3.14\x1b/pq\x1b" "b end\n");
}

QByteArray progressLines()
{
    return QByteArray("progress:  57% [##########          ]\r");
}

void fillStore(TCmdBox& box)
{
    for (int i = 0; i < 1100; ++i)
        box.WriteText(asciiLines());
    box.flushUpdates();
}

double writeRate(const QByteArray& data, int chunk)
{
    TCmdBox box;
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    fillStore(box);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < data.size(); at += chunk)
        box.WriteText(QByteArrayView(data).sliced(at, std::min<qsizetype>(chunk, data.size() - at)));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return static_cast<double>(data.size()) / seconds / 1e6;
}

struct Timing {
    double mean = 0;
    double worst = 0;
};

template <typename F>
Timing timeRuns(int runs, F&& f)
{
    Timing t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        t.mean += ms / runs;
        t.worst = std::max(t.worst, ms);
    }
    return t;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qsizetype size = std::max<qsizetype>(1, megabytes) * 1000 * 1000;

    std::printf("WriteText throughput, store full (1024 lines), %lld MB per case\n",
                static_cast<long long>(megabytes));
    std::printf("%-28s %12s %12s\n", "data", "chunk", "MB/s");
    const struct {
        const char* name;
        QByteArray unit;
    } cases[] = {
        {"plain ASCII lines", asciiLines()},
        {"UTF-8 lines", utf8Lines()},
        {"escape sequences", escapeLines()},
        {"CR progress lines", progressLines()},
    };
    const qint64 rssBefore = residentBytes();
    for (const auto& c : cases) {
        const QByteArray data = repeatTo(c.unit, size);
        for (const int chunk : {65536, 4096, 16}) {
            std::printf("%-28s %12d %12.0f\n", c.name, chunk, writeRate(data, chunk));
            std::fflush(stdout);
        }
    }
    std::printf("resident memory growth over all cases: %.1f MB\n\n",
                static_cast<double>(residentBytes() - rssBefore) / 1e6);

    std::printf("Painting 1024 full lines (mean / worst of 50 runs)\n");
    std::printf("%-44s %10s %10s\n", "what", "mean ms", "worst ms");
    {
        TCmdBox box;
        box.resize(800, 600);
        box.show();
        box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
        fillStore(box);
        box.OpenInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                          ConsoleColour::White);
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        Timing t = timeRuns(50, [&] { box.render(&image); });
        std::printf("%-44s %10.2f %10.2f\n", "render 800x600 window", t.mean, t.worst);
        // New output repaints the text area only; the scroll bar repaints when its range moves.
        t = timeRuns(50, [&] { box.viewport()->render(&image); });
        std::printf("%-44s %10.2f %10.2f\n", "  its text area alone", t.mean, t.worst);
        {
            // What the same paint costs with nothing to draw: the share that is not text.
            TCmdBox empty;
            empty.resize(800, 600);
            empty.show();
            empty.flushUpdates();
            t = timeRuns(50, [&] { empty.viewport()->render(&image); });
            std::printf("%-44s %10.2f %10.2f\n", "  text area of an empty console", t.mean,
                        t.worst);
        }

        {
            TCmdBox large;
            large.resize(1920, 1080);
            large.show();
            fillStore(large);
            QImage frame(large.size(), QImage::Format_ARGB32_Premultiplied);
            t = timeRuns(50, [&] { large.viewport()->render(&frame); });
            std::printf("%-44s %10.2f %10.2f\n", "text area of a 1920x1080 window", t.mean,
                        t.worst);
        }

        int width = 800;
        t = timeRuns(50, [&] {
            width = width == 800 ? 640 : 800;
            box.resize(width, 600);
            box.flushUpdates();
        });
        std::printf("%-44s %10.2f %10.2f\n", "re-wrap all 1024 lines (width change)", t.mean,
                    t.worst);

        TCmdBox tall;
        tall.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
        fillStore(tall);
        tall.resize(800, tall.lineHeight() * 1030);
        tall.show();
        tall.flushUpdates();
        QImage big(tall.size(), QImage::Format_ARGB32_Premultiplied);
        t = timeRuns(20, [&] { tall.viewport()->render(&big); });
        std::printf("%-44s %10.2f %10.2f\n", "text area with all 1024 lines in view", t.mean,
                    t.worst);
        tall.ClearOutput();
        tall.flushUpdates();
        t = timeRuns(20, [&] { tall.viewport()->render(&big); });
        std::printf("%-44s %10.2f %10.2f\n", "  same size, empty console", t.mean, t.worst);

        t = timeRuns(50, [&] {
            for (int i = 0; i < 1000; ++i)
                box.WriteText("x = 1\n");
            box.render(&image);
        });
        std::printf("%-44s %10.2f %10.2f\n", "1000 tiny writes + one frame", t.mean, t.worst);
    }
    return 0;
}
