#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// How `edit name` at Octave's prompt reaches the window: Octave's EDITOR runs a second vantrel
// with --edit, which hands the file over a local socket to the window that started that Octave.
namespace edit_forwarding {

inline constexpr char kEditOption[] = "--edit";
inline constexpr char kServerOption[] = "--edit-server";
// `openvar name` (Vantrel's openvar.m) runs the forwarder with this and the variable's name.
inline constexpr char kOpenVariableOption[] = "--open-variable";
// Where a forwarder started without --edit-server looks for the window's socket.
inline constexpr char kServerVariable[] = "VANTREL_EDIT_SERVER";
// `doc name` the same way: Vantrel's doc.m runs the command in VANTREL_DOC with the name.
inline constexpr char kDocOption[] = "--doc";
inline constexpr char kDocVariable[] = "VANTREL_DOC";

// What a request asks the window for.
enum class Kind { Edit, OpenVariable, Doc };

struct Request {
    QString file; // may be empty: `edit` alone asks for a new, empty script; or the variable
    QString server;
    // Doc: file is the name to look up, empty for the manual's start page.
    Kind kind = Kind::Edit;
};

// The program Octave's commands run to reach the window: vantrel-forward beside exePath, or
// exePath itself.
QString forwarderProgram(const QString& exePath);
inline constexpr char kForwarderName[] = "vantrel-forward";

// Only letters, digits, '-' and '_' reach the socket's name, whatever the user name holds.
QString serverName(const QString& user, qint64 processId, int window);
// Who the sockets of this user are named for: the user id (Unix) or name (Windows).
QString userTag();

// The value of Octave's EDITOR for this window. Octave's edit.m appends " %s", passes it through
// sprintf with the quoted file name and hands the result to the shell, so the program and the
// socket name are single-quoted for the shell and every '%' is doubled for sprintf.
QString editorCommand(const QString& exePath, const QString& server);
// VANTREL_DOC for this window: the forwarder with --doc, quoted for the shell; doc.m appends
// the quoted name.
QString docCommand(const QString& exePath, const QString& server);
// What Octave's environment needs for its `edit` (and `doc`) to reach the window listening at
// server. The commands name vantrel-forward when it is beside exePath (Linux): it reaches the
// window without loading Qt.
QStringList octaveEnvironment(const QString& exePath, const QString& server);

// The --edit request among a program's arguments (arguments[0] is the program), or nullopt when
// there is none. The file is the argument after --edit; a missing one means a new script. The
// same for --doc and its name; --open-variable NAME is a request of its own kind.
std::optional<Request> parseArguments(const QStringList& arguments);

// The forwarder's whole work for `vantrel --edit FILE` (and --doc, --open-variable): hands the
// request to the window named by --edit-server (or VANTREL_EDIT_SERVER) and waits at most
// timeoutMs for its answer. Plain system calls on Unix, so that the program's first stage does it
// without starting the window's program and loading the rest of Qt: that start was most of the
// time from `edit` to the script on the screen. Returns the exit code, after saying on standard
// error what went wrong; nullopt where the window's program has to do it (not Unix).
std::optional<int> forwardDirectly(const QStringList& arguments, int timeoutMs);
// Where the window's socket named server is: what QLocalServer makes of a plain name.
QString socketPath(const QString& server);
// What the forwarder says on standard error, after "vantrel: ".
QString noWindowNamedMessage();
QString windowGoneMessage(const QString& why);
QString notTakenMessage(Kind kind);

// One request on the socket: "EDIT <byte count>\n" and the file name's UTF-8 bytes, so any name
// (line ends included) arrives whole; "DOC <byte count>\n" and the name for Kind::Doc,
// "VARIABLE <byte count>\n" and the variable for Kind::OpenVariable. The window answers "OK\n"
// once it has the request.
QByteArray encodeRequest(const QString& file, Kind kind = Kind::Edit);
QByteArray encodeVariableRequest(const QString& name);
inline constexpr char kReply[] = "OK\n";

// Collects a socket's bytes into requests, however they are split.
class RequestReader {
public:
    // Appends bytes; false once the stream is not a request at all (the peer is then dropped).
    bool feed(const QByteArray& bytes);
    // The next complete request's file (or name, as *kind says), or nullopt.
    std::optional<QString> take(Kind* kind = nullptr);
    // What the request take() returned last asks for.
    Kind lastKind() const { return m_kind; }

private:
    QByteArray m_buffer;
    bool m_bad = false;
    Kind m_kind = Kind::Edit;
};

} // namespace edit_forwarding
