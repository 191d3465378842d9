#include "ConsoleModel.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}

// Length of the UTF-8 sequence a lead byte opens, or 0 when the byte cannot open one.
int utf8Length(unsigned char lead)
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

// Total length of an escape sequence, decided by the byte after ESC.
int escapeLength(unsigned char kind)
{
    switch (kind) {
    case '\t':
    case '\n':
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

// Splits text into cells by the console's UTF-8 rules; control bytes go when asked to.
void appendDecoded(ConsoleLine& line, std::string_view text, ConsoleColour fg, ConsoleColour bg,
                   bool dropControls)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7f) {
            if (!dropControls)
                line.append(ConsoleCell::make(
                    {reinterpret_cast<const char*>(p), 1},
                    c == '\t' ? ConsoleCell::Kind::Tab : ConsoleCell::Kind::Byte, fg, bg));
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
                                      valid ? ConsoleCell::Kind::Text : ConsoleCell::Kind::Byte,
                                      fg, bg));
        p += n;
    }
}

void appendCellBytes(std::string& out, const ConsoleLine& line, int from, int to)
{
    for (int i = std::max(from, 0); i < std::min(to, line.size()); ++i) {
        const ConsoleCell& cell = line[i];
        if (cell.kind != ConsoleCell::Kind::Graphic)
            out.append(cell.text());
    }
}

ConsoleCell withByte(ConsoleCell cell, unsigned char b)
{
    cell.bytes[0] = static_cast<char>(b);
    return cell;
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

enum class CharClass { Word, Space, Other };

CharClass classOf(const ConsoleCell& cell)
{
    if (cell.isSpace())
        return CharClass::Space;
    if (cell.kind == ConsoleCell::Kind::Text) {
        if (cell.length > 1)
            return CharClass::Word;
        const char c = cell.bytes[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '_')
            return CharClass::Word;
    }
    return CharClass::Other;
}

} // namespace

// --- ConsoleCell ------------------------------------------------------------------------------

ConsoleCell ConsoleCell::make(std::string_view raw, Kind kind, ConsoleColour fg, ConsoleColour bg)
{
    ConsoleCell cell;
    const std::size_t n = std::min<std::size_t>(raw.size(), 4);
    std::memcpy(cell.bytes.data(), raw.data(), n);
    cell.length = static_cast<std::uint8_t>(n);
    cell.kind = kind;
    cell.colours = packColours(fg, bg);
    return cell;
}

char32_t ConsoleCell::codePoint() const
{
    if (kind != Kind::Text || length == 0)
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
        insert(0, other.cells());
    }
    return *this;
}

void ConsoleLine::releaseMemory()
{
    m_cells.reset();
    m_size = 0;
    m_capacity = 0;
}

void ConsoleLine::reserve(int n)
{
    if (n <= m_capacity)
        return;
    const int capacity = std::max({n, m_capacity * 2, 64});
    auto cells = std::make_unique_for_overwrite<ConsoleCell[]>(static_cast<std::size_t>(capacity));
    if (m_size > 0)
        std::memcpy(cells.get(), m_cells.get(), sizeof(ConsoleCell) * static_cast<size_t>(m_size));
    m_cells = std::move(cells);
    m_capacity = capacity;
}

ConsoleCell* ConsoleLine::grow(int n)
{
    reserve(m_size + n);
    ConsoleCell* first = m_cells.get() + m_size;
    m_size += n;
    return first;
}

void ConsoleLine::insert(int at, std::span<const ConsoleCell> cells)
{
    const int n = static_cast<int>(cells.size());
    if (n == 0)
        return;
    at = std::clamp(at, 0, m_size);
    reserve(m_size + n);
    std::memmove(m_cells.get() + at + n, m_cells.get() + at,
                 sizeof(ConsoleCell) * static_cast<size_t>(m_size - at));
    std::memcpy(m_cells.get() + at, cells.data(), sizeof(ConsoleCell) * cells.size());
    m_size += n;
}

void ConsoleLine::erase(int from, int to)
{
    from = std::clamp(from, 0, m_size);
    to = std::clamp(to, from, m_size);
    if (from == to)
        return;
    std::memmove(m_cells.get() + from, m_cells.get() + to,
                 sizeof(ConsoleCell) * static_cast<size_t>(m_size - to));
    m_size -= to - from;
}

std::string ConsoleLine::bytes() const
{
    std::string out;
    out.reserve(static_cast<std::size_t>(m_size));
    for (int i = 0; i < m_size; ++i)
        out.append((*this)[i].text());
    return out;
}

// --- ConsoleModel: output ---------------------------------------------------------------------

ConsoleModel::ConsoleModel()
    : m_lines(kLineCount), m_revisions(kLineCount, 0)
{
    m_outColours = ConsoleCell::packColours(m_outFg, m_outBg);
}

void ConsoleModel::setOutputColours(ConsoleColour fg, ConsoleColour bg)
{
    m_outFg = fg;
    m_outBg = bg;
    m_outColours = ConsoleCell::packColours(fg, bg);
}

void ConsoleModel::writeText(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    ConsoleCell ascii;
    ascii.length = 1;
    ascii.kind = ConsoleCell::Kind::Text;
    ascii.colours = m_outColours;

    // First finish a sequence that the previous write cut off.
    for (; p < end && m_pendingCount > 0; ++p)
        writeSlow(p, p + 1);

    while (p < end) {
        const unsigned char c = *p;
        if (isPrintableAscii(c)) {
            // The common case: a run of printable ASCII, copied straight into cells.
            const unsigned char* q = p + 1;
            while (q < end && isPrintableAscii(*q))
                ++q;
            while (p < q) {
                if (m_col >= kMaxLineCells)
                    newLine();
                ConsoleLine& line = currentLine();
                while (line.size() < m_col)
                    line.append(withByte(ascii, ' '));
                const int n =
                    static_cast<int>(std::min<std::ptrdiff_t>(q - p, kMaxLineCells - m_col));
                const int over = std::clamp(line.size() - m_col, 0, n);
                for (int i = 0; i < over; ++i)
                    line[m_col + i] = withByte(ascii, p[i]);
                if (n > over)
                    fillAscii(line.grow(n - over), p + over, n - over, ascii);
                m_col += n;
                p += n;
            }
        } else if (c == '\n') {
            newLine();
            ++p;
        } else if (c == '\r') {
            m_col = 0;
            ++p;
        } else if (const int n = c == 0x1b ? (end - p >= 2 ? escapeLength(p[1]) : 2)
                                            : utf8Length(c);
                   n > 0) {
            // A whole sequence in this write is taken at once; a cut one goes the slow way.
            if (end - p < n) {
                writeSlow(p, end);
                break;
            }
            ConsoleCell cell = ascii;
            cell.kind = c == 0x1b ? ConsoleCell::Kind::Graphic : ConsoleCell::Kind::Text;
            int length = n;
            for (int i = 1; i < n && cell.kind == ConsoleCell::Kind::Text; ++i) {
                if (!utf8Continues(c, i, p[i])) {
                    cell.kind = ConsoleCell::Kind::Byte;
                    length = 1;
                }
            }
            std::memcpy(cell.bytes.data(), p, static_cast<std::size_t>(length));
            cell.length = static_cast<std::uint8_t>(length);
            putCell(cell);
            p += length;
        } else {
            writeSlow(p, p + 1);
            ++p;
        }
    }
    touchRow(m_row);
}

void ConsoleModel::writeSlow(const unsigned char* p, const unsigned char* end)
{
    for (; p < end; ++p) {
        const unsigned char b = *p;
        if (m_pendingCount > 0) {
            if (m_pendingEscape) {
                if (m_pendingCount == 1)
                    m_pendingNeed = escapeLength(b);
                m_pending[static_cast<std::size_t>(m_pendingCount++)] = b;
                if (m_pendingCount == m_pendingNeed) {
                    putCell(ConsoleCell::make(
                        {reinterpret_cast<const char*>(m_pending.data()),
                         static_cast<size_t>(m_pendingCount)},
                        ConsoleCell::Kind::Graphic, m_outFg, m_outBg));
                    m_pendingCount = 0;
                    m_pendingEscape = false;
                }
                continue;
            }
            if (utf8Continues(m_pending[0], m_pendingCount, b)) {
                m_pending[static_cast<std::size_t>(m_pendingCount++)] = b;
                if (m_pendingCount == m_pendingNeed) {
                    putCell(ConsoleCell::make({reinterpret_cast<const char*>(m_pending.data()),
                                               static_cast<size_t>(m_pendingCount)},
                                              ConsoleCell::Kind::Text, m_outFg, m_outBg));
                    m_pendingCount = 0;
                }
                continue;
            }
            // The sequence broke off: its bytes stand alone and b starts afresh.
            flushPendingAsBytes();
        }

        const char ch = static_cast<char>(b);
        if (isPrintableAscii(b)) {
            putCell(ConsoleCell::make({&ch, 1}, ConsoleCell::Kind::Text, m_outFg, m_outBg));
        } else if (b == '\n') {
            newLine();
        } else if (b == '\r') {
            m_col = 0;
        } else if (b == '\t') {
            putCell(ConsoleCell::make({&ch, 1}, ConsoleCell::Kind::Tab, m_outFg, m_outBg));
        } else if (b == 0x1b) {
            m_pending[0] = b;
            m_pendingCount = 1;
            m_pendingNeed = 2;
            m_pendingEscape = true;
        } else if (const int n = utf8Length(b); n > 0) {
            m_pending[0] = b;
            m_pendingCount = 1;
            m_pendingNeed = n;
            m_pendingEscape = false;
        } else {
            putCell(ConsoleCell::make({&ch, 1}, ConsoleCell::Kind::Byte, m_outFg, m_outBg));
        }
    }
}

void ConsoleModel::flushPendingAsBytes()
{
    const int count = m_pendingCount;
    m_pendingCount = 0;
    for (int i = 0; i < count; ++i) {
        const char ch = static_cast<char>(m_pending[static_cast<std::size_t>(i)]);
        putCell(ConsoleCell::make({&ch, 1}, ConsoleCell::Kind::Byte, m_outFg, m_outBg));
    }
}

void ConsoleModel::putCell(const ConsoleCell& cell)
{
    if (m_col >= kMaxLineCells)
        newLine();
    ConsoleLine& line = currentLine();
    while (line.size() < m_col)
        line.append(ConsoleCell::make(" ", ConsoleCell::Kind::Text, m_outFg, m_outBg));
    if (m_col < line.size())
        line[m_col] = cell;
    else
        line.append(cell);
    ++m_col;
}

void ConsoleModel::newLine()
{
    touchRow(m_row);
    m_col = 0;
    if (m_row < kLineCount - 1) {
        ++m_row;
    } else {
        m_head = (m_head + 1) % kLineCount;
        ++m_firstLine;
        ConsoleLine& line = currentLine();
        // Keep the usual capacity for reuse, but give back what one huge line took.
        if (line.capacity() > 4096)
            line.releaseMemory();
        else
            line.clear();
    }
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
    }
    m_head = 0;
    m_row = 0;
    m_col = 0;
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
        const ConsoleLine& l = line(row);
        for (int i = 0; i < l.size(); ++i)
            out.append(l[i].text());
        out.append("\r\n");
    }
    return out;
}

// --- ConsoleModel: input line -----------------------------------------------------------------

bool ConsoleModel::openInputLine(std::string_view prompt, ConsoleColour promptFg,
                                 ConsoleColour promptBg, ConsoleColour inputFg,
                                 ConsoleColour inputBg)
{
    const bool wasOpen = m_inputOpen;
    m_prompt.clear();
    appendDecoded(m_prompt, prompt, promptFg, promptBg, true);
    m_inline = false;
    openCommon(inputFg, inputBg, wasOpen);
    return m_autoEnter;
}

bool ConsoleModel::openInlineInput(ConsoleColour inputFg, ConsoleColour inputBg)
{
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
        m_historyPos = static_cast<int>(m_history.size());
        m_editedLine.clear();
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
    for (int i = 0; i < m_input.size(); ++i)
        m_input[i].setColours(m_inFg, m_inBg);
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
    appendDecoded(cells, utf8, m_inFg, m_inBg, true);
    m_input.insert(m_cursor, cells.cells());
    m_cursor += cells.size();
    editedInput();
}

void ConsoleModel::replaceInput(std::string_view utf8)
{
    m_input.clear();
    appendDecoded(m_input, utf8, m_inFg, m_inBg, true);
    m_cursor = m_input.size();
    clearSelection();
    touchInput();
}

void ConsoleModel::editedInput()
{
    // Editing a recalled entry makes it the line being edited; the entry itself stays as it was.
    m_historyPos = static_cast<int>(m_history.size());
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
    addToHistory(entered);
    m_historyPos = static_cast<int>(m_history.size());
    m_editedLine.clear();
    touchInput();
    if (text)
        *text = std::move(entered);
    return true;
}

void ConsoleModel::addToHistory(const std::string& text)
{
    if (text.empty())
        return;
    const auto same = std::find(m_history.begin(), m_history.end(), text);
    if (same != m_history.end())
        m_history.erase(same);
    m_history.push_back(text);
    // The line being edited takes one of the places.
    while (m_history.size() > static_cast<std::size_t>(kHistoryMax - 1))
        m_history.pop_front();
}

void ConsoleModel::recallHistory(int index)
{
    if (m_historyPos == static_cast<int>(m_history.size()))
        m_editedLine = m_input.bytes();
    m_historyPos = index;
    replaceInput(index == static_cast<int>(m_history.size())
                     ? std::string_view(m_editedLine)
                     : std::string_view(m_history[static_cast<std::size_t>(index)]));
}

void ConsoleModel::historyUp()
{
    if (!m_inputOpen || m_history.empty())
        return;
    const int places = static_cast<int>(m_history.size()) + 1;
    recallHistory((m_historyPos - 1 + places) % places);
}

void ConsoleModel::historyDown()
{
    if (!m_inputOpen || m_history.empty())
        return;
    const int places = static_cast<int>(m_history.size()) + 1;
    recallHistory((m_historyPos + 1) % places);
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
        if (n != lastOut)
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
        composite.insert(composite.size(), m_input.cells());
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
