#pragma once

#include "ConsoleLineStore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads one source of output bytes onto the line store: a state table in the manner of terminal
// parsers, with a fast path for runs of characters in the ground state. Every source has its own
// decoder, so that one stream never finishes another's sequence or takes on its colours.
class ConsoleDecoder {
public:
    // What the decoder reports besides cells.
    class Events {
    public:
        // The terminal's clear of the screen: Octave's clc.
        virtual void clearScreen() = 0;
        // An OSC 0 or 2 set the window title: at most kTitleMax bytes of valid UTF-8, with
        // every control character taken out.
        virtual void titleChanged(std::string_view title) = 0;

    protected:
        ~Events() = default;
    };

    enum class State : std::uint8_t {
        Ground,
        Utf8,               // a character whose remaining bytes have not come yet
        Escape,             // after ESC
        EscapeIntermediate, // one of the console's own codes of 3 or 4 bytes
        CsiEntry,           // after ESC [
        CsiParam,
        CsiIntermediate,
        CsiIgnore,    // a sequence the console drops whole, read to its final byte
        OscString,    // ESC ]: its body up to BEL or ST; a title is taken from it
        String,       // ESC P, ESC X, ESC ^, ESC _ (DCS, SOS, PM, APC): up to ST, dropped
        StringEscape, // ESC inside a string: ST when a backslash follows
    };
    static constexpr int kStateCount = static_cast<int>(State::StringEscape) + 1;
    static constexpr std::size_t kTitleMax = 256;
    // Reads smaller than this are decoded whole: looking for lines to skip would cost more.
    static constexpr std::size_t kSkipMinBytes = 256 * 1024;

    ConsoleDecoder(ConsoleLineStore& store, Events& events) : m_store(&store), m_events(&events) {}

    // Bytes onto the store at its output position; cells take fg and bg unless an escape chose
    // other colours.
    void write(std::string_view bytes, ConsoleColour fg, ConsoleColour bg);
    State state() const { return m_state; }
    // An unfinished code or character waits that would show as cells of its own.
    bool holdsCells() const
    {
        return m_state == State::Escape || m_state == State::EscapeIntermediate ||
               m_state == State::Utf8;
    }
    // Puts the unfinished code as its graphic cell and an unfinished character as its bytes;
    // anything else a sequence held is dropped. The state returns to ground, colours included.
    void finish(ConsoleColour fg, ConsoleColour bg);
    void reset();

    // Where the n-th LF from the end is (n >= 1), or npos when there are fewer.
    static std::size_t nthLineEndFromEnd(std::string_view bytes, int n);

private:
    static constexpr int kMaxParams = 16;
    // Of an OSC's body, no more than this is kept: room for its number and a title.
    static constexpr std::size_t kOscKeep = 2 * kTitleMax;
    enum class StringKind : std::uint8_t { Osc, Other };

    // One byte through the table; returns false when the byte must be read again in the new
    // state (a sequence it cannot be part of ended before it).
    bool step(unsigned char b);
    const unsigned char* skipUnseenLines(const unsigned char* p, const unsigned char* end);
    ConsoleCell style() const;
    // A code or character as one cell.
    void putCode(const unsigned char* bytes, int n, ConsoleCell::Kind kind);
    void putPending(ConsoleCell::Kind kind);
    void putPendingAsBytes();
    void putByte(unsigned char b, ConsoleCell::Kind kind);
    void dispatchCsi(unsigned char final);
    void applySgr();
    void startString(StringKind kind);
    void putStringByte(unsigned char b);
    void endString();

    ConsoleLineStore* m_store;
    Events* m_events;
    // The colours of the write in progress.
    ConsoleColour m_fg = ConsoleColour::Silver;
    ConsoleColour m_bg = ConsoleColour::White;

    State m_state = State::Ground;
    std::array<unsigned char, 4> m_pending{}; // a cut UTF-8 sequence or one of the console's codes
    int m_pendingCount = 0;
    int m_pendingNeed = 0;
    int m_paramCount = 0;
    std::array<std::uint16_t, kMaxParams> m_params{};
    int m_sgrFg = -1; // a colour chosen by an escape; -1 for the writer's colour
    int m_sgrBg = -1;
    bool m_bold = false;
    bool m_homed = false; // the last thing was a cursor home: ESC [ J after it clears

    StringKind m_stringKind = StringKind::Other;
    int m_stringUtf8Left = 0; // continuation bytes a character of the body still takes
    unsigned char m_stringLast = 0;
    // The start of an OSC's body, bounded: only a title is taken from it.
    std::string m_osc;
};
