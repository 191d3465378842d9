#pragma once

#include "OctaveAttr.h"

#include <QByteArray>

// Finds the prompt marker in what one drain of one Octave pipe brought. Keeps back the start of a
// marker that a drain boundary cut, so Octave's small writes cannot hide a prompt.
class PromptScanner {
public:
    struct Drain {
        QByteArray text;
        TPromptState state = psBusy;
        bool promptOpened = false;
    };

    // While busy, the first "<?>" wins over any "<!>"; at most one marker is taken out. When not
    // busy every byte is text.
    Drain scan(const QByteArray& bytes, TPromptState state);

    // What is held back, handed over and forgotten: when the pipe ends, or when the prompt state
    // left busy by other means.
    QByteArray flush();

    // The held-back bytes: empty or a proper prefix of a marker.
    const QByteArray& pending() const { return m_pending; }

private:
    QByteArray m_pending;
};
