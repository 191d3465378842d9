#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The command lines that start Octave and the command lines written to its standard input.
namespace octave_cmd {

// The code Octave runs at start: the two prompts, then any folders added to its path.
QString startupCode(const QByteArray& primaryPrompt, const QByteArray& secondaryPrompt,
                    const QStringList& pathFolders = {});

// The session's start-up code: PS1 and PS2 become functions of the command line that keep the
// marker after whatever prompt the user sets (a prompt set by .octaverc stays in front of it),
// the prompts get the markers, then any folders added to its path. Locked, so that `clear all`
// keeps them.
QString sessionStartupCode(const QByteArray& primaryMarker, const QByteArray& secondaryMarker,
                           const QStringList& pathFolders = {});

// The environment variable that carries the start-up code, so that it is not on the command line
// that argv() and the system show; the code takes it out of Octave's environment first.
inline constexpr char kStartupVariable[] = "VANTREL_START";
// The code given to --eval that runs it.
QString startupFromEnvironment();

// The options that make Octave interactive on pipes and run the start-up code, for exec.
QStringList octaveArguments(const QString& startupCode);

// The same as one Windows command line: the program's path quoted, then the options.
QString windowsCommandLine(const QString& exePath, const QString& startupCode);

// Splits a command line the way the Microsoft C runtime builds argv: the program first, then the
// arguments. Tells what Octave receives from a Windows command line.
QStringList splitWindowsCommandLine(const QString& line);

// An Octave string expression whose value is exactly s. A plain single-quoted literal ('' for ')
// unless s holds a line break, which would end the command line early; then the pieces are joined
// with char(10) / char(13) inside [ ].
QString quoteForOctave(const QString& s);

// "cd <dir>\n" in UTF-8, safe for any name.
QByteArray cdCommand(const QString& dir);

} // namespace octave_cmd
