#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which files in a folder Octave would run in place of a function that one of Vantrel's hidden
// queries calls. Octave looks in its current directory first for every name it calls, built-in
// functions included, and a class folder there (@cell/numel.m) adds methods to the built-in
// classes; no function handle, private or command-line function keeps a call out of its reach.
// So a hidden query is sent only while the current directory holds none of these files.
namespace octave_shadowing {

// What Vantrel's listing function (__vws__.m) calls in turn: built-in functions
// only, so that this list is all there is. A call added there belongs here too (the real-Octave
// test profiles it).
const QStringList& listingFunctions();
// What the breakpoint helper (__vantrel_breakpoint__.m) calls directly. Some of them are library
// files that call further names of their own, which this list does not follow.
const QStringList& breakpointFunctions();
// What the documentation's help helper (__vantrel_help__.m) calls directly; __makeinfo__ is a
// library file that calls further names of its own.
const QStringList& helpFunctions();

// What the call stack helper (__vantrel_callstack__.m) calls: built-in functions only.
const QStringList& callStackFunctions();
// What the variable viewer's helper (__vantrel_variable__.m) calls: built-in functions only.
const QStringList& viewerFunctions();

// The functions code calls: every name in it outside its string literals (a field after a dot
// aside), and for the listing function what it calls. A name that is no function only makes the
// check stricter.
QStringList functionsCalledBy(const QByteArray& code);

// The files of dir, relative to it ("numel.m", "@cell/numel.m"), that would take the place of one
// of functions; empty when there are none. A few stats per name, no directory listing, so it is
// cheap enough for every query. An empty dir is no folder that can be checked: {"?"}.
QStringList shadowingFiles(const QString& dir, const QStringList& functions);

// For the user: why Vantrel does not ask, naming the first few files.
QString explanation(const QStringList& files);

} // namespace octave_shadowing
