#pragma once

#include <QString>

// The program the user started. On Linux that is a small first stage that launches Octave and
// then exec's the window's program, naming itself in VANTREL_PROGRAM: the settings file, the
// `edit` forwarder and Octave's functions belong beside the program the user started.
namespace program_path {

QString path();
// Takes the first stage's name out of the environment, so that nothing started later inherits
// it. Called once, before anything is started.
void takeFromEnvironment();

} // namespace program_path
