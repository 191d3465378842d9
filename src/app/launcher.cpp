// The `vantrel` a user starts on Linux. Octave takes about 100 ms to reach its prompt, and loading
// Qt's GUI libraries alone takes this process 10 ms, so Octave is launched here, before any of
// them is loaded, from what the settings file says; then this process becomes the window's
// program by exec and hands Octave over: the same process, so Octave stays its child.
#include "bridge/ChildSpawn.h"
#include "editor/EditForwarding.h"
#include "launch/LaunchHandoff.h"
#include "settings/TIniPropStorage.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    const QByteArray window = QFile::encodeName(TIniPropStorage::executableFolder(program) +
                                                QStringLiteral(VANTREL_WINDOW_NAME));
    // `vantrel --edit FILE` is Octave's EDITOR: it runs no Octave of its own.
    bool forwarder = false;
    for (int i = 1; i < argc; ++i)
        forwarder = forwarder || std::strcmp(argv[i], edit_forwarding::kEditOption) == 0;
    const std::optional<LaunchHandoff> handoff = forwarder ? std::nullopt : launchOctave(program);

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
