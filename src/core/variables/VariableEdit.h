#pragma once

#include "variables/VariableBlock.h"
#include "variables/VariablePath.h"

#include <optional>
#include <QByteArray>
#include <QString>

// What the viewer writes into Octave and what it puts on the clipboard.
namespace variable_edit {

// The line that sets one element to the typed value: `A(3,5) = 0.5;`. Only literals are taken,
// never an expression: a real number (Inf, -Inf, NaN, NA too) and for double and single also a
// complex one (`1.5-2i`, `3i`); for the integer classes a whole number within the class's range
// (int64 and uint64 exactly, also beyond 2^53); for logical true, false, 1 or 0; for char one
// character. nullopt, with the reason in *error, for anything else.
std::optional<QByteArray> assignment(const VariablePath& path, const VariableShape& shape,
                                     qlonglong row, qlonglong column, const QString& typed,
                                     QString* error = nullptr);

// Rows of cells as tab-separated text, each value in full, rows ended by a line end: what a
// spreadsheet takes.
QString tabSeparated(const VariableBlock& block);

} // namespace variable_edit
