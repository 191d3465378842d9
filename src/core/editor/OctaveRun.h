#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The lines the editor types into Octave for Run, Run selection and Run cell.
namespace octave_run {

// The one line that runs a saved script as `run` does: in the script's folder, back in Octave's
// own afterwards. `clear -f` first, for a name Octave keeps parsed: it reads a file again only
// when its time stamp, in whole seconds, is later than its last reading. A file name that `run`
// cannot put into its own `source ('...')` (a quote or a line end in it) is sourced here with
// the same change of folder; octaveDirectory is where Octave is now, for the way back. Without
// clearFirst no `clear -f`: the caller had Octave read the file anew already, and a clear would
// take the file's breakpoints away.
QByteArray runCommand(const QString& path, const QString& octaveDirectory, bool clearFirst = true);

// The text of a selection that begins on the editor's line firstLine (1-based) as a file to
// source: firstLine - 1 empty lines first, so that Octave's error messages name the editor's
// lines. Every line end becomes LF; the text ends with one.
QByteArray paddedSelection(const QString& text, int firstLine);

// The one line that sources such a file from folder, which it puts on Octave's path (a parse
// error is told in detail only for a file there), and removes the file when it is done, also
// after an error or an interrupt. A new file name for every run keeps Octave from reusing an
// older text of the same name.
QByteArray sourceCommand(const QString& folder, const QString& file);

// A selection as lines: CR LF, CR and LF all end a line, and a last line end does not make an
// empty line of its own.
QList<QByteArray> selectionLines(const QString& text);

} // namespace octave_run
