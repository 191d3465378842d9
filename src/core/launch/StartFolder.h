#pragma once

#include <QString>

// Where Octave starts when the settings name no directory that is there.
namespace start_folder {

// The folder the program was started in, as octave-cli and a terminal do (from a desktop
// launcher that is the home folder; the home folder too when that folder is gone). On Windows
// the program's own folder, where its settings and functions are.
QString fallback(const QString& programPath);

} // namespace start_folder
