#pragma once

#include "console/ConsoleLineStore.h"

#include <QFont>
#include <QHash>
#include <QRawFont>

#include <cmath>

// The console font's advances and glyphs, each looked up once per character: painting and
// wrapping thousands of cells a frame ask for them cell by cell.
class ConsoleGlyphs {
public:
    // One Unicode scalar onto a QString, as a surrogate pair past the BMP.
    static void appendCodePoint(QString& s, char32_t cp);

    // A character the console font lacks, as the glyph Qt falls back to (the missing-glyph box
    // of a font when no font has it); not usable when that takes more than one glyph, which is
    // drawn as text.
    struct Fallback {
        QRawFont font;
        quint32 glyph = 0;
        bool usable = false;
    };

    ConsoleGlyphs(int tabWidth, int graphicWidth);

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    const QRawFont& rawFont() const { return m_rawFont; }
    qreal asciiAdvance(unsigned char c) const { return m_asciiAdvance[c & 0x7f]; }
    // The advance every printable ASCII character has in a fixed-pitch font; 0 when they differ.
    qreal fixedAsciiAdvance() const { return m_fixedAsciiAdvance; }
    // The width of a cell that starts at x (a TAB reaches to the next stop).
    qreal cellAdvance(const ConsoleCell& cell, qreal x) const
    {
        switch (cell.kind()) {
        case ConsoleCell::Kind::Text:
            if (cell.length == 1)
                return asciiAdvance(static_cast<unsigned char>(cell.bytes[0]));
            return codePointAdvance(cell.codePoint());
        case ConsoleCell::Kind::Tab:
            return (std::floor(x / m_tabWidth) + 1) * m_tabWidth - x;
        case ConsoleCell::Kind::Graphic:
            return m_graphicWidth;
        case ConsoleCell::Kind::Byte:
            return m_replacementAdvance;
        }
        return 0;
    }
    qreal codePointAdvance(char32_t cp) const
    {
        return cp < 128 ? m_asciiAdvance[cp] : cachedAdvance(cp);
    }
    // Glyph of the console font for a character; 0 when the font has none.
    quint32 glyphFor(char32_t cp) const { return cp < 128 ? m_asciiGlyph[cp] : cachedGlyph(cp); }
    const Fallback& fallbackFor(char32_t cp) const;

private:
    qreal cachedAdvance(char32_t cp) const;
    quint32 cachedGlyph(char32_t cp) const;

    int m_tabWidth;
    int m_graphicWidth;
    QFont m_font;
    qreal m_asciiAdvance[128] = {};
    qreal m_replacementAdvance = 8;
    qreal m_fixedAsciiAdvance = 0;
    mutable QHash<char32_t, qreal> m_advanceCache;
    // Cells are drawn as positioned glyphs: no text shaping on every paint.
    QRawFont m_rawFont;
    quint32 m_asciiGlyph[128] = {};
    mutable QHash<char32_t, quint32> m_glyphCache;
    mutable QHash<char32_t, Fallback> m_fallbackCache;
};
