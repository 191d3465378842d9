#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The five colours the console knows; every cell stores one for its text and one for its ground.
enum class ConsoleColour : std::uint8_t { Black, White, Blue, Red, Silver };

// One character cell: the raw bytes as they arrived plus two colour indices, 8 bytes in all.
struct ConsoleCell {
    enum class Kind : std::uint8_t {
        Text,    // printable ASCII or one valid UTF-8 sequence
        Byte,    // a byte that is no valid character (shown as a replacement mark)
        Tab,     // reaches to the next tab stop
        Graphic, // one of the console's own escape sequences, never shown as characters
    };

    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
    Kind kind = Kind::Text;
    std::uint8_t colours = 0;
    std::uint8_t reserved = 0;

    static ConsoleCell make(std::string_view raw, Kind kind, ConsoleColour fg, ConsoleColour bg);
    static constexpr std::uint8_t packColours(ConsoleColour fg, ConsoleColour bg)
    {
        return static_cast<std::uint8_t>(static_cast<unsigned>(fg) |
                                         (static_cast<unsigned>(bg) << 4));
    }

    std::string_view text() const { return {bytes.data(), length}; }
    ConsoleColour fg() const { return static_cast<ConsoleColour>(colours & 0x0f); }
    ConsoleColour bg() const { return static_cast<ConsoleColour>(colours >> 4); }
    void setColours(ConsoleColour fg, ConsoleColour bg) { colours = packColours(fg, bg); }
    bool isSpace() const { return kind == Kind::Tab || (length == 1 && bytes[0] == ' '); }
    // The Unicode scalar of a Text cell; U+FFFD for anything else.
    char32_t codePoint() const;
};
static_assert(sizeof(ConsoleCell) == 8, "cells must stay compact: the store holds 1024 lines");

// A growable run of cells that keeps its capacity when cleared, so recycled lines cost nothing.
class ConsoleLine {
public:
    ConsoleLine() = default;
    ConsoleLine(const ConsoleLine& other);
    ConsoleLine& operator=(const ConsoleLine& other);
    ConsoleLine(ConsoleLine&&) noexcept = default;
    ConsoleLine& operator=(ConsoleLine&&) noexcept = default;

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ConsoleCell& operator[](int i) const { return m_cells[static_cast<std::size_t>(i)]; }
    ConsoleCell& operator[](int i) { return m_cells[static_cast<std::size_t>(i)]; }
    std::span<const ConsoleCell> cells() const
    {
        return {m_cells.get(), static_cast<std::size_t>(m_size)};
    }
    int capacity() const { return m_capacity; }

    void clear() { m_size = 0; }
    void releaseMemory();
    // Grows the line by n cells whose contents the caller writes; returns the first of them.
    ConsoleCell* grow(int n);
    void truncate(int n) { m_size = n < m_size ? n : m_size; }
    void append(const ConsoleCell& cell) { *grow(1) = cell; }
    void insert(int at, std::span<const ConsoleCell> cells);
    void erase(int from, int to);
    std::string bytes() const;

private:
    void reserve(int n);

    std::unique_ptr<ConsoleCell[]> m_cells;
    int m_size = 0;
    int m_capacity = 0;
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
    static constexpr int kHistoryMax = 256;
    // A single line never grows past this; longer output continues on the next line.
    static constexpr int kMaxLineCells = 8192;

    enum class Move { Left, Right, Home, End };

    ConsoleModel();

    // --- output ---------------------------------------------------------------------------
    void setOutputColours(ConsoleColour fg, ConsoleColour bg);
    ConsoleColour outputFg() const { return m_outFg; }
    ConsoleColour outputBg() const { return m_outBg; }
    void writeText(std::string_view bytes);
    void writeLine(std::string_view bytes);
    void clearOutput();
    // Every line of the store, oldest first, each as its bytes followed by CR LF.
    std::string saveBytes() const;

    int lineCount() const { return kLineCount; }
    const ConsoleLine& line(int row) const { return m_lines[slotOf(row)]; }
    std::string lineBytes(int row) const { return line(row).bytes(); }
    // Which storage slot holds a row; a slot keeps its identity while rows move past it.
    int slotOf(int row) const { return (m_head + row) % kLineCount; }
    // Changes whenever the line in that row changes (also when its slot is recycled).
    std::uint64_t lineRevision(int row) const { return m_revisions[slotOf(row)]; }
    int outputRow() const { return m_row; }
    int outputColumn() const { return m_col; }
    // Running number of row 0; grows by one for every line dropped off the top.
    std::int64_t firstLineNumber() const { return m_firstLine; }
    // Row below which the store holds only unused lines; the input line may stand on it.
    int lastUsedRow() const { return m_row; }

    // --- input line -----------------------------------------------------------------------
    // Returns true when a pasted line is waiting to be entered on this line (see pasteText).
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

    // Inserts UTF-8 text at the cursor, dropping every character below the space.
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
    void historyUp();
    void historyDown();
    const std::deque<std::string>& history() const { return m_history; }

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

private:
    struct PastedLine {
        std::string text;
        bool entered = false;
    };

    void writeSlow(const unsigned char* p, const unsigned char* end);
    void flushPendingAsBytes();
    void putCell(const ConsoleCell& cell);
    void newLine();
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
    void addToHistory(const std::string& text);
    void recallHistory(int index);
    ConsolePos clampPos(ConsolePos pos) const;
    const ConsoleLine* lineAt(std::int64_t lineNumber) const;

    std::vector<ConsoleLine> m_lines;
    std::vector<std::uint64_t> m_revisions;
    std::uint64_t m_revisionCounter = 0;
    int m_head = 0;
    int m_row = 0;
    int m_col = 0;
    std::int64_t m_firstLine = 0;
    ConsoleColour m_outFg = ConsoleColour::Silver;
    ConsoleColour m_outBg = ConsoleColour::White;
    std::uint8_t m_outColours = 0;

    // A UTF-8 or escape sequence cut by the end of a write waits here for the next one.
    std::array<unsigned char, 4> m_pending{};
    int m_pendingCount = 0;
    int m_pendingNeed = 0;
    bool m_pendingEscape = false;

    bool m_inputOpen = false;
    bool m_inline = false;
    ConsoleLine m_prompt;
    ConsoleLine m_input;
    ConsoleColour m_inFg = ConsoleColour::Black;
    ConsoleColour m_inBg = ConsoleColour::White;
    int m_cursor = 0;
    std::uint64_t m_inputRevision = 0;

    std::deque<std::string> m_history; // oldest first
    int m_historyPos = 0;              // == m_history.size() while on the line being edited
    std::string m_editedLine;

    std::deque<PastedLine> m_pasteQueue;
    bool m_autoEnter = false;

    ConsolePos m_anchor;
    ConsolePos m_active;
};
