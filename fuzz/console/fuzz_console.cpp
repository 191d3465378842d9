// Feeds random bytes in random pieces into the console model, with the input line opened,
// edited, entered, selected and cleared in between, and checks what must always hold.
#include "console/ConsoleModel.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Decisions come from the first bytes, so each input replays exactly.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : m_state(seed) {}
    // Adding an odd constant walks the state through all 2^64 values before any repeats, so a seed
    // of zero works as well as another; the shifts and multiplications then spread each step over
    // all the bits.
    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so n must be at least 1: zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t m_state;
};

// Aborts rather than asserts, so a broken rule stops the run in builds with NDEBUG too.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkInvariants(const ConsoleModel& m)
{
    check(m.outputRow() >= 0 && m.outputRow() < ConsoleModel::kLineCount);
    // The column may equal kMaxLineCells, the place after the last cell of a full line; the row
    // has no such extra place.
    check(m.outputColumn() >= 0 && m.outputColumn() <= ConsoleModel::kMaxLineCells);
    for (int row = 0; row < ConsoleModel::kLineCount; ++row) {
        check(m.line(row).size() <= ConsoleModel::kMaxLineCells);
        // This holds for an input line at outputRow() + 1 as well: its text is found through
        // inputCells(), not line().
        if (row > m.outputRow())
            check(m.line(row).isEmpty());
    }
    const int input = m.inputRow();
    check(m.isInputOpen() ? (input == m.outputRow() || input == m.outputRow() + 1) : input == -1);
    check(m.cursor() >= 0 && m.cursor() <= m.inputCells().size());
    check(!(m.selectionEnd() < m.selectionStart()));
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and fail
    // the comparison.
    for (const ConsoleCell& cell : m.inputCells().cells())
        check(static_cast<unsigned char>(cell.bytes[0]) >= 0x20 || cell.bytes[0] == '\t');
    check(m.heldBytes() < 2 * ConsoleModel::kHoldLimit);
    check(m.history().recallEntries().size() < static_cast<std::size_t>(HistoryModel::kRecallMax));
}

void writeInPieces(ConsoleModel& m, std::string_view bytes, Dice& dice)
{
    while (!bytes.empty()) {
        // A piece has 1 to 24 bytes, never 0, or the loop would not end. With 5 bytes left and a
        // draw of 17, the last piece is those 5.
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1 + dice.below(24));
        m.writeText(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::uint64_t seed = 0;
    // The first byte ends up highest: seven zero bytes and then 2 give the seed 2.
    for (int i = 0; i < 8; ++i)
        seed = seed << 8 | data[i];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);

    // Splitting a write anywhere changes nothing.
    {
        Dice dice(seed);
        ConsoleModel whole;
        ConsoleModel pieces;
        whole.writeText(bytes);
        writeInPieces(pieces, bytes, dice);
        check(whole.saveBytes() == pieces.saveBytes());
        check(whole.outputColumn() == pieces.outputColumn());
        checkInvariants(pieces);

        // One stream alone, in pieces, shows what the same bytes written at once show.
        ConsoleModel stream;
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // The dice go on from where the pieces above left them, so the cuts fall in other
            // places.
            const std::size_t n = std::min<std::size_t>(rest.size(), 1 + dice.below(24));
            stream.writeStreamText(ConsoleModel::kStdErr, rest.substr(0, n), ConsoleColour::Silver,
                                   ConsoleColour::White);
            rest.remove_prefix(n);
        }
        // Bytes of the stream may still be held back here, and the comparison needs them in the
        // lines.
        stream.flushStreams();
        check(stream.heldBytes() == 0);
        check(stream.saveBytes() == whole.saveBytes());
    }

    // The same bytes with the user at work in between.
    Dice dice(~seed);
    // One model lives through all the steps, so each action meets what the earlier ones left
    // behind.
    ConsoleModel m;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t n = std::min<std::size_t>(rest.size(), 1 + dice.below(48));
        const std::string_view piece = rest.substr(0, n);
        rest.remove_prefix(n);
        // Draws 0 to 14 act as the user or a stream; 15 leaves only the write after the switch.
        switch (dice.below(16)) {
        case 0:
            m.openInputLine(piece.substr(0, 3), ConsoleColour::Black, ConsoleColour::White,
                            ConsoleColour::Black, ConsoleColour::White);
            break;
        case 1:
            m.openInlineInput(ConsoleColour::Red, ConsoleColour::White);
            break;
        case 2: {
            std::string text;
            if (m.enter(&text))
                check(text.find('\n') == std::string::npos);
            break;
        }
        case 3:
            m.insertText(piece);
            break;
        case 4:
            if (m.pasteText(piece))
                m.enter(nullptr);
            break;
        case 5:
            m.moveCursor(static_cast<ConsoleModel::Move>(dice.below(4)), dice.below(2) == 0);
            break;
        case 6:
            dice.below(2) ? m.backspace() : m.deleteForward();
            break;
        case 7:
            dice.below(2) ? m.historyUp() : m.historyDown();
            break;
        case 8: {
            // One position in four is on the input line, with cells from -5 to 34. The others run
            // from 20 lines before the first line to 1079 after it, so ends outside the text, and
            // in reverse order, occur too.
            const auto pos = [&] {
                if (dice.below(4) == 0)
                    return ConsolePos{ConsolePos::kInputLine, dice.below(40) - 5};
                return ConsolePos{m.firstLineNumber() + dice.below(1100) - 20, dice.below(90) - 5};
            };
            m.setSelection(pos(), pos());
            (void)m.selectedBytes();
            break;
        }
        case 9:
            // outputRow() is never negative, so below() gets at least 1 and the line lies between
            // the first and the output row.
            m.selectWord({m.firstLineNumber() + dice.below(m.outputRow() + 1), dice.below(80)});
            (void)m.selectedBytes();
            break;
        case 10:
            // About one step in 128 clears, which leaves time for lines to pile up.
            if (dice.below(8) == 0)
                m.clearOutput();
            break;
        case 11:
            (void)m.cutInputSelection();
            m.selectInput();
            break;
        case 12:
            m.setOutputColours(paletteColour(dice.below(256)), paletteColour(dice.below(256)));
            break;
        case 13:
            m.writeStreamText(dice.below(3), piece, ConsoleColour::Red, ConsoleColour::White);
            break;
        case 14:
            m.flushStreams();
            break;
        default:
            break;
        }
        // Follows every action, so the piece just typed, pasted or sent to a stream arrives as
        // output as well.
        m.writeText(piece);
        if (dice.below(32) == 0)
            m.cancelPaste();
    }
    checkInvariants(m);
    m.selectAll();
    (void)m.selectedBytes();
    const std::string saved = m.saveBytes();
    // Holds even with no bytes after the seed: empty rows count towards the two bytes a line.
    check(saved.size() >= 2 * static_cast<std::size_t>(ConsoleModel::kLineCount));
    return 0;
}
