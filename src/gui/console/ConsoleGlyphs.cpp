/*
 * Looks up widths and glyphs for the console font and remembers them. setFont fills the ASCII
 * tables at once and empties the caches for other characters, which then fill on demand from const
 * lookups. A character whose glyph comes back as 0 can be taken to fallbackFor, which asks Qt's
 * text layout for a substitute.
 */
#include "ConsoleGlyphs.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

void ConsoleGlyphs::appendCodePoint(QString& s, char32_t cp)
{
    if (cp < 0x10000) {
        s.append(QChar(static_cast<char16_t>(cp)));
    } else {
        // U+1F600, for example, becomes the pair D83D DE00.
        s.append(QChar(QChar::highSurrogate(cp)));
        s.append(QChar(QChar::lowSurrogate(cp)));
    }
}

// Widths and glyphs mean nothing until setFont has run. tabWidth must not be 0, as cellAdvance
// divides by it.
ConsoleGlyphs::ConsoleGlyphs(int tabWidth, int graphicWidth)
    : m_tabWidth(tabWidth), m_graphicWidth(graphicWidth)
{
}

void ConsoleGlyphs::setFont(const QFont& font)
{
    m_font = font;
    const QFontMetricsF fm(font);
    for (int c = 0; c < 128; ++c)
        m_asciiAdvance[c] = fm.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    m_replacementAdvance = fm.horizontalAdvance(QChar(0xfffd));
    // Starts from the width of a space; a single printable character from 0x21 to 0x7e that
    // differs turns it into 0, and layout then has to measure each cell.
    m_fixedAsciiAdvance = m_asciiAdvance[static_cast<int>(' ')];
    for (int c = 0x21; c < 0x7f; ++c) {
        if (m_asciiAdvance[c] != m_fixedAsciiAdvance)
            m_fixedAsciiAdvance = 0;
    }
    // The caches are keyed by character alone, so entries of the previous font would be returned
    // for the new one if they stayed.
    m_advanceCache.clear();
    m_rawFont = QRawFont::fromFont(font);
    m_glyphCache.clear();
    m_fallbackCache.clear();
    for (int c = 0; c < 128; ++c) {
        // Control characters and characters the font lacks keep 0, which means no glyph.
        m_asciiGlyph[c] = 0;
        const QChar ch(static_cast<char16_t>(c));
        if (c >= 0x20 && m_rawFont.isValid() && m_rawFont.supportsCharacter(ch))
            m_asciiGlyph[c] = m_rawFont.glyphIndexesForString(QString(ch)).value(0);
    }
}

qreal ConsoleGlyphs::cachedAdvance(char32_t cp) const
{
    const auto it = m_advanceCache.constFind(cp);
    if (it != m_advanceCache.constEnd())
        return *it;
    QString s;
    appendCodePoint(s, cp);
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(s);
    m_advanceCache.insert(cp, advance);
    return advance;
}

quint32 ConsoleGlyphs::cachedGlyph(char32_t cp) const
{
    const auto it = m_glyphCache.constFind(cp);
    if (it != m_glyphCache.constEnd())
        return *it;
    quint32 glyph = 0;
    // Marks combine with the character before them, which needs real text layout.
    if (m_rawFont.isValid() && m_rawFont.supportsCharacter(static_cast<uint>(cp)) &&
        !QChar::isMark(static_cast<uint>(cp))) {
        QString s;
        appendCodePoint(s, cp);
        const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(s);
        if (glyphs.size() == 1)
            glyph = glyphs.first();
    }
    // A 0 is stored too, so a character the font lacks is also looked up only once.
    m_glyphCache.insert(cp, glyph);
    return glyph;
}

// The reference points into the cache: use it before another character is looked up or the font is
// set.
const ConsoleGlyphs::Fallback& ConsoleGlyphs::fallbackFor(char32_t cp) const
{
    const auto it = m_fallbackCache.constFind(cp);
    if (it != m_fallbackCache.constEnd())
        return *it;
    // Qt's own font fallback, asked once per character: shaping it at every paint is what
    // made lines with such characters slow to draw.
    Fallback found;
    if (!QChar::isMark(static_cast<uint>(cp))) {
        QString s;
        appendCodePoint(s, cp);
        QTextLayout layout(s, m_font);
        // The layout has no glyph runs until a line has been created between these calls.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // Several runs or glyphs cannot be drawn as one positioned glyph, so the entry stays
        // unusable. It is cached all the same, which spares the next paint this layout.
        if (runs.size() == 1 && runs.first().glyphIndexes().size() == 1 &&
            runs.first().rawFont().isValid()) {
            found.font = runs.first().rawFont();
            found.glyph = runs.first().glyphIndexes().first();
            found.usable = true;
        }
    }
    return *m_fallbackCache.insert(cp, found);
}
