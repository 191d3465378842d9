#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The lines the editor types into Octave for Run and Run selection.
namespace octave_run {

// run('<path>') with every quote of the path doubled, so any file name reaches Octave whole.
// Empty for a path that no single line can carry (one with a line end in it).
QByteArray runCommand(const QString& path);
// A selection as the lines to enter one by one: CR LF, CR and LF all end a line, and a last line
// end does not make an empty line of its own.
QList<QByteArray> selectionLines(const QString& text);

} // namespace octave_run
