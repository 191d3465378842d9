/*
 * Text from three sources (plain writes, standard output and standard error) goes through one
 * decoder per source into a shared line store, and m_lineOwner records which source wrote the
 * current line so that two sources do not mix on it. A stream's unfinished last line is held back
 * until its line end, the hold limit or a flush, and opening an input line flushes first. Entering
 * the input line copies its prompt and text into the same store and records it in the history.
 * Selection and search use running line numbers that stay valid while old lines drop out, and
 * positions are clamped to what is shown whenever they are read.
 */
#include "ConsoleModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <QChar>
#include <QString>
#include <utility>

namespace {

enum class CharClass { Word, Space, Other };

// Groups cells for word selection. Tabs and spaces are one class; any text cell longer than one
// byte counts as a word character, so "é" and "→" both join a word. ASCII punctuation, invalid
// bytes and graphic cells are Other.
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

std::size_t lastLineEnd(std::string_view bytes)
{
    return ConsoleDecoder::nthLineEndFromEnd(bytes, 1);
}

} // namespace

// --- ConsoleModel: output ---------------------------------------------------------------------

ConsoleModel::ConsoleModel() : m_decoders{{{m_store, *this}, {m_store, *this}, {m_store, *this}}} {}

void ConsoleModel::setOutputColours(ConsoleColour fg, ConsoleColour bg)
{
    m_outFg = fg;
    m_outBg = bg;
}

// Decodes at once, without holding back an unfinished line as the streams do. If another source
// left text on the current line, claimLine starts a fresh one first.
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
    // Any other stream number is treated as plain output in the given colours and is never held.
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
    // Everything up to the last line end is shown now and the rest is held. With "ab" held and
    // "c\nde" arriving, the line end is at index 1: "ab" and "c\n" are decoded, in that order, and
    // "de" becomes the new held text.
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

// Keeps an unfinished line back while the total stays below kHoldLimit. Once it would reach the
// limit, the older held bytes and then the new ones are decoded, so a stream that sends no line
// end still appears and the buffer stays bounded. Uses s.fg and s.bg, which the caller must have
// set.
void ConsoleModel::holdStreamText(int stream, std::string_view bytes)
{
    if (bytes.empty())
        return;
    Stream& s = m_streams[static_cast<std::size_t>(stream)];
    if (s.held.size() + bytes.size() < kHoldLimit) {
        // Stamped only when the buffer goes from empty to filled, so it tells when the oldest held
        // byte came; flushStreams orders the streams by it.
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

// Shows the stream that has waited longer first: with output held since 4 and errors since 7,
// output goes first. An empty buffer makes its flush do nothing.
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

// Makes source the owner of the output line. A line begun by a different source is ended first; an
// empty line with the column at 0 is simply taken over, so no blank line appears.
void ConsoleModel::claimLine(int source)
{
    if (m_lineOwner != source && m_lineOwner != kNoSource &&
        (m_store.column() > 0 || !m_store.currentLine().isEmpty()))
        m_store.newLine();
    m_lineOwner = source;
}

void ConsoleModel::endOutputForPrompt()
{
    // Comes before the loop because flushing feeds the decoders, which may then be left holding an
    // incomplete sequence.
    flushStreams();
    for (int source = 0; source < static_cast<int>(m_decoders.size()); ++source) {
        ConsoleDecoder& d = m_decoders[static_cast<std::size_t>(source)];
        // A sequence Octave never finished, and the colours its escapes chose, end here.
        if (!d.holdsCells()) {
            d.reset();
            continue;
        }
        // Finishing a decoder can still write cells, so its source must own the line first, as for
        // any other write.
        claimLine(source);
        if (source == kPlainSource)
            d.finish(m_outFg, m_outBg);
        else
            d.finish(m_streams[static_cast<std::size_t>(source)].fg,
                     m_streams[static_cast<std::size_t>(source)].bg);
        m_store.touchRow(m_store.row());
    }
}

void ConsoleModel::decode(int source, std::string_view bytes, ConsoleColour fg, ConsoleColour bg)
{
    m_decoders[static_cast<std::size_t>(source)].write(bytes, fg, bg);
    // Also after a clear in the middle: what follows it is this source's line.
    m_lineOwner = source;
    // Gives the row where the output ended a new revision, which is how a view learns to repaint
    // it.
    m_store.touchRow(m_store.row());
}

void ConsoleModel::writeLine(std::string_view bytes)
{
    writeText(bytes);
    // A separate write, so that empty bytes still produce a blank line.
    writeText("\r\n");
}

void ConsoleModel::clearOutput()
{
    m_store.clear();
    // The emptied store has no line in progress, so the next source can start without a line
    // break.
    m_lineOwner = kNoSource;
    outputCleared();
}

// Hands a title over once: later calls return nothing until another title has been set.
std::optional<std::string> ConsoleModel::takeTitle()
{
    return std::exchange(m_title, std::nullopt);
}

// --- ConsoleModel: input line -----------------------------------------------------------------

bool ConsoleModel::openInputLine(std::string_view prompt, ConsoleColour promptFg,
                                 ConsoleColour promptBg, ConsoleColour inputFg,
                                 ConsoleColour inputBg)
{
    endOutputForPrompt();
    openInput(prompt, promptFg, promptBg, inputFg, inputBg, false);
    return autoEnterPending();
}

bool ConsoleModel::openInlineInput(ConsoleColour inputFg, ConsoleColour inputBg)
{
    // The question must be on screen; Octave may still be writing, so what a write cut off
    // waits for the rest.
    flushStreams();
    openInput({}, inputFg, inputBg, inputFg, inputBg, true);
    return autoEnterPending();
}

void ConsoleModel::openInput(std::string_view prompt, ConsoleColour promptFg,
                             ConsoleColour promptBg, ConsoleColour inputFg, ConsoleColour inputBg,
                             bool inlineInput)
{
    // A history walk ends only when a new line opens; opening again over a line that is still open
    // leaves the walk where it was.
    if (!m_inputOpen)
        m_history->endWalk();
    openLine(prompt, promptFg, promptBg, inputFg, inputBg, inlineInput);
}

void ConsoleModel::inputEdited()
{
    // Editing a recalled entry makes it the line being edited; the entry itself stays as it was.
    m_history->endWalk();
}

// The store row where the input line is displayed, or -1 when none is open. A prompt takes over an
// empty output line but goes below one with text: with output row 5 it is row 5 or row 6. Inline
// input shares the output row.
int ConsoleModel::inputRow() const
{
    if (!m_inputOpen)
        return -1;
    if (isInlineInput())
        return m_store.row();
    return m_store.currentLine().isEmpty() ? m_store.row() : m_store.row() + 1;
}

// The counterpart of inputRow: an empty output row covered by the prompt is not counted. The
// result is -1 when that is row 0, meaning that no output is shown at all, and callers must handle
// it.
int ConsoleModel::lastShownOutputRow() const
{
    if (m_inputOpen && !isInlineInput() && m_store.currentLine().isEmpty())
        return m_store.row() - 1;
    return m_store.row();
}

bool ConsoleModel::enter(std::string* text)
{
    if (!m_inputOpen)
        return false;
    std::string entered = m_input.bytes();
    if (isInlineInput()) {
        // A CR may have moved the column back, so it goes to the end of the line; otherwise the
        // typed cells would overwrite the question.
        m_store.setColumn(m_store.currentLine().size());
    } else {
        // The same choice as in inputRow, so the entered line stays on the row where it was
        // displayed.
        if (!m_store.currentLine().isEmpty())
            m_store.newLine();
        m_store.setColumn(0);
    }
    for (const ConsoleCell& cell : promptCells().cells())
        m_store.putCell(cell);
    for (const ConsoleCell& cell : m_input.cells())
        m_store.putCell(cell);
    m_store.newLine();
    m_store.touchRow(m_store.row());

    closeLine();
    m_history->remember(entered);
    m_history->endWalk();
    touchInput();
    // The move comes last because remember still needs the bytes. A null text only means that the
    // caller does not want them; the line is entered all the same.
    if (text)
        *text = std::move(entered);
    return true;
}

// Null goes back to the model's own history. A shared one is kept as a bare pointer, so it must
// stay alive while it is set here.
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
    // The cursor counts cells but the history takes bytes, so the text before it is collected cell
    // by cell: with the cursor at 1 in "é=", before holds the two bytes of "é".
    std::string before;
    for (int i = 0; i < m_cursor; ++i)
        before += m_input[i].text();
    const auto recalled = m_history->step(direction, m_input.bytes(), before, m_cursor);
    if (!recalled)
        return;
    replaceInput(recalled->text);
    // Clamped after the replacement, against the new text, which may be shorter than the cursor
    // asks for.
    if (recalled->cursor)
        m_cursor = std::min(*recalled->cursor, m_input.size());
}

bool ConsoleModel::pasteText(std::string_view text)
{
    if (!m_inputOpen)
        return false;
    return ConsoleInputLine::pasteText(text);
}

// --- ConsoleModel: selection ------------------------------------------------------------------

void ConsoleModel::setSelection(ConsolePos anchor, ConsolePos active)
{
    placeSelection(clampPos(anchor), clampPos(active));
}

void ConsoleModel::selectAll()
{
    const std::int64_t firstLine = m_store.firstLineNumber();
    // When the prompt covers the only output row, clamping moves this start to the beginning of
    // the input line.
    const ConsolePos first{firstLine, 0};
    if (m_inputOpen) {
        setSelection(first, {ConsolePos::kInputLine, inputLineLength()});
    } else {
        setSelection(first, {firstLine + m_store.row(), m_store.currentLine().size()});
    }
}

// Brings a position to a place that exists now. Lines already dropped become the start of the
// oldest line, lines past the end become the end of the last shown one, and an input position with
// no open input becomes the end of the output. With no output shown, output positions go to column
// 0 of the input line.
ConsolePos ConsoleModel::clampPos(ConsolePos pos) const
{
    const int lastRow = lastShownOutputRow();
    const std::int64_t firstLine = m_store.firstLineNumber();
    if (pos.isInput()) {
        if (!m_inputOpen)
            return {firstLine + m_store.row(), m_store.currentLine().size()};
        pos.col = std::clamp(pos.col, 0, inputLineLength());
        return pos;
    }
    if (pos.line < firstLine)
        return lastRow < 0 ? ConsolePos{ConsolePos::kInputLine, 0} : ConsolePos{firstLine, 0};
    if (pos.line > firstLine + lastRow) {
        if (lastRow < 0)
            return {ConsolePos::kInputLine, 0};
        return {firstLine + lastRow, line(lastRow).size()};
    }
    // The line is now known to lie between the oldest and the last shown row, so lineAt finds it.
    pos.col = std::clamp(pos.col, 0, m_store.lineAt(pos.line)->size());
    return pos;
}

bool ConsoleModel::hasSelection() const
{
    return selectionStart() < selectionEnd();
}

ConsolePos ConsoleModel::selectionStart() const
{
    // The anchor may lie after the active end, and lines may have been dropped since both were
    // placed, so each is clamped and then ordered on every read.
    return std::min(clampPos(anchor()), clampPos(active()));
}

ConsolePos ConsoleModel::selectionEnd() const
{
    return std::max(clampPos(anchor()), clampPos(active()));
}

std::string ConsoleModel::selectedBytes() const
{
    const ConsolePos start = selectionStart();
    const ConsolePos end = selectionEnd();
    std::string out;
    if (!(start < end))
        return out;
    // Columns count the prompt's cells first. With a prompt of 3 cells, 1 to 5 is passed to the
    // prompt unchanged and to the input as -2 to 2, so appendText has to accept ranges that reach
    // outside its line.
    const auto appendInput = [&](int from, int to) {
        const int base = promptCells().size();
        promptCells().appendText(out, from, to);
        m_input.appendText(out, from - base, to - base);
    };
    if (start.isInput()) {
        appendInput(start.col, end.col);
        return out;
    }
    const std::int64_t firstLine = m_store.firstLineNumber();
    const std::int64_t lastOut = end.isInput() ? firstLine + lastShownOutputRow() : end.line;
    for (std::int64_t n = start.line; n <= lastOut; ++n) {
        const ConsoleLine* l = m_store.lineAt(n);
        if (!l)
            break;
        const int from = n == start.line ? start.col : 0;
        const int to = (n == end.line && !end.isInput()) ? end.col : l->size();
        l->appendText(out, from, to);
        // A row that continues on the next one gets no line break, so a long line split over
        // several rows is copied as one.
        if (n != lastOut && !continuesAbove(static_cast<int>(n + 1 - firstLine)))
            out.push_back('\n');
    }
    if (end.isInput()) {
        // Inline input stands on the same row as the question, so only a prompt line needs a break
        // before it.
        if (!isInlineInput())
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
        // Prompt and input are joined so that at.col can index them directly.
        composite = promptCells();
        composite.insert(composite.size(), m_input);
        cells = &composite;
    } else {
        cells = m_store.lineAt(at.line);
    }
    if (!cells || cells->isEmpty())
        return;
    // A click past the end selects from the last cell.
    int i = std::min(at.col, cells->size() - 1);
    const CharClass cls = classOf((*cells)[i]);
    int from = i;
    int to = i + 1;
    // Word and space runs grow both ways, while an Other cell is selected alone: in "a+b" a click
    // on "+" takes just that cell.
    if (cls != CharClass::Other) {
        while (from > 0 && classOf((*cells)[from - 1]) == cls)
            --from;
        while (to < cells->size() && classOf((*cells)[to]) == cls)
            ++to;
    }
    const int base = promptCells().size();
    // The last argument is the end of the word in input cells, or -1 if the selection touches the
    // prompt or lies in the output. With a prompt of 3 cells, a word from 3 to 6 passes 3.
    placeSelection({at.line, from}, {at.line, to}, at.isInput() && from >= base ? to - base : -1);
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
        // Folding maps one code point to one code point, so indices still match cells. searchText
        // must fold the same way.
        out.push_back(caseSensitive ? cp : QChar::toCaseFolded(cp));
    }
    return out;
}

std::u32string searchText(std::string_view utf8, bool caseSensitive)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u32string out;
    // Code points rather than UTF-16 units, so a character outside the basic plane counts as one,
    // like its cell.
    for (const char32_t cp : text.toUcs4())
        out.push_back(caseSensitive ? cp : QChar::toCaseFolded(cp));
    return out;
}

} // namespace

// Searches the shown output rows, not the input line, and wraps around once. A match lies within
// one row, and its end column is exclusive: index 4 with a needle of 3 gives columns 4 to 7.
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
    if (from.isInput() || from.line > m_store.firstLineNumber() + lastRow) {
        startRow = backward ? lastRow : 0;
        // A column beyond any line's end, so that a backward search covers the whole last row.
        startCol = backward ? kMaxLineCells + 1 : 0;
    } else if (from.line >= m_store.firstLineNumber()) {
        startRow = static_cast<int>(from.line - m_store.firstLineNumber());
        startCol = from.col;
    }
    const auto matchAt = [&](int row, std::size_t index) {
        const std::int64_t lineNumber = m_store.firstLineNumber() + row;
        const int col = static_cast<int>(index);
        return Match{{lineNumber, col}, {lineNumber, col + static_cast<int>(needle.size())}};
    };
    // Every row once from the start row on, then the start row's part before the start.
    for (int step = 0; step <= rows; ++step) {
        // The remainder of a negative number is negative in C++, hence the added rows: with 5
        // rows, start row 1 and step 3, -2 becomes row 3.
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
            // startCol is at least 1 here, so the subtraction cannot wrap round. rfind accepts a
            // match starting at the limit itself: from column 5, the last start allowed is 4.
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
    // With no selection in the output, a backward search starts from the end of the output and a
    // forward one from its oldest line.
    ConsolePos from{ConsolePos::kInputLine, 0};
    if (hasSelection() && !selectionStart().isInput()) {
        from = selectionStart();
        // One past the start, not the end, so overlapping matches are found: "aa" in "aaa" matches
        // at 0, then at 1.
        if (!backward)
            from.col += 1;
    } else if (!backward) {
        from = {m_store.firstLineNumber(), 0};
    }
    const std::optional<Match> match = find(text, from, backward, caseSensitive);
    if (!match)
        return false;
    // The selected match is where the next call starts; a failed search leaves the selection
    // alone.
    setSelection(match->start, match->end);
    return true;
}
