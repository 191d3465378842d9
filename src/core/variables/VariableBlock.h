#pragma once

#include "variables/VariablePath.h"

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// A rectangle of a variable's table, 1-based and inclusive, as the viewer asks for it.
struct BlockRange {
    qlonglong row0 = 1;
    qlonglong row1 = 0;
    qlonglong column0 = 1;
    qlonglong column1 = 0;

    bool isEmpty() const { return row1 < row0 || column1 < column0; }
    qlonglong rows() const { return isEmpty() ? 0 : row1 - row0 + 1; }
    qlonglong columns() const { return isEmpty() ? 0 : column1 - column0 + 1; }
    bool contains(qlonglong row, qlonglong column) const
    {
        return row >= row0 && row <= row1 && column >= column0 && column <= column1;
    }

    friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

// One cell as the viewer shows it: a short form for the table and the whole value (%.17g, the
// exact integer) for the tooltip, the status line and copying.
struct VariableCell {
    QString shortText;
    QString fullText;

    friend bool operator==(const VariableCell&, const VariableCell&) = default;
};

// What a variable is, as each answer of the helper tells it.
struct VariableShape {
    // How the values came: real, single, integer, word64, char, text; gone when there is no
    // such variable, field or element.
    enum class Kind { Real, Single, Integer, Word64, Char, Text, Gone };
    Kind kind = Kind::Gone;
    QString className;
    QString size; // "3x4", "2x3x4"
    qlonglong rows = 0;
    qlonglong columns = 0;
    bool complex = false;
    bool sparse = false;
    // A struct's field names: a scalar struct's rows, a struct array's columns.
    QStringList fields;

    bool isGone() const { return kind == Kind::Gone; }
    bool isStruct() const { return className == QLatin1String("struct"); }
    bool isCell() const { return className == QLatin1String("cell"); }
    // Numbers and characters, which a typed value can replace.
    bool isEditable() const { return kind != Kind::Text && kind != Kind::Gone; }
    // The unsigned one of int64 and uint64.
    bool isUnsigned() const { return className.startsWith(QLatin1String("uint")); }

    friend bool operator==(const VariableShape&, const VariableShape&) = default;
};

// One answer of the viewer's helper: the shape and the block of cells, row by row.
struct VariableBlock {
    VariableShape shape;
    BlockRange range;
    QList<VariableCell> cells; // range.rows() * range.columns(), row-major

    const VariableCell& at(qlonglong row, qlonglong column) const
    {
        return cells[(row - range.row0) * range.columns() + (column - range.column0)];
    }
};

// The hidden query behind the variable viewer and the reader of its answers.
namespace variable_block {

// The code sent at the prompt: a call with no value (ans stays as it was), through a handle, so
// that a variable named like the helper is passed by. The range is clipped by Octave to the
// value's table.
QByteArray query(const VariablePath& path, const BlockRange& range);

// The answer, or nullopt (the reason in *error) when it is not one whole answer.
std::optional<VariableBlock> parse(QByteArrayView text, QString* error = nullptr);

// The short forms of the table: about five significant digits as Octave's `format short`
// writes them, whole numbers in full; NaN, NA, Inf, -Inf as Octave writes them.
QString shortReal(QByteArrayView full);
// "1.5+2i", "0-1i" from the parts.
QString complexText(const QString& re, const QString& im);
// An int64 or uint64 from its two unsigned 32-bit halves, in decimal.
QString word64Text(quint32 low, quint32 high, bool isUnsigned);

} // namespace variable_block
