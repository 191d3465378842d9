#include "ConsoleLineStore.h"

#include "ConsoleUtf8.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

using ConsoleUtf8::continues;
using ConsoleUtf8::sequenceLength;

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
            int len = c < 0x80 ? 1 : ConsoleUtf8::kTable.length[c];
            if (len > 1 && runEnd - p < len && cutAtEnd) {
                *cut = true;
                break;
            }
            bool valid = len > 0 && runEnd - p >= len;
            for (int i = 1; valid && i < len; ++i)
                valid = continues(c, i, p[i]);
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
        const int len = ConsoleUtf8::kTable.length[c];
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
        if (second < ConsoleUtf8::kTable.secondLo[c] || second > ConsoleUtf8::kTable.secondHi[c] ||
            restTop != restWanted) {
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
} // namespace

// --- ConsoleCell ------------------------------------------------------------------------------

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

char* ConsoleLine::narrowBytesAt(int at, const ConsoleCell& pattern)
{
    if (!m_narrow || pattern.attributes != m_pattern.attributes ||
        pattern.fgColour != m_pattern.fgColour || pattern.bgColour != m_pattern.bgColour)
        return nullptr;
    return narrowBytes() + at;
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

void ConsoleLine::appendText(std::string& out, int from, int to) const
{
    for (int i = std::max(from, 0); i < std::min(to, m_size); ++i) {
        const ConsoleCell cell = (*this)[i];
        if (cell.kind() != ConsoleCell::Kind::Graphic)
            out.append(cell.text());
    }
}

// --- ConsoleLineStore -------------------------------------------------------------------------

ConsoleLineStore::ConsoleLineStore()
    : m_lines(kLineCount), m_revisions(kLineCount, 0), m_continued(kLineCount, 0)
{
}

const ConsoleLine* ConsoleLineStore::lineAt(std::int64_t lineNumber) const
{
    const std::int64_t row = lineNumber - m_firstLine;
    if (row < 0 || row > m_row)
        return nullptr;
    return &line(static_cast<int>(row));
}

const unsigned char* ConsoleLineStore::writeRun(const unsigned char* p, const unsigned char* runEnd,
                                                bool cutAtEnd, bool nonAscii,
                                                const ConsoleCell& pattern)
{
    while (p < runEnd) {
        if (m_col >= kMaxLineCells)
            newLine(true);
        ConsoleLine& line = current();
        while (line.size() < m_col)
            line.append(withByte(pattern, ' '));
        if (m_col < line.size()) {
            // Over text a CR went back to: ASCII over a narrow line of the same style in one go,
            // anything else cell by cell.
            if (!nonAscii) {
                if (char* bytes = line.narrowBytesAt(m_col, pattern)) {
                    const int n =
                        static_cast<int>(std::min<std::ptrdiff_t>(runEnd - p, line.size() - m_col));
                    std::memcpy(bytes, p, static_cast<std::size_t>(n));
                    p += n;
                    m_col += n;
                    continue;
                }
            }
            const unsigned char c = *p;
            int n = c < 0x80 ? 1 : sequenceLength(c);
            ConsoleCell cell = pattern;
            if (n > 1 && runEnd - p < n && cutAtEnd)
                return p;
            bool valid = n > 0 && runEnd - p >= n;
            for (int i = 1; valid && i < n; ++i)
                valid = continues(c, i, p[i]);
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

void ConsoleLineStore::putCell(const ConsoleCell& cell)
{
    if (m_col >= kMaxLineCells)
        newLine(true);
    ConsoleLine& line = current();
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

void ConsoleLineStore::newLine(bool continued)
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
        current().clear();
    }
    m_continued[static_cast<std::size_t>(slotOf(m_row))] = continued;
    touchRow(m_row);
}

void ConsoleLineStore::clear()
{
    for (int slot = 0; slot < kLineCount; ++slot) {
        ConsoleLine& line = m_lines[static_cast<std::size_t>(slot)];
        if (line.capacity() > 4096)
            line.releaseMemory();
        else
            line.clear();
        m_revisions[static_cast<std::size_t>(slot)] = ++m_counter;
        m_continued[static_cast<std::size_t>(slot)] = 0;
    }
    m_head = 0;
    m_row = 0;
    m_col = 0;
    ++m_clearCount;
    // Old line numbers must never name the new lines, or a selection would jump onto them.
    m_firstLine += kLineCount;
}

std::string ConsoleLineStore::saveBytes() const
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
