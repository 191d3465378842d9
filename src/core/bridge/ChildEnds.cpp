/*
 * Reports children's ends through one SIGCHLD handler shared by the whole process. The handler
 * writes a byte to a pipe, a socket notifier empties that pipe in the event loop, and then the
 * registered watchers are asked to look. The first watch() sets up pipe and handler; if that
 * fails, the Watch stays without a notifier and later calls return false without trying again. The
 * list of watchers has no lock, so watch() and unwatch() belong on the notifier's thread.
 */
#include "bridge/ChildEnds.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
int s_write = -1;
struct sigaction s_previous {};

void onSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    // The pipe does not block: when it is full this byte is lost, but those already waiting are
    // enough to wake the reader.
    [[maybe_unused]] const ssize_t said = ::write(s_write, "x", 1);
    errno = saved;
    if (s_previous.sa_flags & SA_SIGINFO) {
        if (s_previous.sa_sigaction)
            s_previous.sa_sigaction(signal, info, context);
    } else if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(signal);
    }
}
#endif

struct Watcher {
    const void* key;
    std::function<void()> look;
};

// Made at the first watch and kept for the process's life: the handler may run at any time.
class Watch {
public:
    static Watch* instance(bool make)
    {
        static Watch* watch = nullptr;
        if (!watch && make)
            watch = new Watch;
        return watch;
    }
    bool works() const { return m_notifier != nullptr; }
    QList<Watcher> watchers;

private:
    Watch()
    {
#ifndef Q_OS_WIN
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        for (int fd : fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        // Set before the handler is installed, since that may run at once.
        s_write = fds[1];
        struct sigaction action {};
        action.sa_sigaction = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        if (::sigaction(SIGCHLD, &action, &s_previous) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            s_write = -1;
            return;
        }
        const int readEnd = fds[0];
        m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this, readEnd] {
            char bytes[64];
            // Several ends can be answered by a single round of looks, so a look must check its
            // own child and not count calls.
            while (::read(readEnd, bytes, sizeof bytes) > 0) {
            }
            // A look may start or end other children: each is asked while it is watched.
            const QList<Watcher> now = watchers;
            for (const Watcher& w : now) {
                const bool still = std::any_of(watchers.cbegin(), watchers.cend(),
                                               [&](const Watcher& o) { return o.key == w.key; });
                if (still)
                    w.look();
            }
        });
#endif
    }

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace

bool child_ends::watch(const void* key, std::function<void()> look)
{
    Watch* watch = Watch::instance(true);
    if (!watch->works())
        return false;
    // A second watch with the same key replaces the first.
    unwatch(key);
    watch->watchers.append({key, std::move(look)});
    return true;
}

void child_ends::unwatch(const void* key)
{
    if (Watch* watch = Watch::instance(false))
        watch->watchers.removeIf([key](const Watcher& w) { return w.key == key; });
}
