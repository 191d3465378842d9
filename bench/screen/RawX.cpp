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
#include "RawOctave.h"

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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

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
    Surface surface(geometry, title.toUtf8());
    RawOctave::Options options;
    options.asWindow = mode == QLatin1String("window");
    options.program = octave;
    options.workDir = workDir;
    options.path = path;
    options.editor = editor;
    options.rows = surface.rows();
    options.columns = surface.columns();
    RawOctave child(options);
    RawLines& screen = child.screen();

    std::vector<char> buffer(256 * 1024);
    // The line editor's echo goes to its terminal: read and dropped, as the window does.
    pollfd fds[4] = {{ConnectionNumber(surface.display()), POLLIN, 0},
                     {child.outFd(), POLLIN, 0},
                     {child.errFd(), POLLIN, 0},
                     {child.echoesOnInput() ? child.inFd() : -1, POLLIN, 0}};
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
                    child.send(QByteArray::fromStdString(screen.enter()));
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
                    if (!word.isEmpty())
                        child.complete(word);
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
                child.takeOutput(buffer.data(), std::size_t(n));
            else
                child.takeError(buffer.data(), std::size_t(n));
            output = true;
        }
        if (fds[1].fd < 0 && fds[2].fd < 0)
            break;
        if (output)
            surface.show(screen.rows(surface.rows()));
    }
    return 0;
}
