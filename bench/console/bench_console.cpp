// Throughput of the console's WriteText and the cost of painting it, printed as a table.
// Run from a Release or RelWithDebInfo build: bench_console [megabytes per case] [--frames]
// (--frames runs only the cases that write with frames in between, and the prompt and typing).
#include "console/TCmdBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Counts operator new calls for the whole run and is not reset: a reader takes it before and after
// a step and uses the difference. Memory taken straight from malloc does not show up.
std::atomic<long long> g_allocations{0};
} // namespace

// Counting every allocation shows whether a frame allocates; the cost is one atomic add.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, which would look like a failure here, so such a
    // request takes one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    // The memory came from malloc in the operator new above, so it has to go back through free.
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Bytes the process holds now, from /proc; 0 where that is not available.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages, counted here as 4096 bytes each: 2500 pages
    // give 10,240,000 bytes.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Repeats whole units, so the result can run past size by less than one unit: size 100 with a unit
// of 40 bytes gives 120. A multiple of the unit is met exactly. The unit must not be empty, or the
// loop would not end.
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
    // The literal is split before the e because a hex escape takes in as many hex digits as follow
    // it; joined, the e would become part of \x9f.
    return QByteArray("Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x82\xac 12,50 \xe4\xb8\xad\xe6\x96\x87 "
                      "\xf0\x9d\x84\x9e na\xc3\xafve caf\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3\n");
}

QByteArray escapeLines()
{
    return QByteArray("col\x1b\t"
                      "A1 \x1b!xyvalue\x1b.a 3.14\x1b/pq\x1b"
                      "b end\n");
}

QByteArray progressLines()
{
    return QByteArray("progress:  57% [##########          ]\r");
}

void fillStore(TCmdBox& box)
{
    // 1100 is more than the 1024 lines named in the table headings, so measurements start from a
    // full store. The flush keeps the pending layout out of the caller's figures.
    for (int i = 0; i < 1100; ++i)
        box.WriteText(asciiLines());
    box.flushUpdates();
}

// Returns decimal megabytes per second. The box is new for each call and is neither shown nor
// flushed while the clock runs. chunk must be above 0, or the loop would not advance.
double writeRate(const QByteArray& data, int chunk)
{
    TCmdBox box;
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    fillStore(box);
    QElapsedTimer timer;
    timer.start();
    // Pieces are cut by byte count, so a border may fall inside a UTF-8 character or an escape
    // sequence. The last piece is what remains: 100 bytes with a chunk of 64 go out as 64 and 36.
    for (qsizetype at = 0; at < data.size(); at += chunk)
        box.WriteText(
            QByteArrayView(data).sliced(at, std::min<qsizetype>(chunk, data.size() - at)));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return static_cast<double>(data.size()) / seconds / 1e6;
}

struct Timing {
    double mean = 0;
    double worst = 0;
};

template <typename F> Timing timeRuns(int runs, F&& f)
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

// Writes data in chunks as the window gets it, with a frame (layout and paint of the view)
// whenever 16 ms have passed, as the console's repaint timer does.
struct FramedResult {
    // Time of the first pass with its frames included, so the MB/s derived from it covers writing
    // and painting together.
    double seconds = 0;
    int frames = 0;
    double frameMs = 0;        // mean time of one frame
    double allocsPerFrame = 0; // allocations during a frame, layout and paint
    double layoutAllocs = 0;   // of them, in the layout (flushUpdates)
    double againAllocs = 0;    // allocations per frame when the same output comes again
    double idleAllocs = 0;     // the same for a frame with nothing new: what painting costs
    double rssGrowthMb = 0;
};

// Sends the same data twice through one box. The first pass gives the speed, the frame time and
// the allocation counts, then one frame without new output is measured. The second pass supplies
// againAllocs and the end point of the memory growth.
FramedResult writeWithFrames(const QByteArray& data, int chunk)
{
    TCmdBox box;
    box.resize(800, 600);
    box.show();
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    fillStore(box);
    QImage image(box.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Painting once before the memory is read keeps what the first paint sets up out of the growth
    // figure.
    box.viewport()->render(&image);
    const qint64 rssBefore = residentBytes();
    FramedResult r;
    QElapsedTimer timer;
    qint64 lastFrame = 0;
    qint64 frameNs = 0;
    long long frameAllocs = 0;
    long long layoutAllocs = 0;
    int frames = 0;
    // Both allocation sums start from the same count, so the layout's share is contained in the
    // frame's: 5 allocations in the flush and 3 in the render add 5 to layoutAllocs and 8 to
    // frameAllocs.
    const auto frame = [&] {
        const qint64 start = timer.nsecsElapsed();
        const long long allocs = g_allocations.load();
        box.flushUpdates();
        layoutAllocs += g_allocations.load() - allocs;
        box.viewport()->render(&image);
        frameAllocs += g_allocations.load() - allocs;
        const qint64 end = timer.nsecsElapsed();
        frameNs += end - start;
        // The wait for the next frame counts from the end of this one, so a frame slower than 16
        // ms does not set off another at once.
        lastFrame = end;
        ++frames;
    };
    const auto pass = [&] {
        timer.start();
        // lastFrame is a reading of the timer that has just restarted, so it has to go back to 0
        // with it.
        lastFrame = frameNs = 0;
        frameAllocs = layoutAllocs = 0;
        frames = 0;
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            box.WriteText(
                QByteArrayView(data).sliced(at, std::min<qsizetype>(chunk, data.size() - at)));
            if (timer.nsecsElapsed() - lastFrame >= 16'000'000)
                frame();
        }
        // Lays out and paints what came after the last frame. It also makes frames at least 1,
        // which the divisions after each pass rely on.
        frame();
    };
    pass();
    // Copied out now, because the second pass resets the shared sums and restarts the timer.
    r.frames = frames;
    r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    r.frameMs = static_cast<double>(frameNs) / 1e6 / frames;
    r.allocsPerFrame = static_cast<double>(frameAllocs) / frames;
    r.layoutAllocs = static_cast<double>(layoutAllocs) / frames;
    const long long idleBefore = g_allocations.load();
    box.viewport()->update();
    box.flushUpdates();
    box.viewport()->render(&image);
    r.idleAllocs = static_cast<double>(g_allocations.load() - idleBefore);
    // The same output once more: the store's lines, the layouts and the glyph caches have
    // been used once, so whatever a frame still allocates, it allocates every time.
    pass();
    // frames is now the count of the second pass, which can differ from r.frames.
    r.againAllocs = static_cast<double>(frameAllocs) / frames;
    r.rssGrowthMb = static_cast<double>(residentBytes() - rssBefore) / 1e6;
    return r;
}

// Records what the viewport paints, to see that a key repaints only what it changed.
class PaintWatch : public QObject {
public:
    int paints = 0;
    QRect lastRect;

protected:
    // Runs before the viewport handles the event and lets it through, so the paint still takes
    // place. The count therefore rises before the pixels are drawn.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            lastRect = static_cast<QPaintEvent*>(e)->rect();
        }
        return QObject::eventFilter(watched, e);
    }
};

// Runs the event loop until the viewport has been painted; returns the time taken in ms.
double untilPainted(PaintWatch& watch, const QElapsedTimer& since)
{
    // Only a paint after this point ends the wait. With a running clock the loop gives up after
    // 2000 ms, and the caller then gets a time of about 2000 with no other sign that nothing was
    // painted.
    const int before = watch.paints;
    while (watch.paints == before && since.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return static_cast<double>(since.nsecsElapsed()) / 1e6;
}

void promptAndTyping()
{
    std::printf("Prompt and typing, 800x600 with a full store (mean / worst of 50)\n");
    std::printf("%-44s %10s %10s %12s\n", "what", "mean ms", "worst ms", "painted area");
    TCmdBox box;
    box.resize(800, 600);
    box.show();
    box.setFocus();
    box.SetOutputColors(ConsoleColour::Blue, ConsoleColour::White);
    fillStore(box);
    PaintWatch watch;
    box.viewport()->installEventFilter(&watch);
    const double fullArea = static_cast<double>(box.viewport()->width()) * box.viewport()->height();
    // Share of the viewport covered by the newest paint: in a viewport of 780 by 600, a rectangle
    // of 780 by 30 gives 0.05, printed as 5%.
    const auto area = [&] {
        return static_cast<double>(watch.lastRect.width()) * watch.lastRect.height() / fullArea;
    };

    Timing open;
    double openArea = 0;
    for (int i = 0; i < 50; ++i) {
        box.WriteText("ans = 1\n");
        box.flushUpdates();
        untilPainted(watch, QElapsedTimer());
        QElapsedTimer since;
        since.start();
        box.OpenInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                          ConsoleColour::White);
        const double ms = untilPainted(watch, since);
        open.mean += ms / 50;
        open.worst = std::max(open.worst, ms);
        openArea = area();
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack. Enter comes after the time is read and is not part of it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&box, &enter);
    }
    std::printf("%-44s %10.2f %10.2f %11.0f%%\n", "prompt opened to prompt painted", open.mean,
                open.worst, openArea * 100);

    box.OpenInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                      ConsoleColour::White);
    untilPainted(watch, QElapsedTimer());
    Timing key;
    double keyArea = 0;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer since;
        since.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&box, &press);
        const double ms = untilPainted(watch, since);
        key.mean += ms / 50;
        key.worst = std::max(key.worst, ms);
        // Keeps the largest area of the 50 keys, while the prompt row above shows the area of its
        // last round.
        keyArea = std::max(keyArea, area());
    }
    std::printf("%-44s %10.2f %10.2f %11.0f%%\n\n", "key to glyph painted", key.mean, key.worst,
                keyArea * 100);
}

void framedCases(qsizetype longLineBytes)
{
    std::printf("Writes with a frame every 16 ms, 800x600, store full\n");
    std::printf("%-30s %9s %9s %8s %10s %12s %9s %11s %7s %10s\n", "data", "MB", "MB/s", "frames",
                "ms/frame", "allocs/frame", "in layout", "idle frame", "again", "RSS +MB");
    const struct {
        const char* name;
        // The three data sets exist before the first case starts, so holding them is not counted
        // as memory growth. The UTF-8 lines come to 5 MB (100000 of 50 bytes) and the ASCII lines
        // to 13 MB (200000 of 65 bytes).
        QByteArray data;
        int chunk;
    } cases[] = {
        {"one line without a line end", QByteArray(longLineBytes, 'x'), 65536},
        {"1e5 short UTF-8 lines", repeatTo(utf8Lines(), 100000 * utf8Lines().size()), 4096},
        {"2e5 ASCII lines", repeatTo(asciiLines(), 200000 * asciiLines().size()), 4096},
    };
    for (const auto& c : cases) {
        const FramedResult r = writeWithFrames(c.data, c.chunk);
        std::printf("%-30s %9.1f %9.0f %8d %10.2f %12.1f %9.1f %11.0f %7.1f %10.1f\n", c.name,
                    static_cast<double>(c.data.size()) / 1e6,
                    static_cast<double>(c.data.size()) / 1e6 / r.seconds, r.frames, r.frameMs,
                    r.allocsPerFrame, r.layoutAllocs, r.idleAllocs, r.againAllocs, r.rssGrowthMb);
        std::fflush(stdout);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    // QApplication picks its platform plugin while it is constructed, so the variable must be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qsizetype megabytes = 200;
    bool framesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--frames")
            framesOnly = true;
        else
            megabytes = QByteArray(argv[i]).toLongLong();
    }
    // 0, a negative number or text that is not a number gives a size of 1 MB. A megabyte is
    // 1,000,000 bytes, as in the rates.
    const qsizetype size = std::max<qsizetype>(1, megabytes) * 1000 * 1000;

    promptAndTyping();
    framedCases(100 * 1000 * 1000);
    if (framesOnly)
        return 0;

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
        // Smaller pieces bring out the cost per call: 200 MB in pieces of 16 bytes takes about
        // 12.5 million calls.
        for (const int chunk : {1 << 20, 65536, 4096, 16}) {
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
            // Characters beyond ASCII, some of them in no font of the console's.
            TCmdBox utf8;
            utf8.resize(800, 600);
            utf8.show();
            for (int i = 0; i < 1100; ++i)
                utf8.WriteText(utf8Lines());
            utf8.flushUpdates();
            // One paint ahead of the clock, so that first-use work such as filling glyph caches is
            // not timed.
            utf8.viewport()->render(&image);
            t = timeRuns(50, [&] { utf8.viewport()->render(&image); });
            std::printf("%-44s %10.2f %10.2f\n", "  text area of UTF-8 lines", t.mean, t.worst);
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
            // Switching makes each run a real change of width. The first run goes to 640 and the
            // second back to 800, so after 50 runs the box is 800 wide again and matches image in
            // the last case.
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
        // Clearing the same box keeps its size and image, so the difference between the two rows
        // is what the text costs.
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
