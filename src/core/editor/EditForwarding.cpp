/*
 * Carries a request to open a file, a variable or a documentation name from a short-lived process
 * to a window listening on a local socket. octaveEnvironment builds the command lines that name
 * the window; the process started by them reads its words with parseArguments, and forwardDirectly
 * sends what encodeRequest makes of them and waits for the reply. On the receiving side
 * RequestReader is fed bytes as they arrive and hands out whole requests. Sender and reader share
 * the three headers, so a change to the format has to be made in both.
 */
#include "editor/EditForwarding.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Longest name in bytes that take accepts; a larger count marks the stream bad before its name is
// waited for.
constexpr qsizetype kMaxName = 1 << 16;
const QByteArray kHeader("EDIT ");
const QByteArray kVariableHeader("VARIABLE ");
const QByteArray kDocHeader("DOC ");

QString shellQuoted(const QString& word)
{
    // Inside single quotes a shell gives no character a meaning but the quote itself, so each one
    // closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

#ifdef Q_OS_UNIX
void complain(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("vantrel: ") + text + QLatin1Char('\n')), stderr);
}

// Closes the descriptor however the function that holds it returns.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
#endif

} // namespace

QString edit_forwarding::socketPath(const QString& server)
{
    return server.startsWith(QLatin1Char('/')) ? server
                                               : QDir::tempPath() + QLatin1Char('/') + server;
}

QString edit_forwarding::noWindowNamedMessage()
{
    return QStringLiteral("--edit works for Octave inside a Vantrel window; no window was named.");
}

QString edit_forwarding::windowGoneMessage(const QString& why)
{
    return QStringLiteral("the Vantrel window is not there any more (%1).").arg(why);
}

QString edit_forwarding::notTakenMessage(Kind kind)
{
    return kind == Kind::Doc ? QStringLiteral("the Vantrel window did not take the name.")
                             : QStringLiteral("the Vantrel window did not take the file.");
}

// Returns 0 once the window confirms, 1 after a failure reported on stderr, 2 when the arguments
// hold no request, and nullopt where there are no Unix sockets, so the caller has to find another
// way.
std::optional<int> edit_forwarding::forwardDirectly(const QStringList& arguments, int timeoutMs)
{
#ifdef Q_OS_UNIX
    const auto request = parseArguments(arguments);
    if (!request)
        return 2;
    QString server = request->server;
    // The option wins; the environment variable only fills in when no server was given.
    if (server.isEmpty())
        server = qEnvironmentVariable(kServerVariable);
    if (server.isEmpty()) {
        complain(noWindowNamedMessage());
        return 1;
    }
    // The name is taken as it arrived; a relative file is relative to where Octave is.
    const QString file = request->file.isEmpty() || request->kind != Kind::Edit
                             ? request->file
                             : QFileInfo(request->file).absoluteFilePath();
    const QByteArray path = QFile::encodeName(socketPath(server));
    sockaddr_un address{};
    // An equal length is refused too, because the path needs a closing zero byte. The zeroed
    // address supplies it, as memcpy copies only the path.
    if (size_t(path.size()) >= sizeof address.sun_path) {
        complain(windowGoneMessage(QStringLiteral("its socket's name is too long")));
        return 1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0 ||
        ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        complain(windowGoneMessage(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    const QByteArray bytes = encodeRequest(file, request->kind);
    qsizetype sent = 0;
    // send may take only part of the bytes, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed connection into an error that can be reported, where SIGPIPE would end the
    // process.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(socket.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complain(windowGoneMessage(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        sent += n;
    }
    QByteArray reply;
    // The reply may come in pieces. timeoutMs limits each wait, not the whole exchange; a timeout,
    // an error or a closed connection leaves the reply incomplete, and the comparison below then
    // fails.
    while (!reply.contains('\n')) {
        pollfd p{socket.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[64];
        const ssize_t n = ::read(socket.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    if (reply != kReply) {
        complain(notTakenMessage(request->kind));
        return 1;
    }
    return 0;
#else
    Q_UNUSED(arguments);
    Q_UNUSED(timeoutMs);
    return std::nullopt;
#endif
}

// Keeps only ASCII letters, digits, - and _ of the user: "Ann B.", 42 and 1 give
// vantrel-edit-AnnB-42-1. With no slash left, socketPath puts the name in the temporary directory,
// and with no % left, the chained arg calls cannot mistake part of it for a place marker.
QString edit_forwarding::serverName(const QString& user, qint64 processId, int window)
{
    QString safe;
    for (const QChar c : user) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
            c == QLatin1Char('_'))
            safe += c;
    }
    if (safe.isEmpty())
        safe = QStringLiteral("user");
    return QStringLiteral("vantrel-edit-%1-%2-%3").arg(safe).arg(processId).arg(window);
}

QString edit_forwarding::userTag()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

QStringList edit_forwarding::octaveEnvironment(const QString& exePath, const QString& server)
{
    if (server.isEmpty())
        return {};
    const QString program = forwarderProgram(exePath);
    return {QStringLiteral("EDITOR=") + editorCommand(program, server),
            QLatin1String(kServerVariable) + QLatin1Char('=') + server,
            QLatin1String(kDocVariable) + QLatin1Char('=') + docCommand(program, server)};
}

// Prefers the forwarder beside exePath and falls back to exePath itself. An empty exePath is
// returned as it is, since its directory would be taken as the current one.
QString edit_forwarding::forwarderProgram(const QString& exePath)
{
    const QFileInfo program(exePath);
    const QFileInfo beside(program.dir().filePath(QLatin1String(kForwarderName)));
    return !exePath.isEmpty() && beside.isFile() && beside.isExecutable() ? beside.filePath()
                                                                          : exePath;
}

// Ends with the option, so that a word appended to the command becomes the name parseArguments
// reads. Unlike in editorCommand, a % stays single.
QString edit_forwarding::docCommand(const QString& exePath, const QString& server)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + exePath + QStringLiteral("\" ") + QLatin1String(kServerOption) +
           QStringLiteral(" \"") + server + QStringLiteral("\" ") + QLatin1String(kDocOption);
#else
    return shellQuoted(exePath) + QLatin1Char(' ') + QLatin1String(kServerOption) +
           QLatin1Char(' ') + shellQuoted(server) + QLatin1Char(' ') + QLatin1String(kDocOption);
#endif
}

QString edit_forwarding::editorCommand(const QString& exePath, const QString& server)
{
#ifdef Q_OS_WIN
    // cmd.exe knows only double quotes, and no path or socket name on Windows holds one.
    QString command = QLatin1Char('"') + exePath + QStringLiteral("\" ") +
                      QLatin1String(kServerOption) + QStringLiteral(" \"") + server +
                      QStringLiteral("\" ") + QLatin1String(kEditOption);
#else
    QString command = shellQuoted(exePath) + QLatin1Char(' ') + QLatin1String(kServerOption) +
                      QLatin1Char(' ') + shellQuoted(server) + QLatin1Char(' ') +
                      QLatin1String(kEditOption);
#endif
    // Doubled after the command is put together, so a % in the program's path or in the server
    // name is covered: /opt/50%/v becomes /opt/50%%/v.
    command.replace(QLatin1Char('%'), QLatin1String("%%"));
    return command;
}

std::optional<edit_forwarding::Request>
edit_forwarding::parseArguments(const QStringList& arguments)
{
    // The last request option wins and replaces the whole Request. The server is therefore kept
    // apart and filled in at the end, which lets its option stand before or after.
    std::optional<Request> request;
    QString server;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String(kEditOption) || arg == QLatin1String(kDocOption)) {
            request = Request{};
            if (arg == QLatin1String(kDocOption))
                request->kind = Kind::Doc;
            // As the last word, the option still makes a request, with an empty file; the variable
            // and server options are passed over when no word follows.
            if (i + 1 < arguments.size())
                request->file = arguments[++i];
        } else if (arg == QLatin1String(kOpenVariableOption) && i + 1 < arguments.size()) {
            request = Request{arguments[++i], QString(), Kind::OpenVariable};
        } else if (arg == QLatin1String(kServerOption) && i + 1 < arguments.size()) {
            server = arguments[++i];
        }
    }
    if (request)
        request->server = server;
    return request;
}

QByteArray edit_forwarding::encodeRequest(const QString& file, Kind kind)
{
    // The count is of UTF-8 bytes, not characters, because the reader cuts the name by bytes:
    // "é.m" is sent as EDIT 4, a line feed and four bytes.
    const QByteArray name = file.toUtf8();
    const QByteArray& header = kind == Kind::Doc            ? kDocHeader
                               : kind == Kind::OpenVariable ? kVariableHeader
                                                            : kHeader;
    return header + QByteArray::number(name.size()) + '\n' + name;
}

QByteArray edit_forwarding::encodeVariableRequest(const QString& name)
{
    return encodeRequest(name, Kind::OpenVariable);
}

// Once bad, the reader stays bad and drops further bytes. The header test also accepts a
// beginning, so "VAR" passes and waits for more while "EDX" fails at once.
bool edit_forwarding::RequestReader::feed(const QByteArray& bytes)
{
    if (m_bad)
        return false;
    m_buffer += bytes;
    // A header is short; a stream that goes on without one is not ours.
    const bool known = kHeader.startsWith(m_buffer.left(kHeader.size())) ||
                       kVariableHeader.startsWith(m_buffer.left(kVariableHeader.size())) ||
                       kDocHeader.startsWith(m_buffer.left(kDocHeader.size()));
    if (!known || (m_buffer.indexOf('\n') < 0 && m_buffer.size() > 32))
        m_bad = true;
    return !m_bad;
}

// Gives out one request per call and keeps the bytes after it for the next. nullopt means either
// that more bytes are needed or that the stream is bad; feed returns false from then on in the
// second case.
std::optional<QString> edit_forwarding::RequestReader::take(Kind* kind)
{
    if (m_bad)
        return std::nullopt;
    const qsizetype newline = m_buffer.indexOf('\n');
    const Kind found = m_buffer.startsWith(kDocHeader)        ? Kind::Doc
                       : m_buffer.startsWith(kVariableHeader) ? Kind::OpenVariable
                       : m_buffer.startsWith(kHeader)         ? Kind::Edit
                                                              : Kind(-1);
    if (newline < 0 || found == Kind(-1))
        return std::nullopt;
    const qsizetype headSize = found == Kind::Doc            ? kDocHeader.size()
                               : found == Kind::OpenVariable ? kVariableHeader.size()
                                                             : kHeader.size();
    bool ok = false;
    const qsizetype count = m_buffer.mid(headSize, newline - headSize).toLongLong(&ok);
    if (!ok || count < 0 || count > kMaxName) {
        m_bad = true;
        return std::nullopt;
    }
    // With "EDIT 5", a line feed and "abc" in the buffer, 10 - 6 - 1 = 3 bytes are there, fewer
    // than 5, so everything stays until the rest arrives.
    if (m_buffer.size() - newline - 1 < count)
        return std::nullopt;
    const QString file = QString::fromUtf8(m_buffer.mid(newline + 1, count));
    m_buffer.remove(0, newline + 1 + count);
    m_kind = found;
    if (kind)
        *kind = found;
    return file;
}
