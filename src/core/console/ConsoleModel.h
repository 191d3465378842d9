#pragma once

#include "ConsoleDecoder.h"
#include "ConsoleInputLine.h"
#include "ConsoleLineStore.h"
#include "history/HistoryModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// All of the console's state and operations, with no painting: bytes in, coloured cells out.
// It joins three pieces: a decoder for each source of output, the line store they write to, and
// the input line, whose text the recall history edits in place.
class ConsoleModel final : private ConsoleInputLine, private ConsoleDecoder::Events {
public:
    static constexpr int kLineCount = ConsoleLineStore::kLineCount;
    // A single line never grows past this; longer output continues on the next line.
    static constexpr int kMaxLineCells = ConsoleLineStore::kMaxLineCells;

    using ConsoleInputLine::Move;
    // Octave's two output streams, for writeStreamText.
    static constexpr int kStdOut = 0;
    static constexpr int kStdErr = 1;
    // A stream's unfinished line goes on screen once it holds this many bytes: a line that long
    // is continued on the next line of the store anyway.
    static constexpr std::size_t kHoldLimit = kMaxLineCells;

    ConsoleModel();
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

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
    std::uint64_t clearCount() const { return m_store.clearCount(); }
    // Every line of the store, oldest first, each as its bytes followed by CR LF; a line that
    // went on over several lines of the store is one line here.
    std::string saveBytes() const { return m_store.saveBytes(); }
    // The window title the output set last (OSC 0 or 2), once: empty until it sets another.
    std::optional<std::string> takeTitle();

    int lineCount() const { return kLineCount; }
    const ConsoleLine& line(int row) const { return m_store.line(row); }
    std::string lineBytes(int row) const { return line(row).bytes(); }
    // Which storage slot holds a row; a slot keeps its identity while rows move past it.
    int slotOf(int row) const { return m_store.slotOf(row); }
    // Changes whenever the line in that row changes (also when its slot is recycled).
    std::uint64_t lineRevision(int row) const { return m_store.lineRevision(row); }
    // The line in that row carries on the one above it, which was full: they are one line of
    // output, saved and copied as one.
    bool continuesAbove(int row) const { return m_store.continuesAbove(row); }
    int outputRow() const { return m_store.row(); }
    int outputColumn() const { return m_store.column(); }
    // Running number of row 0; grows by one for every line dropped off the top.
    std::int64_t firstLineNumber() const { return m_store.firstLineNumber(); }
    // Row below which the store holds only unused lines; the input line may stand on it.
    int lastUsedRow() const { return m_store.row(); }

    // --- input line -----------------------------------------------------------------------
    // Both return true when a pasted line is waiting to be entered on this line (see
    // pasteText), and both show what the streams hold first. A prompt also ends what the
    // output was in the middle of (a cut sequence, escape colours); a question, which may come
    // while Octave still writes, does not.
    bool openInputLine(std::string_view prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                       ConsoleColour inputFg, ConsoleColour inputBg);
    bool openInlineInput(ConsoleColour inputFg, ConsoleColour inputBg);
    using ConsoleInputLine::isInlineInput;
    using ConsoleInputLine::isInputOpen;
    // Row of the store on which the input line is shown; may be one past the last row.
    int inputRow() const;
    using ConsoleInputLine::cursor;
    using ConsoleInputLine::inputCells;
    using ConsoleInputLine::inputRevision;
    using ConsoleInputLine::inputText;
    using ConsoleInputLine::promptCells;

    // Editing: see ConsoleInputLine.
    using ConsoleInputLine::backspace;
    using ConsoleInputLine::cutInputSelection;
    using ConsoleInputLine::deleteForward;
    using ConsoleInputLine::insertText;
    using ConsoleInputLine::moveCursor;
    using ConsoleInputLine::selectInput;
    using ConsoleInputLine::setCursor;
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
    using ConsoleInputLine::autoEnterPending;
    using ConsoleInputLine::cancelPaste;
    using ConsoleInputLine::clearAutoEnter;
    using ConsoleInputLine::pendingPasteLines;

    // --- selection ------------------------------------------------------------------------
    void setSelection(ConsolePos anchor, ConsolePos active);
    using ConsoleInputLine::clearSelection;
    void selectAll();
    void selectWord(ConsolePos at);
    bool hasSelection() const;
    using ConsoleInputLine::hasInputSelection;
    // Selection in order, clamped to text that still exists.
    ConsolePos selectionStart() const;
    ConsolePos selectionEnd() const;
    std::string selectedBytes() const;
    using ConsoleInputLine::active;
    using ConsoleInputLine::anchor;
    using ConsoleInputLine::inputLineLength;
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
    // A stream's unfinished line, waiting for its end.
    struct Stream {
        std::string held;
        ConsoleColour fg = ConsoleColour::Black;
        ConsoleColour bg = ConsoleColour::White;
        std::uint64_t heldSince = 0;
    };
    static constexpr int kPlainSource = 2; // writeText
    static constexpr int kNoSource = -1;

    void decode(int source, std::string_view bytes, ConsoleColour fg, ConsoleColour bg);
    void holdStreamText(int stream, std::string_view bytes);
    void flushStream(int stream);
    void claimLine(int source);
    // The prompt ends what the output was in the middle of.
    void endOutputForPrompt();
    void openInput(std::string_view prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                   ConsoleColour inputFg, ConsoleColour inputBg, bool inlineInput);
    void clearScreen() override { clearOutput(); }
    void titleChanged(std::string_view title) override { m_title = title; }
    void inputEdited() override;
    void stepHistory(int direction);
    ConsolePos clampPos(ConsolePos pos) const;

    ConsoleLineStore m_store;
    ConsoleColour m_outFg = ConsoleColour::Silver;
    ConsoleColour m_outBg = ConsoleColour::White;

    std::array<ConsoleDecoder, 3> m_decoders; // stdout, stderr, writeText
    std::array<Stream, 2> m_streams;
    std::uint64_t m_holdCounter = 0;
    // Which source wrote the unfinished line at the output position; another one starts a new line.
    int m_lineOwner = kNoSource;
    std::optional<std::string> m_title;

    std::unique_ptr<HistoryModel> m_ownHistory = std::make_unique<HistoryModel>();
    HistoryModel* m_history = m_ownHistory.get();
};
