/*
 * Hands file names from a later start to the window that listens on a Unix socket. The sending
 * side frames the names with encodeRequest(), and forward() connects, writes the request and waits
 * for kReply. The listening side passes each chunk it reads to RequestReader::feed(), which parses
 * the gathered bytes from the start again until a request is whole, and then take() gives the
 * files out. In forward(), trouble up to the connection means there is no window, while trouble
 * after it is a failure with a reason.
 */
#include "launch/WindowForwarding.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kHeader("OPEN ");
// A count above 4096 or a name size above 65536 bytes makes the request bad as soon as its line is
// read, so the reader does not go on buffering for it.
constexpr qsizetype kMaxFiles = 4096;
constexpr qsizetype kMaxName = 1 << 16;

// A decimal count up to the next line end at from; -1 when it is not there yet, -2 when bad.
qint64 readCount(const QByteArray& buffer, qsizetype* from, qint64 limit)
{
    const qsizetype newline = buffer.indexOf('\n', *from);
    // Up to 12 characters without a line end may be a count still arriving; 13 or more are too
    // many for one within the limits, so waiting stops. The position moves only when a count was
    // read.
    if (newline < 0)
        return buffer.size() - *from > 12 ? -2 : -1;
    bool ok = false;
    const qint64 n = buffer.mid(*from, newline - *from).toLongLong(&ok);
    if (!ok || n < 0 || n > limit)
        return -2;
    *from = newline + 1;
    return n;
}

} // namespace

bool window_forwarding::isPrivateFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // lstat() does not follow a symbolic link, so a link to a private folder is refused as well.
    // The mask 077 covers the group's and others' bits: 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
#else
    return QFileInfo(folder).isDir();
#endif
}

QString window_forwarding::socketPath()
{
#ifndef Q_OS_UNIX
    // Only the Linux first stage hands files over.
    return {};
#endif
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!isPrivateFolder(folder))
        return {};
    return QDir(folder).filePath(QStringLiteral("vantrel-window"));
}

QByteArray window_forwarding::encodeRequest(const QStringList& files)
{
    QByteArray out = kHeader + QByteArray::number(files.size()) + '\n';
    for (const QString& file : files) {
        // The size counts UTF-8 bytes, not characters, so "é.m" is sent as 4. A single file a.m
        // gives "OPEN 1\n3\na.m", and an empty list "OPEN 0\n".
        const QByteArray name = file.toUtf8();
        out += QByteArray::number(name.size()) + '\n' + name;
    }
    return out;
}

bool window_forwarding::RequestReader::feed(const QByteArray& bytes)
{
    if (m_bad || m_files)
        return !m_bad;
    m_buffer += bytes;
    const QByteArray head = m_buffer.left(kHeader.size());
    // Compares only as many bytes as have come: "OP" may still become the header, while "GE" is
    // bad at once.
    m_bad = !kHeader.startsWith(head) || !parse();
    return !m_bad;
}

// False means a bad stream only. An incomplete request returns true and leaves m_files unset, so
// the next feed() can try again with more bytes.
bool window_forwarding::RequestReader::parse()
{
    if (!m_buffer.startsWith(kHeader))
        return true;
    qsizetype at = kHeader.size();
    const qint64 count = readCount(m_buffer, &at, kMaxFiles);
    if (count < 0)
        return count == -1;
    QStringList files;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 size = readCount(m_buffer, &at, kMaxName);
        if (size < 0)
            return size == -1;
        if (m_buffer.size() - at < size)
            return true;
        files << QString::fromUtf8(m_buffer.mid(at, size));
        at += size;
    }
    // Anything after a whole request is not ours.
    if (at != m_buffer.size())
        return false;
    m_files = files;
    return true;
}

std::optional<QStringList> window_forwarding::RequestReader::take()
{
    if (m_bad)
        return std::nullopt;
    // The parsed bytes stay in m_buffer, so a reader serves one request: more bytes fed after this
    // make it bad.
    return std::exchange(m_files, std::nullopt);
}

window_forwarding::Forwarded window_forwarding::forward(const QString& socket,
                                                        const QStringList& files, int timeoutMs,
                                                        QString* error)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    // The path needs room for its closing zero, which the zeroed address supplies; hence a path of
    // exactly the array's size is refused too.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return Forwarded::NoWindow;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Forwarded::NoWindow;
    // A socket file left by a window that crashed refuses the connection: then there is none.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return Forwarded::NoWindow;
    }
    auto fail = [&](const QString& why) {
        ::close(fd);
        *error = why;
        return Forwarded::Failed;
    };
    const QByteArray request = encodeRequest(files);
    qsizetype sent = 0;
    while (sent < request.size()) {
        // send() may take only part of the request, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a window that has gone into an error here instead of a SIGPIPE that would end this
        // process.
        const ssize_t n =
            ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // The text is made from errno before fail() calls close(), which could change it.
        if (n <= 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        sent += n;
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return fail(QStringLiteral("it did not answer"));
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A closed connection or a read error ends the wait; whatever came so far is then judged
        // below.
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    // The whole reply must match, so a cut-off answer or extra bytes count as a refusal.
    if (reply != kReply)
        return fail(QStringLiteral("it did not take the request"));
    ::close(fd);
    return Forwarded::Taken;
#else
    Q_UNUSED(socket);
    Q_UNUSED(files);
    Q_UNUSED(timeoutMs);
    Q_UNUSED(error);
    return Forwarded::NoWindow;
#endif
}
