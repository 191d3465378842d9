#pragma once

#include <array>
#include <cstdint>

// UTF-8 as the console reads it, shared by the decoder, the line store and the input line.
namespace ConsoleUtf8 {

// Length of the sequence a lead byte opens, or 0 when the byte cannot open one.
constexpr int sequenceLength(unsigned char lead)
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
constexpr bool continues(unsigned char lead, int index, unsigned char b)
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

// The same by lead byte, as lookups for the bulk decoder.
struct Table {
    std::array<std::uint8_t, 256> length{};
    std::array<std::uint8_t, 256> secondLo{};
    std::array<std::uint8_t, 256> secondHi{};

    constexpr Table()
    {
        for (int lead = 0; lead < 256; ++lead) {
            const auto c = static_cast<unsigned char>(lead);
            length[c] = static_cast<std::uint8_t>(sequenceLength(c));
            secondLo[c] = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
            secondHi[c] = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
        }
    }
};
inline constexpr Table kTable;

} // namespace ConsoleUtf8
