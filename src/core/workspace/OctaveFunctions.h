#pragma once

#include <QString>
#include <QStringList>

// The folder of the Octave functions that Vantrel's hidden queries call (__vws__.m and
// its kind). Octave gets it on its path at start (`--path`), so the queries never depend on
// the user's own path or current directory.
namespace octave_functions {

// Where to look, in order: $VANTREL_OCTAVE_DIR; "octave" beside the executable (a build tree, and
// an installation that keeps everything in one folder as on Windows); "../share/vantrel/octave"
// from the executable's folder (`cmake --install` on Linux).
QStringList candidates(const QString& exePath);

// The first candidate that holds the functions; empty when none does.
QString folder(const QString& exePath);

// A file every good folder has.
inline constexpr char kMarkerFile[] = "__vws__.m";

} // namespace octave_functions
