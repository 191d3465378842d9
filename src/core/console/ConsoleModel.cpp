#include "ConsoleModel.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <QChar>
#include <QString>

namespace {

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}

// Length of the UTF-8 sequence a lead byte opens, or 0 when the byte cannot open one.
constexpr int utf8Length(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

// Whether b may stand at position index (1..3) of a sequence opened by lead; the narrowed
// second-byte ranges keep out overlong forms, surrogates and scalars above U+10FFFF.
bool utf8Continues(unsigned char lead, int index, unsigned char b)
{
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    if (index == 1) {
        if (lead == 0xe0)
            lo = 0xa0;
        else if (lead == 0xed)
            hi = 0x9f;
        else if (lead == 0xf0)
            lo = 0x90;
        else if (lead == 0xf4)
            hi = 0x8f;
    }
    return b >= lo && b <= hi;
}

// Total length of one of the console's own escape sequences, decided by the byte after ESC.
// A line end is never part of one (see decodeByte).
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

// Splits typed text into cells by the console's UTF-8 rules: a TAB is text (pasted
// tab-separated data must arrive as it was), other control bytes are dropped.
void appendDecoded(ConsoleLine& line, std::string_view text, ConsoleColour fg, ConsoleColour bg)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7f) {
            if (c == '\t')
                line.append(ConsoleCell::make("\t", ConsoleCell::Kind::Tab, fg, bg));
            ++p;
            continue;
        }
        int n = c < 0x80 ? 1 : utf8Length(c);
        if (n > 1) {
            if (end - p < n) {
                n = 0;
            } else {
                for (int i = 1; i < n; ++i) {
                    if (!utf8Continues(c, i, p[i])) {
                        n = 0;
                        break;
                    }
                }
            }
        }
        const bool valid = n > 0;
        if (!valid)
            n = 1;
        line.append(ConsoleCell::make({reinterpret_cast<const char*>(p), static_cast<size_t>(n)},
                                      valid ? ConsoleCell::Kind::Text : ConsoleCell::Kind::Byte, fg,
                                      bg));
        p += n;
    }
}

void appendCellBytes(std::string& out, const ConsoleLine& line, int from, int to)
{
    for (int i = std::max(from, 0); i < std::min(to, line.size()); ++i) {
        const ConsoleCell& cell = line[i];
        if (cell.kind() != ConsoleCell::Kind::Graphic)
            out.append(cell.text());
    }
}

ConsoleCell withByte(ConsoleCell cell, unsigned char b)
{
    cell.bytes[0] = static_cast<char>(b);
    return cell;
}

static_assert(offsetof(ConsoleCell, bytes) == 0 && offsetof(ConsoleCell, length) == 4,
              "the bulk decoder builds cells as words");

// Cells are put together as one 64-bit word each: storing a cell piecewise and reading it back
// stalls, and a word per cell lets the ASCII loop vectorise. On a big-endian machine the words
// would need other shifts; there the cells are built field by field instead.
constexpr bool kCellWords = std::endian::native == std::endian::little;

std::uint64_t cellWord(const ConsoleCell& cell)
{
    std::uint64_t word = 0;
    std::memcpy(&word, &cell, sizeof word);
    return word;
}

// The three shapes a decoded cell takes in one style, as words without their bytes.
struct CellWords {
    std::uint64_t text = 0;  // a character: bytes and length still to be or'ed in
    std::uint64_t ascii = 0; // a one-byte character
    std::uint64_t byte = 0;  // a byte that is no character

    explicit CellWords(const ConsoleCell& pattern)
    {
        text = cellWord(pattern) & ~std::uint64_t{0xffffffffff};
        ascii = text | std::uint64_t{1} << 32;
        ConsoleCell b = pattern;
        b.attributes = static_cast<std::uint8_t>((b.attributes & ~ConsoleCell::kKindMask) |
                                                 static_cast<unsigned>(ConsoleCell::Kind::Byte));
        byte = (cellWord(b) & ~std::uint64_t{0xffffffffff}) | std::uint64_t{1} << 32;
    }
};

void storeWord(ConsoleCell* out, std::uint64_t word)
{
    std::memcpy(static_cast<void*>(out), &word, sizeof word);
}

// Sequence length by lead byte (0: the byte opens none), and the range its second byte must be
// in: the narrowed ranges keep out overlong forms, surrogates and scalars above U+10FFFF.
struct Utf8Table {
    std::array<std::uint8_t, 256> length{};
    std::array<std::uint8_t, 256> secondLo{};
    std::array<std::uint8_t, 256> secondHi{};

    constexpr Utf8Table()
    {
        for (int lead = 0; lead < 256; ++lead) {
            const auto c = static_cast<unsigned char>(lead);
            length[c] = static_cast<std::uint8_t>(utf8Length(c));
            secondLo[c] = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
            secondHi[c] = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
        }
    }
};
constexpr Utf8Table kUtf8;

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Where the n-th LF from the end is (n >= 1), or npos when there are fewer; eight bytes at a
// time, as a write of a long line has none and would be searched byte by byte. In w ^ 0x0a0a...
// a zero byte is exactly one whose high bit the sum below leaves clear (no carry crosses into
// the next byte); the LFs of a word are counted without a popcount instruction, which the
// baseline x86-64 does not have.
std::size_t nthLineEndFromEnd(std::string_view bytes, int n)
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

std::size_t lastLineEnd(std::string_view bytes)
{
    return nthLineEndFromEnd(bytes, 1);
}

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

bool isLineEnd(unsigned char b)
{
    return b == '\n' || b == '\r';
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
void fillAscii(ConsoleCell* out, const unsigned char* p, int n, const ConsoleCell& pattern)
{
    std::uint64_t base = 0;
    std::memcpy(&base, &pattern, sizeof base);
    base &= std::endian::native == std::endian::little ? ~std::uint64_t{0xff}
                                                       : ~(std::uint64_t{0xff} << 56);
    for (int i = 0; i < n; ++i) {
        std::uint64_t word = base;
        if constexpr (std::endian::native == std::endian::little)
            word |= p[i];
        else
            word |= std::uint64_t{p[i]} << 56;
        std::memcpy(static_cast<void*>(out + i), &word, sizeof word);
    }
}

// Up to room cells of a run that holds more than ASCII, each character decoded and stored in one
// go. A byte that opens no valid sequence becomes a cell of its own; a sequence that the end of
// the write cuts (cutAtEnd: the run reaches it) is left for the next write and sets *cut.
const unsigned char* decodeMixed(ConsoleCell* out, int room, const unsigned char* p,
                                 const unsigned char* runEnd, bool cutAtEnd,
                                 const ConsoleCell& pattern, int* written, bool* cut)
{
    int n = 0;
    if constexpr (!kCellWords) {
        // Field by field: the same rules, without the words.
        while (n < room && p < runEnd) {
            const unsigned char c = *p;
            int len = c < 0x80 ? 1 : kUtf8.length[c];
            if (len > 1 && runEnd - p < len && cutAtEnd) {
                *cut = true;
                break;
            }
            bool valid = len > 0 && runEnd - p >= len;
            for (int i = 1; valid && i < len; ++i)
                valid = utf8Continues(c, i, p[i]);
            if (!valid)
                len = 1;
            out[n++] =
                ConsoleCell::make({reinterpret_cast<const char*>(p), static_cast<std::size_t>(len)},
                                  valid ? ConsoleCell::Kind::Text : ConsoleCell::Kind::Byte,
                                  pattern.fg(), pattern.bg(), pattern.bold());
            p += len;
        }
        *written = n;
        return p;
    }
    static constexpr std::uint32_t kMask[5] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};
    const CellWords words(pattern);
    while (n < room && p < runEnd) {
        const unsigned char c = *p;
        if (c < 0x80) {
            storeWord(out + n++, words.ascii | c);
            ++p;
            continue;
        }
        const int len = kUtf8.length[c];
        const std::ptrdiff_t left = runEnd - p;
        if (len == 0 || left < len) {
            if (len > 0 && cutAtEnd) {
                *cut = true;
                break;
            }
            storeWord(out + n++, words.byte | c);
            ++p;
            continue;
        }
        std::uint32_t raw = 0;
        if (left >= 4) {
            std::memcpy(&raw, p, sizeof raw);
        } else {
            for (int i = 0; i < len; ++i)
                raw |= std::uint32_t{p[i]} << (8 * i);
        }
        // The second byte in the lead's own range, the others continuation bytes.
        const unsigned second = (raw >> 8) & 0xff;
        const std::uint32_t rest = (raw >> 16) & (kMask[len] >> 16);
        const std::uint32_t restTop = rest & 0xc0c0;
        const std::uint32_t restWanted = 0x8080 & (kMask[len] >> 16);
        if (second < kUtf8.secondLo[c] || second > kUtf8.secondHi[c] || restTop != restWanted) {
            storeWord(out + n++, words.byte | c);
            ++p;
            continue;
        }
        storeWord(out + n++,
                  words.text | (raw & kMask[len]) | static_cast<std::uint64_t>(len) << 32);
        p += len;
    }
    *written = n;
    return p;
}

enum class CharClass { Word, Space, Other };

CharClass classOf(const ConsoleCell& cell)
{
    if (cell.isSpace())
        return CharClass::Space;
    if (cell.kind() == ConsoleCell::Kind::Text) {
        if (cell.length > 1)
            return CharClass::Word;
        const char c = cell.bytes[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            return CharClass::Word;
    }
    return CharClass::Other;
}

} // namespace

// --- ConsoleCell ------------------------------------------------------------------------------

ConsoleCell ConsoleCell::make(std::string_view raw, Kind kind, ConsoleColour fg, ConsoleColour bg,
                              bool bold)
{
    ConsoleCell cell{};
    const std::size_t n = std::min<std::size_t>(raw.size(), 4);
    std::memcpy(cell.bytes.data(), raw.data(), n);
    cell.length = static_cast<std::uint8_t>(n);
    cell.attributes =
        static_cast<std::uint8_t>(static_cast<unsigned>(kind) | (bold ? kBoldBit : 0));
    cell.fgColour = fg;
    cell.bgColour = bg;
    return cell;
}

char32_t ConsoleCell::codePoint() const
{
    if (kind() != Kind::Text || length == 0)
        return 0xfffd;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (length == 1)
        return b0;
    char32_t cp = b0 & (0x7f >> length);
    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) & 0x3f);
    return cp;
}

// --- ConsoleLine ------------------------------------------------------------------------------

ConsoleLine::ConsoleLine(const ConsoleLine& other)
{
    *this = other;
}

ConsoleLine& ConsoleLine::operator=(const ConsoleLine& other)
{
    if (this != &other) {
        m_size = 0;
        insert(0, other);
    }
    return *this;
}

void ConsoleLine::releaseMemory()
{
    m_cells.reset();
    m_size = 0;
    m_capacity = 0;
    m_narrow = false;
}

bool ConsoleLine::fitsNarrow(const ConsoleCell& cell) const
{
    const auto b = static_cast<unsigned char>(cell.bytes[0]);
    return cell.length == 1 && cell.attributes == m_pattern.attributes &&
           cell.fgColour == m_pattern.fgColour && cell.bgColour == m_pattern.bgColour &&
           b >= 0x20 && b < 0x7f;
}

void ConsoleLine::reserve(int n)
{
    if (n <= capacity())
        return;
    int wanted = std::max({n, capacity() * 2, 64});
    if (n <= kGrowthLimit)
        wanted = std::min(wanted, kGrowthLimit);
    const int cells = m_narrow ? (wanted + kNarrowPerCell - 1) / kNarrowPerCell : wanted;
    auto buffer = std::make_unique_for_overwrite<ConsoleCell[]>(static_cast<std::size_t>(cells));
    if (m_size > 0)
        std::memcpy(static_cast<void*>(buffer.get()), m_cells.get(),
                    static_cast<std::size_t>(m_size) * (m_narrow ? 1 : sizeof(ConsoleCell)));
    m_cells = std::move(buffer);
    m_capacity = cells;
}

// Turns a narrow line into full cells, with room for extra more; in place when the buffer is
// large enough, as a recycled line's buffer usually is.
void ConsoleLine::widen(int extra)
{
    if (!m_narrow)
        return;
    m_narrow = false;
    if (m_size == 0)
        return;
    const int n = m_size;
    if (n + extra > m_capacity) {
        int wanted = std::max({n + extra, m_capacity * 2, 64});
        if (n + extra <= kGrowthLimit)
            wanted = std::min(wanted, kGrowthLimit);
        auto buffer =
            std::make_unique_for_overwrite<ConsoleCell[]>(static_cast<std::size_t>(wanted));
        const char* from = reinterpret_cast<const char*>(m_cells.get());
        for (int i = 0; i < n; ++i) {
            ConsoleCell cell = m_pattern;
            cell.bytes[0] = from[i];
            buffer[static_cast<std::size_t>(i)] = cell;
        }
        m_cells = std::move(buffer);
        m_capacity = wanted;
        return;
    }
    // Backwards: cell i covers bytes 8i to 8i+7, which only hold bytes from i on, read already.
    for (int i = n - 1; i >= 0; --i) {
        ConsoleCell cell = m_pattern;
        cell.bytes[0] = reinterpret_cast<const char*>(m_cells.get())[i];
        std::memcpy(static_cast<void*>(m_cells.get() + i), &cell, sizeof cell);
    }
}

ConsoleCell* ConsoleLine::grow(int n)
{
    if (m_narrow)
        widen(n);
    reserve(m_size + n);
    ConsoleCell* first = m_cells.get() + m_size;
    m_size += n;
    return first;
}

char* ConsoleLine::growNarrow(int n, const ConsoleCell& pattern)
{
    if (m_size == 0) {
        m_narrow = true;
        m_pattern = pattern;
    } else if (!m_narrow || pattern.attributes != m_pattern.attributes ||
               pattern.fgColour != m_pattern.fgColour || pattern.bgColour != m_pattern.bgColour) {
        return nullptr;
    }
    reserve(m_size + n);
    char* first = narrowBytes() + m_size;
    m_size += n;
    return first;
}

void ConsoleLine::append(const ConsoleCell& cell)
{
    if (m_narrow && m_size > 0 && fitsNarrow(cell)) {
        reserve(m_size + 1);
        narrowBytes()[m_size++] = cell.bytes[0];
        return;
    }
    *grow(1) = cell;
}

void ConsoleLine::set(int i, const ConsoleCell& cell)
{
    if (m_narrow) {
        if (fitsNarrow(cell)) {
            narrowBytes()[i] = cell.bytes[0];
            return;
        }
        widen(0);
    }
    m_cells[static_cast<std::size_t>(i)] = cell;
}

void ConsoleLine::insert(int at, const ConsoleLine& cells)
{
    const int n = cells.size();
    if (n == 0)
        return;
    at = std::clamp(at, 0, m_size);
    if (m_size == 0) {
        m_narrow = cells.m_narrow;
        m_pattern = cells.m_pattern;
    }
    if (m_narrow && cells.m_narrow && cells.m_pattern.attributes == m_pattern.attributes &&
        cells.m_pattern.fgColour == m_pattern.fgColour &&
        cells.m_pattern.bgColour == m_pattern.bgColour) {
        reserve(m_size + n);
        char* bytes = narrowBytes();
        std::memmove(bytes + at + n, bytes + at, static_cast<std::size_t>(m_size - at));
        std::memcpy(bytes + at, cells.narrowBytes(), static_cast<std::size_t>(n));
        m_size += n;
        return;
    }
    widen(n);
    reserve(m_size + n);
    std::memmove(static_cast<void*>(m_cells.get() + at + n), m_cells.get() + at,
                 sizeof(ConsoleCell) * static_cast<std::size_t>(m_size - at));
    if (cells.m_narrow) {
        for (int i = 0; i < n; ++i)
            m_cells[static_cast<std::size_t>(at + i)] = cells[i];
    } else {
        std::memcpy(static_cast<void*>(m_cells.get() + at), cells.m_cells.get(),
                    sizeof(ConsoleCell) * static_cast<std::size_t>(n));
    }
    m_size += n;
}

void ConsoleLine::erase(int from, int to)
{
    from = std::clamp(from, 0, m_size);
    to = std::clamp(to, from, m_size);
    if (from == to)
        return;
    if (m_narrow) {
        char* bytes = narrowBytes();
        std::memmove(bytes + from, bytes + to, static_cast<std::size_t>(m_size - to));
    } else {
        std::memmove(static_cast<void*>(m_cells.get() + from), m_cells.get() + to,
                     sizeof(ConsoleCell) * static_cast<std::size_t>(m_size - to));
    }
    m_size -= to - from;
}

std::string ConsoleLine::bytes() const
{
    std::string out;
    out.reserve(static_cast<std::size_t>(m_size));
    appendBytes(out);
    return out;
}

void ConsoleLine::appendBytes(std::string& out) const
{
    if (m_narrow) {
        out.append(narrowBytes(), static_cast<std::size_t>(m_size));
        return;
    }
    for (int i = 0; i < m_size; ++i)
        out.append(m_cells[static_cast<std::size_t>(i)].text());
}

// --- ConsoleModel: output ---------------------------------------------------------------------

ConsoleModel::ConsoleModel()
    : m_lines(kLineCount), m_revisions(kLineCount, 0), m_continued(kLineCount, 0)
{
}

void ConsoleModel::setOutputColours(ConsoleColour fg, ConsoleColour bg)
{
    m_outFg = fg;
    m_outBg = bg;
}

void ConsoleModel::writeText(std::string_view bytes)
{
    if (bytes.empty())
        return;
    claimLine(kPlainSource);
    decode(kPlainSource, bytes, m_outFg, m_outBg);
}

void ConsoleModel::writeStreamText(int stream, std::string_view bytes, ConsoleColour fg,
                                   ConsoleColour bg)
{
    if (bytes.empty())
        return;
    if (stream != kStdOut && stream != kStdErr) {
        claimLine(kPlainSource);
        decode(kPlainSource, bytes, fg, bg);
        return;
    }
    Stream& s = m_streams[static_cast<std::size_t>(stream)];
    // Held bytes keep the colours they were written in.
    if (!s.held.empty() && (s.fg != fg || s.bg != bg))
        flushStream(stream);
    s.fg = fg;
    s.bg = bg;
    const std::size_t lastEnd = lastLineEnd(bytes);
    if (lastEnd == std::string_view::npos) {
        holdStreamText(stream, bytes);
        return;
    }
    claimLine(stream);
    if (!s.held.empty()) {
        decode(stream, s.held, fg, bg);
        s.held.clear();
    }
    decode(stream, bytes.substr(0, lastEnd + 1), fg, bg);
    holdStreamText(stream, bytes.substr(lastEnd + 1));
}

void ConsoleModel::holdStreamText(int stream, std::string_view bytes)
{
    if (bytes.empty())
        return;
    Stream& s = m_streams[static_cast<std::size_t>(stream)];
    if (s.held.size() + bytes.size() < kHoldLimit) {
        if (s.held.empty())
            s.heldSince = ++m_holdCounter;
        s.held.append(bytes);
        return;
    }
    claimLine(stream);
    if (!s.held.empty()) {
        decode(stream, s.held, s.fg, s.bg);
        s.held.clear();
    }
    decode(stream, bytes, s.fg, s.bg);
}

void ConsoleModel::flushStream(int stream)
{
    Stream& s = m_streams[static_cast<std::size_t>(stream)];
    if (s.held.empty())
        return;
    claimLine(stream);
    decode(stream, s.held, s.fg, s.bg);
    s.held.clear();
}

void ConsoleModel::flushStreams()
{
    const bool outFirst = m_streams[kStdErr].held.empty() ||
                          (!m_streams[kStdOut].held.empty() &&
                           m_streams[kStdOut].heldSince < m_streams[kStdErr].heldSince);
    flushStream(outFirst ? kStdOut : kStdErr);
    flushStream(outFirst ? kStdErr : kStdOut);
}

std::size_t ConsoleModel::heldBytes() const
{
    return m_streams[kStdOut].held.size() + m_streams[kStdErr].held.size();
}

void ConsoleModel::claimLine(int source)
{
    if (m_lineOwner != source && m_lineOwner != kNoSource &&
        (m_col > 0 || !currentLine().isEmpty()))
        newLine();
    m_lineOwner = source;
}

void ConsoleModel::endOutputForPrompt()
{
    flushStreams();
    for (int source = 0; source < static_cast<int>(m_decoders.size()); ++source) {
        Decoder& d = m_decoders[static_cast<std::size_t>(source)];
        if (d.pendingCount > 0) {
            m_dec = &d;
            m_decFg =
                source == kPlainSource ? m_outFg : m_streams[static_cast<std::size_t>(source)].fg;
            m_decBg =
                source == kPlainSource ? m_outBg : m_streams[static_cast<std::size_t>(source)].bg;
            claimLine(source);
            if (d.pendingEscape)
                putPending(ConsoleCell::Kind::Graphic);
            else
                flushPendingAsBytes();
            touchRow(m_row);
        }
        // A sequence Octave never finished, and the colours its escapes chose, end here.
        d = Decoder{};
    }
}

ConsoleCell ConsoleModel::style() const
{
    const Decoder& d = *m_dec;
    ConsoleCell cell{};
    cell.length = 1;
    cell.attributes = static_cast<std::uint8_t>(static_cast<unsigned>(ConsoleCell::Kind::Text) |
                                                (d.bold ? ConsoleCell::kBoldBit : 0));
    cell.fgColour = d.fg < 0 ? m_decFg : paletteColour(d.fg);
    cell.bgColour = d.bg < 0 ? m_decBg : paletteColour(d.bg);
    return cell;
}

void ConsoleModel::decode(int source, std::string_view bytes, ConsoleColour fg, ConsoleColour bg)
{
    Decoder& d = m_decoders[static_cast<std::size_t>(source)];
    m_dec = &d;
    m_decFg = fg;
    m_decBg = bg;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    bool skipTried = bytes.size() < kSkipMinBytes;
    while (p < end) {
        if (d.busy()) {
            decodeByte(*p++);
            continue;
        }
        const unsigned char c = *p;
        if (c >= 0x20 && c != 0x7f) {
            const unsigned char* next = writeCharacters(p, end);
            if (next == p) {
                // A character cut by the end of this write waits for the rest.
                decodeByte(*p++);
            } else {
                p = next;
                d.homed = false;
            }
        } else if (c == '\n') {
            newLine();
            d.homed = false;
            ++p;
            if (!skipTried) {
                skipTried = true;
                p = skipUnseenLines(p, end);
            }
        } else if (c == '\r') {
            m_col = 0;
            d.homed = false;
            ++p;
        } else {
            decodeByte(*p++);
        }
    }
    // Also after a clear in the middle: what follows it is this source's line.
    m_lineOwner = source;
    touchRow(m_row);
}

// A flood arrives in reads far larger than the store: a read of 1 MB holds some 20,000 short
// lines, of which the store keeps 1024. Those the rest of the read pushes out again are never
// seen, so they are only counted, not decoded. That holds for lines that leave nothing behind:
// no escape (colours, a clear of the screen) and shorter than a line of the store, so that each
// makes exactly one row. p stands at the start of a line with nothing unfinished; returns where
// decoding goes on.
const unsigned char* ConsoleModel::skipUnseenLines(const unsigned char* p, const unsigned char* end)
{
    const std::string_view rest(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(end - p));
    // What follows the kLineCount-th line end from the end fills every row of the store.
    const std::size_t keep = nthLineEndFromEnd(rest, kLineCount);
    if (keep == std::string_view::npos)
        return p;
    // Lines are skipped up to that line end, and only those that end before an escape.
    const std::size_t stop = std::min(rest.find('\x1b'), keep + 1);
    std::size_t at = 0;
    while (at < stop) {
        const std::size_t lineEnd = rest.find('\n', at);
        if (lineEnd >= stop || lineEnd - at >= static_cast<std::size_t>(kMaxLineCells))
            break;
        newLine();
        at = lineEnd + 1;
    }
    return p + at;
}

// The common case: printable ASCII and whole UTF-8 characters, written straight into cells.
// Stops at a control byte, at the end, or before a character the end of the write cuts.
const unsigned char* ConsoleModel::writeCharacters(const unsigned char* p, const unsigned char* end)
{
    const ConsoleCell pattern = style();
    bool nonAscii = false;
    const unsigned char* runEnd = runEndOf(p, end, &nonAscii);
    const bool cutAtEnd = runEnd == end;
    while (p < runEnd) {
        if (m_col >= kMaxLineCells)
            newLine(true);
        ConsoleLine& line = currentLine();
        while (line.size() < m_col)
            line.append(withByte(pattern, ' '));
        if (m_col < line.size()) {
            // Over text a CR went back to: cell by cell, as it is short.
            const unsigned char c = *p;
            int n = c < 0x80 ? 1 : utf8Length(c);
            ConsoleCell cell = pattern;
            if (n > 1 && runEnd - p < n && cutAtEnd)
                return p;
            bool valid = n > 0 && runEnd - p >= n;
            for (int i = 1; valid && i < n; ++i)
                valid = utf8Continues(c, i, p[i]);
            if (!valid) {
                n = 1;
                cell.attributes =
                    static_cast<std::uint8_t>((cell.attributes & ~ConsoleCell::kKindMask) |
                                              static_cast<unsigned>(ConsoleCell::Kind::Byte));
            }
            std::memcpy(cell.bytes.data(), p, static_cast<std::size_t>(n));
            cell.length = static_cast<std::uint8_t>(n);
            line.set(m_col++, cell);
            p += n;
            continue;
        }
        // Never more cells than bytes, so a short line keeps a short buffer.
        const int room =
            static_cast<int>(std::min<std::ptrdiff_t>(runEnd - p, kMaxLineCells - m_col));
        int written = 0;
        if (!nonAscii) {
            if (char* bytes = line.growNarrow(room, pattern))
                std::memcpy(bytes, p, static_cast<std::size_t>(room));
            else
                fillAscii(line.grow(room), p, room, pattern);
            written = room;
            p += room;
        } else {
            ConsoleCell* out = line.grow(room);
            bool cut = false;
            p = decodeMixed(out, room, p, runEnd, cutAtEnd, pattern, &written, &cut);
            if (cut)
                runEnd = p; // the caller keeps the rest for the next write
        }
        line.truncate(m_col + written);
        m_col += written;
    }
    return p;
}

// One byte the slow way: sequences cut by the end of a write, escapes, control bytes.
void ConsoleModel::decodeByte(unsigned char b)
{
    Decoder& d = *m_dec;
    if (d.inCsi) {
        if (b >= 0x30 && b <= 0x3f) {
            if (b <= '9') {
                if (d.csiParamCount == 0)
                    d.csiParamCount = 1;
                if (d.csiParamCount <= Decoder::kMaxParams) {
                    auto& v = d.csiParams[static_cast<std::size_t>(d.csiParamCount - 1)];
                    v = static_cast<std::uint16_t>(std::min(v * 10 + (b - '0'), 9999));
                }
            } else if (b == ';' || b == ':') {
                if (d.csiParamCount == 0)
                    d.csiParamCount = 1;
                if (d.csiParamCount <= Decoder::kMaxParams)
                    ++d.csiParamCount;
            } else {
                d.csiPrivate = true;
            }
            return;
        }
        if (b >= 0x20 && b <= 0x2f) {
            d.csiIntermediate = true;
            return;
        }
        d.inCsi = false;
        if (b >= 0x40 && b <= 0x7e) {
            applyCsi(b);
            return;
        }
        // A byte that cannot be part of the sequence ends it; the sequence is dropped and the
        // byte read as usual, so a line end is never lost.
    } else if (d.pendingCount > 0) {
        if (d.pendingEscape) {
            if (isLineEnd(b)) {
                // A line end is never swallowed: what came before it is a code of its own.
                putPending(ConsoleCell::Kind::Graphic);
            } else if (d.pendingCount == 1 && b == '[') {
                d.pendingCount = 0;
                d.pendingEscape = false;
                d.inCsi = true;
                d.csiPrivate = false;
                d.csiIntermediate = false;
                d.csiParamCount = 0;
                d.csiParams.fill(0);
                return;
            } else {
                if (d.pendingCount == 1)
                    d.pendingNeed = escapeLength(b);
                d.pending[static_cast<std::size_t>(d.pendingCount++)] = b;
                if (d.pendingCount == d.pendingNeed)
                    putPending(ConsoleCell::Kind::Graphic);
                return;
            }
        } else if (utf8Continues(d.pending[0], d.pendingCount, b)) {
            d.pending[static_cast<std::size_t>(d.pendingCount++)] = b;
            if (d.pendingCount == d.pendingNeed)
                putPending(ConsoleCell::Kind::Text);
            return;
        } else {
            // The sequence broke off: its bytes stand alone and b starts afresh.
            flushPendingAsBytes();
        }
    }

    if (b != 0x1b)
        d.homed = false;
    const char ch = static_cast<char>(b);
    ConsoleCell cell = style();
    if (isPrintableAscii(b)) {
        cell.bytes[0] = ch;
        putCell(cell);
    } else if (b == '\n') {
        newLine();
    } else if (b == '\r') {
        m_col = 0;
    } else if (b == 0x1b) {
        d.pending[0] = b;
        d.pendingCount = 1;
        d.pendingNeed = 2;
        d.pendingEscape = true;
    } else if (const int n = utf8Length(b); n > 0) {
        d.pending[0] = b;
        d.pendingCount = 1;
        d.pendingNeed = n;
        d.pendingEscape = false;
    } else {
        putCell(ConsoleCell::make({&ch, 1},
                                  b == '\t' ? ConsoleCell::Kind::Tab : ConsoleCell::Kind::Byte,
                                  cell.fg(), cell.bg(), cell.bold()));
    }
}

void ConsoleModel::putPending(ConsoleCell::Kind kind)
{
    Decoder& d = *m_dec;
    const ConsoleCell s = style();
    putCell(ConsoleCell::make(
        {reinterpret_cast<const char*>(d.pending.data()), static_cast<size_t>(d.pendingCount)},
        kind, s.fg(), s.bg(), s.bold()));
    d.pendingCount = 0;
    d.pendingEscape = false;
    d.homed = false;
}

void ConsoleModel::flushPendingAsBytes()
{
    Decoder& d = *m_dec;
    const int count = d.pendingCount;
    d.pendingCount = 0;
    const ConsoleCell s = style();
    for (int i = 0; i < count; ++i) {
        const char ch = static_cast<char>(d.pending[static_cast<std::size_t>(i)]);
        putCell(ConsoleCell::make({&ch, 1}, ConsoleCell::Kind::Byte, s.fg(), s.bg(), s.bold()));
    }
}

// A whole CSI sequence: colours are applied, a clear of the screen clears the console, and
// everything else is dropped whole (the console has no cursor to move).
void ConsoleModel::applyCsi(unsigned char final)
{
    Decoder& d = *m_dec;
    const bool plain = !d.csiPrivate && !d.csiIntermediate;
    const int count = std::min(d.csiParamCount, Decoder::kMaxParams);
    const auto param = [&](int i) {
        return i < count ? d.csiParams[static_cast<std::size_t>(i)] : 0;
    };
    if (plain && final == 'm') {
        applySgr();
        return;
    }
    const bool wasHomed = d.homed;
    d.homed = false;
    if (!plain)
        return;
    if (final == 'H' || final == 'f') {
        d.homed = param(0) <= 1 && param(1) <= 1;
    } else if (final == 'J') {
        // Octave's clc is "ESC [ H ESC [ 2 J" (or "ESC [ J" after the home, by the terminal).
        const int what = param(0);
        if (what == 2 || what == 3 || (what == 0 && wasHomed))
            clearOutput();
    }
}

void ConsoleModel::applySgr()
{
    Decoder& d = *m_dec;
    const int count = std::max(1, std::min(d.csiParamCount, Decoder::kMaxParams));
    const auto param = [&](int i) {
        return static_cast<int>(d.csiParams[static_cast<std::size_t>(i)]);
    };
    for (int i = 0; i < count; ++i) {
        const int v = param(i);
        if (v == 0) {
            d.fg = d.bg = -1;
            d.bold = false;
        } else if (v == 1) {
            d.bold = true;
        } else if (v == 22) {
            d.bold = false;
        } else if (v >= 30 && v <= 37) {
            d.fg = v - 30;
        } else if (v == 39) {
            d.fg = -1;
        } else if (v >= 40 && v <= 47) {
            d.bg = v - 40;
        } else if (v == 49) {
            d.bg = -1;
        } else if (v >= 90 && v <= 97) {
            d.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            d.bg = v - 100 + 8;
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
                (v == 38 ? d.fg : d.bg) = colour;
        }
    }
}

void ConsoleModel::putCell(const ConsoleCell& cell)
{
    if (m_col >= kMaxLineCells)
        newLine(true);
    ConsoleLine& line = currentLine();
    if (m_col == line.size()) {
        line.append(cell);
        ++m_col;
        return;
    }
    while (line.size() < m_col)
        line.append(ConsoleCell::make(" ", ConsoleCell::Kind::Text, cell.fg(), cell.bg()));
    if (m_col < line.size())
        line.set(m_col, cell);
    else
        line.append(cell);
    ++m_col;
}

void ConsoleModel::newLine(bool continued)
{
    touchRow(m_row);
    m_col = 0;
    if (m_row < kLineCount - 1) {
        ++m_row;
    } else {
        m_head = (m_head + 1) % kLineCount;
        ++m_firstLine;
        // The recycled line keeps its cells for the next one: a flood of long lines would
        // otherwise free and allocate one with every line. The store's bound holds either way.
        currentLine().clear();
    }
    m_continued[static_cast<std::size_t>(slotOf(m_row))] = continued;
    touchRow(m_row);
}

void ConsoleModel::writeLine(std::string_view bytes)
{
    writeText(bytes);
    writeText("\r\n");
}

void ConsoleModel::clearOutput()
{
    for (int slot = 0; slot < kLineCount; ++slot) {
        ConsoleLine& line = m_lines[static_cast<std::size_t>(slot)];
        if (line.capacity() > 4096)
            line.releaseMemory();
        else
            line.clear();
        m_revisions[static_cast<std::size_t>(slot)] = ++m_revisionCounter;
        m_continued[static_cast<std::size_t>(slot)] = 0;
    }
    m_head = 0;
    m_row = 0;
    m_col = 0;
    m_lineOwner = kNoSource;
    ++m_clearCount;
    // Old line numbers must never name the new lines, or a selection would jump onto them.
    m_firstLine += kLineCount;
    if (!m_anchor.isInput() || !m_active.isInput())
        clearSelection();
    touchInput();
}

std::string ConsoleModel::saveBytes() const
{
    std::size_t total = 0;
    for (int row = 0; row < kLineCount; ++row)
        total += static_cast<std::size_t>(line(row).size()) * 2 + 2;
    std::string out;
    out.reserve(total);
    for (int row = 0; row < kLineCount; ++row) {
        line(row).appendBytes(out);
        // A line longer than a line of the store is saved as the one line it was.
        if (row + 1 == kLineCount || !continuesAbove(row + 1))
            out.append("\r\n");
    }
    return out;
}

// --- ConsoleModel: input line -----------------------------------------------------------------

bool ConsoleModel::openInputLine(std::string_view prompt, ConsoleColour promptFg,
                                 ConsoleColour promptBg, ConsoleColour inputFg,
                                 ConsoleColour inputBg)
{
    endOutputForPrompt();
    const bool wasOpen = m_inputOpen;
    m_prompt.clear();
    appendDecoded(m_prompt, prompt, promptFg, promptBg);
    m_inline = false;
    openCommon(inputFg, inputBg, wasOpen);
    return m_autoEnter;
}

bool ConsoleModel::openInlineInput(ConsoleColour inputFg, ConsoleColour inputBg)
{
    // The question must be on screen; Octave may still be writing, so what a write cut off
    // waits for the rest.
    flushStreams();
    const bool wasOpen = m_inputOpen;
    m_prompt.clear();
    m_inline = true;
    openCommon(inputFg, inputBg, wasOpen);
    return m_autoEnter;
}

void ConsoleModel::openCommon(ConsoleColour inputFg, ConsoleColour inputBg, bool wasOpen)
{
    m_inputOpen = true;
    m_inFg = inputFg;
    m_inBg = inputBg;
    recolourInput();
    // Positions on the input line count the prompt's cells, which may have changed.
    if (m_anchor.isInput() || m_active.isInput())
        clearSelection();
    if (!wasOpen) {
        m_input.clear();
        m_cursor = 0;
        m_history->endWalk();
        if (!m_pasteQueue.empty()) {
            PastedLine next = std::move(m_pasteQueue.front());
            m_pasteQueue.pop_front();
            insertText(next.text);
            m_autoEnter = next.entered;
        }
    }
    touchInput();
}

void ConsoleModel::recolourInput()
{
    for (int i = 0; i < m_input.size(); ++i) {
        ConsoleCell cell = m_input[i];
        cell.setColours(m_inFg, m_inBg);
        m_input.set(i, cell);
    }
}

int ConsoleModel::inputRow() const
{
    if (!m_inputOpen)
        return -1;
    if (m_inline)
        return m_row;
    return line(m_row).isEmpty() ? m_row : m_row + 1;
}

int ConsoleModel::lastShownOutputRow() const
{
    if (m_inputOpen && !m_inline && line(m_row).isEmpty())
        return m_row - 1;
    return m_row;
}

void ConsoleModel::insertText(std::string_view utf8)
{
    if (!m_inputOpen)
        return;
    if (hasInputSelection())
        deleteInputSelection();
    else
        clearSelection();
    ConsoleLine cells;
    appendDecoded(cells, utf8, m_inFg, m_inBg);
    m_input.insert(m_cursor, cells);
    m_cursor += cells.size();
    editedInput();
}

void ConsoleModel::replaceInput(std::string_view utf8)
{
    m_input.clear();
    appendDecoded(m_input, utf8, m_inFg, m_inBg);
    m_cursor = m_input.size();
    clearSelection();
    touchInput();
}

void ConsoleModel::editedInput()
{
    // Editing a recalled entry makes it the line being edited; the entry itself stays as it was.
    m_history->endWalk();
    touchInput();
}

std::pair<int, int> ConsoleModel::inputSelectionRange() const
{
    const int base = m_prompt.size();
    int a = std::clamp(m_anchor.col - base, 0, m_input.size());
    int b = std::clamp(m_active.col - base, 0, m_input.size());
    if (a > b)
        std::swap(a, b);
    return {a, b};
}

void ConsoleModel::deleteInputSelection()
{
    const auto [from, to] = inputSelectionRange();
    m_input.erase(from, to);
    m_cursor = from;
    clearSelection();
    editedInput();
}

void ConsoleModel::moveCursor(Move move, bool select)
{
    if (!m_inputOpen)
        return;
    if (!select && hasInputSelection() && (move == Move::Left || move == Move::Right)) {
        const auto [from, to] = inputSelectionRange();
        m_cursor = move == Move::Left ? from : to;
        clearSelection();
        touchInput();
        return;
    }
    int target = m_cursor;
    switch (move) {
    case Move::Left:
        target = std::max(0, m_cursor - 1);
        break;
    case Move::Right:
        target = std::min(m_input.size(), m_cursor + 1);
        break;
    case Move::Home:
        target = 0;
        break;
    case Move::End:
        target = m_input.size();
        break;
    }
    const int base = m_prompt.size();
    if (select) {
        if (!hasInputSelection())
            m_anchor = {ConsolePos::kInputLine, base + m_cursor};
        m_active = {ConsolePos::kInputLine, base + target};
    } else {
        clearSelection();
    }
    m_cursor = target;
    touchInput();
}

void ConsoleModel::setCursor(int index)
{
    if (!m_inputOpen)
        return;
    m_cursor = std::clamp(index, 0, m_input.size());
    touchInput();
}

void ConsoleModel::backspace()
{
    eraseInputCell(false);
}

void ConsoleModel::deleteForward()
{
    eraseInputCell(true);
}

void ConsoleModel::eraseInputCell(bool forward)
{
    if (!m_inputOpen)
        return;
    if (hasInputSelection()) {
        deleteInputSelection();
        return;
    }
    clearSelection();
    const int at = forward ? m_cursor : m_cursor - 1;
    if (at < 0 || at >= m_input.size())
        return;
    m_input.erase(at, at + 1);
    m_cursor = at;
    editedInput();
}

void ConsoleModel::selectInput()
{
    if (!m_inputOpen)
        return;
    const int base = m_prompt.size();
    m_anchor = {ConsolePos::kInputLine, base};
    m_active = {ConsolePos::kInputLine, base + m_input.size()};
    m_cursor = m_input.size();
    touchInput();
}

std::string ConsoleModel::cutInputSelection()
{
    if (!hasInputSelection())
        return {};
    const auto [from, to] = inputSelectionRange();
    std::string out;
    appendCellBytes(out, m_input, from, to);
    deleteInputSelection();
    return out;
}

bool ConsoleModel::enter(std::string* text)
{
    if (!m_inputOpen)
        return false;
    std::string entered = m_input.bytes();
    if (m_inline) {
        m_col = currentLine().size();
    } else {
        if (!currentLine().isEmpty())
            newLine();
        m_col = 0;
    }
    for (const ConsoleCell& cell : m_prompt.cells())
        putCell(cell);
    for (const ConsoleCell& cell : m_input.cells())
        putCell(cell);
    newLine();
    touchRow(m_row);

    if (m_anchor.isInput() || m_active.isInput())
        clearSelection();
    m_inputOpen = false;
    m_inline = false;
    m_prompt.clear();
    m_input.clear();
    m_cursor = 0;
    m_autoEnter = false;
    m_history->remember(entered);
    m_history->endWalk();
    touchInput();
    if (text)
        *text = std::move(entered);
    return true;
}

void ConsoleModel::setHistory(HistoryModel* shared)
{
    m_history = shared ? shared : m_ownHistory.get();
}

void ConsoleModel::historyUp()
{
    stepHistory(-1);
}

void ConsoleModel::historyDown()
{
    stepHistory(1);
}

void ConsoleModel::stepHistory(int direction)
{
    if (!m_inputOpen)
        return;
    std::string before;
    for (int i = 0; i < m_cursor; ++i)
        before += m_input[i].text();
    const auto recalled = m_history->step(direction, m_input.bytes(), before, m_cursor);
    if (!recalled)
        return;
    replaceInput(recalled->text);
    if (recalled->cursor)
        m_cursor = std::min(*recalled->cursor, m_input.size());
}

bool ConsoleModel::pasteText(std::string_view text)
{
    if (!m_inputOpen)
        return false;
    std::vector<PastedLine> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back({std::move(current), true});
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        lines.push_back({std::move(current), false});
    if (lines.empty())
        return false;

    auto rest = lines.begin();
    if (m_pasteQueue.empty()) {
        insertText(rest->text);
    } else if (!m_pasteQueue.back().entered) {
        // Lines still waiting from an earlier paste come first; continue the unfinished one.
        m_pasteQueue.back().text += rest->text;
        m_pasteQueue.back().entered = rest->entered;
        m_pasteQueue.insert(m_pasteQueue.end(), std::next(rest), lines.end());
        return false;
    } else {
        m_pasteQueue.insert(m_pasteQueue.end(), lines.begin(), lines.end());
        return false;
    }
    const bool enterNow = rest->entered;
    m_pasteQueue.insert(m_pasteQueue.end(), std::next(rest), lines.end());
    return enterNow;
}

void ConsoleModel::cancelPaste()
{
    m_pasteQueue.clear();
    m_autoEnter = false;
}

// --- ConsoleModel: selection ------------------------------------------------------------------

void ConsoleModel::setSelection(ConsolePos anchor, ConsolePos active)
{
    m_anchor = clampPos(anchor);
    m_active = clampPos(active);
    touchInput();
}

void ConsoleModel::clearSelection()
{
    if (m_anchor == m_active)
        return;
    m_anchor = m_active = ConsolePos{};
    touchInput();
}

void ConsoleModel::selectAll()
{
    const ConsolePos first{m_firstLine, 0};
    if (m_inputOpen) {
        setSelection(first, {ConsolePos::kInputLine, inputLineLength()});
    } else {
        setSelection(first, {m_firstLine + m_row, line(m_row).size()});
    }
}

const ConsoleLine* ConsoleModel::lineAt(std::int64_t lineNumber) const
{
    const std::int64_t row = lineNumber - m_firstLine;
    if (row < 0 || row > m_row)
        return nullptr;
    return &line(static_cast<int>(row));
}

ConsolePos ConsoleModel::clampPos(ConsolePos pos) const
{
    const int lastRow = lastShownOutputRow();
    if (pos.isInput()) {
        if (!m_inputOpen)
            return {m_firstLine + m_row, line(m_row).size()};
        pos.col = std::clamp(pos.col, 0, inputLineLength());
        return pos;
    }
    if (pos.line < m_firstLine)
        return lastRow < 0 ? ConsolePos{ConsolePos::kInputLine, 0} : ConsolePos{m_firstLine, 0};
    if (pos.line > m_firstLine + lastRow) {
        if (lastRow < 0)
            return {ConsolePos::kInputLine, 0};
        return {m_firstLine + lastRow, line(lastRow).size()};
    }
    pos.col = std::clamp(pos.col, 0, lineAt(pos.line)->size());
    return pos;
}

bool ConsoleModel::hasSelection() const
{
    return selectionStart() < selectionEnd();
}

bool ConsoleModel::hasInputSelection() const
{
    return m_inputOpen && m_anchor.isInput() && m_active.isInput() && m_anchor != m_active &&
           std::min(m_anchor.col, m_active.col) >= m_prompt.size();
}

ConsolePos ConsoleModel::selectionStart() const
{
    return std::min(clampPos(m_anchor), clampPos(m_active));
}

ConsolePos ConsoleModel::selectionEnd() const
{
    return std::max(clampPos(m_anchor), clampPos(m_active));
}

std::string ConsoleModel::selectedBytes() const
{
    const ConsolePos start = selectionStart();
    const ConsolePos end = selectionEnd();
    std::string out;
    if (!(start < end))
        return out;
    const auto appendInput = [&](int from, int to) {
        const int base = m_prompt.size();
        appendCellBytes(out, m_prompt, from, to);
        appendCellBytes(out, m_input, from - base, to - base);
    };
    if (start.isInput()) {
        appendInput(start.col, end.col);
        return out;
    }
    const std::int64_t lastOut = end.isInput() ? m_firstLine + lastShownOutputRow() : end.line;
    for (std::int64_t n = start.line; n <= lastOut; ++n) {
        const ConsoleLine* l = lineAt(n);
        if (!l)
            break;
        const int from = n == start.line ? start.col : 0;
        const int to = (n == end.line && !end.isInput()) ? end.col : l->size();
        appendCellBytes(out, *l, from, to);
        if (n != lastOut && !continuesAbove(static_cast<int>(n + 1 - m_firstLine)))
            out.push_back('\n');
    }
    if (end.isInput()) {
        if (!m_inline)
            out.push_back('\n');
        appendInput(0, end.col);
    }
    return out;
}

void ConsoleModel::selectWord(ConsolePos at)
{
    at = clampPos(at);
    ConsoleLine composite;
    const ConsoleLine* cells = nullptr;
    if (at.isInput()) {
        composite = m_prompt;
        composite.insert(composite.size(), m_input);
        cells = &composite;
    } else {
        cells = lineAt(at.line);
    }
    if (!cells || cells->isEmpty())
        return;
    int i = std::min(at.col, cells->size() - 1);
    const CharClass cls = classOf((*cells)[i]);
    int from = i;
    int to = i + 1;
    if (cls != CharClass::Other) {
        while (from > 0 && classOf((*cells)[from - 1]) == cls)
            --from;
        while (to < cells->size() && classOf((*cells)[to]) == cls)
            ++to;
    }
    m_anchor = {at.line, from};
    m_active = {at.line, to};
    if (at.isInput() && from >= m_prompt.size())
        m_cursor = to - m_prompt.size();
    touchInput();
}

// --- search -----------------------------------------------------------------------------------

namespace {

// One code point per cell, so that a match's indices are cell indices; cells that are no text
// hold a value no search text has.
std::u32string searchableCells(const ConsoleLine& line, bool caseSensitive)
{
    std::u32string out;
    out.reserve(static_cast<std::size_t>(line.size()));
    for (const ConsoleCell& cell : line.cells()) {
        char32_t cp = U'\uFFFF';
        if (cell.kind() == ConsoleCell::Kind::Tab)
            cp = U'\t';
        else if (cell.kind() == ConsoleCell::Kind::Text)
            cp = cell.codePoint();
        out.push_back(caseSensitive ? cp : QChar::toCaseFolded(cp));
    }
    return out;
}

std::u32string searchText(std::string_view utf8, bool caseSensitive)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u32string out;
    for (const char32_t cp : text.toUcs4())
        out.push_back(caseSensitive ? cp : QChar::toCaseFolded(cp));
    return out;
}

} // namespace

std::optional<ConsoleModel::Match> ConsoleModel::find(std::string_view text, ConsolePos from,
                                                      bool backward, bool caseSensitive) const
{
    const std::u32string needle = searchText(text, caseSensitive);
    const int lastRow = lastShownOutputRow();
    if (needle.empty() || lastRow < 0)
        return std::nullopt;
    const int rows = lastRow + 1;
    int startRow = 0;
    int startCol = 0;
    if (from.isInput() || from.line > m_firstLine + lastRow) {
        startRow = backward ? lastRow : 0;
        startCol = backward ? kMaxLineCells + 1 : 0;
    } else if (from.line >= m_firstLine) {
        startRow = static_cast<int>(from.line - m_firstLine);
        startCol = from.col;
    }
    const auto matchAt = [&](int row, std::size_t index) {
        const std::int64_t lineNumber = m_firstLine + row;
        const int col = static_cast<int>(index);
        return Match{{lineNumber, col}, {lineNumber, col + static_cast<int>(needle.size())}};
    };
    // Every row once from the start row on, then the start row's part before the start.
    for (int step = 0; step <= rows; ++step) {
        const int row =
            backward ? ((startRow - step) % rows + rows) % rows : (startRow + step) % rows;
        const std::u32string cells = searchableCells(line(row), caseSensitive);
        if (!backward) {
            const std::size_t begin = step == 0 ? static_cast<std::size_t>(startCol) : 0;
            if (begin > cells.size())
                continue;
            const std::size_t at = cells.find(needle, begin);
            if (at != std::u32string::npos &&
                (step < rows || at < static_cast<std::size_t>(startCol)))
                return matchAt(row, at);
        } else {
            // A match that starts before the start column (the whole row on other visits).
            if (step == 0 && startCol <= 0)
                continue;
            std::size_t limit = std::u32string::npos;
            if (step == 0)
                limit = static_cast<std::size_t>(startCol - 1);
            const std::size_t at = cells.rfind(needle, limit);
            if (at == std::u32string::npos)
                continue;
            if (step == rows && at < static_cast<std::size_t>(startCol))
                continue;
            return matchAt(row, at);
        }
    }
    return std::nullopt;
}

bool ConsoleModel::findNext(std::string_view text, bool backward, bool caseSensitive)
{
    ConsolePos from{ConsolePos::kInputLine, 0};
    if (hasSelection() && !selectionStart().isInput()) {
        from = selectionStart();
        if (!backward)
            from.col += 1;
    } else if (!backward) {
        from = {m_firstLine, 0};
    }
    const std::optional<Match> match = find(text, from, backward, caseSensitive);
    if (!match)
        return false;
    setSelection(match->start, match->end);
    return true;
}
