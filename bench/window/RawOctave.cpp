/*
 * Runs a child program on three pipes, writes bytes to it and reads its output until a three-byte
 * marker, '<' then '?' or '!' then '>', turns up on standard output. After start, each send is
 * followed by one of the two read loops; both clear the byte count and the tail, then leave the
 * reading to consume. Bytes behind a marker in the same read are dropped, so the next command has
 * to wait for the prompt. stop kills and reaps the child, and start and the destructor both go
 * through it.
 */
#include "RawOctave.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadSize = 256 * 1024;
constexpr qsizetype kTailKeep = 256;

// memchr for the '<' first: a general substring search costs several times more per byte, and
// the yardstick should be as cheap as a reader can be.
bool findMarker(QByteArrayView data, qsizetype* at)
{
    const char* begin = data.data();
    const char* end = begin + data.size();
    for (const char* p = begin; p < end;) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            return false;
        // Three bytes must be left, so a marker cut off at the end of the data is not reported
        // here; consume finds it with the next read.
        if (end - p >= 3 && (p[1] == '?' || p[1] == '!') && p[2] == '>') {
            *at = p - begin;
            return true;
        }
        ++p;
    }
    return false;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second close a no-op, which lets stop run twice or before any start.
    fd = -1;
}

} // namespace

RawOctave::~RawOctave()
{
    stop();
}

bool RawOctave::start(const QString& program, const QStringList& args, const QString& workDir,
                      QString* error)
{
    stop();
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    // execv needs the null at the end. The pointers lead into storage, which must stay unchanged
    // until the exec.
    argv.push_back(nullptr);
    const QByteArray dir = workDir.toLocal8Bit();

    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The dup2 copies lack the close-on-exec flag, so they survive execv while the original pipe
    // ends close. A failed chdir or execv exits with 127; start has then still returned true, and
    // the failure shows as an ended pipe in the first read.
    if (pid == 0) {
        ::setpgid(0, 0);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent by now; an open write end here would keep read
    // from ever reporting the end of the output.
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    m_buffer.resize(kReadSize);
    return true;
}

bool RawOctave::send(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes, so the loop goes on from done.
        const ssize_t n = ::write(m_in, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool RawOctave::consume(int fd, bool* ended)
{
    const ssize_t n = ::read(fd, m_buffer.data(), size_t(m_buffer.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    // Zero is the end of the pipe; an error other than the two above counts as the end too.
    if (n <= 0) {
        *ended = true;
        return false;
    }
    // Standard error is read only to empty its pipe, since a full one would block the child; its
    // bytes are neither counted nor searched.
    if (fd != m_out)
        return false;
    const QByteArrayView chunk(m_buffer.constData(), n);
    // A marker cut by the read boundary shows up in the last bytes kept from before.
    QByteArray seam = m_tail.right(2);
    seam.append(chunk.first(std::min<qsizetype>(2, n)));
    qsizetype at = 0;
    // Only a marker that begins in the kept bytes counts here; one that begins in the chunk is
    // left to the search below. With a tail ending in "b<" and a chunk "?>", the seam is "b<?>",
    // at is 1 and before is 1, so the '<' already counted as text is taken back.
    if (m_tail.size() >= 1 && findMarker(seam, &at) && at < std::min<qsizetype>(2, m_tail.size())) {
        const qsizetype before = std::min<qsizetype>(2, m_tail.size()) - at;
        m_stdoutBytes -= before;
        m_tail.chop(before);
        return true;
    }
    const bool found = findMarker(chunk, &at);
    const QByteArrayView text = found ? chunk.first(at) : chunk;
    m_stdoutBytes += text.size();
    m_tail += text.last(std::min(kTailKeep, text.size()));
    // For example, 200 kept bytes and 100 new ones make 300, and the oldest 44 go.
    if (m_tail.size() > kTailKeep)
        m_tail.remove(0, m_tail.size() - kTailKeep);
    return found;
}

bool RawOctave::readUntilPrompt(int timeoutMs)
{
    m_stdoutBytes = 0;
    m_tail.clear();
    const QDeadlineTimer deadline(timeoutMs);
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    for (;;) {
        // poll takes a negative time as no limit, so the value is held at zero or above.
        const int ready = ::poll(fds, 2, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        bool ended = false;
        // Standard error first: what Octave wrote there came before the marker on stdout.
        if (fds[1].revents && consume(m_err, &ended))
            return true;
        if (fds[0].revents && consume(m_out, &ended))
            return true;
        // Checked after both reads, so a marker that arrives together with the end of a pipe still
        // counts.
        if (ended)
            return false;
    }
}

bool RawOctave::readUntilPromptInEventLoop(int timeoutMs)
{
    m_stdoutBytes = 0;
    m_tail.clear();
    QEventLoop loop;
    bool found = false;
    bool ended = false;
    QSocketNotifier outReady(m_out, QSocketNotifier::Read);
    QSocketNotifier errReady(m_err, QSocketNotifier::Read);
    QObject::connect(&outReady, &QSocketNotifier::activated, &loop, [&] {
        if (consume(m_out, &ended))
            found = true;
        if (found || ended)
            loop.quit();
    });
    QObject::connect(&errReady, &QSocketNotifier::activated, &loop, [&] {
        consume(m_err, &ended);
        if (ended)
            loop.quit();
    });
    // With the loop as its context, the timer's call is dropped once the loop is gone, so an early
    // return leaves no late quit behind.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return found;
}

void RawOctave::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        // Waiting for the killed child keeps it from staying behind as a zombie; a signal only
        // restarts the wait.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
}
