// The least an X client can do with Octave: one window of the core font "fixed", Octave's output
// drawn as it arrives (only the rows that changed), the input line kept and echoed here and sent
// whole at Enter, Tab asked of Octave as the window asks it and the candidates drawn as lines,
// the wheel scrolling the rows by three. The yardstick of the on-screen benchmark.
//
//   vantrel-rawx --mode pipes|window --octave PATH --workdir DIR --geometry WxH+X+Y --title T
//                [--path FOLDER] [--editor COMMAND]
//   vantrel-rawx --show FILE --geometry WxH+X+Y     a window that shows a file's text (EDITOR)
//
// pipes: Octave on three plain pipes with the plain markers, as the offscreen bench's raw client.
// window: Octave started exactly as the window starts it (the terminal with its line editor, the
// inputrc, the prompt with the directory, the functions folder on the path).
#include "bridge/ChildSpawn.h"
#include "octave/OctaveCommandLine.h"
#include "session/MarkerScanner.h"
#include "session/OctaveLaunch.h"
#include "workspace/Completion.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeptLines = 5000;
constexpr int kWheelRows = 3;

struct Geometry {
    int width = 640;
    int height = 400;
    int x = 0;
    int y = 0;
};

Geometry parseGeometry(const QString& text)
{
    Geometry g;
    std::sscanf(text.toLatin1().constData(), "%dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y);
    return g;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "vantrel-rawx: %s\n", what);
    std::exit(2);
}

// One top-level window with the fixed font and a cache of what each row shows.
class Surface {
public:
    Surface(const Geometry& g, const QByteArray& title)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            fail("no display");
        const int screen = DefaultScreen(m_display);
        m_font = XLoadQueryFont(m_display, "fixed");
        if (!m_font)
            fail("no font \"fixed\"");
        m_window = XCreateSimpleWindow(
            m_display, RootWindow(m_display, screen), g.x, g.y, unsigned(g.width),
            unsigned(g.height), 0, BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = g.x;
        hints.y = g.y;
        hints.width = g.width;
        hints.height = g.height;
        XSetWMNormalHints(m_display, m_window, &hints);
        XStoreName(m_display, m_window, title.constData());
        XClassHint cls{const_cast<char*>("vantrel-rawx"), const_cast<char*>("VantrelRawX")};
        XSetClassHint(m_display, m_window, &cls);
        const long pid = getpid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XSelectInput(m_display, m_window,
                     KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask);
        XGCValues values{};
        values.font = m_font->fid;
        values.foreground = BlackPixel(m_display, screen);
        values.background = WhitePixel(m_display, screen);
        m_gc = XCreateGC(m_display, m_window, GCFont | GCForeground | GCBackground, &values);
        m_rowHeight = m_font->ascent + m_font->descent;
        m_cellWidth = std::max(1, int(m_font->max_bounds.width));
        m_rows = std::max(1, g.height / m_rowHeight);
        m_columns = std::max(1, g.width / m_cellWidth);
        m_shown.assign(std::size_t(m_rows), std::string());
        XMapWindow(m_display, m_window);
        XFlush(m_display);
    }

    Display* display() const { return m_display; }
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // Draws the rows that differ from what is on the screen; every row padded to the full width,
    // so one request clears and draws it.
    void show(const std::vector<std::string>& rows)
    {
        for (int r = 0; r < m_rows; ++r) {
            std::string text = r < int(rows.size()) ? rows[std::size_t(r)] : std::string();
            text.resize(std::size_t(m_columns), ' ');
            if (text == m_shown[std::size_t(r)])
                continue;
            XDrawImageString(m_display, m_window, m_gc, 0, r * m_rowHeight + m_font->ascent,
                             text.data(), m_columns);
            m_shown[std::size_t(r)] = std::move(text);
        }
        XFlush(m_display);
    }

    void forget() { std::fill(m_shown.begin(), m_shown.end(), std::string(1, '\1')); }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    XFontStruct* m_font = nullptr;
    GC m_gc{};
    int m_rowHeight = 13;
    int m_cellWidth = 6;
    int m_rows = 1;
    int m_columns = 1;
    std::vector<std::string> m_shown;
};

int showFile(const QString& file, const Geometry& g)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read the file");
    std::vector<std::string> lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        lines.push_back(line.toStdString());
    Surface surface(g, QFile::encodeName(file));
    for (;;) {
        XEvent event;
        XNextEvent(surface.display(), &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            surface.forget();
            surface.show(lines);
        }
    }
}

// Octave's output as lines, the unfinished one, and the prompt with the input line.
class Lines {
public:
    void write(const char* data, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (m_escape) {
                // A CSI ends at its final byte; other escapes after one byte.
                if (m_escape == 1)
                    m_escape = c == '[' ? 2 : 0;
                else if (c >= 0x40 && c <= 0x7e)
                    m_escape = 0;
                continue;
            }
            switch (c) {
            case '\n':
                newLine();
                break;
            case '\r':
                m_column = 0;
                break;
            case '\b':
                m_column = std::max<std::size_t>(0, m_column ? m_column - 1 : 0);
                break;
            case '\x1b':
                m_escape = 1;
                break;
            case '\a':
                break;
            default:
                if (m_column >= m_current.size())
                    m_current.resize(m_column + 1, ' ');
                m_current[m_column++] = c;
            }
        }
    }
    void newLine()
    {
        m_lines.push_back(std::move(m_current));
        m_current.clear();
        m_column = 0;
        if (m_lines.size() > kKeptLines)
            m_lines.pop_front();
    }
    void openPrompt(const char* prompt)
    {
        m_prompt = m_current + prompt;
        m_current.clear();
        m_column = 0;
        m_atPrompt = true;
    }
    // The line entered as it shows, and the output goes on below it.
    std::string enter()
    {
        std::string line = m_input;
        m_lines.push_back(m_prompt + m_input);
        m_input.clear();
        m_atPrompt = false;
        m_scroll = 0;
        return line;
    }
    std::string& input() { return m_input; }
    bool atPrompt() const { return m_atPrompt; }
    void scroll(int rows) { m_scroll = std::clamp(m_scroll + rows, 0, int(m_lines.size())); }
    void follow() { m_scroll = 0; }

    std::vector<std::string> rows(int count) const
    {
        const std::string last = m_atPrompt ? m_prompt + m_input : m_current;
        const int total = int(m_lines.size()) + 1;
        const int end = std::max(0, total - m_scroll);
        const int begin = std::max(0, end - count);
        std::vector<std::string> out;
        for (int i = begin; i < end; ++i)
            out.push_back(i < int(m_lines.size()) ? m_lines[std::size_t(i)] : last);
        return out;
    }

private:
    std::deque<std::string> m_lines;
    std::string m_current;
    std::size_t m_column = 0;
    std::string m_prompt;
    std::string m_input;
    bool m_atPrompt = false;
    int m_escape = 0;
    int m_scroll = 0;
};

struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

Child startOnPipes(const QString& program, const QString& workDir, const QString& editor)
{
    const QStringList args = octave_cmd::octaveArguments(octave_cmd::startupCode("<?>", "<!>"));
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        fail("no pipes");
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray dir = workDir.toLocal8Bit();
    const QByteArray editorValue = editor.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("no fork");
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!editorValue.isEmpty())
            ::setenv("EDITOR", editorValue.constData(), 1);
        if (::chdir(dir.constData()) != 0)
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
    return {pid, in[1], out[0], err[0]};
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString mode, octave, workDir, title = QStringLiteral("vantrel-rawx"), editor, show;
    QStringList path;
    Geometry geometry;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--mode"))
            mode = value;
        else if (key == QLatin1String("--octave"))
            octave = value;
        else if (key == QLatin1String("--workdir"))
            workDir = value;
        else if (key == QLatin1String("--geometry"))
            geometry = parseGeometry(value);
        else if (key == QLatin1String("--title"))
            title = value;
        else if (key == QLatin1String("--path"))
            path << value;
        else if (key == QLatin1String("--editor"))
            editor = value;
        else if (key == QLatin1String("--show"))
            show = value;
    }
    if (!show.isEmpty())
        return showFile(show, geometry);
    if (octave.isEmpty() || (mode != QLatin1String("pipes") && mode != QLatin1String("window")))
        fail("usage: --mode pipes|window --octave PATH --workdir DIR --geometry WxH+X+Y");
    ::signal(SIGPIPE, SIG_IGN);

    Surface surface(geometry, title.toUtf8());
    Lines screen;
    const bool asWindow = mode == QLatin1String("window");
    Child child;
    QByteArray primary = "<?>";
    QByteArray secondary = "<!>";
    QByteArray token;
    QString inputrc;
    if (asWindow) {
        OctaveLaunchSettings settings;
        settings.program = octave;
        settings.workDir = workDir;
        settings.pathFolders = path;
        settings.lineEditing = true;
        if (!editor.isEmpty())
            settings.extraEnvironment << QStringLiteral("EDITOR=") + editor;
        const MarkerScanner::Markers markers = MarkerScanner::makeMarkers();
        token = markers.token;
        inputrc = octave_launch::writeInputrc();
        const LaunchSpec spec =
            octave_launch::makeSpec(settings, markers, surface.rows(), surface.columns(), inputrc);
        QString error;
        const auto spawned = child_spawn::spawn(spec, &error);
        if (!spawned)
            fail(qPrintable(error));
        child = {pid_t(spawned->pid), spawned->master, spawned->out, spawned->err};
        if (spawned->slave >= 0)
            ::close(spawned->slave);
    } else {
        child = startOnPipes(octave, workDir, editor);
    }

    // The window's markers carry the command number and the directory between its token.
    std::string pending;
    bool querying = false;
    std::string queryAnswer;
    auto findMarker = [&](const std::string& text, std::size_t* at, std::size_t* len,
                          bool* isPrimary) {
        if (!asWindow) {
            for (std::size_t p = text.find('<'); p != std::string::npos;
                 p = text.find('<', p + 1)) {
                if (p + 3 <= text.size() && (text[p + 1] == '?' || text[p + 1] == '!') &&
                    text[p + 2] == '>') {
                    *at = p;
                    *len = 3;
                    *isPrimary = text[p + 1] == '?';
                    return true;
                }
            }
            return false;
        }
        const std::string head = '<' + token.toStdString();
        const std::size_t p = text.find(head);
        if (p == std::string::npos || p + head.size() >= text.size())
            return false;
        const std::string tail = token.toStdString() + '>';
        const std::size_t e = text.find(tail, p + head.size());
        if (e == std::string::npos)
            return false;
        *at = p;
        *len = e + tail.size() - p;
        *isPrimary = text[p + head.size()] == '?';
        return true;
    };
    auto send = [&](const QByteArray& line) {
        if (asWindow) {
            writeAll(child.in, child_spawn::quotedForLineEditor(line) + '\n');
        } else {
            writeAll(child.in, line + '\n');
        }
    };
    auto takeOutput = [&](const char* data, std::size_t n) {
        pending.append(data, n);
        for (;;) {
            std::size_t at = 0, len = 0;
            bool isPrimary = true;
            if (!findMarker(pending, &at, &len, &isPrimary)) {
                // Keep a possible marker's beginning for the next read.
                const std::size_t keep = std::min<std::size_t>(
                    pending.size(), asWindow ? std::size_t(token.size()) * 2 + 300 : 2);
                const std::size_t lt = pending.rfind('<');
                const std::size_t cut =
                    lt != std::string::npos && pending.size() - lt < keep ? lt : pending.size();
                if (querying)
                    queryAnswer.append(pending, 0, cut);
                else
                    screen.write(pending.data(), cut);
                pending.erase(0, cut);
                return;
            }
            if (querying) {
                queryAnswer.append(pending, 0, at);
                querying = false;
                std::size_t from = 0;
                for (std::size_t nl; (nl = queryAnswer.find('\n', from)) != std::string::npos;
                     from = nl + 1) {
                    screen.write(queryAnswer.data() + from, nl - from);
                    screen.newLine();
                }
                queryAnswer.clear();
                // The prompt and the input line come back below the list, as a terminal shows.
                screen.openPrompt(isPrimary ? "> " : ">> ");
            } else {
                screen.write(pending.data(), at);
                screen.openPrompt(isPrimary ? "> " : ">> ");
            }
            pending.erase(0, at + len);
        }
    };

    std::vector<char> buffer(256 * 1024);
    // The line editor's echo goes to its terminal: read and dropped, as the window does.
    pollfd fds[4] = {{ConnectionNumber(surface.display()), POLLIN, 0},
                     {child.out, POLLIN, 0},
                     {child.err, POLLIN, 0},
                     {asWindow ? child.in : -1, POLLIN, 0}};
    for (;;) {
        bool changed = false;
        while (XPending(surface.display())) {
            XEvent event;
            XNextEvent(surface.display(), &event);
            if (event.type == Expose && event.xexpose.count == 0) {
                surface.forget();
                changed = true;
            } else if (event.type == ButtonPress) {
                if (event.xbutton.button == Button4)
                    screen.scroll(kWheelRows);
                else if (event.xbutton.button == Button5)
                    screen.scroll(-kWheelRows);
                changed = true;
            } else if (event.type == KeyPress) {
                char text[16];
                KeySym sym = 0;
                const int n = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
                screen.follow();
                changed = true;
                if (!screen.atPrompt())
                    continue;
                if (sym == XK_Return || sym == XK_KP_Enter) {
                    send(QByteArray::fromStdString(screen.enter()));
                } else if (sym == XK_BackSpace) {
                    if (!screen.input().empty())
                        screen.input().pop_back();
                } else if (sym == XK_Tab) {
                    // The word before the cursor, asked as the window asks it.
                    const std::string& line = screen.input();
                    std::size_t start = line.size();
                    while (start > 0 &&
                           (std::isalnum(static_cast<unsigned char>(line[start - 1])) ||
                            line[start - 1] == '_'))
                        --start;
                    const QString word = QString::fromStdString(line.substr(start));
                    if (!word.isEmpty()) {
                        querying = true;
                        screen.newLine();
                        send(completion::query(word));
                    }
                } else if (sym == XK_Escape) {
                } else if (n == 1 && text[0] >= ' ') {
                    screen.input().push_back(text[0]);
                }
            }
        }
        if (changed)
            surface.show(screen.rows(surface.rows()));
        if (::poll(fds, 4, -1) < 0 && errno != EINTR)
            break;
        if (fds[3].fd >= 0 && (fds[3].revents & POLLIN))
            while (::read(fds[3].fd, buffer.data(), buffer.size()) > 0) {
            }
        bool output = false;
        for (int i = 1; i < 3; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (i == 1)
                takeOutput(buffer.data(), std::size_t(n));
            else if (!querying)
                screen.write(buffer.data(), std::size_t(n));
            output = true;
        }
        if (fds[1].fd < 0 && fds[2].fd < 0)
            break;
        if (output)
            surface.show(screen.rows(surface.rows()));
    }
    if (!inputrc.isEmpty())
        QFile::remove(inputrc);
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    return 0;
}
