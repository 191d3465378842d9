// The window measured on the screen, from outside: an X server of its own (Xvfb), the real
// `vantrel` on Qt's xcb platform, keys and the wheel sent with XTest, and the pixels of the region
// where the answer appears read back (XShm) whenever the server reports drawing (DAMAGE), until
// they stop changing. The time is that of the drawing that made the last change. Paired, in
// alternating order every round, against xterm running octave-cli, a raw X client on Octave's pipes
// (vantrel-rawx --mode pipes) and the same raw client with Octave started as the window starts it
// (--mode window: its terminal, line editor, inputrc, prompt and path), which splits the window's
// own share from the line editor's, and the raw client drawn with Qt Widgets (vantrel-rawqt), the
// floor that Qt's own event path, backing store and flush put under the window.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// Xlib first: the extensions' headers build on its types.
#include <X11/Xlib.h>

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The size of the virtual screen also fixes three other things: the bytes of the shared image, the
// limits in clipped(), and the places of the sides. The viewers at x = 2000 are up to 600 wide and
// so end exactly at 2600, so a smaller screen would need new places in run() and startSide().
constexpr int kScreenWidth = 2600;
constexpr int kScreenHeight = 1500;
// One limit for several waits: a program's start, its window, its end after SIGTERM, the first
// change in measure() and the whole of settle().
constexpr int kTimeoutMs = 15000;

// Thrown through the whole run and caught in main, which then stops the programs and the X server.
// A plain exit in the middle of a run would skip that and leave them behind.
struct Failure {
    QString what;
};

[[noreturn]] void failWith(const QString& what)
{
    throw Failure{what};
}

// A function, not a macro, so the condition is evaluated on every call and may do the work itself,
// as the calls that open, copy and write files here do. The message is built on success too.
void require(bool ok, const QString& what)
{
    if (!ok)
        failWith(what);
}

// From the steady clock, so a change of the system time cannot bend a measurement. The value has
// no meaning as a date; only differences between two calls count.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepMs(double ms)
{
    ::usleep(useconds_t(ms * 1000));
}

// A rectangle in screen pixels. Reading pixels outside the root window is an X error, so measure()
// and settle() go through clipped() first; grab() and same() take the rectangle as it is.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    Rect clipped() const
    {
        // The sizes are worked out while x and y still hold their old values. With x = -10 and w =
        // 50 the right edge is 40, so w becomes 40 and then x becomes 0; with y = 1400 and h =
        // 200, h becomes 100. A rectangle wholly outside ends with a size of zero or less, so
        // callers pass one that touches the screen.
        Rect r = *this;
        r.w = std::min(r.x + r.w, kScreenWidth) - std::max(r.x, 0);
        r.h = std::min(r.y + r.h, kScreenHeight) - std::max(r.y, 0);
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
        return r;
    }
};

// The driver's own connection: XTest for input, XShm for reading the screen.
class XServer {
public:
    explicit XServer(const QByteArray& display)
    {
        m_display = XOpenDisplay(display.constData());
        require(m_display, QStringLiteral("cannot open display %1").arg(QString(display)));
        int event = 0, error = 0, major = 0, minor = 0;
        require(XTestQueryExtension(m_display, &event, &error, &major, &minor),
                QStringLiteral("the X server has no XTest"));
        require(XShmQueryExtension(m_display), QStringLiteral("the X server has no XShm"));
        m_root = DefaultRootWindow(m_display);
        // The server says when anything on the screen is drawn: the pixels are read then, not
        // polled, which would keep the one-threaded server busy while the programs draw.
        require(XDamageQueryExtension(m_display, &m_damageEvent, &error),
                QStringLiteral("the X server has no DAMAGE"));
        // With this report level the server sends one event when the damage goes from empty to not
        // empty, and then stays silent until the damage is subtracted. That is why
        // waitForDrawing() and forgetDrawing() both subtract: without it no later drawing would be
        // reported.
        m_damage = XDamageCreate(m_display, m_root, XDamageReportNonEmpty);
        // One segment for the whole screen at four bytes a pixel, 2600 x 1500 x 4 = 15,600,000
        // bytes, so a clipped region of whatever size fits and nothing is allocated while
        // measuring.
        const std::size_t bytes = std::size_t(kScreenWidth) * kScreenHeight * 4;
        m_shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        require(m_shm.shmid >= 0, QStringLiteral("no shared memory"));
        m_shm.shmaddr = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        require(XShmAttach(m_display, &m_shm), QStringLiteral("XShmAttach failed"));
        // XShmAttach is only queued by Xlib. The round trip makes sure the server has attached the
        // segment before the next line marks it for removal; from then on the system frees it when
        // both sides have let go, even after a crash.
        XSync(m_display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    // Needs a server that still answers, so stopXvfb() destroys this object before it ends Xvfb.
    ~XServer()
    {
        XShmDetach(m_display, &m_shm);
        shmdt(m_shm.shmaddr);
        XCloseDisplay(m_display);
    }

    Display* display() const { return m_display; }
    Window root() const { return m_root; }

    // Waits up to ms for something to be drawn on the screen; true when it was.
    bool waitForDrawing(double ms)
    {
        // A fixed deadline, so events of other types and early returns of select do not lengthen
        // the wait.
        const double until = nowMs() + ms;
        for (;;) {
            // The queue is emptied before select, because Xlib may already have read an event off
            // the socket, and select would then sleep although the event is here. XPending also
            // sends requests that are still buffered.
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_damageEvent + XDamageNotify) {
                    // Subtracted before the caller reads the pixels, and flushed at once. A
                    // drawing before the subtraction is in the pixels read afterwards, and a later
                    // one raises a new event, so none falls between the two.
                    XDamageSubtract(m_display, m_damage, None, None);
                    XFlush(m_display);
                    return true;
                }
            }
            const double left = until - nowMs();
            if (left <= 0)
                return false;
            const int fd = ConnectionNumber(m_display);
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            // Seconds and microseconds from milliseconds: 1500.5 ms gives 1 s and 500500 us. The
            // result of select is not needed, since the loop looks at the queue and the deadline
            // again either way.
            timeval tv{time_t(left / 1000), suseconds_t(std::fmod(left, 1000.0) * 1000)};
            ::select(fd + 1, &fds, nullptr, nullptr, &tv);
        }
    }
    // Forgets what was drawn so far.
    void forgetDrawing()
    {
        // The subtraction arms the next report. The round trip after it brings in the events sent
        // up to then, so the loop can drop them and a later event stands for a new drawing.
        XDamageSubtract(m_display, m_damage, None, None);
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // The pixels of r now, in buffer (resized to fit).
    void grab(const Rect& r, std::vector<char>& buffer)
    {
        // This makes just an image header over the shared segment; the server writes the pixels
        // there during XShmGetImage, which returns when they are in place. The copy into buffer is
        // needed because the next grab() or same() overwrites the segment.
        XImage* image = XShmCreateImage(m_display, DefaultVisual(m_display, 0), 24, ZPixmap,
                                        m_shm.shmaddr, &m_shm, unsigned(r.w), unsigned(r.h));
        XShmGetImage(m_display, m_root, image, r.x, r.y, AllPlanes);
        const std::size_t n = std::size_t(image->bytes_per_line) * std::size_t(r.h);
        buffer.assign(m_shm.shmaddr, m_shm.shmaddr + n);
        // The pixels belong to m_shm and not to the image, so the pointer is cleared before the
        // header is destroyed.
        image->data = nullptr;
        XDestroyImage(image);
    }
    // Reads r again and compares it in the shared segment, without a copy into a vector, which
    // keeps the common "nothing changed here" answer cheap. A buffer of another size counts as
    // different, so r must be the region that grab() filled the buffer from.
    bool same(const Rect& r, const std::vector<char>& buffer)
    {
        XImage* image = XShmCreateImage(m_display, DefaultVisual(m_display, 0), 24, ZPixmap,
                                        m_shm.shmaddr, &m_shm, unsigned(r.w), unsigned(r.h));
        XShmGetImage(m_display, m_root, image, r.x, r.y, AllPlanes);
        const std::size_t n = std::size_t(image->bytes_per_line) * std::size_t(r.h);
        const bool equal = n == buffer.size() && std::memcmp(buffer.data(), m_shm.shmaddr, n) == 0;
        image->data = nullptr;
        XDestroyImage(image);
        return equal;
    }

    // Sends a press and a release to whichever window has the focus, so focus() comes first. A
    // modifierSym of 0 means no modifier; XK_Control_L with XK_u gives Ctrl+U.
    void key(KeySym sym, unsigned modifierSym = 0)
    {
        KeyCode code = XKeysymToKeycode(m_display, sym);
        require(code != 0, QStringLiteral("no key for keysym %1").arg(sym));
        // Shift is held only when the symbol sits on the key's second level. 'x' is on the first
        // level and goes out alone; '(' on a US layout is the second level of the 9 key, so Shift
        // is pressed around it.
        bool shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != sym &&
                     XkbKeycodeToKeysym(m_display, code, 0, 1) == sym;
        const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
        const KeyCode modCode = modifierSym ? XKeysymToKeycode(m_display, modifierSym) : 0;
        // The modifiers go down before the key and come up after it in reverse order. One left
        // down would change the keys that follow, for the other programs as well.
        if (modCode)
            XTestFakeKeyEvent(m_display, modCode, True, 0);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, True, 0);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, False, 0);
        if (modCode)
            XTestFakeKeyEvent(m_display, modCode, False, 0);
        XFlush(m_display);
    }
    // For printable Latin-1 characters the keysym equals the character code, so the cast is
    // enough. Control characters have no such match: the newline is turned into Return here, and
    // others must go through key() with their own keysym.
    void type(const QByteArray& text)
    {
        for (char c : text) {
            key(c == '\n' ? XK_Return : KeySym(static_cast<unsigned char>(c)));
            // As a quick typist: every key is its own event for the program.
            sleepMs(2);
        }
    }
    // One notch is a press and a release of button 4 (up) or 5 (down). It goes to the window under
    // the pointer, not to the one with the keyboard, which is why Bench::focus() moves the pointer
    // too.
    void wheel(unsigned button)
    {
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XFlush(m_display);
    }
    void pointTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, 0, x, y, 0);
        XFlush(m_display);
    }
    // The driver starts no window manager, so it hands out the focus itself. The window must be
    // viewable, or the server answers with an error; the round trip puts the focus in place before
    // keys are sent.
    void focus(Window w)
    {
        XSetInputFocus(m_display, w, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }

    // The largest viewable top-level window of pid (or of the WM_CLASS given), if there is one.
    std::optional<std::pair<Window, Rect>> windowOf(long pid, const char* wmClass = nullptr)
    {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        // Just the direct children of the root are looked at, so the positions found are screen
        // positions. Pop-ups with override_redirect, such as menus and completion lists, are
        // skipped.
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        std::optional<std::pair<Window, Rect>> best;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.override_redirect)
                continue;
            bool match = false;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data) {
                // Xlib hands out properties of format 32 as an array of long, eight bytes each on
                // 64-bit Linux, so the value is read as unsigned long and not as a 32-bit number.
                match = items == 1 && long(*reinterpret_cast<unsigned long*>(data)) == pid;
                XFree(data);
            }
            // The class is tried when the pid did not match; findWindow() passes one for xterm
            // alone. It would match another xterm's window too, and then the largest one wins.
            if (!match && wmClass) {
                XClassHint hint{};
                if (XGetClassHint(m_display, children[i], &hint)) {
                    match = hint.res_class && std::strcmp(hint.res_class, wmClass) == 0;
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (!match)
                continue;
            const Rect r{attributes.x, attributes.y, attributes.width, attributes.height};
            if (!best || r.w * r.h > best->second.w * best->second.h)
                best = std::make_pair(children[i], r);
        }
        if (children)
            XFree(children);
        return best;
    }
    // The top-level whose corner is at (x, y): a viewer the side's `edit` opened there.
    std::optional<Window> windowAt(int x, int y)
    {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count))
            return found;
        // XQueryTree lists the children from the bottom of the stack to the top, so the last match
        // kept is the topmost window at that corner.
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable &&
                a.x == x && a.y == y)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }
    void kill(Window w)
    {
        // Ends the whole connection of the client that made the window, not just the window. The
        // viewers are started by a side's Octave, so the driver has no QProcess to stop them with.
        XKillClient(m_display, w);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_root = 0;
    XShmSegmentInfo m_shm{};
    // The number of the extension's first event, given by the server at run time; XDamageNotify is
    // added to it to recognise the event.
    int m_damageEvent = 0;
    Damage m_damage = 0;
};

// Reads region r each time the server says something was drawn, until it has not changed for
// quietMs; the time from act() to the drawing that made its last change, or nothing on timeout.
std::optional<double> measure(XServer& screen, const Rect& region, const std::function<void()>& act,
                              double quietMs)
{
    const Rect r = region.clipped();
    std::vector<char> last;
    // Forget first, then grab. A drawing between the two lines is already in the first picture,
    // and its event is harmless, since same() then finds no difference. In the other order that
    // drawing would be missing from the picture and later be taken for an answer to act().
    screen.forgetDrawing();
    screen.grab(r, last);
    // The clock starts before act(), so what act() costs is part of the result: for a key the
    // XTest requests, for "exec to prompt" the whole of startSide().
    const double start = nowMs();
    if (std::getenv("VANTREL_BENCH_SCREEN_TRACE"))
        std::fprintf(stderr, "  start %.3f\n", start);
    act();
    std::optional<double> lastChange;
    for (;;) {
        const double elapsed = nowMs() - start;
        // Before the first change the limit is kTimeoutMs from the start; afterwards it is quietMs
        // from the last change. With quietMs 120, a change at 7.5 and 30 ms gone, 97.5 ms are
        // left. The quiet time is waited for but is not in the result. After the first change
        // there is no overall limit, so the region must come to rest.
        const double wait = lastChange ? *lastChange + quietMs - elapsed : kTimeoutMs - elapsed;
        if (wait <= 0 || !screen.waitForDrawing(wait))
            return lastChange;
        // Taken before the pixels are read, so the time needed to fetch and compare them is not
        // counted. A drawing elsewhere on the screen also wakes the loop, but same() then leaves
        // lastChange as it was.
        const double t = nowMs() - start;
        if (!screen.same(r, last)) {
            screen.grab(r, last);
            lastChange = t;
            if (std::getenv("VANTREL_BENCH_SCREEN_TRACE"))
                std::fprintf(stderr, "  change at %.2f ms\n", t);
        }
    }
}

// Waits until region shows no change for quietMs (or the timeout).
void settle(XServer& screen, const Rect& region, double quietMs)
{
    // Unlike measure(), the quiet time runs from the start, so this returns after quietMs even if
    // nothing was drawn. quietMs must therefore be longer than the program takes to begin drawing.
    // At the timeout it returns without a word, and the caller goes on.
    const Rect r = region.clipped();
    std::vector<char> last;
    screen.forgetDrawing();
    screen.grab(r, last);
    const double start = nowMs();
    double quietSince = start;
    while (nowMs() - start < kTimeoutMs) {
        const double wait = quietSince + quietMs - nowMs();
        if (wait <= 0 || !screen.waitForDrawing(wait))
            return;
        if (!screen.same(r, last)) {
            screen.grab(r, last);
            quietSince = nowMs();
        }
    }
}

// Decides how startSide() builds the command line and how findWindow() learns where the text is.
enum class Kind { Window, XTerm, RawPipes, RawWindow, RawQt };

// One measured program. startSide() creates the process and stopSide() deletes it and clears
// window, but frame, text and row stay, so a stopped side still knows where its next start will
// draw. The rectangles are in screen pixels.
struct Side {
    Kind kind = Kind::Window;
    const char* name = "";
    QProcess* process = nullptr;
    Window window = 0;
    Rect frame;   // the top-level
    Rect text;    // where the text is: the console's viewport, the terminal
    int row = 13; // row height
    Rect viewer;  // where the side's `edit` shows the script (not the window's)
};

struct Config {
    int rounds = 30;
    QStringList only;
    QString cores;
    QString display;
    QString vantrelDir;
    bool quick = false;
    // Without --case the list is empty and every case is wanted. Names must match in full,
    // including spaces and commas.
    bool wants(const QString& name) const { return only.isEmpty() || only.contains(name); }
};

// Takes a copy, since it sorts. The value is interpolated between the two nearest ranks: for {1,
// 2, 3, 4} and p = 0.5 the place is 1.5, so the result lies halfway between 2 and 3, 2.5. An empty
// list gives NaN, which report() relies on.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const std::size_t lo = std::size_t(std::floor(at));
    const std::size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// Runs the cases and keeps their times. run() comes before report(), and after a Failure stopAll()
// ends whatever had been started. A side is known by its index in m_sides, and the same index
// picks its column in Row.
class Bench {
public:
    explicit Bench(const Config& config) : m_config(config) {}

    void run()
    {
        m_octave = QStandardPaths::findExecutable(QStringLiteral("octave-cli"));
        require(!m_octave.isEmpty(), QStringLiteral("octave-cli is not on the PATH"));
        m_xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
        require(!m_xterm.isEmpty(), QStringLiteral("xterm is not on the PATH"));
        require(m_dir.isValid(), QStringLiteral("no temporary folder"));
        m_work = m_dir.path();
        // The order matters: Xvfb sets m_displayName, the connection opens that display, and
        // prepareFiles() needs the Octave path and work folder found above. The sides are started
        // only after that.
        startXvfb();
        m_screen = std::make_unique<XServer>(m_displayName);
        prepareFiles();

        // The places: the window on the left, the others beside it, their viewers further right.
        const auto side = [](Kind kind, const char* name, Rect viewer) {
            Side s;
            s.kind = kind;
            s.name = name;
            s.viewer = viewer;
            return s;
        };
        // The order here is the order of the report's columns, so a side moved or added needs the
        // same change in report() and in the arrays of Row. xterm's viewer of 80 by 25 cells of 6
        // x 13 pixels, plus 4, is 484 x 329. The window has no viewer, because it shows the script
        // inside its own frame.
        m_sides = {side(Kind::Window, "vantrel", {}),
                   side(Kind::XTerm, "xterm", {2000, 0, 80 * 6 + 4, 25 * 13 + 4}),
                   side(Kind::RawPipes, "raw", {2000, 500, 600, 400}),
                   side(Kind::RawWindow, "raw, window's Octave", {2000, 1000, 600, 400}),
                   side(Kind::RawQt, "raw Qt", {})};

        std::printf("Vantrel on the screen (Xvfb %s, Qt's xcb platform) against xterm running "
                    "octave-cli, a raw X client and a raw Qt client: %s, %d cores%s, %d rounds\n\n",
                    m_displayName.constData(), qPrintable(m_octave), QThread::idealThreadCount(),
                    m_config.cores.isEmpty()
                        ? ""
                        : qPrintable(QStringLiteral(" (the programs on %1)").arg(m_config.cores)),
                    m_config.rounds);
        std::fflush(stdout);
        // The start is measured first, while no other side is running. runSession() then starts
        // the sides afresh and keeps them open together for its cases.
        if (m_config.wants(QStringLiteral("exec to prompt")))
            runExec();
        runSession();
        stopXvfb();
    }

    // Prints a table line and a line of name=value fields for each case, and returns 0 when the
    // targets are met, otherwise 1. Targets are judged on medians; the p95 values are for
    // information.
    int report() const
    {
        std::printf(
            "\n| case | Vantrel | xterm | raw | raw, window's Octave | raw Qt | Vantrel / raw | "
            "Vantrel / xterm | Vantrel / raw, window's | window's Octave / raw | "
            "Vantrel / raw Qt | target | met |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
        bool allMet = true;
        for (const auto& [name, row] : m_rows) {
            (void)name;
            auto cell = [&](int i) {
                if (row.values[i].empty())
                    return QStringLiteral("-");
                return QStringLiteral("%1 (p95 %2)")
                    .arg(percentile(row.values[i], 0.5), 0, 'f', 2)
                    .arg(percentile(row.values[i], 0.95), 0, 'f', 2);
            };
            // A side without values gives NaN. Comparisons with NaN are false, so a target that
            // needs a missing side counts as not met instead of passing by accident.
            const double v = percentile(row.values[0], 0.5);
            const double x = percentile(row.values[1], 0.5);
            const double r = percentile(row.values[2], 0.5);
            const double w = percentile(row.values[3], 0.5);
            // Raw Qt is a yardstick, not a target; "-" where it does not take part.
            const double q = percentile(row.values[4], 0.5);
            const bool hasQt = !row.values[4].empty();
            const QString byQt = hasQt ? QString::number(v / q, 'f', 2) : QStringLiteral("-");
            const QString qtLine = hasQt ? QStringLiteral("rawqt=%1 rawqt_p95=%2")
                                               .arg(q, 0, 'f', 3)
                                               .arg(percentile(row.values[4], 0.95), 0, 'f', 3)
                                         : QStringLiteral("rawqt=- rawqt_p95=-");
            QString target = QStringLiteral("-");
            bool met = true;
            // For EnterLike both limits must hold. With xterm at 2.50 ms and raw at 2.00 ms the
            // limits are 2.50 and 2.20, so a Vantrel median of 2.10 passes and one of 2.30 does
            // not. Untargeted cases leave met true and so do not affect the exit status.
            switch (row.target) {
            case Target::EnterLike:
                target = QStringLiteral("<= xterm, <= 1.10 x raw");
                met = v <= x && v <= 1.10 * r;
                break;
            case Target::Xterm:
                target = QStringLiteral("<= xterm");
                met = v <= x;
                break;
            case Target::Frame:
                target = QStringLiteral("<= 16 ms");
                met = v <= 16.0;
                break;
            case Target::Untargeted:
                break;
            }
            allMet = allMet && met;
            std::printf(
                "| %s | %s | %s | %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %s | %s | %s |\n",
                qPrintable(row.name), qPrintable(cell(0)), qPrintable(cell(1)), qPrintable(cell(2)),
                qPrintable(cell(3)), qPrintable(cell(4)), v / r, v / x, v / w, w / r,
                qPrintable(byQt), qPrintable(target),
                row.target == Target::Untargeted ? "-"
                : met                            ? "yes"
                                                 : "no");
            // Spaces would split the value for a reader that goes by fields: "key to glyph" is
            // printed as key_to_glyph.
            QString key = row.name;
            key.replace(u' ', u'_');
            std::printf("bench-screen case=%s vantrel=%.3f xterm=%.3f raw=%.3f rawwin=%.3f "
                        "vantrel_p95=%.3f xterm_p95=%.3f raw_p95=%.3f rawwin_p95=%.3f %s "
                        "result=%s\n",
                        qPrintable(key), v, x, r, w, percentile(row.values[0], 0.95),
                        percentile(row.values[1], 0.95), percentile(row.values[2], 0.95),
                        percentile(row.values[3], 0.95), qPrintable(qtLine),
                        row.target == Target::Untargeted ? "-"
                        : met                            ? "ok"
                                                         : "short");
        }
        std::fflush(stdout);
        return allMet ? 0 : 1;
    }

    // Can be called after a failure at whatever stage, since stopSide() and stopXvfb() do nothing
    // when there is nothing to stop. The programs go first, while their display still exists.
    void stopAll()
    {
        for (Side& s : m_sides)
            stopSide(s);
        stopXvfb();
    }

private:
    enum class Target { Untargeted, EnterLike, Xterm, Frame };
    // The results of one case. Both arrays are indexed by side, in the order of m_sides; missed
    // counts the rounds in which that side showed no change.
    struct Row {
        QString name;
        Target target = Target::Untargeted;
        std::vector<double> values[5];
        int missed[5] = {0, 0, 0, 0, 0};
    };

    void startXvfb()
    {
        // With --display the number is known beforehand, so readiness is seen from the socket,
        // looked for up to 500 times 10 ms apart. If it does not appear, opening the display fails
        // in XServer's constructor, which reports it.
        if (!m_config.display.isEmpty()) {
            const QByteArray name = ':' + m_config.display.toLatin1();
            m_xvfb = ::fork();
            require(m_xvfb >= 0, QStringLiteral("no fork"));
            if (m_xvfb == 0) {
                ::execlp("Xvfb", "Xvfb", name.constData(), "-screen", "0",
                         (QByteArray::number(kScreenWidth) + 'x' +
                          QByteArray::number(kScreenHeight) + "x24")
                             .constData(),
                         "-nolisten", "tcp", "-ac", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            m_displayName = name;
            // Up once its socket is there.
            const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_config.display;
            for (int i = 0; i < 500 && !QFileInfo::exists(socket); ++i)
                sleepMs(10);
            sleepMs(100);
            return;
        }
        // Without a number Xvfb picks a free display itself and writes it to the descriptor named
        // by -displayfd. The child puts the pipe's write end on descriptor 3 for that.
        int fds[2];
        require(::pipe(fds) == 0, QStringLiteral("no pipe"));
        const QByteArray size =
            QByteArray::number(kScreenWidth) + 'x' + QByteArray::number(kScreenHeight) + "x24";
        m_xvfb = ::fork();
        require(m_xvfb >= 0, QStringLiteral("no fork"));
        if (m_xvfb == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 3);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", size.constData(),
                     "-nolisten", "tcp", "-ac", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its write end, so if Xvfb cannot be started, read reports the end
        // of the pipe instead of blocking. The buffer is zeroed and its last byte is left unused,
        // so atoi finds the end of the text.
        char buffer[32] = {};
        std::size_t got = 0;
        while (got < sizeof buffer - 1) {
            const ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
            // The number may arrive in pieces, so reading goes on until the newline, the end of
            // the pipe or an error. "7\n" gives 7 and the display name ":7"; got stays 0 when
            // nothing came, which the check below turns into a failure.
            if (n <= 0 || std::memchr(buffer, '\n', got + std::size_t(n))) {
                got += n > 0 ? std::size_t(n) : 0;
                break;
            }
            got += std::size_t(n);
        }
        ::close(fds[0]);
        const int number = std::atoi(buffer);
        require(got > 0, QStringLiteral("Xvfb did not start (is it installed?)"));
        m_displayName = ':' + QByteArray::number(number);
    }
    void stopXvfb()
    {
        if (m_xvfb > 0) {
            // The connection must go before the server does: Xlib ends the process when its server
            // disappears, and XServer's destructor still sends requests.
            m_screen.reset();
            ::kill(m_xvfb, SIGTERM);
            ::waitpid(m_xvfb, nullptr, 0);
            // Makes a second call harmless, as when stopAll() runs after the server was already
            // stopped.
            m_xvfb = -1;
        }
    }

    void prepareFiles()
    {
        // The window's two stages beside its settings file, as the start benchmark copies them.
        const QString program = m_work + QStringLiteral("/vantrel");
        // Another build's two stages (--vantrel DIR) for a comparison with this one.
        const QString built = m_config.vantrelDir.isEmpty()
                                  ? QStringLiteral(VANTREL_PROGRAM)
                                  : m_config.vantrelDir + QStringLiteral("/vantrel");
        require(QFile::copy(built, program), QStringLiteral("cannot copy %1").arg(built));
        const QString windowProgram =
            m_config.vantrelDir.isEmpty()
                ? QStringLiteral(VANTREL_WINDOW_PROGRAM)
                : m_config.vantrelDir + u'/' +
                      QFileInfo(QStringLiteral(VANTREL_WINDOW_PROGRAM)).fileName();
        const QString windowCopy = m_work + u'/' + QFileInfo(windowProgram).fileName();
        // QFile::copy does not overwrite, so a file of that name already in the folder counts as
        // done.
        require(QFile::exists(windowCopy) || QFile::copy(windowProgram, windowCopy),
                QStringLiteral("cannot copy %1").arg(windowProgram));
        // Octave's EDITOR, when the build has it: the window names it when it is beside.
        const QString forwarder =
            QFileInfo(built).dir().filePath(QStringLiteral("vantrel-forward"));
        if (QFileInfo::exists(forwarder))
            require(QFile::copy(forwarder, m_work + QStringLiteral("/vantrel-forward")),
                    QStringLiteral("cannot copy %1").arg(forwarder));
        m_program = program;
        // The working directory of every side. The script written below lies here, so "edit
        // small.m" finds it without a path.
        m_folder = m_work + QStringLiteral("/work");
        QDir().mkpath(m_folder);
        // Puts the window at the top left corner, 1100 x 800, clear of the sides that start at x =
        // 1150. The bytes are kept in memory, because startSide() writes the file anew before each
        // start, so settings saved by the last run do not carry over.
        m_settings = "[Octave]\r\nExePath=" + m_octave.toUtf8() +
                     "\r\nLastDir=" + m_folder.toUtf8() +
                     "\r\n[GUI]\r\nMainForm_Left=0\r\nMainForm_Top=0\r\nMainForm_Width=1100\r\n"
                     "MainForm_Height=800\r\n";
        QFile script(m_folder + QStringLiteral("/small.m"));
        require(script.open(QIODevice::WriteOnly), QStringLiteral("cannot write the script"));
        for (int i = 1; i <= 20; ++i)
            script.write(QByteArray("x") + QByteArray::number(i) + " = " + QByteArray::number(i) +
                         " * 2;  % line " + QByteArray::number(i) + "\n");
        script.close();
        // xterm's Octave lists the candidates at the first Tab, as the window does.
        QFile inputrc(m_work + QStringLiteral("/xterm.inputrc"));
        require(inputrc.open(QIODevice::WriteOnly), QStringLiteral("cannot write an inputrc"));
        inputrc.write("set show-all-if-ambiguous on\nset bell-style none\n");
        inputrc.close();
    }

    QStringList pinned(const QString& program, const QStringList& args, QString* exe) const
    {
        // With cores "2,3" the command becomes: taskset -c 2,3 PROGRAM ARGS. Without taskset the
        // program would inherit the mask that keepOff() gave the driver and run on just the cores
        // meant to be left to the driver and the X server.
        if (m_config.cores.isEmpty()) {
            *exe = program;
            return args;
        }
        // taskset execs the program: the pid stays the program's.
        *exe = QStringLiteral("taskset");
        return QStringList{QStringLiteral("-c"), m_config.cores, program} + args;
    }

    // Returns as soon as the process runs, long before it draws. findWindow() must follow before
    // focus(), since window is 0 until then; runExec() instead measures the drawing with the place
    // it learned earlier.
    void startSide(Side& s)
    {
        stopSide(s);
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_displayName));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p->setWorkingDirectory(m_folder);
        QString program;
        QStringList args;
        switch (s.kind) {
        case Kind::Window: {
            QFile f(m_work + QStringLiteral("/vantrel.ini"));
            require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        f.write(m_settings) == m_settings.size(),
                    QStringLiteral("cannot write the settings"));
            f.close();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("VANTREL_BENCH_PAINTED"), QStringLiteral("1"));
            // The copy has no functions folder beside it: the sources' one, as the raw side's.
            env.insert(QStringLiteral("VANTREL_OCTAVE_DIR"),
                       QStringLiteral(VANTREL_OCTAVE_FUNCTIONS));
            // A scale factor from the caller's environment would change the sizes in pixels, and
            // with them the places and the amount of drawing compared.
            env.remove(QStringLiteral("QT_SCALE_FACTOR"));
            program = m_program;
            args = {QStringLiteral("--new-window")};
            // Standard output is dropped, but standard error stays a pipe, because findWindow()
            // reads the line with the console's place from it. The other sides send their errors
            // straight on to the driver's own.
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setReadChannel(QProcess::StandardError);
            break;
        }
        case Kind::XTerm:
            env.insert(QStringLiteral("INPUTRC"), m_work + QStringLiteral("/xterm.inputrc"));
            // Octave's edit appends the file name, so cat prints the script in a second xterm, and
            // -hold keeps that window after cat has ended. Its corner is the viewer's, which is
            // where windowAt() looks for it later.
            env.insert(QStringLiteral("EDITOR"),
                       QStringLiteral("%1 -geometry 80x25+%2+%3 -fn fixed -hold -e cat")
                           .arg(m_xterm)
                           .arg(s.viewer.x)
                           .arg(s.viewer.y));
            program = m_xterm;
            args = {QStringLiteral("-geometry"),
                    QStringLiteral("100x40+1150+0"),
                    QStringLiteral("-fn"),
                    QStringLiteral("fixed"),
                    QStringLiteral("+sb"),
                    QStringLiteral("-bg"),
                    QStringLiteral("white"),
                    QStringLiteral("-fg"),
                    QStringLiteral("black"),
                    QStringLiteral("-e"),
                    m_octave,
                    QStringLiteral("--no-history")};
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            break;
        case Kind::RawQt:
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("QT_SCALE_FACTOR"));
            program = QStringLiteral(VANTREL_RAWQT);
            args = {QStringLiteral("--mode"),     QStringLiteral("pipes"),
                    QStringLiteral("--octave"),   m_octave,
                    QStringLiteral("--workdir"),  m_folder,
                    QStringLiteral("--geometry"), QStringLiteral("606x420+0+850"),
                    QStringLiteral("--title"),    QString::fromLatin1(s.name)};
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            break;
        case Kind::RawPipes:
        case Kind::RawWindow: {
            // Both raw X sides run the same program and differ in the mode, the place and the
            // functions folder. The first covers y = 560 to 980 and the second starts at 1000, so
            // neither draws over the other.
            const bool window = s.kind == Kind::RawWindow;
            program = QStringLiteral(VANTREL_RAWX);
            const QString geometry =
                window ? QStringLiteral("606x420+1150+1000") : QStringLiteral("606x420+1150+560");
            args = {QStringLiteral("--mode"),
                    window ? QStringLiteral("window") : QStringLiteral("pipes"),
                    QStringLiteral("--octave"), m_octave, QStringLiteral("--workdir"), m_folder,
                    QStringLiteral("--geometry"), geometry, QStringLiteral("--title"),
                    QString::fromLatin1(s.name), QStringLiteral("--editor"),
                    // Octave's edit puts the file's name last: it is --show's value.
                    QStringLiteral("%1 --geometry %2x%3+%4+%5 --show")
                        .arg(QStringLiteral(VANTREL_RAWX))
                        .arg(s.viewer.w)
                        .arg(s.viewer.h)
                        .arg(s.viewer.x)
                        .arg(s.viewer.y)};
            if (window)
                args << QStringLiteral("--path") << QStringLiteral(VANTREL_OCTAVE_FUNCTIONS);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            break;
        }
        }
        p->setProcessEnvironment(env);
        QString exe;
        args = pinned(program, args, &exe);
        p->start(exe, args);
        require(p->waitForStarted(kTimeoutMs), QStringLiteral("cannot start %1").arg(program));
        s.process = p;
    }

    // Does nothing for a side that is not running. A program that ignores SIGTERM for kTimeoutMs
    // is killed, so a hanging side cannot stop the run for good.
    void stopSide(Side& s)
    {
        if (!s.process)
            return;
        // SIGTERM: the window closes as for a logout (saving, ending its Octave); the others end.
        s.process->terminate();
        if (!s.process->waitForFinished(kTimeoutMs)) {
            s.process->kill();
            s.process->waitForFinished();
        }
        delete s.process;
        s.process = nullptr;
        s.window = 0;
    }

    // Waits for the side's window and its first prompt; learns where its text is.
    void findWindow(Side& s)
    {
        const double start = nowMs();
        for (;;) {
            QCoreApplication::processEvents();
            // The pid works with --cores too, as taskset becomes the program it starts. A match of
            // 100 pixels or less in width is passed over and looked for again 5 ms later.
            const auto w = m_screen->windowOf(s.process->processId(),
                                              s.kind == Kind::XTerm ? "XTerm" : nullptr);
            if (w && w->second.w > 100) {
                s.window = w->first;
                s.frame = w->second;
                break;
            }
            require(nowMs() - start < kTimeoutMs,
                    QStringLiteral("%1 showed no window").arg(QString::fromLatin1(s.name)));
            sleepMs(5);
        }
        if (s.kind == Kind::Window) {
            // The window says where its console is once its prompt is painted.
            QByteArray said;
            while (!said.contains("console ")) {
                require(s.process->waitForReadyRead(kTimeoutMs) || s.process->canReadLine(),
                        QStringLiteral("vantrel did not say where its console is"));
                said += s.process->readAllStandardError();
            }
            // A read can end in the middle of the line, so reading goes on until its newline is
            // there; otherwise the last numbers could be cut short or missing.
            while (!said.mid(said.indexOf("console ")).contains('\n')) {
                s.process->waitForReadyRead(1000);
                said += s.process->readAllStandardError();
            }
            // The line holds x, y, width, height and row height after the word. As an example,
            // "console 10 60 700 500 14" gives the text rectangle {10, 60, 700, 500} and a row of
            // 14.
            const QList<QByteArray> f =
                said.mid(said.indexOf("console ")).split('\n').first().split(' ');
            s.text = {f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt(),
                      f.value(4).toInt()};
            s.row = f.value(5).toInt();
        } else {
            s.text = s.frame;
            s.row = 13;
        }
        // For the sides that print no such line, this quiet time is what stands for the first
        // prompt being there.
        settle(*m_screen, s.frame, 300);
    }

    // Comes before the keys or the wheel of a round, since the sides share one keyboard and one
    // pointer. The wait lets a redraw caused by the focus, such as that of a cursor, end before a
    // measurement begins.
    void focus(Side& s)
    {
        m_screen->pointTo(s.text.x + s.text.w / 2, s.text.y + s.text.h / 2);
        m_screen->focus(s.window);
        settle(*m_screen, s.frame, 60);
    }

    // xterm's line editor keeps what a round left on its line; the others' lines are empty.
    void clearLine(Side& s)
    {
        if (s.kind != Kind::XTerm)
            return;
        m_screen->key(XK_u, XK_Control_L);
        settle(*m_screen, bottomRows(s, 2), 40);
    }

    Rect bottomRows(const Side& s, int rows) const
    {
        // The half row covers the pixels left under the last full row. In a raw window of 420
        // pixels 32 rows of 13 end at 416, leaving 4; two rows make h = 26 + 6 = 32. The input
        // line is in this strip only because runSession() has filled the screen.
        const int h = rows * s.row + s.row / 2;
        return {s.text.x, s.text.y + s.text.h - h, s.text.w, h};
    }

    void record(const QString& name, Target target, int side, std::optional<double> value)
    {
        // A new name gets the next free number, which is also its place in m_order after the
        // append below. The two must stay in step, since the number is the key by which report()
        // orders the cases.
        Row& row = m_rows[m_order.contains(name) ? m_order.indexOf(name) : int(m_order.size())];
        if (!m_order.contains(name))
            m_order << name;
        row.name = name;
        row.target = target;
        if (value) {
            row.values[side].push_back(*value);
            return;
        }
        // A round that showed nothing is counted and told; the case fails when many did.
        ++row.missed[side];
        // A round adds either a value or a miss for its side, so their sum is the number of the
        // round: 4 values and the first miss make round 5.
        std::fprintf(stderr, "%s: %s showed nothing in round %d\n", qPrintable(name),
                     m_sides[std::size_t(side)].name,
                     int(row.values[side].size()) + row.missed[side]);
        // One miss is allowed, or a tenth of the rounds if that is more: with 30 rounds three pass
        // and the fourth ends the run.
        require(row.missed[side] <= std::max(1, m_config.rounds / 10),
                QStringLiteral("%1: %2 showed nothing too often")
                    .arg(name, QString::fromLatin1(m_sides[std::size_t(side)].name)));
    }

    // Every round runs all sides, the first one moving on by one each round.
    void eachRound(int rounds, const std::function<void(int)>& one)
    {
        // With five sides round 0 runs 0 1 2 3 4 and round 1 runs 1 2 3 4 0. After five rounds
        // each side has had each position once, so slow drift of the machine or the effect of the
        // side before falls on all alike.
        const int sides = int(m_sides.size());
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < sides; ++k)
                one((round + k) % sides);
    }

    void runExec()
    {
        const QString name = QStringLiteral("exec to prompt");
        // Learns each side's place once, and warms the disk cache.
        for (Side& s : m_sides) {
            startSide(s);
            findWindow(s);
            stopSide(s);
        }
        sleepMs(200);
        eachRound(m_config.rounds, [&](int i) {
            Side& s = m_sides[std::size_t(i)];
            // The place learned in the first pass. It holds for the new start because the settings
            // and the geometry arguments are the same each time, and the window itself does not
            // exist yet when measuring begins.
            const Rect region = s.text;
            // A start draws in several steps with pauses between them, so the quiet time here is
            // the longest of the cases. A shorter one could take an early step for the prompt.
            const auto t = measure(
                *m_screen, region, [&] { startSide(s); }, 400);
            record(name, Target::Xterm, i, t);
            if (s.kind == Kind::Window) {
                // Its stderr must be read, or it blocks one day.
                s.process->readAllStandardError();
            }
            stopSide(s);
            // Waits until the closed window is gone from the screen, so that its disappearance is
            // not seen as the next side's first drawing.
            settle(*m_screen, region, 100);
        });
    }

    // Prepares, without measuring. It waits for 150 ms without drawing, not for the prompt itself,
    // so it suits commands that answer quickly.
    void enter(Side& s, const QByteArray& line)
    {
        m_screen->type(line + '\n');
        settle(*m_screen, s.text, 150);
    }

    void runSession()
    {
        for (Side& s : m_sides) {
            startSide(s);
            findWindow(s);
        }
        // A full screen: the input line on the last row, the wheel has rows to go back to.
        for (Side& s : m_sides) {
            focus(s);
            // Eighty rows are more than the 40 of xterm or the 32 of the raw X windows, so the
            // input line is pushed to the bottom, where bottomRows() looks.
            enter(s, "disp((1:80)')");
            // 79 letters and a newline are 80 characters, and 12500 times that is 1,000,000: the
            // text for the flood case. It is built here, so the flood's time holds the output and
            // not the making of the string.
            enter(s, "s1 = repmat([repmat('a', 1, 79) \"\\n\"], 1, 12500);");
        }
        const int rounds = m_config.rounds;
        if (m_config.wants(QStringLiteral("key to glyph"))) {
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                focus(s);
                const auto t = measure(
                    *m_screen, bottomRows(s, 2), [&] { m_screen->key('x'); }, 120);
                record(QStringLiteral("key to glyph"), Target::Frame, i, t);
                // Takes the letter away again and waits, so the next round finds the same empty
                // line and the new glyph is a change.
                m_screen->key(XK_BackSpace);
                settle(*m_screen, bottomRows(s, 2), 80);
            });
        }
        if (m_config.wants(QStringLiteral("Enter to prompt"))) {
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                focus(s);
                clearLine(s);
                // Typed and drawn before the clock starts, so just the Return is measured. The
                // semicolon keeps Octave from printing the value, which leaves the new prompt as
                // the answer.
                m_screen->type("x=1;");
                settle(*m_screen, bottomRows(s, 3), 80);
                const auto t = measure(
                    *m_screen, bottomRows(s, 3), [&] { m_screen->key(XK_Return); }, 120);
                record(QStringLiteral("Enter to prompt"), Target::EnterLike, i, t);
            });
        }
        if (m_config.wants(QStringLiteral("flood, 1 MB"))) {
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                focus(s);
                clearLine(s);
                m_screen->type("fputs(stdout, s1);");
                settle(*m_screen, bottomRows(s, 3), 80);
                // The bottom rows keep changing while the text runs through, and the last change
                // is the prompt after it. The longer quiet time keeps a short pause in the output
                // from being taken for the end.
                const auto t = measure(
                    *m_screen, bottomRows(s, 3), [&] { m_screen->key(XK_Return); }, 200);
                record(QStringLiteral("flood, 1 MB"), Target::Untargeted, i, t);
            });
        }
        if (m_config.wants(QStringLiteral("Tab to list"))) {
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                focus(s);
                clearLine(s);
                // Each list follows other output: one list scrolled in under another would leave
                // the screen as it was.
                enter(s, "disp(" + QByteArray::number(++m_tick) + ")");
                m_screen->type("dis");
                settle(*m_screen, bottomRows(s, 2), 80);
                // The window's list is a window of its own under the caret.
                Rect region = s.text;
                if (s.kind == Kind::Window)
                    region.h = kScreenHeight - region.y;
                const auto t = measure(
                    *m_screen, region, [&] { m_screen->key(XK_Tab); }, 150);
                record(QStringLiteral("Tab to list"), Target::Xterm, i, t);
                // Closes the list first, so that the three Backspaces reach the input line and
                // remove the three letters of "dis".
                if (s.kind == Kind::Window)
                    m_screen->key(XK_Escape);
                for (int k = 0; k < 3; ++k)
                    m_screen->key(XK_BackSpace);
                settle(*m_screen, region, 100);
            });
        }
        if (m_config.wants(QStringLiteral("wheel notch"))) {
            // Rows that all differ: three rows up never look like the rows before.
            for (Side& s : m_sides) {
                focus(s);
                clearLine(s);
                enter(s, "disp((1:80)')");
            }
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                focus(s);
                const auto t = measure(
                    *m_screen, s.text, [&] { m_screen->wheel(Button4); }, 120);
                record(QStringLiteral("wheel notch"), Target::Xterm, i, t);
                // One notch back down returns to the newest rows; otherwise later rounds would
                // start higher and in the end have nothing left to scroll.
                m_screen->wheel(Button5);
                settle(*m_screen, s.text, 80);
            });
        }
        if (m_config.wants(QStringLiteral("edit to text"))) {
            eachRound(rounds, [&](int i) {
                Side& s = m_sides[std::size_t(i)];
                // Raw Qt's edit would show the raw X client's viewer, nothing of Qt's.
                if (s.kind == Kind::RawQt)
                    return;
                focus(s);
                clearLine(s);
                m_screen->type("edit small.m");
                settle(*m_screen, bottomRows(s, 2), 80);
                // The others open the script in a viewer of their own, while the window shows it
                // inside its frame. For a frame {0, 0, 1100, 800} and a console at (10, 60) the
                // region is {10, 60, 1090, 740}: from the console's corner to the frame's lower
                // right.
                Rect region = s.viewer;
                if (s.kind == Kind::Window)
                    region = {s.text.x, s.text.y, s.frame.x + s.frame.w - s.text.x,
                              s.frame.y + s.frame.h - s.text.y};
                const auto t = measure(
                    *m_screen, region, [&] { m_screen->key(XK_Return); }, 250);
                record(QStringLiteral("edit to text"), Target::Untargeted, i, t);
                if (s.kind == Kind::Window) {
                    // The keyboard is in the editor now: close the tab, back to the console.
                    m_screen->key(XK_w, XK_Control_L);
                    settle(*m_screen, region, 100);
                    m_screen->key(XK_0, XK_Control_L);
                } else if (const auto viewer = m_screen->windowAt(s.viewer.x, s.viewer.y)) {
                    // A viewer left open would be covered by the next one with the same picture,
                    // and measure() would see no change.
                    m_screen->kill(*viewer);
                }
                settle(*m_screen, region, 150);
            });
        }
        for (Side& s : m_sides)
            stopSide(s);
    }

    Config m_config;
    // Deletes the folder with the copied programs, the settings and the script when Bench is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_work;
    QString m_folder;
    QString m_octave;
    QString m_xterm;
    QString m_program;
    QByteArray m_settings;
    QByteArray m_displayName;
    // Above 0 while the server runs. A failed fork leaves it at -1, so stopXvfb() has nothing to
    // signal.
    pid_t m_xvfb = -1;
    std::unique_ptr<XServer> m_screen;
    std::vector<Side> m_sides;
    // The case names in the order they were first recorded; a name's index here is its key in
    // m_rows.
    QStringList m_order;
    int m_tick = 0;
    std::map<int, Row> m_rows;
};

// With --cores the measured programs run there; the driver and the X server keep off them.
void keepOff(const QString& cores)
{
    // Starts from the cores this process may use now, so the reduced set stays within them. If
    // they cannot be read, nothing is changed.
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        return;
    cpu_set_t rest = all;
    // For "2-3,6" the part "2-3" clears cores 2 and 3, and "6" stands for both ends of its range.
    // Single numbers and ranges with a dash are what is understood.
    for (const QString& part : cores.split(u',')) {
        const QStringList range = part.split(u'-');
        const int from = range.value(0).toInt();
        const int to = range.size() > 1 ? range.value(1).toInt() : from;
        for (int c = from; c <= to; ++c)
            CPU_CLR(c, &rest);
    }
    // If the list names every core, nothing would be left and the kernel would refuse an empty
    // set, so the driver then keeps the cores it had.
    if (CPU_COUNT(&rest) > 0)
        sched_setaffinity(0, sizeof rest, &rest);
}

} // namespace

// Exit status 0 means that the targets were met or that --quick was given, 1 that a target was
// missed, and 2 a wrong option or a run that failed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    Config config;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quick")) {
            config.quick = true;
            config.rounds = 1;
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            // Text that is not a number reads as 0 and becomes one round. The options are taken in
            // order, so --rounds after --quick sets the number of rounds but keeps quick's exit
            // status.
            config.rounds = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--case") && i + 1 < args.size()) {
            // Split at semicolons because a case name can hold a comma, as "flood, 1 MB" does.
            config.only = args[++i].split(u';', Qt::SkipEmptyParts);
        } else if (args[i] == QLatin1String("--vantrel") && i + 1 < args.size()) {
            config.vantrelDir = args[++i];
        } else if (args[i] == QLatin1String("--display") && i + 1 < args.size()) {
            config.display = args[++i];
        } else if (args[i] == QLatin1String("--cores") && i + 1 < args.size()) {
            config.cores = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--rounds N] [--case NAME[;NAME...]] [--cores LIST] "
                         "[--display N] [--vantrel BUILD_DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    // Has to come before run(), because Xvfb is forked there and inherits the set of cores.
    if (!config.cores.isEmpty())
        keepOff(config.cores);
    ::signal(SIGPIPE, SIG_IGN);
    // Declared outside the try block, so the handler can still reach it to stop what was started.
    Bench bench(config);
    try {
        bench.run();
        const int status = bench.report();
        return config.quick ? 0 : status;
    } catch (const Failure& failure) {
        bench.stopAll();
        std::fprintf(stderr, "bench failed: %s\n", qPrintable(failure.what));
        return 2;
    }
}
