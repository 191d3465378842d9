#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A colour by its number in the 256-colour table terminals use: 0-15 the standard colours, 16-231
// a 6 x 6 x 6 cube, 232-255 greys. The console's own five colours are the standard ones that
// look the same, so an escape that picks "bright blue" gives the console's blue; any other
// number from 0 to 255 is a colour as well.
enum class ConsoleColour : std::uint8_t { Black = 0, Silver = 7, Red = 9, Blue = 12, White = 15 };

constexpr ConsoleColour paletteColour(int index)
{
    return static_cast<ConsoleColour>(static_cast<std::uint8_t>(index));
}

// One character cell: the raw bytes as they arrived, what they are, bold, and two colours;
// 8 bytes in all. Trivial on purpose: reserved cells are never initialised.
struct ConsoleCell {
    enum class Kind : std::uint8_t {
        Text,    // printable ASCII or one valid UTF-8 sequence
        Byte,    // a byte that is no valid character (shown as a replacement mark)
        Tab,     // reaches to the next tab stop
        Graphic, // one of the console's own escape sequences, never shown as characters
    };
    static constexpr std::uint8_t kKindMask = 0x03;
    static constexpr std::uint8_t kBoldBit = 0x04;

    std::array<char, 4> bytes;
    std::uint8_t length;
    std::uint8_t attributes; // the kind in the low bits, then bold
    ConsoleColour fgColour;
    ConsoleColour bgColour;

    // Inline: the decoder makes a cell for every code and control byte.
    static ConsoleCell make(std::string_view raw, Kind kind, ConsoleColour fg, ConsoleColour bg,
                            bool bold = false)
    {
        ConsoleCell cell{};
        const std::size_t n = raw.size() < 4 ? raw.size() : 4;
        std::memcpy(cell.bytes.data(), raw.data(), n);
        cell.length = static_cast<std::uint8_t>(n);
        cell.attributes =
            static_cast<std::uint8_t>(static_cast<unsigned>(kind) | (bold ? kBoldBit : 0));
        cell.fgColour = fg;
        cell.bgColour = bg;
        return cell;
    }

    std::string_view text() const { return {bytes.data(), length}; }
    Kind kind() const { return static_cast<Kind>(attributes & kKindMask); }
    bool bold() const { return attributes & kBoldBit; }
    ConsoleColour fg() const { return fgColour; }
    ConsoleColour bg() const { return bgColour; }
    void setColours(ConsoleColour fg, ConsoleColour bg)
    {
        fgColour = fg;
        bgColour = bg;
    }
    bool isSpace() const { return kind() == Kind::Tab || (length == 1 && bytes[0] == ' '); }
    // The Unicode scalar of a Text cell; U+FFFD for anything else.
    char32_t codePoint() const;
};
static_assert(sizeof(ConsoleCell) == 8, "cells must stay compact: the store holds 1024 lines");
static_assert(std::is_trivial_v<ConsoleCell>, "reserved cells must cost no initialisation");

// A growable run of cells that keeps its capacity when cleared, so recycled lines cost nothing.
// Most output is plain ASCII in one style; such a line keeps one byte a cell and the style once
// ("narrow"), eight times smaller, and turns into full cells the moment anything else comes.
class ConsoleLine {
public:
    // The cells in order, by value: a narrow line has no ConsoleCell to refer to.
    class Cells {
    public:
        class Iterator {
        public:
            ConsoleCell operator*() const { return (*m_line)[m_index]; }
            Iterator& operator++()
            {
                ++m_index;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

        private:
            friend class Cells;
            Iterator(const ConsoleLine* line, int index) : m_line(line), m_index(index) {}
            const ConsoleLine* m_line;
            int m_index;
        };
        explicit Cells(const ConsoleLine* line) : m_line(line) {}
        Iterator begin() const { return {m_line, 0}; }
        Iterator end() const { return {m_line, m_line->size()}; }

    private:
        const ConsoleLine* m_line;
    };

    ConsoleLine() = default;
    ConsoleLine(const ConsoleLine& other);
    ConsoleLine& operator=(const ConsoleLine& other);
    ConsoleLine(ConsoleLine&&) noexcept = default;
    ConsoleLine& operator=(ConsoleLine&&) noexcept = default;

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    ConsoleCell operator[](int i) const
    {
        if (m_narrow) {
            ConsoleCell cell = m_pattern;
            cell.bytes[0] = narrowBytes()[i];
            return cell;
        }
        return m_cells[static_cast<std::size_t>(i)];
    }
    Cells cells() const { return Cells(this); }
    // Cells the buffer holds without growing, in the line's present form.
    int capacity() const { return m_narrow ? m_capacity * kNarrowPerCell : m_capacity; }
    bool isNarrow() const { return m_narrow; }
    // The bytes of a narrow line, one a cell; null for a line of full cells.
    const char* narrowData() const { return m_narrow ? narrowBytes() : nullptr; }

    void clear() { m_size = 0; }
    void releaseMemory();
    // Grows the line by n full cells whose contents the caller writes; returns the first of them.
    ConsoleCell* grow(int n);
    // Grows a narrow line (or an empty one) by n printable ASCII cells in the pattern's style,
    // whose bytes the caller writes; null when the line holds other cells.
    char* growNarrow(int n, const ConsoleCell& pattern);
    // The bytes of a narrow line from cell at on, to write over in the pattern's style; null when
    // the line holds full cells or another style.
    char* narrowBytesAt(int at, const ConsoleCell& pattern);
    void truncate(int n) { m_size = n < m_size ? n : m_size; }
    void append(const ConsoleCell& cell);
    void set(int i, const ConsoleCell& cell);
    void insert(int at, const ConsoleLine& cells);
    void erase(int from, int to);
    std::string bytes() const;
    void appendBytes(std::string& out) const;
    // The bytes of the cells from..to as text to copy: the console's own codes are left out.
    void appendText(std::string& out, int from, int to) const;

private:
    // Doubling stops at a full store line, so that a line of the store never holds more.
    static constexpr int kGrowthLimit = 8192;
    static constexpr int kNarrowPerCell = static_cast<int>(sizeof(ConsoleCell));

    bool fitsNarrow(const ConsoleCell& cell) const;
    char* narrowBytes() const { return reinterpret_cast<char*>(m_cells.get()); }
    // Room for n cells of the present form.
    void reserve(int n);
    void widen(int extra);

    std::unique_ptr<ConsoleCell[]> m_cells; // a narrow line keeps its bytes in the same buffer
    int m_size = 0;
    int m_capacity = 0; // in full cells
    bool m_narrow = false;
    ConsoleCell m_pattern{}; // a narrow line's style
};

// A place in the console's text: an output line by its running number, or the open input line.
struct ConsolePos {
    static constexpr std::int64_t kInputLine = std::numeric_limits<std::int64_t>::max();

    std::int64_t line = 0;
    int col = 0; // cell index; on the input line the prompt's cells come first

    bool isInput() const { return line == kInputLine; }
    friend bool operator==(const ConsolePos&, const ConsolePos&) = default;
    friend auto operator<=>(const ConsolePos&, const ConsolePos&) = default;
};

// The console's output lines: a ring of kLineCount lines that drops the oldest, the output
// position, and a revision per line so that a view repaints only what changed.
class ConsoleLineStore {
public:
    static constexpr int kLineCount = 1024;
    static_assert((kLineCount & (kLineCount - 1)) == 0, "slotOf takes the remainder as a mask");
    // A single line never grows past this; longer output continues on the next line.
    static constexpr int kMaxLineCells = 8192;

    ConsoleLineStore();

    const ConsoleLine& line(int row) const
    {
        return m_lines[static_cast<std::size_t>(slotOf(row))];
    }
    // Which storage slot holds a row; a slot keeps its identity while rows move past it.
    int slotOf(int row) const
    {
        // Unsigned, so that the remainder is a mask: every write asks for it more than once.
        return static_cast<int>(static_cast<unsigned>(m_head + row) % kLineCount);
    }
    std::uint64_t lineRevision(int row) const
    {
        return m_revisions[static_cast<std::size_t>(slotOf(row))];
    }
    bool continuesAbove(int row) const
    {
        return row > 0 && row < kLineCount && m_continued[static_cast<std::size_t>(slotOf(row))];
    }
    int row() const { return m_row; }
    int column() const { return m_col; }
    std::int64_t firstLineNumber() const { return m_firstLine; }
    std::uint64_t clearCount() const { return m_clearCount; }
    // The line by its running number, while it is in the store and not past the output row.
    const ConsoleLine* lineAt(std::int64_t lineNumber) const;

    const ConsoleLine& currentLine() const { return line(m_row); }
    void touchRow(int row) { m_revisions[static_cast<std::size_t>(slotOf(row))] = ++m_counter; }
    void setColumn(int col) { m_col = col; }
    // Puts one cell at the output position: over what a CR went back to, or at the end.
    void putCell(const ConsoleCell& cell);
    // A run of characters with no control byte in it (nonAscii: some byte is above ASCII), in
    // the pattern's style. Stops before a character that the end of the write cuts (cutAtEnd:
    // the run reaches the end of the write), which waits for the next write; returns where it
    // stopped.
    const unsigned char* writeRun(const unsigned char* p, const unsigned char* runEnd,
                                  bool cutAtEnd, bool nonAscii, const ConsoleCell& pattern);
    // Moves to the start of the next line; continued: the line carries on a full one.
    void newLine(bool continued = false);
    // Empties every line; line numbers go on from where they were.
    void clear();
    // Every line, oldest first, each as its bytes followed by CR LF; a line that went on over
    // several lines of the store is one line here.
    std::string saveBytes() const;

private:
    ConsoleLine& current() { return m_lines[static_cast<std::size_t>(slotOf(m_row))]; }

    std::vector<ConsoleLine> m_lines;
    std::vector<std::uint64_t> m_revisions;
    std::vector<std::uint8_t> m_continued; // by slot: see continuesAbove
    std::uint64_t m_counter = 0;
    int m_head = 0;
    int m_row = 0;
    int m_col = 0;
    std::int64_t m_firstLine = 0;
    std::uint64_t m_clearCount = 0;
};
