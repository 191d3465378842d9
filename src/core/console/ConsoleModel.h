#pragma once

#include "history/HistoryModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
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

    static ConsoleCell make(std::string_view raw, Kind kind, ConsoleColour fg, ConsoleColour bg,
                            bool bold = false);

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
    void truncate(int n) { m_size = n < m_size ? n : m_size; }
    void append(const ConsoleCell& cell);
    void set(int i, const ConsoleCell& cell);
    void insert(int at, const ConsoleLine& cells);
    void erase(int from, int to);
    std::string bytes() const;
    void appendBytes(std::string& out) const;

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

// All of the console's state and operations, with no painting: bytes in, coloured cells out.
class ConsoleModel {
public:
    static constexpr int kLineCount = 1024;
    // A single line never grows past this; longer output continues on the next line.
    static constexpr int kMaxLineCells = 8192;

    enum class Move { Left, Right, Home, End };
    // Octave's two output streams, for writeStreamText.
    static constexpr int kStdOut = 0;
    static constexpr int kStdErr = 1;
    // A stream's unfinished line goes on screen once it holds this many bytes: a line that long
    // is continued on the next line of the store anyway.
    static constexpr std::size_t kHoldLimit = kMaxLineCells;

    ConsoleModel();

    // --- output ---------------------------------------------------------------------------
    void setOutputColours(ConsoleColour fg, ConsoleColour bg);
    ConsoleColour outputFg() const { return m_outFg; }
    ConsoleColour outputBg() const { return m_outBg; }
    // Bytes that go on screen as they come, in the output colours.
    void writeText(std::string_view bytes);
    void writeLine(std::string_view bytes);
    // Bytes of one of Octave's streams. Each stream assembles its own lines: a whole line goes on
    // screen when its line end arrives, so lines of the two streams never mix; the unfinished
    // rest waits for more, for flushStreams or for the next prompt. Escape colours are kept per
    // stream. A stream other than kStdOut and kStdErr is written at once.
    void writeStreamText(int stream, std::string_view bytes, ConsoleColour fg, ConsoleColour bg);
    // Puts every stream's unfinished line on screen, oldest first, for when Octave goes quiet.
    void flushStreams();
    // Bytes of unfinished lines waiting in the streams.
    std::size_t heldBytes() const;
    void clearOutput();
    // Counts the clears: clearOutput and the terminal's clear-screen sequence in the output.
    std::uint64_t clearCount() const { return m_clearCount; }
    // Every line of the store, oldest first, each as its bytes followed by CR LF; a line that
    // went on over several lines of the store is one line here.
    std::string saveBytes() const;

    int lineCount() const { return kLineCount; }
    const ConsoleLine& line(int row) const { return m_lines[slotOf(row)]; }
    std::string lineBytes(int row) const { return line(row).bytes(); }
    // Which storage slot holds a row; a slot keeps its identity while rows move past it.
    int slotOf(int row) const { return (m_head + row) % kLineCount; }
    // Changes whenever the line in that row changes (also when its slot is recycled).
    std::uint64_t lineRevision(int row) const { return m_revisions[slotOf(row)]; }
    // The line in that row carries on the one above it, which was full: they are one line of
    // output, saved and copied as one.
    bool continuesAbove(int row) const
    {
        return row > 0 && row < kLineCount && m_continued[slotOf(row)] != 0;
    }
    int outputRow() const { return m_row; }
    int outputColumn() const { return m_col; }
    // Running number of row 0; grows by one for every line dropped off the top.
    std::int64_t firstLineNumber() const { return m_firstLine; }
    // Row below which the store holds only unused lines; the input line may stand on it.
    int lastUsedRow() const { return m_row; }

    // --- input line -----------------------------------------------------------------------
    // Both return true when a pasted line is waiting to be entered on this line (see
    // pasteText), and both show what the streams hold first. A prompt also ends what the
    // output was in the middle of (a cut sequence, escape colours); a question, which may come
    // while Octave still writes, does not.
    bool openInputLine(std::string_view prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                       ConsoleColour inputFg, ConsoleColour inputBg);
    bool openInlineInput(ConsoleColour inputFg, ConsoleColour inputBg);
    bool isInputOpen() const { return m_inputOpen; }
    bool isInlineInput() const { return m_inputOpen && m_inline; }
    // Row of the store on which the input line is shown; may be one past the last row.
    int inputRow() const;
    const ConsoleLine& promptCells() const { return m_prompt; }
    const ConsoleLine& inputCells() const { return m_input; }
    std::string inputText() const { return m_input.bytes(); }
    int cursor() const { return m_cursor; }
    std::uint64_t inputRevision() const { return m_inputRevision; }

    // Inserts UTF-8 text at the cursor; a TAB is text, every other control character is dropped.
    void insertText(std::string_view utf8);
    void moveCursor(Move move, bool select);
    void setCursor(int index);
    void backspace();
    void deleteForward();
    void selectInput();
    // Removes and returns the selected part of the input (empty when none is selected).
    std::string cutInputSelection();
    // Turns the input line into output and closes it; returns false when no line was open.
    bool enter(std::string* text);
    // Up and Down walk the history's recall (HistoryModel::step).
    void historyUp();
    void historyDown();
    // The history entered lines go to and Up recalls: the console's own, or the window's that
    // its history pane shows too (null: the console's own again).
    HistoryModel& history() { return *m_history; }
    const HistoryModel& history() const { return *m_history; }
    void setHistory(HistoryModel* shared);

    // The first line goes in at the cursor; returns true when a line break followed it, so the
    // caller presses Enter. Further lines are put into the following input lines one by one.
    bool pasteText(std::string_view text);
    bool autoEnterPending() const { return m_autoEnter; }
    void clearAutoEnter() { m_autoEnter = false; }
    void cancelPaste();
    std::size_t pendingPasteLines() const { return m_pasteQueue.size(); }

    // --- selection ------------------------------------------------------------------------
    void setSelection(ConsolePos anchor, ConsolePos active);
    void clearSelection();
    void selectAll();
    void selectWord(ConsolePos at);
    bool hasSelection() const;
    bool hasInputSelection() const;
    // Selection in order, clamped to text that still exists.
    ConsolePos selectionStart() const;
    ConsolePos selectionEnd() const;
    std::string selectedBytes() const;
    ConsolePos anchor() const { return m_anchor; }
    ConsolePos active() const { return m_active; }
    // The last position on the input line: prompt length plus text length.
    int inputLineLength() const { return m_prompt.size() + m_input.size(); }
    // Last output line that shows text (the input line may cover an empty last one).
    int lastShownOutputRow() const;

    // --- search in the output -------------------------------------------------------------
    struct Match {
        ConsolePos start;
        ConsolePos end; // one past the last cell
    };
    // The first place after from (backward: the last one before it) where text (UTF-8) stands in
    // one output line, going round past the end; nothing for empty text or none found. Letters
    // compare without case unless caseSensitive.
    std::optional<Match> find(std::string_view text, ConsolePos from, bool backward,
                              bool caseSensitive) const;
    // Searches on from the selection (the start of the output, or backward its end, when nothing
    // is selected) and selects what it finds; false, the selection kept, when nothing matches.
    bool findNext(std::string_view text, bool backward, bool caseSensitive);

private:
    struct PastedLine {
        std::string text;
        bool entered = false;
    };

    // What one source of bytes is in the middle of: a cut sequence, and the colours its escapes
    // chose. Every source has its own, so that one stream never finishes another's sequence.
    struct Decoder {
        static constexpr int kMaxParams = 16;

        std::array<unsigned char, 4> pending{}; // a UTF-8 sequence or one of the console's codes
        int pendingCount = 0;
        int pendingNeed = 0;
        bool pendingEscape = false;
        bool inCsi = false; // between ESC [ and the final byte
        bool csiPrivate = false;
        bool csiIntermediate = false;
        int csiParamCount = 0;
        std::array<std::uint16_t, kMaxParams> csiParams{};
        int fg = -1; // a colour chosen by an escape; -1 for the writer's colour
        int bg = -1;
        bool bold = false;
        bool homed = false; // the last thing was a cursor home: ESC [ J after it clears

        bool busy() const { return pendingCount > 0 || inCsi; }
    };
    // A stream's unfinished line, waiting for its end.
    struct Stream {
        std::string held;
        ConsoleColour fg = ConsoleColour::Black;
        ConsoleColour bg = ConsoleColour::White;
        std::uint64_t heldSince = 0;
    };
    static constexpr int kPlainSource = 2; // writeText
    // Reads smaller than this are decoded whole: looking for lines to skip would cost more.
    static constexpr std::size_t kSkipMinBytes = 256 * 1024;
    static constexpr int kNoSource = -1;

    void decode(int source, std::string_view bytes, ConsoleColour fg, ConsoleColour bg);
    const unsigned char* writeCharacters(const unsigned char* p, const unsigned char* end);
    const unsigned char* skipUnseenLines(const unsigned char* p, const unsigned char* end);
    void decodeByte(unsigned char b);
    void putPending(ConsoleCell::Kind kind);
    void flushPendingAsBytes();
    void applyCsi(unsigned char final);
    void applySgr();
    ConsoleCell style() const;
    void holdStreamText(int stream, std::string_view bytes);
    void flushStream(int stream);
    void claimLine(int source);
    // The prompt ends what the output was in the middle of.
    void endOutputForPrompt();
    void putCell(const ConsoleCell& cell);
    void newLine(bool continued = false);
    ConsoleLine& currentLine() { return m_lines[slotOf(m_row)]; }
    void touchRow(int row) { m_revisions[slotOf(row)] = ++m_revisionCounter; }
    void touchInput() { ++m_inputRevision; }
    void openCommon(ConsoleColour inputFg, ConsoleColour inputBg, bool wasOpen);
    void recolourInput();
    void replaceInput(std::string_view utf8);
    void editedInput();
    void deleteInputSelection();
    void eraseInputCell(bool forward);
    std::pair<int, int> inputSelectionRange() const;
    void stepHistory(int direction);
    ConsolePos clampPos(ConsolePos pos) const;
    const ConsoleLine* lineAt(std::int64_t lineNumber) const;

    std::vector<ConsoleLine> m_lines;
    std::vector<std::uint64_t> m_revisions;
    std::vector<std::uint8_t> m_continued; // by slot: see continuesAbove
    std::uint64_t m_revisionCounter = 0;
    int m_head = 0;
    int m_row = 0;
    int m_col = 0;
    std::int64_t m_firstLine = 0;
    ConsoleColour m_outFg = ConsoleColour::Silver;
    ConsoleColour m_outBg = ConsoleColour::White;
    std::uint64_t m_clearCount = 0;

    std::array<Decoder, 3> m_decoders; // stdout, stderr, writeText
    std::array<Stream, 2> m_streams;
    std::uint64_t m_holdCounter = 0;
    // Which source wrote the unfinished line at the output position; another one starts a new line.
    int m_lineOwner = kNoSource;
    // The write in progress: its decoder and the colours it was given.
    Decoder* m_dec = nullptr;
    ConsoleColour m_decFg = ConsoleColour::Silver;
    ConsoleColour m_decBg = ConsoleColour::White;

    bool m_inputOpen = false;
    bool m_inline = false;
    ConsoleLine m_prompt;
    ConsoleLine m_input;
    ConsoleColour m_inFg = ConsoleColour::Black;
    ConsoleColour m_inBg = ConsoleColour::White;
    int m_cursor = 0;
    std::uint64_t m_inputRevision = 0;

    std::unique_ptr<HistoryModel> m_ownHistory = std::make_unique<HistoryModel>();
    HistoryModel* m_history = m_ownHistory.get();

    std::deque<PastedLine> m_pasteQueue;
    bool m_autoEnter = false;

    ConsolePos m_anchor;
    ConsolePos m_active;
};
