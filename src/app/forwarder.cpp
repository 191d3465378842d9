// vantrel-forward: Octave's EDITOR (and the command behind doc and openvar) inside a window, on
// Linux. It hands one request to the window's socket with plain system calls and links nothing
// but the C++ runtime: loading Qt took longer than all the rest of `edit` until the script is on
// the screen. What it does not take on itself (a relative file name, which Qt makes absolute, a
// locale that is not UTF-8) it leaves to `vantrel` beside it, the forwarder with all of it.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 5000;

// The same words as the window's forwarder (src/core/editor/EditForwarding.h).
constexpr char kEditOption[] = "--edit";
constexpr char kServerOption[] = "--edit-server";
constexpr char kOpenVariableOption[] = "--open-variable";
constexpr char kDocOption[] = "--doc";
constexpr char kServerVariable[] = "VANTREL_EDIT_SERVER";

enum class Kind { None, Edit, OpenVariable, Doc };

struct Request {
    Kind kind = Kind::None;
    std::string name;
    std::string server;
};

int complain(const std::string& text)
{
    std::fprintf(stderr, "vantrel: %s\n", text.c_str());
    return 1;
}

// The full forwarder, with the same arguments.
[[noreturn]] void handOver(char* argv[])
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = n > 0 ? std::string(self, size_t(n)) : std::string();
    program = program.substr(0, program.rfind('/') + 1) + "vantrel";
    argv[0] = program.data();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vantrel: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::exit(127);
}

Request parse(int argc, char* argv[])
{
    Request r;
    for (int i = 1; i < argc; ++i) {
        const bool next = i + 1 < argc;
        if (std::strcmp(argv[i], kEditOption) == 0 || std::strcmp(argv[i], kDocOption) == 0) {
            r.kind = std::strcmp(argv[i], kDocOption) == 0 ? Kind::Doc : Kind::Edit;
            r.name = next ? argv[++i] : "";
        } else if (std::strcmp(argv[i], kOpenVariableOption) == 0 && next) {
            r.kind = Kind::OpenVariable;
            r.name = argv[++i];
        } else if (std::strcmp(argv[i], kServerOption) == 0 && next) {
            r.server = argv[++i];
        }
    }
    return r;
}

std::string header(Kind kind)
{
    return kind == Kind::Doc ? "DOC " : kind == Kind::OpenVariable ? "VARIABLE " : "EDIT ";
}

} // namespace

int main(int argc, char* argv[])
{
    Request r = parse(argc, argv);
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (r.kind == Kind::None || !utf8 ||
        (r.kind == Kind::Edit && !r.name.empty() && r.name[0] != '/'))
        handOver(argv);
    if (r.server.empty()) {
        const char* named = std::getenv(kServerVariable);
        r.server = named ? named : "";
    }
    if (r.server.empty())
        return complain("--edit works for Octave inside a Vantrel window; no window was named.");
    // Where QLocalServer puts a plain name: Qt's temporary folder.
    std::string path = r.server;
    if (path[0] != '/') {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        path = folder + '/' + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        handOver(argv);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Not found where this looked: the full forwarder looks as the window made it, and says why.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        handOver(argv);
    const std::string request = header(r.kind) + std::to_string(r.name.size()) + '\n' + r.name;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return complain(std::string("the Vantrel window is not there any more (") +
                            std::strerror(errno) + ").");
        sent += size_t(n);
    }
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, size_t(n));
    }
    ::close(fd);
    if (reply != "OK\n")
        return complain(r.kind == Kind::Doc ? "the Vantrel window did not take the name."
                                            : "the Vantrel window did not take the file.");
    return 0;
}
