#include "ConsoleDecoder.h"

#include "ConsoleUtf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using State = ConsoleDecoder::State;

// Total length of one of the console's own escape sequences, decided by the byte after ESC.
// A line end is never part of one (see the table).
int escapeLength(unsigned char kind)
{
    switch (kind) {
    case '\t':
    case ' ':
    case '.':
    case 0xc4:
        return 3;
    case '!':
    case '/':
    case 0xc5:
        return 4;
    default:
        return 2;
    }
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Where the run of characters at p ends: at the first control byte (below 0x20, or DEL) or at
// end. Eight bytes at a time; also says whether any byte of the run is above ASCII.
const unsigned char* runEndOf(const unsigned char* p, const unsigned char* end, bool* nonAscii)
{
    std::uint64_t high = 0;
    while (end - p >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        // A byte below 0x20 borrows into its high bit only if that bit was clear; DEL is
        // found as a zero byte of w ^ 0x7f7f...
        const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
        const std::uint64_t del = w ^ (kOnes * 0x7f);
        if (control | ((del - kOnes) & ~del & kHighs))
            break;
        high |= w;
        p += 8;
    }
    while (p < end && *p >= 0x20 && *p != 0x7f) {
        high |= *p;
        ++p;
    }
    *nonAscii = (high & kHighs) != 0;
    return p;
}

// The entry of the 256-colour table nearest to an RGB colour, from the cube or the greys.
int nearestPaletteColour(int r, int g, int b)
{
    static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    const auto level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(levels[i] - v) < std::abs(levels[best] - v))
                best = i;
        }
        return best;
    };
    const int ri = level(r);
    const int gi = level(g);
    const int bi = level(b);
    const auto distance = [&](int cr, int cg, int cb) {
        return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    };
    const int cube = 16 + 36 * ri + 6 * gi + bi;
    const int cubeDistance = distance(levels[ri], levels[gi], levels[bi]);
    const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int greyLevel = 8 + 10 * grey;
    return distance(greyLevel, greyLevel, greyLevel) < cubeDistance ? 232 + grey : cube;
}

// One cell per byte; the cell is built as one 64-bit word so the loop vectorises.
// What a byte does in a state; the table gives the action and the state that follows.
enum class Action : std::uint8_t {
    Ignore,         // part of the sequence, nothing to do
    Print,          // a printable ASCII character
    PrintByte,      // a byte that is no character, shown as a replacement mark
    Tab,            // a cell that reaches to the next tab stop
    LineFeed,       // on to the next line
    CarriageReturn, // back to the line's start
    Utf8Start,      // the lead byte of a character the end of a write cut
    Utf8Continue,   // its next byte, if it is one
    Utf8Break,      // the character broke off: its bytes stand alone, the byte is read again
    EscStart,       // ESC
    EscDispatch,    // the byte after ESC that makes one of the console's codes of 2 bytes
    EscCollect,     // a byte of one of the console's longer codes
    EscCut,         // a line end ends one of the console's codes early and is read again
    CsiStart,       // ESC [
    CsiDigit,       // a digit of a parameter
    CsiSeparator,   // ';' or ':' between parameters
    CsiDispatch,    // the final byte of a sequence the console may act on
    CsiDrop,        // the final byte of a sequence the console drops
    CsiAbort,       // a byte that cannot be part of the sequence: it ends it, and is read again
    OscStart,       // ESC ]
    StringStart,    // ESC P, ESC X, ESC ^, ESC _
    StringPut,      // a byte of a string's body
    StringC1,       // 0x9C: ST, unless it continues a character of the body
    StringEnd,      // BEL after an OSC, or the backslash of ESC backslash
    StringCancel,   // CAN or SUB cut the string off
    StringAbandon,  // ESC and anything but a backslash: the string ends, an escape begins
};

struct Transition {
    Action action = Action::Ignore;
    State next = State::Ground;
};

struct Table {
    std::array<std::array<Transition, 256>, ConsoleDecoder::kStateCount> rows{};

    constexpr void set(State s, int lo, int hi, Action action, State next)
    {
        for (int b = lo; b <= hi; ++b)
            rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(b)] = {action, next};
    }
    constexpr void set(State s, int b, Action action, State next) { set(s, b, b, action, next); }

    constexpr Table()
    {
        using A = Action;
        using S = State;

        set(S::Ground, 0x00, 0xff, A::PrintByte, S::Ground);
        set(S::Ground, 0x20, 0x7e, A::Print, S::Ground);
        set(S::Ground, '\t', A::Tab, S::Ground);
        set(S::Ground, '\n', A::LineFeed, S::Ground);
        set(S::Ground, '\r', A::CarriageReturn, S::Ground);
        set(S::Ground, 0x1b, A::EscStart, S::Escape);
        for (int b = 0x80; b <= 0xff; ++b) {
            if (ConsoleUtf8::sequenceLength(static_cast<unsigned char>(b)) > 0)
                set(S::Ground, b, A::Utf8Start, S::Utf8);
        }

        set(S::Utf8, 0x00, 0xff, A::Utf8Break, S::Ground);
        set(S::Utf8, 0x80, 0xbf, A::Utf8Continue, S::Utf8);

        // The console's own codes: ESC and any byte, and one or two more after some of them.
        // The five that open a CSI or a string are a terminal's. A line end is never part of
        // a code, so that no line of output is lost to a stray ESC.
        set(S::Escape, 0x00, 0xff, A::EscDispatch, S::Ground);
        for (const int b : {int{'\t'}, int{' '}, int{'.'}, 0xc4, int{'!'}, int{'/'}, 0xc5})
            set(S::Escape, b, A::EscCollect, S::EscapeIntermediate);
        set(S::Escape, '[', A::CsiStart, S::CsiEntry);
        set(S::Escape, ']', A::OscStart, S::OscString);
        for (const int b : {'P', 'X', '^', '_'})
            set(S::Escape, b, A::StringStart, S::String);
        set(S::EscapeIntermediate, 0x00, 0xff, A::EscCollect, S::EscapeIntermediate);
        for (const S s : {S::Escape, S::EscapeIntermediate}) {
            set(s, '\n', A::EscCut, S::Ground);
            set(s, '\r', A::EscCut, S::Ground);
        }

        // CSI: parameters, then intermediates, then the final byte. A byte that belongs to
        // none of them (a control byte, ESC, DEL, anything above ASCII) ends the sequence.
        for (const S s : {S::CsiEntry, S::CsiParam, S::CsiIntermediate, S::CsiIgnore})
            set(s, 0x00, 0xff, A::CsiAbort, S::Ground);
        for (const S s : {S::CsiEntry, S::CsiParam}) {
            set(s, '0', '9', A::CsiDigit, S::CsiParam);
            set(s, ':', ';', A::CsiSeparator, S::CsiParam);
            // A private marker: the console acts on no private sequence.
            set(s, '<', '?', A::Ignore, S::CsiIgnore);
            set(s, 0x20, 0x2f, A::Ignore, S::CsiIntermediate);
            set(s, 0x40, 0x7e, A::CsiDispatch, S::Ground);
        }
        set(S::CsiIntermediate, 0x20, 0x2f, A::Ignore, S::CsiIntermediate);
        set(S::CsiIntermediate, 0x30, 0x3f, A::Ignore, S::CsiIgnore);
        set(S::CsiIntermediate, 0x40, 0x7e, A::CsiDrop, S::Ground);
        set(S::CsiIgnore, 0x20, 0x3f, A::Ignore, S::CsiIgnore);
        set(S::CsiIgnore, 0x40, 0x7e, A::CsiDrop, S::Ground);

        // Strings: the body is dropped, whatever it holds, up to its end.
        for (const S s : {S::OscString, S::String}) {
            set(s, 0x00, 0xff, A::StringPut, s);
            set(s, 0x18, A::StringCancel, S::Ground);
            set(s, 0x1a, A::StringCancel, S::Ground);
            set(s, 0x1b, A::Ignore, S::StringEscape);
            set(s, 0x9c, A::StringC1, s);
        }
        set(S::OscString, 0x07, A::StringEnd, S::Ground);
        set(S::StringEscape, 0x00, 0xff, A::StringAbandon, S::Escape);
        set(S::StringEscape, '\\', A::StringEnd, S::Ground);
    }
};

constexpr Table kTable;

} // namespace

// Where the n-th LF from the end is (n >= 1), or npos when there are fewer; eight bytes at a
// time, as a write of a long line has none and would be searched byte by byte. In w ^ 0x0a0a...
// a zero byte is exactly one whose high bit the sum below leaves clear (no carry crosses into
// the next byte); the LFs of a word are counted without a popcount instruction, which the
// baseline x86-64 does not have.
std::size_t ConsoleDecoder::nthLineEndFromEnd(std::string_view bytes, int n)
{
    constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7f;
    std::size_t i = bytes.size();
    while (i >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i - 8, sizeof w);
        const std::uint64_t t = w ^ (kOnes * '\n');
        // One bit a LF, at the top of its byte; the product sums the bytes into the top one.
        const std::uint64_t mask = ~(((t & kLows) + kLows) | t | kLows);
        const int found = static_cast<int>(((mask >> 7) * kOnes) >> 56);
        if (found >= n)
            break;
        n -= found;
        i -= 8;
    }
    while (i > 0) {
        if (bytes[--i] == '\n' && --n == 0)
            return i;
    }
    return std::string_view::npos;
}

void ConsoleDecoder::reset()
{
    *this = ConsoleDecoder(*m_store, *m_events);
}

ConsoleCell ConsoleDecoder::style() const
{
    ConsoleCell cell{};
    cell.length = 1;
    cell.attributes = static_cast<std::uint8_t>(static_cast<unsigned>(ConsoleCell::Kind::Text) |
                                                (m_bold ? ConsoleCell::kBoldBit : 0));
    cell.fgColour = m_sgrFg < 0 ? m_fg : paletteColour(m_sgrFg);
    cell.bgColour = m_sgrBg < 0 ? m_bg : paletteColour(m_sgrBg);
    return cell;
}

void ConsoleDecoder::write(std::string_view bytes, ConsoleColour fg, ConsoleColour bg)
{
    m_fg = fg;
    m_bg = bg;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    bool skipTried = bytes.size() < kSkipMinBytes;
    while (p < end) {
        // Ground: runs of characters go into cells in bulk, line ends at once; the table
        // takes every other byte.
        if (m_state == State::Ground) {
            const unsigned char c = *p;
            if (c >= 0x20 && c != 0x7f) {
                bool nonAscii = false;
                const unsigned char* runEnd = runEndOf(p, end, &nonAscii);
                const unsigned char* next =
                    m_store->writeRun(p, runEnd, runEnd == end, nonAscii, style());
                if (next != p) {
                    p = next;
                    m_homed = false;
                    continue;
                }
                // A character cut by the end of this write waits for the rest.
            } else if (c == '\n') {
                m_store->newLine();
                m_homed = false;
                ++p;
                if (!skipTried) {
                    skipTried = true;
                    p = skipUnseenLines(p, end);
                }
                continue;
            } else if (c == '\r') {
                m_store->setColumn(0);
                m_homed = false;
                ++p;
                continue;
            } else if (c == 0x1b && end - p >= 2) {
                // One of the console's own codes, whole in this write: the table says which
                // bytes make one, the cell goes in at once.
                const unsigned char kind = p[1];
                const Action action =
                    kTable.rows[static_cast<std::size_t>(State::Escape)][kind].action;
                int n = action == Action::EscDispatch ? 2 : 0;
                if (action == Action::EscCollect && end - p >= escapeLength(kind)) {
                    n = escapeLength(kind);
                    for (int i = 2; i < n; ++i) {
                        if (kTable.rows[static_cast<std::size_t>(State::EscapeIntermediate)][p[i]]
                                .action != Action::EscCollect)
                            n = 0;
                    }
                }
                if (n > 0) {
                    putCode(p, n, ConsoleCell::Kind::Graphic);
                    p += n;
                    continue;
                }
            }
        } else if ((m_state == State::OscString || m_state == State::String) && *p >= 0x20 &&
                   *p < 0x7f) {
            // A string's body: printable ASCII in bulk, the rest through the table.
            const unsigned char* q = p;
            while (q < end && *q >= 0x20 && *q < 0x7f)
                ++q;
            if (m_stringKind == StringKind::Osc && m_osc.size() < kOscKeep)
                m_osc.append(reinterpret_cast<const char*>(p),
                             std::min<std::size_t>(static_cast<std::size_t>(q - p),
                                                   kOscKeep - m_osc.size()));
            m_stringUtf8Left = 0;
            m_stringLast = q[-1];
            p = q;
            continue;
        }
        if (step(*p))
            ++p;
    }
}

// A flood arrives in reads far larger than the store: a read of 1 MB holds some 20,000 short
// lines, of which the store keeps 1024. Those the rest of the read pushes out again are never
// seen, so they are only counted, not decoded. That holds for lines that leave nothing behind:
// no escape (colours, a clear of the screen) and shorter than a line of the store, so that each
// makes exactly one row. p stands at the start of a line with nothing unfinished; returns where
// decoding goes on.
const unsigned char* ConsoleDecoder::skipUnseenLines(const unsigned char* p,
                                                     const unsigned char* end)
{
    const std::string_view rest(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(end - p));
    // What follows the kLineCount-th line end from the end fills every row of the store.
    const std::size_t keep = nthLineEndFromEnd(rest, ConsoleLineStore::kLineCount);
    if (keep == std::string_view::npos)
        return p;
    // Lines are skipped up to that line end, and only those that end before an escape.
    const std::size_t stop = std::min(rest.find('\x1b'), keep + 1);
    std::size_t at = 0;
    while (at < stop) {
        const std::size_t lineEnd = rest.find('\n', at);
        if (lineEnd >= stop ||
            lineEnd - at >= static_cast<std::size_t>(ConsoleLineStore::kMaxLineCells))
            break;
        m_store->newLine();
        at = lineEnd + 1;
    }
    return p + at;
}

// The common case: printable ASCII and whole UTF-8 characters, written straight into cells.

// One byte the slow way: sequences, their cut ends, control bytes.
bool ConsoleDecoder::step(unsigned char b)
{
    using ConsoleUtf8::continues;
    const Transition t = kTable.rows[static_cast<std::size_t>(m_state)][b];
    m_state = t.next;
    switch (t.action) {
    case Action::Ignore:
        return true;
    case Action::Print: {
        m_homed = false;
        ConsoleCell cell = style();
        cell.bytes[0] = static_cast<char>(b);
        m_store->putCell(cell);
        return true;
    }
    case Action::PrintByte:
        m_homed = false;
        putByte(b, ConsoleCell::Kind::Byte);
        return true;
    case Action::Tab:
        m_homed = false;
        putByte(b, ConsoleCell::Kind::Tab);
        return true;
    case Action::LineFeed:
        m_homed = false;
        m_store->newLine();
        return true;
    case Action::CarriageReturn:
        m_homed = false;
        m_store->setColumn(0);
        return true;
    case Action::Utf8Start:
        m_homed = false;
        m_pending[0] = b;
        m_pendingCount = 1;
        m_pendingNeed = ConsoleUtf8::sequenceLength(b);
        return true;
    case Action::Utf8Continue:
        if (!continues(m_pending[0], m_pendingCount, b)) {
            putPendingAsBytes();
            m_state = State::Ground;
            return false;
        }
        m_pending[static_cast<std::size_t>(m_pendingCount++)] = b;
        if (m_pendingCount == m_pendingNeed) {
            putPending(ConsoleCell::Kind::Text);
            m_state = State::Ground;
        }
        return true;
    case Action::Utf8Break:
        putPendingAsBytes();
        return false;
    case Action::EscStart:
        m_pending[0] = b;
        m_pendingCount = 1;
        return true;
    case Action::EscDispatch:
        m_pending[1] = b;
        m_pendingCount = 2;
        putPending(ConsoleCell::Kind::Graphic);
        return true;
    case Action::EscCollect:
        if (m_pendingCount == 1)
            m_pendingNeed = escapeLength(b);
        m_pending[static_cast<std::size_t>(m_pendingCount++)] = b;
        if (m_pendingCount == m_pendingNeed) {
            putPending(ConsoleCell::Kind::Graphic);
            m_state = State::Ground;
        }
        return true;
    case Action::EscCut:
        putPending(ConsoleCell::Kind::Graphic);
        return false;
    case Action::CsiStart:
        m_pendingCount = 0;
        m_paramCount = 0;
        m_params.fill(0);
        return true;
    case Action::CsiDigit:
        if (m_paramCount == 0)
            m_paramCount = 1;
        if (m_paramCount <= kMaxParams) {
            auto& v = m_params[static_cast<std::size_t>(m_paramCount - 1)];
            v = static_cast<std::uint16_t>(std::min(v * 10 + (b - '0'), 9999));
        }
        return true;
    case Action::CsiSeparator:
        if (m_paramCount == 0)
            m_paramCount = 1;
        if (m_paramCount <= kMaxParams)
            ++m_paramCount;
        return true;
    case Action::CsiDispatch:
        dispatchCsi(b);
        return true;
    case Action::CsiDrop:
        m_homed = false;
        return true;
    case Action::CsiAbort:
        // The sequence is dropped and the byte read as usual, so a line end is never lost.
        return false;
    case Action::OscStart:
        startString(StringKind::Osc);
        return true;
    case Action::StringStart:
        startString(StringKind::Other);
        return true;
    case Action::StringPut:
        putStringByte(b);
        return true;
    case Action::StringC1:
        // The console reads UTF-8, in which ST is also the character U+009C (C2 9C); a 0x9C
        // that continues any other character is part of the body.
        if (m_stringUtf8Left == 0 || (m_stringUtf8Left == 1 && m_stringLast == 0xc2)) {
            if (m_stringUtf8Left == 1 && !m_osc.empty())
                m_osc.pop_back();
            endString();
            m_state = State::Ground;
        } else {
            putStringByte(b);
        }
        return true;
    case Action::StringEnd:
        endString();
        return true;
    case Action::StringCancel:
        m_osc.clear();
        return true;
    case Action::StringAbandon:
        m_osc.clear();
        m_pending[0] = 0x1b;
        m_pendingCount = 1;
        return false;
    }
    return true;
}

void ConsoleDecoder::putByte(unsigned char b, ConsoleCell::Kind kind)
{
    const char ch = static_cast<char>(b);
    const ConsoleCell s = style();
    m_store->putCell(ConsoleCell::make({&ch, 1}, kind, s.fg(), s.bg(), s.bold()));
}

void ConsoleDecoder::putCode(const unsigned char* bytes, int n, ConsoleCell::Kind kind)
{
    const ConsoleCell s = style();
    m_store->putCell(
        ConsoleCell::make({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)}, kind,
                          s.fg(), s.bg(), s.bold()));
    m_homed = false;
}

void ConsoleDecoder::putPending(ConsoleCell::Kind kind)
{
    putCode(m_pending.data(), m_pendingCount, kind);
    m_pendingCount = 0;
}

void ConsoleDecoder::putPendingAsBytes()
{
    const int count = m_pendingCount;
    m_pendingCount = 0;
    for (int i = 0; i < count; ++i)
        putByte(m_pending[static_cast<std::size_t>(i)], ConsoleCell::Kind::Byte);
}

void ConsoleDecoder::finish(ConsoleColour fg, ConsoleColour bg)
{
    m_fg = fg;
    m_bg = bg;
    if (m_state == State::Escape || m_state == State::EscapeIntermediate)
        putPending(ConsoleCell::Kind::Graphic);
    else if (m_state == State::Utf8)
        putPendingAsBytes();
    reset();
}

// A whole CSI sequence with no private marker or intermediate: colours are applied, a clear of
// the screen clears the console, and everything else is dropped (the console has no cursor to
// move).
void ConsoleDecoder::dispatchCsi(unsigned char final)
{
    const int count = std::min(m_paramCount, kMaxParams);
    const auto param = [&](int i) { return i < count ? m_params[static_cast<std::size_t>(i)] : 0; };
    if (final == 'm') {
        applySgr();
        return;
    }
    const bool wasHomed = m_homed;
    m_homed = false;
    if (final == 'H' || final == 'f') {
        m_homed = param(0) <= 1 && param(1) <= 1;
    } else if (final == 'J') {
        // Octave's clc is "ESC [ H ESC [ 2 J" (or "ESC [ J" after the home, by the terminal).
        const int what = param(0);
        if (what == 2 || what == 3 || (what == 0 && wasHomed))
            m_events->clearScreen();
    }
}
void ConsoleDecoder::applySgr()
{
    const int count = std::max(1, std::min(m_paramCount, kMaxParams));
    const auto param = [&](int i) {
        return static_cast<int>(m_params[static_cast<std::size_t>(i)]);
    };
    for (int i = 0; i < count; ++i) {
        const int v = param(i);
        if (v == 0) {
            m_sgrFg = m_sgrBg = -1;
            m_bold = false;
        } else if (v == 1) {
            m_bold = true;
        } else if (v == 22) {
            m_bold = false;
        } else if (v >= 30 && v <= 37) {
            m_sgrFg = v - 30;
        } else if (v == 39) {
            m_sgrFg = -1;
        } else if (v >= 40 && v <= 47) {
            m_sgrBg = v - 40;
        } else if (v == 49) {
            m_sgrBg = -1;
        } else if (v >= 90 && v <= 97) {
            m_sgrFg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            m_sgrBg = v - 100 + 8;
        } else if (v == 38 || v == 48) {
            int colour = -1;
            if (i + 2 < count && param(i + 1) == 5) {
                colour = param(i + 2) <= 255 ? param(i + 2) : -1;
                i += 2;
            } else if (i + 4 < count && param(i + 1) == 2) {
                colour =
                    nearestPaletteColour(std::min(param(i + 2), 255), std::min(param(i + 3), 255),
                                         std::min(param(i + 4), 255));
                i += 4;
            } else {
                break; // an unfinished colour: the rest cannot be read
            }
            if (colour >= 0)
                (v == 38 ? m_sgrFg : m_sgrBg) = colour;
        }
    }
}

void ConsoleDecoder::startString(StringKind kind)
{
    m_pendingCount = 0;
    m_stringKind = kind;
    m_stringUtf8Left = 0;
    m_stringLast = 0;
    m_osc.clear();
}

void ConsoleDecoder::putStringByte(unsigned char b)
{
    if (m_stringUtf8Left > 0 && (b & 0xc0) == 0x80) {
        --m_stringUtf8Left;
    } else {
        const int n = ConsoleUtf8::sequenceLength(b);
        m_stringUtf8Left = n > 0 ? n - 1 : 0;
    }
    m_stringLast = b;
    if (m_stringKind == StringKind::Osc && m_osc.size() < kOscKeep)
        m_osc.push_back(static_cast<char>(b));
}

// A string ended by BEL or ST. Of an OSC, only the window title (0: icon name and title, 2:
// title) is taken; the rest of what strings carry means nothing to the console.
void ConsoleDecoder::endString()
{
    if (m_stringKind != StringKind::Osc)
        return;
    const std::string_view body(m_osc);
    const std::size_t semicolon = body.find(';');
    const std::string_view number = body.substr(0, semicolon);
    if (semicolon == std::string_view::npos || (number != "0" && number != "2")) {
        m_osc.clear();
        return;
    }
    const std::string_view text = body.substr(semicolon + 1);
    std::string title;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : static_cast<std::size_t>(ConsoleUtf8::sequenceLength(c));
        bool keep = c >= 0x20 && c != 0x7f && n > 0 && i + n <= text.size();
        for (std::size_t k = 1; keep && k < n; ++k)
            keep = ConsoleUtf8::continues(c, static_cast<int>(k),
                                          static_cast<unsigned char>(text[i + k]));
        // The C1 controls, U+0080 to U+009F.
        if (keep && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            keep = false;
        if (!keep)
            n = 1;
        else if (title.size() + n > kTitleMax)
            break;
        else
            title.append(text.substr(i, n));
        i += n;
    }
    m_osc.clear();
    m_events->titleChanged(title);
}
