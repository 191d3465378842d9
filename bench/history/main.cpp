// A long command history: the window's start with it against the start without, and its close.
// Run from a Release build with QT_QPA_PLATFORM=offscreen (or on a display):
//   vantrel_bench_history [--quick] [--rounds N] [--entries N]
// Exit status 0 when both targets are met (in --quick mode: when every case ran); 1 when one fell
// short; 2 when a case could not be run.
#include "Components.h"
#include "mainform/FormMain.h"
#include "settings/IniDocument.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kTimeoutMs = 60000;
// Largest allowed median start with history, divided by the median start without: 600 ms against
// 500 ms is 1.2 and still passes.
constexpr double kStartRatio = 1.2;
constexpr double kCloseMs = 50;

// Nothing modal may stop a measurement; a box that shows up is printed.
class QuietDialogs final : public IDialogs {
public:
    void information(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "window said: %s\n", qPrintable(text));
    }
    // Answers Yes at once, so a question during a run does not wait for a user.
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&) override
    {
        return QMessageBox::Yes;
    }
    bool runFileDialog(QFileDialog*, QString*) override { return false; }
};

// Takes a copy because sorting reorders it. An even count gives the mean of the middle two: 4, 1,
// 3, 2 gives 2.5.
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

// Lets the event loop run for ms milliseconds. Objects handed to deleteLater may still be waiting
// when the loop ends, so their deletion is carried out explicitly afterwards.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Commands of the length people type, each one different.
QByteArray settingsWithHistory(int entries)
{
    QByteArray ini = "[GUI]\r\nMainForm_Width=800\r\nMainForm_Height=600\r\n";
    // Without entries the section is left out altogether. Count has to agree with the items, which
    // are numbered from 0: two entries give Count=2, Item0 and Item1.
    if (entries > 0) {
        ini += "\r\n[GUI.LBHistory_Items]\r\nCount=" + QByteArray::number(entries) + "\r\n";
        for (int i = 0; i < entries; ++i)
            ini += "Item" + QByteArray::number(i) + "=result(" + QByteArray::number(i) +
                   ") = sum(data(:, 3));\r\n";
    }
    return ini;
}

struct Timing {
    double startMs = 0;
    double closeMs = 0;
};

// One window from construction to its first prompt, then its close (the settings on disk).
std::optional<Timing> runWindow(const QString& octave, const QByteArray& ini, int entries)
{
    // A new folder per run keeps a file saved by one window from reaching the next; it is removed
    // on return.
    QTemporaryDir dir;
    const QString iniName = dir.filePath(QStringLiteral("vantrel.ini"));
    QFile file(iniName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return std::nullopt;
    // Closing writes out what QFile still buffers, so the window finds the whole file.
    file.close();

    // Declared before form, since options carries a pointer to it and it must outlive the window.
    QuietDialogs dialogs;
    TMainForm::Options options;
    options.dialogs = &dialogs;
    options.iniFileName = iniName;
    options.octaveCandidates = {octave};
    Timing timing;
    QEventLoop loop;
    bool prompted = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);

    // Construction counts as part of the start, along with showing the window and the wait for the
    // first prompt.
    QElapsedTimer t;
    t.start();
    auto form = std::make_unique<TMainForm>(options);
    // Connected before the window is shown, so that an early prompt is not missed.
    QObject::connect(form.get(), &TMainForm::promptShown, &loop, [&] {
        prompted = true;
        loop.quit();
    });
    form->showFirstTime();
    timeout.start(kTimeoutMs);
    // quit has no effect on a loop that is not running, so a prompt that came during showFirstTime
    // is known only from the flag. A timer no longer active means the time ran out.
    while (!prompted && timeout.isActive())
        loop.exec();
    if (!prompted)
        return std::nullopt;
    timing.startMs = msSince(t);
    // A window that lost entries could seem fast, so a wrong count voids the run.
    const int rows = component<QAbstractItemView>(form, "LBHistory")->model()->rowCount();
    if (rows != entries) {
        std::fprintf(stderr, "the window holds %d history entries, not %d\n", rows, entries);
        return std::nullopt;
    }
    // Gives work left over from the start time to finish, so that it is not charged to the close.
    settle(50);

    t.restart();
    const bool closed = form->close();
    timing.closeMs = msSince(t);
    // Destruction comes after the clock was read and is not part of closeMs.
    form.reset();
    if (!closed || !QFile::exists(iniName))
        return std::nullopt;
    settle(20);
    return timing;
}

// The store alone, without a window: read with the list handed over, then written back.
std::pair<double, double> runStore(const QByteArray& ini, int entries)
{
    QTemporaryDir dir;
    const QString iniName = dir.filePath(QStringLiteral("vantrel.ini"));
    QFile file(iniName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return {-1, -1};
    file.close();
    // Declared before store, because the callbacks given to it below hold a reference to this
    // list.
    HistoryEntries list;
    TIniPropStorage store;
    store.setIniFileName(iniName);
    store.setSessionProperties(
        QStringLiteral("LBHistory.Items"), QStringLiteral("MainForm"),
        [&](const QString&, const QString&) -> std::optional<SessionPropertyBinding> {
            SessionPropertyBinding b;
            b.componentName = QStringLiteral("LBHistory");
            b.propertyName = QStringLiteral("Items");
            b.kind = SessionPropertyBinding::Kind::List;
            // The written return type matters: without it the lambda would return a copy of the
            // list, not a reference.
            b.getList = [&]() -> const HistoryEntries& { return list; };
            b.setList = [&](HistoryEntries&& l) { list = std::move(l); };
            return b;
        });
    QElapsedTimer t;
    t.start();
    store.RestoreSettings();
    const double restoreMs = msSince(t);
    if (list.size() != std::size_t(entries))
        return {-1, -1};
    // Makes the list differ from the file, so the save has something new to write.
    list.append("one more");
    t.restart();
    const bool saved = store.SaveSettings();
    const double saveMs = msSince(t);
    return saved ? std::pair{restoreMs, saveMs} : std::pair{-1.0, -1.0};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bool quick = false;
    int rounds = 7;
    int entries = 100000;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--quick")
            quick = true;
        else if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--entries" && i + 1 < args.size())
            entries = std::max(1, args[++i].toInt());
    }
    if (quick) {
        // Applied after the options are read, so their order does not matter: --entries 5000 comes
        // down to 1000, while --entries 500 stays.
        rounds = 1;
        entries = std::min(entries, 1000);
    }
    const QString octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
    if (octave.isEmpty()) {
        std::fprintf(stderr, "octave-cli is not on the PATH\n");
        return 2;
    }

    const QByteArray plain = settingsWithHistory(0);
    const QByteArray longOne = settingsWithHistory(entries);
    std::vector<double> startPlain, startLong, closePlain, closeLong, restore, save;
    // The first window of the process also loads fonts and styles; it is not counted.
    if (!runWindow(octave, plain, 0)) {
        std::fprintf(stderr, "the window showed no prompt\n");
        return 2;
    }
    for (int i = 0; i < rounds; ++i) {
        // Alternating, the first of each pair switching every round.
        for (int k = 0; k < 2; ++k) {
            // Round 0 runs the long history first, round 1 the plain one, so that a drift over
            // time falls on both alike.
            const bool withHistory = (i + k) % 2 == 0;
            const std::optional<Timing> t =
                runWindow(octave, withHistory ? longOne : plain, withHistory ? entries : 0);
            if (!t) {
                std::fprintf(stderr, "a window did not start or close\n");
                return 2;
            }
            (withHistory ? startLong : startPlain).push_back(t->startMs);
            (withHistory ? closeLong : closePlain).push_back(t->closeMs);
        }
        // A time of -1 marks a failure, as a measured time is not negative.
        const auto [r, s] = runStore(longOne, entries);
        if (r < 0) {
            std::fprintf(stderr, "the store did not read or write the history\n");
            return 2;
        }
        restore.push_back(r);
        save.push_back(s);
    }

    // rounds is at least 1, so both lists hold a value and the divisor is a measured time.
    const double ratio = median(startLong) / median(startPlain);
    const bool startOk = ratio <= kStartRatio;
    const bool closeOk = median(closeLong) <= kCloseMs;
    std::printf("history of %d entries (%lld bytes), %d rounds, medians\n", entries,
                qint64(longOne.size()), rounds);
    std::printf("| case                 |   with history |     without |  ratio | target       "
                "| result |\n");
    std::printf("|----------------------|---------------:|------------:|-------:|--------------"
                "|--------|\n");
    std::printf("| start (to prompt)    | %11.1f ms | %8.1f ms | %6.3f | <= %.2f x     | %s |\n",
                median(startLong), median(startPlain), ratio, kStartRatio,
                startOk ? "ok    " : "SHORT ");
    std::printf("| close (file written) | %11.1f ms | %8.1f ms |      - | <= %.0f ms     | %s |\n",
                median(closeLong), median(closePlain), kCloseMs, closeOk ? "ok    " : "SHORT ");
    std::printf("| store: restore       | %11.1f ms |           - |      - |              |   "
                "     |\n",
                median(restore));
    std::printf("| store: save          | %11.1f ms |           - |      - |              |   "
                "     |\n",
                median(save));
    // A quick run exits with 0 even when a row reads SHORT; by this point its cases have run.
    if (quick)
        return 0;
    return startOk && closeOk ? 0 : 1;
}
