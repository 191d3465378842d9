#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Which prompt Octave showed last; stored in 32 bits like every other state we persist or log.
enum TPromptState : std::int32_t {
    psBusy = 0,
    psPrimary = 1,
    psSecondary = 2,
};
static_assert(sizeof(TPromptState) == 4);

// What the window knows about the Octave it drives. Zero-filled at start: no paths, busy.
struct TOctaveAttr {
    QString ExePath;
    QString LastDir;
    TPromptState PromptState = psBusy;
};

namespace octave_markers {
// Octave prints these in place of its prompts; each is exactly three bytes without a line end.
inline constexpr char kPrimary[] = "<?>";
inline constexpr char kSecondary[] = "<!>";
inline constexpr int kLength = 3;
// What the console shows for each.
inline constexpr char kPrimaryPrompt[] = ">";
inline constexpr char kSecondaryPrompt[] = ">>";
} // namespace octave_markers
