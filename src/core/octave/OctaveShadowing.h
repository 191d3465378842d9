#pragma once

#include <QString>
#include <QStringList>

// Which files in a folder Octave would run in place of a function that Vantrel's hidden queries
// call. Octave looks in its current directory first for every name it calls, built-in functions
// included, and a class folder there (@cell/numel.m) adds methods to the built-in classes; no
// function handle, private or command-line function keeps a call out of its reach. So a hidden
// query is sent only while the current directory holds none of these files.
namespace octave_shadowing {

// Every function the hidden queries call: the Workspace listing (our __vantrel_workspace__.m,
// which calls built-in functions only), Tab completion and the editor's look-up of a function's
// file. A call added to one of them belongs here too (the real-Octave test profiles them).
const QStringList& queryFunctions();

// The files of dir, relative to it ("numel.m", "@cell/numel.m"), that would take the place of one
// of queryFunctions(); empty when there are none. A few dozen stats, no directory listing, so it
// is cheap enough for every query. An empty dir is no folder that can be checked: {"?"}.
QStringList shadowingFiles(const QString& dir);

// For the user: why Vantrel does not ask, naming the first few files.
QString explanation(const QStringList& files);

} // namespace octave_shadowing
