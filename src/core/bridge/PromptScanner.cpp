#include "PromptScanner.h"

#include <cstring>

namespace {

// Where the first "<?>" and the first "<!>" stand, in one pass. A flood of output is scanned
// byte by byte otherwise: memchr jumps from one '<' to the next.
void findMarkers(const QByteArray& data, qsizetype* primary, qsizetype* secondary)
{
    *primary = -1;
    *secondary = -1;
    const char* begin = data.constData();
    const char* end = begin + data.size();
    for (const char* p = begin; p + 2 < end;) {
        p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p - 2)));
        if (!p)
            return;
        if (p[2] == '>') {
            if (p[1] == '?') {
                *primary = p - begin;
                return; // the primary marker wins wherever the other one stands
            }
            if (p[1] == '!' && *secondary < 0)
                *secondary = p - begin;
        }
        ++p;
    }
}

// Bytes at the end of data that could become a marker with the next drain.
qsizetype markerPrefixAtEnd(const QByteArray& data)
{
    if (data.endsWith("<?") || data.endsWith("<!"))
        return 2;
    if (data.endsWith('<'))
        return 1;
    return 0;
}

} // namespace

PromptScanner::Drain PromptScanner::scan(const QByteArray& bytes, TPromptState state)
{
    Drain out;
    out.state = state;
    out.text = m_pending.isEmpty() ? bytes : m_pending + bytes;
    m_pending.clear();
    if (state != psBusy)
        return out;

    qsizetype primary = -1;
    qsizetype secondary = -1;
    findMarkers(out.text, &primary, &secondary);
    qsizetype at = primary;
    TPromptState next = psPrimary;
    if (at < 0) {
        at = secondary;
        next = psSecondary;
    }
    if (at >= 0) {
        out.text.remove(at, octave_markers::kLength);
        out.state = next;
        out.promptOpened = true;
        return out;
    }

    const qsizetype keep = markerPrefixAtEnd(out.text);
    if (keep > 0) {
        m_pending = out.text.right(keep);
        out.text.chop(keep);
    }
    return out;
}

QByteArray PromptScanner::flush()
{
    QByteArray held;
    held.swap(m_pending);
    return held;
}
