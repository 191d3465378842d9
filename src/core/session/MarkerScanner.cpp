/*
 * Builds the two prompt strings around a random token and later finds their expanded form in the
 * output. scan() looks at each '<' in turn and decides between marker, text and not yet known; in
 * the last case it keeps the rest in m_pending, which the next scan() puts before its new bytes
 * and flush() hands out at the end.
 */
#include "MarkerScanner.h"

#include <cstring>
#include <QRandomGenerator>

namespace {

// A directory longer than this is no directory: the '<' was text after all.
constexpr qsizetype kMaxMarker = 64 * 1024;

} // namespace

QByteArray MarkerScanner::Markers::primaryPrompt() const
{
    // With token T, command 12 and directory /tmp, Octave prints this as <T?12?/tmpT>.
    return '<' + token + "?\\#?\\w" + token + '>';
}

QByteArray MarkerScanner::Markers::secondaryPrompt() const
{
    return '<' + token + "!\\#!\\w" + token + '>';
}

MarkerScanner::Markers MarkerScanner::makeMarkers()
{
    Markers m;
    const quint64 value = QRandomGenerator::system()->generate64();
    // Padding keeps the length at 16 even for small values: 0xab gives fourteen zeros and "ab".
    m.token = QByteArray::number(value, 16).rightJustified(16, '0');
    return m;
}

QList<MarkerScanner::Piece> MarkerScanner::scan(const QByteArray& bytes)
{
    QList<Piece> pieces;
    QByteArray data = m_pending.isEmpty() ? bytes : m_pending + bytes;
    m_pending.clear();
    const QByteArray& token = m_markers.token;
    if (token.isEmpty()) {
        if (!data.isEmpty())
            pieces.append({Kind::Text, data, {}});
        return pieces;
    }
    const qsizetype t = token.size();
    const char* base = data.constData();
    const qsizetype n = data.size();

    qsizetype textStart = 0;
    // Leaves textStart where it is; callers either return or move it themselves.
    auto emitText = [&](qsizetype end) {
        if (end > textStart)
            pieces.append({Kind::Text, data.mid(textStart, end - textStart), {}});
    };

    qsizetype at = 0;
    while (at < n) {
        const void* hit = std::memchr(base + at, '<', std::size_t(n - at));
        if (!hit)
            break;
        const qsizetype i = static_cast<const char*>(hit) - base;
        const qsizetype have = n - i - 1; // bytes after '<'
        // Cut before the token and kind are whole: hold back what could still be a marker.
        if (have < t + 1) {
            // When '<' is the last byte this is 0, the comparison succeeds and the '<' is held
            // back.
            const qsizetype cmp = std::min(have, t);
            if (std::memcmp(base + i + 1, token.constData(), std::size_t(cmp)) == 0) {
                emitText(i);
                m_pending = data.mid(i);
                return pieces;
            }
            at = i + 1;
            continue;
        }
        const char kind = base[i + 1 + t];
        if (std::memcmp(base + i + 1, token.constData(), std::size_t(t)) != 0 ||
            (kind != '?' && kind != '!')) {
            at = i + 1;
            continue;
        }
        // The command number, then the kind again.
        qsizetype k = i + 2 + t;
        while (k < n && base[k] >= '0' && base[k] <= '9')
            ++k;
        // The digits reach the end of the data, so more of the number may follow.
        if (k == n && n - i <= kMaxMarker) {
            emitText(i);
            m_pending = data.mid(i);
            return pieces;
        }
        // A number is required, which rejects the unexpanded "\#". The search resumes one byte on,
        // so a real marker inside the rejected text is still found.
        if (k == n || k == i + 2 + t || base[k] != kind) {
            at = i + 1;
            continue;
        }
        const qsizetype dirStart = k + 1;
        const QByteArray close = token + '>';
        const qsizetype j = data.indexOf(close, dirStart);
        if (j < 0) {
            if (n - i <= kMaxMarker) {
                emitText(i);
                m_pending = data.mid(i);
                return pieces;
            }
            at = i + 1;
            continue;
        }
        emitText(i);
        at = j + close.size();
        pieces.append({kind == '?' ? Kind::Primary : Kind::Secondary,
                       data.mid(dirStart, j - dirStart), data.mid(i, at - i)});
        textStart = at;
    }
    // Includes every rejected '<', since textStart moves only past whole markers.
    emitText(n);
    return pieces;
}

QByteArray MarkerScanner::flush()
{
    QByteArray held;
    held.swap(m_pending);
    return held;
}
