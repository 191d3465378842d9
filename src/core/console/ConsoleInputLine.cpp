/*
 * Holds the line being edited: prompt, typed text, cursor, selection and the lines of a paste
 * still to be entered. Text becomes cells through appendDecoded, so the cursor and the selection
 * columns count cells, not bytes. Selection ends on this line also count the prompt's cells, which
 * is why editing code converts them by the prompt's length. User edits finish in editedInput,
 * which runs the inputEdited hook and raises the revision. A paste of several lines puts its first
 * line in and queues the others; each opening of a closed line then takes one.
 */
#include "ConsoleInputLine.h"

#include "ConsoleUtf8.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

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
        int n = c < 0x80 ? 1 : ConsoleUtf8::sequenceLength(c);
        if (n > 1) {
            // No later write can complete typed text, so a sequence cut by its end is invalid at
            // once.
            if (end - p < n) {
                n = 0;
            } else {
                for (int i = 1; i < n; ++i) {
                    if (!ConsoleUtf8::continues(c, i, p[i])) {
                        n = 0;
                        break;
                    }
                }
            }
        }
        const bool valid = n > 0;
        // Only the bad byte is taken, so what follows is decoded afresh: C3 41 gives a Byte cell
        // for C3, then the letter A.
        if (!valid)
            n = 1;
        line.append(ConsoleCell::make({reinterpret_cast<const char*>(p), static_cast<size_t>(n)},
                                      valid ? ConsoleCell::Kind::Text : ConsoleCell::Kind::Byte, fg,
                                      bg));
        p += n;
    }
}

} // namespace

void ConsoleInputLine::openLine(std::string_view prompt, ConsoleColour promptFg,
                                ConsoleColour promptBg, ConsoleColour inputFg,
                                ConsoleColour inputBg, bool inlineInput)
{
    const bool wasOpen = m_inputOpen;
    m_prompt.clear();
    if (!inlineInput)
        appendDecoded(m_prompt, prompt, promptFg, promptBg);
    m_inline = inlineInput;
    // This and the input colours must be set before the queued text goes in below, because
    // insertText does nothing on a closed line.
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
        if (!m_pasteQueue.empty()) {
            PastedLine next = std::move(m_pasteQueue.front());
            m_pasteQueue.pop_front();
            insertText(next.text);
            // False only for a last piece with no line break after it: pasting "a", LF, "b" leaves
            // b on its line without Enter.
            m_autoEnter = next.entered;
        }
    }
    touchInput();
}

void ConsoleInputLine::recolourInput()
{
    // Each cell is changed as a copy and stored with set, since a narrow line keeps bare bytes
    // under one shared pattern; a cell in another colour makes set widen the line.
    for (int i = 0; i < m_input.size(); ++i) {
        ConsoleCell cell = m_input[i];
        cell.setColours(m_inFg, m_inBg);
        m_input.set(i, cell);
    }
}

// The paste queue survives closing, so the next openLine can go on with it; a selection wholly in
// the output stays too.
void ConsoleInputLine::closeLine()
{
    if (m_anchor.isInput() || m_active.isInput())
        clearSelection();
    m_inputOpen = false;
    m_inline = false;
    m_prompt.clear();
    m_input.clear();
    m_cursor = 0;
    m_autoEnter = false;
    touchInput();
}

void ConsoleInputLine::insertText(std::string_view utf8)
{
    if (!m_inputOpen)
        return;
    // Deleting moves the cursor to the start of the removed part, where the new text then lands.
    // It also counts as an edit of its own, so inputEdited runs twice when text replaces a
    // selection.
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

// Works on a closed line too, and does not run inputEdited: the change is not the user's.
void ConsoleInputLine::replaceInput(std::string_view utf8)
{
    m_input.clear();
    appendDecoded(m_input, utf8, m_inFg, m_inBg);
    m_cursor = m_input.size();
    clearSelection();
    touchInput();
}

void ConsoleInputLine::editedInput()
{
    inputEdited();
    touchInput();
}

// Cell indices into m_input, ordered, the second exclusive. With a prompt of 3 cells, anchor
// column 8 and active column 5 give 5 and 2, returned as {2, 5}.
std::pair<int, int> ConsoleInputLine::inputSelectionRange() const
{
    const int base = m_prompt.size();
    int a = std::clamp(m_anchor.col - base, 0, m_input.size());
    int b = std::clamp(m_active.col - base, 0, m_input.size());
    if (a > b)
        std::swap(a, b);
    return {a, b};
}

void ConsoleInputLine::deleteInputSelection()
{
    const auto [from, to] = inputSelectionRange();
    m_input.erase(from, to);
    m_cursor = from;
    clearSelection();
    editedInput();
}

void ConsoleInputLine::moveCursor(Move move, bool select)
{
    if (!m_inputOpen)
        return;
    // A plain Left or Right collapses the selection to its edge instead of moving one cell: with
    // {2, 5} selected, Left goes to 2 and Right to 5.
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
        // The anchor is set only when a selection starts; later moves shift the active end alone.
        // With a prompt of 3 and the cursor at 4, selecting Left gives columns 7 and 6.
        if (!hasInputSelection())
            m_anchor = {ConsolePos::kInputLine, base + m_cursor};
        m_active = {ConsolePos::kInputLine, base + target};
    } else {
        clearSelection();
    }
    m_cursor = target;
    touchInput();
}

void ConsoleInputLine::setCursor(int index)
{
    if (!m_inputOpen)
        return;
    m_cursor = std::clamp(index, 0, m_input.size());
    touchInput();
}

void ConsoleInputLine::backspace()
{
    eraseInputCell(false);
}

void ConsoleInputLine::deleteForward()
{
    eraseInputCell(true);
}

void ConsoleInputLine::eraseInputCell(bool forward)
{
    if (!m_inputOpen)
        return;
    if (hasInputSelection()) {
        deleteInputSelection();
        return;
    }
    clearSelection();
    // At the start backspace gets -1, and at the end deleteForward gets the size; both leave the
    // text as it is.
    const int at = forward ? m_cursor : m_cursor - 1;
    if (at < 0 || at >= m_input.size())
        return;
    m_input.erase(at, at + 1);
    m_cursor = at;
    editedInput();
}

void ConsoleInputLine::selectInput()
{
    if (!m_inputOpen)
        return;
    const int base = m_prompt.size();
    m_anchor = {ConsolePos::kInputLine, base};
    m_active = {ConsolePos::kInputLine, base + m_input.size()};
    m_cursor = m_input.size();
    touchInput();
}

std::string ConsoleInputLine::cutInputSelection()
{
    if (!hasInputSelection())
        return {};
    const auto [from, to] = inputSelectionRange();
    std::string out;
    m_input.appendText(out, from, to);
    deleteInputSelection();
    return out;
}

bool ConsoleInputLine::pasteText(std::string_view text)
{
    if (!m_inputOpen)
        return false;
    std::vector<PastedLine> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one break, so "a", CR, LF, "b" makes two lines, not an empty one between
            // them.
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
        // If the queue ends in an unfinished "ab", pasting "c", LF, "d" turns it into an entered
        // "abc" followed by an unfinished "d". The result is false because the open line got
        // nothing to enter.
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

// Text already put into the line stays; only the waiting lines and the pending Enter go.
void ConsoleInputLine::cancelPaste()
{
    m_pasteQueue.clear();
    m_autoEnter = false;
}

// Equal ends mean no selection, and then the revision stays unchanged.
void ConsoleInputLine::clearSelection()
{
    if (m_anchor == m_active)
        return;
    m_anchor = m_active = ConsolePos{};
    touchInput();
}

void ConsoleInputLine::placeSelection(ConsolePos anchor, ConsolePos active, int cursor)
{
    m_anchor = anchor;
    m_active = active;
    if (cursor >= 0)
        m_cursor = cursor;
    touchInput();
}

void ConsoleInputLine::outputCleared()
{
    if (!m_anchor.isInput() || !m_active.isInput())
        clearSelection();
    touchInput();
}

// A selection that begins inside the prompt does not count, so edits never treat it as text to
// replace: with a prompt of 3, columns 1 to 6 give false.
bool ConsoleInputLine::hasInputSelection() const
{
    return m_inputOpen && m_anchor.isInput() && m_active.isInput() && m_anchor != m_active &&
           std::min(m_anchor.col, m_active.col) >= m_prompt.size();
}
