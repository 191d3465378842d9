#include "app/ProgramPath.h"
#include "app/TerminationSignals.h"
#include "console/TCmdBox.h"
#include "editor/EditForwarding.h"
#include "editor/EditServer.h"
#include "editor/WindowServer.h"
#include "launch/LaunchHandoff.h"
#include "launch/WindowForwarding.h"
#include "mainform/FormMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// The Octave that the program's first stage launched before it exec'd this program (Linux), or
// null: then the window launches its own, as it does everywhere else.
std::shared_ptr<PrelaunchedOctave> takeHandedOver(const QByteArray& text)
{
    const std::optional<LaunchHandoff> handoff = LaunchHandoff::decode(text);
    return handoff ? launch_handoff::adopt(*handoff) : nullptr;
}

// The first stage held SIGTERM, SIGHUP and SIGINT back (Unix) until the window can take them as a
// close; one that came meanwhile arrives now.
void releaseEndSignals()
{
#ifdef Q_OS_UNIX
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
#endif
}

// The files named on the command line (Qt took its own options out already), made absolute
// against the folder the program was started in.
QStringList commandLineFiles(const QStringList& arguments)
{
    QStringList files;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (options && arg == QLatin1String("--"))
            options = false;
        else if (options && arg == QLatin1String(edit_forwarding::kServerOption))
            ++i;
        else if (!options || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            files << QFileInfo(arg).absoluteFilePath();
    }
    return files;
}

// Files go to the editor as Octave's `edit` sends them, so they open the same way.
void openFiles(EditServer* server, const QStringList& files)
{
    for (const QString& file : files)
        emit server->openRequested(file);
}

void bringForward(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

int main(int argc, char* argv[])
{
    // What the first stage handed over is for this process alone, not for what it starts.
    program_path::takeFromEnvironment();
    const QByteArray handedOver = qgetenv(launch_handoff::kVariable);
    qunsetenv(launch_handoff::kVariable);
    // `vantrel --edit FILE` is Octave's EDITOR inside a window (`--doc NAME` its doc): it hands
    // the file to that window and ends, with no window and no display of its own.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], edit_forwarding::kEditOption) == 0 ||
            qstrcmp(argv[i], edit_forwarding::kOpenVariableOption) == 0 ||
            qstrcmp(argv[i], edit_forwarding::kDocOption) == 0) {
            releaseEndSignals();
            QCoreApplication forwarder(argc, argv);
            return EditServer::forward(QCoreApplication::arguments());
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    // Listening before Octave is started, so that a logout during the start still saves.
    TerminationSignals endSignals;
    releaseEndSignals();
    // Octave takes longer to start than the window to build, so it goes first: on Linux the
    // program's first stage launched it already, elsewhere it is launched here. Its EDITOR names
    // the window's `edit` socket, which is made right after it: Octave's first `edit` comes long
    // after its start. The window takes both over.
    auto* editServer = new EditServer;
    editServer->reserveName();
    TMainForm::Options options;
    options.editServer = editServer;
    options.prelaunched = takeHandedOver(handedOver);
    if (!options.prelaunched) {
        const QString program = program_path::path();
        options.prelaunched = TMainForm::prelaunchOctave(TMainForm::settingsFileFor(program),
                                                         editServer->octaveEnvironment(program));
    }
    editServer->listen();
    // The user's later starts find this window here (unless another one is open already).
    WindowServer windowServer;
    windowServer.listen(window_forwarding::socketPath());
    TMainForm window(options);
    QObject::connect(&windowServer, &WindowServer::requested, &window,
                     [&window, editServer](const QStringList& files) {
                         openFiles(editServer, files);
                         bringForward(&window);
                     });
    // The window's session holds it now, until its first start takes it or ends it.
    options.prelaunched.reset();
    bool ended = false;
    QObject::connect(&endSignals, &TerminationSignals::received, &window, [&] {
        ended = true;
        window.closeForSignal();
    });
    // For the start benchmark: the steady clock (as QDeadlineTimer reads it) at the end of the
    // first paint that shows the open prompt, so exec to prompt is counted as a person sees it.
    if (qEnvironmentVariableIsSet("VANTREL_BENCH_PAINTED")) {
        struct Probe {
            bool prompted = false;
            QMetaObject::Connection painted;
        };
        auto probe = std::make_shared<Probe>();
        QObject::connect(&window, &TMainForm::promptShown, &window,
                         [probe] { probe->prompted = true; });
        probe->painted = QObject::connect(
            window.console(), &TCmdBox::painted, &window,
            [probe, box = window.console()](const QRect& rect) {
                // A caret blink alone does not show the prompt.
                if (!probe->prompted || !box->IsInputOpen() ||
                    rect.height() <= TCmdBox::CaretHeight + 2)
                    return;
                std::fprintf(stderr, "painted %lld\n",
                             static_cast<long long>(
                                 QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs()));
                // Where the console's text is on the screen, for the on-screen benchmark.
                const QPoint at = box->viewport()->mapToGlobal(QPoint(0, 0));
                std::fprintf(stderr, "console %d %d %d %d %d\n", at.x(), at.y(),
                             box->viewport()->width(), box->viewport()->height(),
                             box->lineHeight());
                QObject::disconnect(probe->painted);
            });
    }
    window.showFirstTime();
    // A signal during the start (its dialogs run their own event loops) has already quit, and
    // exec() would start a loop that nobody ends.
    if (ended)
        return 0;
    const QStringList files = commandLineFiles(QCoreApplication::arguments());
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [editServer, files] { openFiles(editServer, files); });
    return app.exec();
}
