#pragma once

#include "ConsoleLineStore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

// The line the user types on: the prompt before it, the text and cursor, the selection (whose
// ends may also lie in the output above) and the lines of a paste still waiting for a prompt.
class ConsoleInputLine {
public:
    enum class Move { Left, Right, Home, End };

    bool isInputOpen() const { return m_inputOpen; }
    bool isInlineInput() const { return m_inputOpen && m_inline; }
    const ConsoleLine& promptCells() const { return m_prompt; }
    const ConsoleLine& inputCells() const { return m_input; }
    std::string inputText() const { return m_input.bytes(); }
    int cursor() const { return m_cursor; }
    std::uint64_t inputRevision() const { return m_inputRevision; }
    // The last position on the input line: prompt length plus text length.
    int inputLineLength() const { return m_prompt.size() + m_input.size(); }

    // Inserts UTF-8 text at the cursor; a TAB is text, every other control character is dropped.
    void insertText(std::string_view utf8);
    void moveCursor(Move move, bool select);
    void setCursor(int index);
    void backspace();
    void deleteForward();
    void selectInput();
    // Removes and returns the selected part of the input (empty when none is selected).
    std::string cutInputSelection();

    // The first line goes in at the cursor; returns true when a line break followed it, so the
    // caller presses Enter. Further lines are put into the following input lines one by one.
    bool pasteText(std::string_view text);
    bool autoEnterPending() const { return m_autoEnter; }
    void clearAutoEnter() { m_autoEnter = false; }
    void cancelPaste();
    std::size_t pendingPasteLines() const { return m_pasteQueue.size(); }

    void clearSelection();
    bool hasInputSelection() const;
    ConsolePos anchor() const { return m_anchor; }
    ConsolePos active() const { return m_active; }

protected:
    ConsoleInputLine() = default;
    ~ConsoleInputLine() = default;

    // Opens the line (or recolours and keeps the one open) after the given prompt; inline: it
    // continues the last line of output, with no prompt of its own.
    void openLine(std::string_view prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                  ConsoleColour inputFg, ConsoleColour inputBg, bool inlineInput);
    void closeLine();
    // Sets the selection to ends the caller has clamped; cursor >= 0 moves the cursor too.
    void placeSelection(ConsolePos anchor, ConsolePos active, int cursor = -1);
    // The output was cleared: a selection that reached into it goes.
    void outputCleared();
    void replaceInput(std::string_view utf8);
    void touchInput() { ++m_inputRevision; }
    // The user changed the text.
    virtual void inputEdited() {}

    bool m_inputOpen = false;
    ConsoleLine m_input;
    int m_cursor = 0;

private:
    struct PastedLine {
        std::string text;
        bool entered = false;
    };

    void recolourInput();
    void editedInput();
    void deleteInputSelection();
    void eraseInputCell(bool forward);
    std::pair<int, int> inputSelectionRange() const;

    bool m_inline = false;
    ConsoleLine m_prompt;
    ConsoleColour m_inFg = ConsoleColour::Black;
    ConsoleColour m_inBg = ConsoleColour::White;
    std::uint64_t m_inputRevision = 0;

    std::deque<PastedLine> m_pasteQueue;
    bool m_autoEnter = false;

    ConsolePos m_anchor;
    ConsolePos m_active;
};
