#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The command lines that start Octave and the command lines written to its standard input.
namespace octave_cmd {

// The option string that makes Octave interactive on pipes and prints the markers as prompts.
inline constexpr char kOctaveOptions[] =
    "--interactive --no-history --eval \"PS1(\\\"<?>\\\");PS2(\\\"<!>\\\");\" --persist";

// The executable path as one double-quoted token.
QString checkCommandLine(const QString& exePath);

// The quoted path, one space and kOctaveOptions.
QString octaveCommandLine(const QString& exePath);

// Splits a command line the way the Microsoft C runtime builds argv: the program first, then the
// arguments. Lets one string serve as the command line on Windows and as program + args elsewhere.
QStringList splitWindowsCommandLine(const QString& line);

// An Octave string expression whose value is exactly s. A plain single-quoted literal ('' for ')
// unless s holds a line break, which would end the command line early; then the pieces are joined
// with char(10) / char(13) inside [ ].
QString quoteForOctave(const QString& s);

// "cd <dir>\n" and "edit <path>\n" in UTF-8, safe for any name.
QByteArray cdCommand(const QString& dir);
QByteArray editCommand(const QString& path);
QByteArray pwdCommand();

} // namespace octave_cmd
