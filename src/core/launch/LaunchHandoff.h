#pragma once

#include "bridge/ChildSpawn.h"
#include "session/OctaveLaunch.h"

#include <memory>
#include <optional>
#include <QByteArray>

// An Octave that the program's first stage launched, told to the window's program that the first
// stage then exec's (Linux): what it was launched for and where its child's ends are. It travels
// in one environment variable, the child's descriptors stay open across the exec.
struct LaunchHandoff {
    OctaveLaunchSettings settings;
    QByteArray token;
    QString inputrc;
    child_spawn::SpawnedChild child;

    // One line per field, values percent-encoded.
    QByteArray encode() const;
    // Nullopt for anything but a whole handoff as encode() writes it.
    static std::optional<LaunchHandoff> decode(QByteArrayView text);
};

namespace launch_handoff {

// The handoff, for the window's program only.
inline constexpr char kVariable[] = "VANTREL_LAUNCHED";
// The program the user started, for the window's program to find its settings file beside.
inline constexpr char kProgramVariable[] = "VANTREL_PROGRAM";

// Octave launched as the window's first start would launch it: from the settings file iniFile,
// for the program at programPath whose window listens for `edit` at editServer. Nullopt when
// there is none to launch or anything goes wrong: the window then finds, asks and reports as it
// always does.
std::optional<LaunchHandoff> launch(const QString& iniFile, const QString& programPath,
                                    const QString& editServer);

// Octave's environment entry for the figures the settings file iniFile chooses ([Editor]
// Figures), as the window's preferences give it.
QString figuresEntry(const QString& iniFile);

// The window's side: the child as a prelaunched Octave, offered to the session like one the
// window launched. Null when it is not a child of this process (the descriptors are closed).
std::unique_ptr<PrelaunchedOctave> adopt(const LaunchHandoff& handoff);

} // namespace launch_handoff
