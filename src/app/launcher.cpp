// The `vantrel` a user starts on Linux. Octave takes about 100 ms to reach its prompt, and loading
// Qt's GUI libraries alone takes this process 10 ms, so Octave is launched here, before any of
// them is loaded, from what the settings file says; then this process becomes the window's
// program by exec and hands Octave over: the same process, so Octave stays its child.
#include "bridge/ChildSpawn.h"
#include "editor/EditForwarding.h"
#include "launch/LaunchHandoff.h"
#include "launch/WindowForwarding.h"
#include "settings/TIniPropStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kForwardTimeoutMs = 5000;

const char kUsage[] =
    "Usage: vantrel [--new-window] [FILE...]\n"
    "GNU Octave in a window of its own, with its console, workspace, files and script editor.\n"
    "\n"
    "  FILE...        open the files in the script editor; when a Vantrel window of yours is\n"
    "                 open, they go to that window and this command ends\n"
    "  --new-window   open another window, with an Octave of its own\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

// What the user asked for on the command line.
struct Command {
    bool forwarder = false;
    bool newWindow = false;
    bool help = false;
    bool version = false;
    QStringList files;
    const char* unknown = nullptr;
};

Command parseCommand(int argc, char* argv[])
{
    Command c;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && (std::strcmp(arg, edit_forwarding::kEditOption) == 0 ||
                        std::strcmp(arg, edit_forwarding::kOpenVariableOption) == 0 ||
                        std::strcmp(arg, edit_forwarding::kDocOption) == 0)) {
            // Octave's EDITOR: everything after belongs to the forwarder.
            c.forwarder = true;
            return c;
        }
        if (options && std::strcmp(arg, "--") == 0)
            options = false;
        else if (options && std::strcmp(arg, "--new-window") == 0)
            c.newWindow = true;
        else if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0))
            c.help = true;
        else if (options && std::strcmp(arg, "--version") == 0)
            c.version = true;
        else if (options && std::strcmp(arg, edit_forwarding::kServerOption) == 0 && i + 1 < argc)
            ++i;
        else if (options && arg[0] == '-' && arg[1] != '\0')
            c.unknown = c.unknown ? c.unknown : arg;
        else
            c.files << QFileInfo(QFile::decodeName(arg)).absoluteFilePath();
    }
    return c;
}

// The window that listens beside (a build tree) or where an installation keeps it.
QByteArray windowProgram(const QString& program)
{
    const QString folder = TIniPropStorage::executableFolder(program);
    QString window = folder + QStringLiteral(VANTREL_WINDOW_NAME);
    if (!QFileInfo(window).isFile())
        window = QFileInfo(folder + QStringLiteral(VANTREL_WINDOW_INSTALLED VANTREL_WINDOW_NAME))
                     .absoluteFilePath();
    return QFile::encodeName(window);
}

QString ownPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return {};
    return QFile::decodeName(QByteArray(buffer, n));
}

// Octave for the window's first start; the window's first `edit` socket will reserve this name,
// since the process stays the same.
std::optional<LaunchHandoff> launchOctave(const QString& program)
{
    // The settings file's fallback folder is named after the program, as in the window.
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    std::optional<LaunchHandoff> h =
        launch_handoff::launch(TIniPropStorage::settingsFileFor(program), program,
                               edit_forwarding::serverName(edit_forwarding::userTag(),
                                                           QCoreApplication::applicationPid(), 1));
    // The window's program gets them open.
    if (h) {
        for (int fd : {h->child.master, h->child.slave, h->child.out, h->child.err})
            ::fcntl(fd, F_SETFD, 0);
    }
    return h;
}

} // namespace

int main(int argc, char* argv[])
{
    const Command command = parseCommand(argc, argv);
    if (command.unknown) {
        std::fprintf(stderr, "vantrel: unknown option %s\n%s", command.unknown, kUsage);
        return 2;
    }
    if (command.help || command.version) {
        std::fputs(command.help ? kUsage : "Vantrel " VANTREL_VERSION "\n", stdout);
        return 0;
    }
    // `vantrel --edit FILE` is Octave's EDITOR: the request goes to the window from here, without
    // the start of the window's program, which loads all of Qt for one message.
    if (command.forwarder) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (const std::optional<int> code =
                edit_forwarding::forwardDirectly(arguments, kForwardTimeoutMs))
            return *code;
    }
    // Started without standard streams (some launchers close them), the pipes made for Octave
    // would take their numbers and be lost at its exec.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    }
    // A logout, a kill or a Ctrl+C during the start waits for the window, which catches them as a
    // close once it can: the mask and what it holds back outlive the exec.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGINT);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    const QString program = ownPath();
    if (program.isEmpty()) {
        std::fprintf(stderr, "vantrel: cannot tell where this program is\n");
        return 127;
    }
    const QByteArray window = windowProgram(program);
    // A window of this user is open: it takes the files (or only comes forward), and no Octave
    // is launched for a window that will not be.
    if (!command.forwarder && !command.newWindow) {
        QString why;
        const window_forwarding::Forwarded forwarded = window_forwarding::forward(
            window_forwarding::socketPath(), command.files, kForwardTimeoutMs, &why);
        if (forwarded == window_forwarding::Forwarded::Taken)
            return 0;
        if (forwarded == window_forwarding::Forwarded::Failed) {
            std::fprintf(stderr,
                         "vantrel: the open Vantrel window did not take this (%s); "
                         "vantrel --new-window opens another one\n",
                         qPrintable(why));
            return 1;
        }
    }
    const std::optional<LaunchHandoff> handoff =
        command.forwarder ? std::nullopt : launchOctave(program);

    ::setenv(launch_handoff::kProgramVariable, QFile::encodeName(program).constData(), 1);
    if (handoff)
        ::setenv(launch_handoff::kVariable, handoff->encode().constData(), 1);
    else
        ::unsetenv(launch_handoff::kVariable);
    ::execv(window.constData(), argv);

    const int why = errno;
    if (handoff) {
        child_spawn::endGroup(handoff->child.pid);
        ::waitpid(pid_t(handoff->child.pid), nullptr, 0);
        QFile::remove(handoff->inputrc);
    }
    std::fprintf(stderr, "vantrel: cannot start %s: %s\n", window.constData(), std::strerror(why));
    return 127;
}
