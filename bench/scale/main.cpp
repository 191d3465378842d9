// How the window scales with a long history and the editor with a long script: the start with 0,
// 100,000 and 1,000,000 history entries (to the prompt, and the memory it holds), the close with
// 100,000 against writing the same bytes to a file and flushing them to the disk in the same
// run, and a script of 1,000,000 lines opened in the editor (time, peak and steady memory against
// the file's size). Every window and every editor is measured in a fresh process of its own, so
// that its memory is its own.
// Run from a Release build with QT_QPA_PLATFORM=offscreen (or on a display):
//   vantrel_bench_scale [--quick] [--rounds N]
// Exit status 0 when every target is met (in --quick mode: when every case ran); 1 when one fell
// short; 2 when a case could not be run.
#include "Components.h"
#include "editor/ScriptEditor.h"
#include "mainform/FormMain.h"
#include "widgets/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeoutMs = 120000;
constexpr double kStartRatio = 1.2;
constexpr double kMemoryPerByte = 2.0;
constexpr double kCloseRatio = 2.0;
constexpr double kEditorPerByte = 4.0;

// Nothing modal may stop a measurement; a box that shows up is printed.
class QuietDialogs final : public IDialogs {
public:
    void information(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "window said: %s\n", qPrintable(text));
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&) override
    {
        return QMessageBox::Yes;
    }
    bool runFileDialog(QFileDialog*, QString*) override { return false; }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A line of /proc/self/status in kB.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// From here on VmHWM is the peak of what follows.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The history entry of row i: commands of the length people type, each one different.
QByteArray entryText(int i)
{
    return "result(" + QByteArray::number(i) + ") = sum(data(:, 3));";
}

QByteArray settingsWithHistory(int entries, qint64* textBytes = nullptr)
{
    QByteArray ini = "[GUI]\r\nMainForm_Width=800\r\nMainForm_Height=600\r\n";
    qint64 text = 0;
    if (entries > 0) {
        ini.reserve(qsizetype(entries) * 50);
        ini += "\r\n[GUI.LBHistory_Items]\r\nCount=" + QByteArray::number(entries) + "\r\n";
        for (int i = 0; i < entries; ++i) {
            const QByteArray entry = entryText(i);
            text += entry.size();
            ini += "Item" + QByteArray::number(i) + '=' + entry + "\r\n";
        }
    }
    if (textBytes)
        *textBytes = text;
    return ini;
}

// An Octave script of that many lines: blocks, cells, comments, strings.
QByteArray scriptOf(int lines)
{
    static const char* const kPattern[] = {
        "%% cell of the script\n",
        "function y = step(x, k)\n",
        "  % scale and shift the values\n",
        "  if k > 0\n",
        "    y = x * 2 + k;  # twice and more\n",
        "  else\n",
        "    y = sin(x) - 0.5;\n",
        "  end\n",
        "  disp('done with the step');\n",
        "end\n",
    };
    QByteArray out;
    out.reserve(qsizetype(lines) * 24);
    for (int i = 0; i < lines; ++i)
        out += kPattern[i % 10];
    return out;
}

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The physical part of a close: the same bytes written to a new file and flushed to the disk.
// A close is compared with the cheaper of this just before it (the file as read) and just after
// it (the file as written).
double physicalWrite(const QString& name, const QByteArray& bytes)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    const double ms = msSince(t);
    QFile::remove(name);
    return ok ? ms : -1;
}

struct WindowRun {
    double startMs = 0;
    double listedMs = 0; // until the list holds every entry
    double closeMs = 0;
    double physicalMs = 0; // the cheaper of the two below
    double physicalBeforeMs = 0;
    double physicalAfterMs = 0;
    bool ok = false;
};

WindowRun runWindow(const QString& octave, const QString& iniName, int entries, bool measure)
{
    WindowRun run;
    QuietDialogs dialogs;
    TMainForm::Options options;
    options.dialogs = &dialogs;
    options.iniFileName = iniName;
    options.octaveCandidates = {octave};
    QEventLoop loop;
    bool prompted = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);

    if (measure)
        resetPeak();
    QElapsedTimer t;
    t.start();
    auto form = std::make_unique<TMainForm>(options);
    QObject::connect(form.get(), &TMainForm::promptShown, &loop, [&] {
        prompted = true;
        loop.quit();
    });
    form->showFirstTime();
    timeout.start(kTimeoutMs);
    while (!prompted && timeout.isActive())
        loop.exec();
    if (!prompted) {
        std::fprintf(stderr, "the window showed no prompt\n");
        return run;
    }
    run.startMs = msSince(t);
    // A long history is listed once the prompt shows.
    QAbstractItemView* list = component<QAbstractItemView>(form, "LBHistory");
    while (list->model()->rowCount() != entries && t.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    run.listedMs = msSince(t);
    const int rows = list->model()->rowCount();
    if (rows != entries) {
        std::fprintf(stderr, "the window holds %d history entries, not %d\n", rows, entries);
        return run;
    }
    // The list painted, the structures settled.
    settle(300);
    if (measure) {
        std::printf("vantrel-scale rss_kb=%lld hwm_kb=%lld\n", statusKb("VmRSS"),
                    statusKb("VmHWM"));
    }
    // The physical cost measured on both sides of the close, with the page cache as it is then.
    QFile current(iniName);
    if (!current.open(QIODevice::ReadOnly))
        return run;
    const double physicalBefore =
        physicalWrite(iniName + QStringLiteral(".physical"), current.readAll());
    current.close();
    settle(50);
    t.restart();
    const bool closed = form->close();
    run.closeMs = msSince(t);
    form.reset();
    if (!closed || !QFile::exists(iniName)) {
        std::fprintf(stderr, "the window did not close\n");
        return run;
    }
    QFile written(iniName);
    if (!written.open(QIODevice::ReadOnly))
        return run;
    const double physicalAfter =
        physicalWrite(iniName + QStringLiteral(".physical"), written.readAll());
    run.physicalBeforeMs = physicalBefore;
    run.physicalAfterMs = physicalAfter;
    run.physicalMs = std::min(physicalBefore, physicalAfter);
    run.ok = physicalBefore >= 0 && physicalAfter >= 0;
    return run;
}

// One window in this process: a first one without history (fonts, styles, the first Octave),
// then the measured one.
int childWindow(int entries)
{
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty()) {
        std::fprintf(stderr, "octave-cli is not on the PATH\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString iniName = dir.filePath(QStringLiteral("vantrel.ini"));
    if (!writeFile(iniName, settingsWithHistory(0)) || !runWindow(octave, iniName, 0, false).ok)
        return 2;
    // Written a while before the start, as a settings file is: one written a moment ago is told
    // apart by its text, not by its times.
    if (!writeFile(iniName, settingsWithHistory(entries)))
        return 2;
    settle(200);
    const WindowRun run = runWindow(octave, iniName, entries, true);
    if (!run.ok)
        return 2;
    std::printf("vantrel-scale start_ms=%.3f listed_ms=%.3f close_ms=%.3f physical_ms=%.3f "
                "physical_before_ms=%.3f physical_after_ms=%.3f\n",
                run.startMs, run.listedMs, run.closeMs, run.physicalMs, run.physicalBeforeMs,
                run.physicalAfterMs);
    return 0;
}

// One editor in this process: its memory with an empty text, then with the script.
int childEditor(const QString& path, int lines)
{
    ScriptEditor editor;
    editor.resize(800, 600);
    editor.show();
    settle(300);
    const qint64 baseline = statusKb("VmRSS");
    resetPeak();
    bool painted = false;
    struct PaintWatch : QObject {
        bool* painted;
        explicit PaintWatch(bool* p) : painted(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                *painted = true;
            return false;
        }
    } watch(&painted);
    editor.viewport()->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    QString error;
    if (!editor.load(path, &error)) {
        std::fprintf(stderr, "the editor did not open the script: %s\n", qPrintable(error));
        return 2;
    }
    const double loadMs = msSince(t);
    const qint64 loadPeak = statusKb("VmHWM");
    painted = false;
    editor.viewport()->update();
    while (!painted && t.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double shownMs = msSince(t);
    if (editor.lines() < lines) {
        std::fprintf(stderr, "the editor shows %d lines, not %d\n", editor.lines(), lines);
        return 2;
    }
    // The folds are worked out once the text has settled; then scrolled to the end and back.
    settle(1500);
    editor.setFirstVisibleLine(lines - 10);
    settle(100);
    editor.setFirstVisibleLine(0);
    settle(100);
    std::printf(
        "vantrel-scale load_ms=%.3f shown_ms=%.3f base_kb=%lld load_hwm_kb=%lld rss_kb=%lld "
        "hwm_kb=%lld\n",
        loadMs, shownMs, baseline, loadPeak, statusKb("VmRSS"), statusKb("VmHWM"));
    return 0;
}

// The figures a child printed.
std::optional<QMap<QByteArray, double>> runChild(const QStringList& args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(kTimeoutMs * 3) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "the child %s failed\n", qPrintable(args.join(u' ')));
        return std::nullopt;
    }
    QMap<QByteArray, double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("vantrel-scale "))
            continue;
        for (const QByteArray& pair : line.mid(14).split(' ')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0)
                figures[pair.left(eq)] = pair.mid(eq + 1).toDouble();
        }
    }
    return figures;
}

const char* verdict(bool ok)
{
    return ok ? "ok   " : "SHORT";
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args[1] == u"--child-window")
        return childWindow(args[2].toInt());
    if (args.size() >= 4 && args[1] == u"--child-editor")
        return childEditor(args[2], args[3].toInt());

    bool quick = false;
    int rounds = 3;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--quick")
            quick = true;
        else if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
    }
    const std::vector<int> sizes =
        quick ? std::vector<int>{0, 1000, 10000} : std::vector<int>{0, 100000, 1000000};
    const int scriptLines = quick ? 10000 : 1000000;
    if (quick)
        rounds = 1;

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("long.m"));
    const QByteArray scriptBytes = scriptOf(scriptLines);
    if (!writeFile(script, scriptBytes))
        return 2;

    // Per history size: start, close, physical, resident, peak.
    std::vector<std::vector<double>> start(sizes.size()), listed(sizes.size()), close(sizes.size()),
        physical(sizes.size()), rss(sizes.size()), hwm(sizes.size()), closeRatio(sizes.size());
    std::vector<double> edLoad, edShown, edPeak, edSteady;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < sizes.size(); ++k) {
            // The order turns every round.
            const size_t s = (k + size_t(round)) % sizes.size();
            const auto f = runChild({QStringLiteral("--child-window"), QString::number(sizes[s])});
            if (!f)
                return 2;
            start[s].push_back(f->value("start_ms"));
            listed[s].push_back(f->value("listed_ms"));
            close[s].push_back(f->value("close_ms"));
            physical[s].push_back(f->value("physical_ms"));
            closeRatio[s].push_back(f->value("close_ms") / f->value("physical_ms"));
            rss[s].push_back(f->value("rss_kb") / 1024);
            hwm[s].push_back(f->value("hwm_kb") / 1024);
        }
        const auto e =
            runChild({QStringLiteral("--child-editor"), script, QString::number(scriptLines)});
        if (!e)
            return 2;
        edLoad.push_back(e->value("load_ms"));
        edShown.push_back(e->value("shown_ms"));
        edPeak.push_back((e->value("hwm_kb") - e->value("base_kb")) / 1024);
        edSteady.push_back((e->value("rss_kb") - e->value("base_kb")) / 1024);
    }

    const size_t longest = sizes.size() - 1;
    const size_t middle = 1;
    std::printf("history, %d rounds, medians (each window in a fresh process)\n", rounds);
    std::printf(
        "| entries | text MB | start ms | start ratio | listed ms | resident MB | "
        "over none MB | per text byte | peak MB | close ms | physical ms | close ratio |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<double> textMb(sizes.size());
    for (size_t s = 0; s < sizes.size(); ++s) {
        qint64 text = 0;
        settingsWithHistory(sizes[s], &text);
        textMb[s] = double(text) / (1024 * 1024);
        const double over = median(rss[s]) - median(rss[0]);
        std::printf("| %d | %.1f | %.1f | %.3f | %.1f | %.1f | %.1f | %s | %.1f | %.2f | %.2f | "
                    "%.2f |\n",
                    sizes[s], textMb[s], median(start[s]), median(start[s]) / median(start[0]),
                    median(listed[s]), median(rss[s]), over,
                    s == 0 ? "-" : qPrintable(QString::number(over / textMb[s], 'f', 2)),
                    median(hwm[s]), median(close[s]), median(physical[s]), median(closeRatio[s]));
    }
    const double startRatio = median(start[longest]) / median(start[0]);
    const double memoryRatio = (median(rss[longest]) - median(rss[0])) / textMb[longest];
    const double closeR = median(closeRatio[middle]);
    const double scriptMb = double(scriptBytes.size()) / (1024 * 1024);
    const double peakRatio = median(edPeak) / scriptMb;
    const double steadyRatio = median(edSteady) / scriptMb;
    std::printf("\neditor, a script of %d lines (%.1f MB), %d rounds, medians\n", scriptLines,
                scriptMb, rounds);
    std::printf("| load ms | shown ms | peak MB | peak per byte | steady MB | steady per byte |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %.1f | %.1f | %.1f | %.2f | %.1f | %.2f |\n\n", median(edLoad), median(edShown),
                median(edPeak), peakRatio, median(edSteady), steadyRatio);

    const bool startOk = startRatio <= kStartRatio;
    const bool memoryOk = memoryRatio <= kMemoryPerByte;
    const bool closeOk = closeR <= kCloseRatio;
    const bool editorOk = peakRatio <= kEditorPerByte && steadyRatio <= kEditorPerByte;
    std::printf("| target | figure | result |\n|---|---:|---|\n");
    std::printf("| start with %d entries <= %.1f x the start with none | %.3f | %s |\n",
                sizes[longest], kStartRatio, startRatio, verdict(startOk));
    std::printf("| memory with %d entries <= %.0f x their text over none | %.2f | %s |\n",
                sizes[longest], kMemoryPerByte, memoryRatio, verdict(memoryOk));
    std::printf("| close with %d entries <= %.0f x writing its bytes and fsync | %.2f | %s |\n",
                sizes[middle], kCloseRatio, closeR, verdict(closeOk));
    std::printf("| editor: peak and steady <= %.0f x the file | %.2f / %.2f | %s |\n",
                kEditorPerByte, peakRatio, steadyRatio, verdict(editorOk));
    if (quick)
        return 0;
    return startOk && memoryOk && closeOk && editorOk ? 0 : 1;
}
