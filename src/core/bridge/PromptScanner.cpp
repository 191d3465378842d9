#include "PromptScanner.h"

namespace {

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

    qsizetype at = out.text.indexOf(octave_markers::kPrimary);
    TPromptState next = psPrimary;
    if (at < 0) {
        at = out.text.indexOf(octave_markers::kSecondary);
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
