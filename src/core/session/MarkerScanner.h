#pragma once

#include <QByteArray>
#include <QList>

// Splits Octave's standard output into text and prompt markers. A marker is
// "<" token "?" number "?" directory token ">" for the primary prompt and the same with "!" for
// the continuation prompt. The token is random and new for every Octave; the number is the
// command number that only Octave's prompt expansion writes (PS1() and argv() show "\#" in its
// place), so printing the prompt string yields text, not a marker. Anything that merely looks
// like one stays text. A marker cut by a drain boundary is held back until it is whole.
class MarkerScanner {
public:
    enum class Kind { Text, Primary, Secondary };

    struct Markers {
        QByteArray token;
        // The prompt strings for Octave, with \w where the directory goes.
        QByteArray primaryPrompt() const;
        QByteArray secondaryPrompt() const;
    };

    struct Piece {
        Kind kind = Kind::Text;
        // The text, or the directory the marker carries (as Octave's \w printed it).
        QByteArray bytes;
        // A marker as it came, for when it turns out to be text after all.
        QByteArray raw;
    };

    // A token of 16 random hex digits.
    static Markers makeMarkers();

    explicit MarkerScanner(Markers markers = {}) : m_markers(std::move(markers)) {}
    const Markers& markers() const { return m_markers; }

    // The pieces of what has arrived, in order. Text pieces are never empty.
    QList<Piece> scan(const QByteArray& bytes);
    // The held-back bytes as text, and forget them: when the pipe ends.
    QByteArray flush();
    const QByteArray& pending() const { return m_pending; }

private:
    Markers m_markers;
    QByteArray m_pending;
};
