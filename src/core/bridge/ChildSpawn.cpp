#include "bridge/ChildSpawn.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#endif

#ifndef Q_OS_WIN
extern char** environ;
#endif

namespace child_spawn {

#ifdef Q_OS_LINUX
bool openTerminal(int rows, int columns, TerminalPair* out, QString* why)
{
    auto fail = [&](TerminalPair& pair) {
        if (why)
            *why = QStringLiteral("no terminal: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
        if (pair.master >= 0)
            ::close(pair.master);
        return false;
    };
    TerminalPair pair;
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.master < 0)
        return fail(pair);
    char name[128];
    if (::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0 ||
        ::ptsname_r(pair.master, name, sizeof name) != 0)
        return fail(pair);
    pair.slavePath = QByteArray(name);
    pair.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.slave < 0)
        return fail(pair);
    termios t{};
    if (::tcgetattr(pair.slave, &t) == 0) {
        // No echo: the line editor then shows nothing of what it reads (no echo, no wrap
        // redraws), and the console shows the line itself. Signals stay, so Ctrl+C interrupts;
        // flow control goes, so a Ctrl+S in a pasted line cannot stop Octave's output.
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | IEXTEN);
        t.c_lflag |= ISIG;
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR);
        t.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(pair.slave, TCSANOW, &t);
    }
    setTerminalSize(pair.master, rows, columns);
    ::fcntl(pair.master, F_SETFL, ::fcntl(pair.master, F_GETFL) | O_NONBLOCK);
    *out = pair;
    return true;
}

void setTerminalSize(int master, int rows, int columns)
{
    if (master < 0 || rows <= 0 || columns <= 0)
        return;
    // The line editor hears of it at once (SIGWINCH) and Octave formats to it from the next
    // output on.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::min(rows, 9999));
    size.ws_col = static_cast<unsigned short>(std::min(columns, 9999));
    ::ioctl(master, TIOCSWINSZ, &size);
}
#else
bool openTerminal(int, int, TerminalPair*, QString* why)
{
    if (why)
        *why = QStringLiteral("no terminal here");
    return false;
}
void setTerminalSize(int, int, int) {}
#endif

#ifndef Q_OS_WIN
void setUpChild(const char* slavePath)
{
    // Nothing that its starter held back (the program's first stage holds a logout until the
    // window catches it) is held back from Octave.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A broken pipe that its starter ignored would stay ignored across the exec.
    ::signal(SIGPIPE, SIG_DFL);
    // A session and group of its own: interrupt and hang-up reach Octave and what it runs,
    // never us, and a terminal we were started from does not reach Octave.
    ::setsid();
#ifdef Q_OS_LINUX
    if (slavePath) {
        // Opened by the session leader, the terminal becomes Octave's controlling one.
        const int fd = ::open(slavePath, O_RDWR);
        if (fd >= 0) {
            ::ioctl(fd, TIOCSCTTY, 0);
            ::dup2(fd, STDIN_FILENO);
            if (fd != STDIN_FILENO)
                ::close(fd);
        }
    }
    // Octave must not outlive us, even when we are killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#else
    (void)slavePath;
#endif
#ifdef F_SETPIPE_SZ
    // Room for a burst of output while the window paints: with the default 64 KB Octave
    // stops writing after a fraction of a millisecond until we read again.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
}

void endGroup(qint64 pid)
{
    if (pid <= 0)
        return;
    // Octave itself at once (a hang-up would make it write a crash dump of the workspace), then
    // what it started hears a hang-up as from a closed terminal: `system('sleep 345')` ends.
    ::kill(pid_t(pid), SIGKILL);
    ::kill(-pid_t(pid), SIGHUP);
    ::kill(-pid_t(pid), SIGCONT);
}
#else
void setUpChild(const char*) {}
void endGroup(qint64) {}
#endif

QByteArray quotedForLineEditor(const QByteArray& bytes)
{
    // The line editor would take control characters for keys (Ctrl+S searches, Ctrl+A moves):
    // each goes behind Ctrl+V, its quoted insert. TAB is bound to insert itself, and the line
    // end that ends the whole is the Enter.
    QByteArray escaped;
    escaped.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool control = (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) && c != '\t' &&
                             !(c == '\n' && i + 1 == bytes.size());
        if (control)
            escaped += '\x16';
        escaped += c;
    }
    return escaped;
}

OctaveTransport::WaitState waitState(qint64 pid, int master)
{
#ifdef Q_OS_LINUX
    using WaitState = OctaveTransport::WaitState;
    // The main thread's system call: "0 0x0 ..." is read(0, ...) on x86-64, "running" while it
    // computes. Readable for our own child under the default ptrace rules.
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return WaitState::Unknown;
    // Readable means the system tells; a reading it cannot give now ("-1": blocked outside a
    // system call, say in a page fault) is a passing state, not a reason to stop asking.
    const QByteArray line = file.read(256);
    if (line.isEmpty())
        return WaitState::Unknown;
    if (line.startsWith("running"))
        return WaitState::Running;
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool ok = false;
    const long number = fields.value(0).toLong(&ok);
    if (!ok)
        return WaitState::Unknown;
    if (number < 0)
        return WaitState::Blocked;
    const quint64 first = fields.size() > 1 ? fields[1].toULongLong(nullptr, 16) : ~0ull;
    if (number == SYS_read && first == 0)
        return WaitState::ReadingInput;
        // The line editor waits in a select on standard input alone (nfds 1), waking to keep the
        // figure windows drawn; only the line editor puts the terminal out of canonical mode.
#ifdef SYS_pselect6
    const bool selecting = number == SYS_pselect6;
#else
    const bool selecting = false;
#endif
#ifdef SYS_select
    const bool selectingOld = number == SYS_select;
#else
    const bool selectingOld = false;
#endif
    if ((selecting || selectingOld) && first == 1 && lineEditorActive(master))
        return WaitState::ReadingInput;
    return WaitState::Blocked;
#else
    Q_UNUSED(pid);
    Q_UNUSED(master);
    return OctaveTransport::WaitState::Unknown;
#endif
}

bool lineEditorActive(int master)
{
#ifdef Q_OS_LINUX
    termios t{};
    return master >= 0 && ::tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON);
#else
    Q_UNUSED(master);
    return false;
#endif
}

QString currentDirectory(qint64 pid)
{
#ifdef Q_OS_LINUX
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/cwd";
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return {};
    const QByteArray dir(buffer, n);
    // A directory removed under Octave has no name any more.
    if (dir.endsWith(" (deleted)"))
        return {};
    return QFile::decodeName(dir);
#else
    Q_UNUSED(pid);
    return {};
#endif
}

#ifndef Q_OS_WIN
namespace {

void closeAll(std::initializer_list<int> fds)
{
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// NAME of a "NAME=value" entry, as QProcessEnvironment::insert replaces it.
QByteArray entryName(const QByteArray& entry)
{
    const qsizetype eq = entry.indexOf('=');
    return eq > 0 ? entry.left(eq) : QByteArray();
}

} // namespace

std::optional<SpawnedChild> spawn(const LaunchSpec& spec, QString* error)
{
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Failed to execute %1 : %2").arg(commandLine(spec), reason);
        return std::nullopt;
    };
    if (!spec.program.startsWith(u'/'))
        return refuse(QStringLiteral("not started this way"));
    if (!spec.workDir.isEmpty() && !QFileInfo(spec.workDir).isDir())
        return refuse(QStringLiteral("working directory \"%1\" does not exist").arg(spec.workDir));

    // Everything the child needs is made before the fork: after it, only system calls.
    const QByteArray program = QFile::encodeName(spec.program);
    const QByteArray workDir = QFile::encodeName(spec.workDir);
    QList<QByteArray> args{program};
    for (const QString& arg : spec.arguments)
        args << arg.toLocal8Bit();
    QList<QByteArray> extra;
    QList<QByteArray> replaced;
    for (const QString& entry : spec.extraEnvironment) {
        const QByteArray bytes = entry.toLocal8Bit();
        if (!entryName(bytes).isEmpty()) {
            extra << bytes;
            replaced << entryName(bytes);
        }
    }
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!replaced.contains(entryName(entry)))
            env << entry;
    }
    env << extra;
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    TerminalPair terminal;
    QString why;
    if (spec.terminalInput && !openTerminal(spec.rows, spec.columns, &terminal, &why))
        return refuse(why);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // The child writes why its exec failed; a close without a word is an exec that happened.
    int status[2] = {-1, -1};
    if ((!spec.terminalInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        why = QString::fromLocal8Bit(::strerror(errno));
        closeAll({terminal.master, terminal.slave, in[0], in[1], out[0], out[1], err[0], err[1],
                  status[0], status[1]});
        return refuse(why);
    }
    const char* slavePath = spec.terminalInput ? terminal.slavePath.constData() : nullptr;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (in[0] >= 0)
            ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        setUpChild(slavePath);
        int reason = 0;
        if (!workDir.isEmpty() && ::chdir(workDir.constData()) != 0)
            reason = errno;
        else
            ::execve(program.constData(), argv.data(), envp.data());
        if (reason == 0)
            reason = errno;
        [[maybe_unused]] const ssize_t said = ::write(status[1], &reason, sizeof reason);
        ::_exit(127);
    }
    const int forkError = errno;
    closeAll({in[0], out[1], err[1], status[1]});
    if (pid < 0) {
        closeAll({terminal.master, terminal.slave, in[1], out[0], err[0], status[0]});
        return refuse(QString::fromLocal8Bit(::strerror(forkError)));
    }
    int reason = 0;
    ssize_t n;
    do
        n = ::read(status[0], &reason, sizeof reason);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        closeAll({terminal.master, terminal.slave, in[1], out[0], err[0]});
        return refuse(QString::fromLocal8Bit(::strerror(reason)));
    }
    return SpawnedChild{pid, terminal.master, terminal.slave, out[0], err[0], in[1]};
}
#else
std::optional<SpawnedChild> spawn(const LaunchSpec& spec, QString* error)
{
    if (error)
        *error =
            QStringLiteral("Failed to execute %1 : not started this way").arg(commandLine(spec));
    return std::nullopt;
}
#endif

QString commandLine(const LaunchSpec& spec)
{
    if (!spec.windowsCommandLine.isEmpty())
        return spec.windowsCommandLine;
    QString line = u'"' + spec.program + u'"';
    for (const QString& arg : spec.arguments)
        line += u' ' + arg;
    return line;
}

} // namespace child_spawn
