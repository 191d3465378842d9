#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// How a later `vantrel FILE...` reaches the user's running window: the window listens on a
// socket with a name every start of this user can find, in a folder only this user can enter;
// the later start hands its files over (none: the window only comes forward) and ends, without
// launching an Octave of its own.
namespace window_forwarding {

// The socket's path: "vantrel-window" in the user's runtime folder. Empty when that folder is not
// private to the user (a directory owned by the user, mode 0700), so that nobody else can make
// or swap the socket.
QString socketPath();
// Whether folder is a directory owned by this user that nobody else may enter or write (Unix;
// elsewhere: a directory).
bool isPrivateFolder(const QString& folder);

// One request: "OPEN <count>\n", then per file "<byte count>\n" and its UTF-8 bytes, so any name
// arrives whole. The window answers "OK\n" once it has the whole request.
QByteArray encodeRequest(const QStringList& files);
inline constexpr char kReply[] = "OK\n";

// Collects a socket's bytes into one request, however they are split.
class RequestReader {
public:
    // Appends bytes; false once the stream is not a request (the peer is then dropped).
    bool feed(const QByteArray& bytes);
    // The files, once the request is complete.
    std::optional<QStringList> take();

private:
    bool parse();

    QByteArray m_buffer;
    bool m_bad = false;
    std::optional<QStringList> m_files;
};

enum class Forwarded {
    Taken,    // the window has the files
    NoWindow, // nobody listens: this start becomes the window
    Failed,   // a window is there but did not take them (error says why)
};

// The first stage's side, with plain system calls: it loads no more of Qt than it has. Waits at
// most timeoutMs for the window's answer.
Forwarded forward(const QString& socket, const QStringList& files, int timeoutMs, QString* error);

} // namespace window_forwarding
