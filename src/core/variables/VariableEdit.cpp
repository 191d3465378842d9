/*
 * Turns a typed value into an Octave assignment to one element, and a block of cells into text for
 * the clipboard. assignment() checks the cell against the shape, then picks the rule by class and
 * kind: logical words, one character, a whole number through integerLiteral(), or a real or
 * complex literal matched by a pattern. The typed text must match one of these forms completely,
 * so an expression never reaches the line that is built. tabSeparated() goes the other way, from
 * cells to plain text.
 */
#include "variables/VariableEdit.h"

#include <limits>
#include <QRegularExpression>

namespace {

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// A decimal number as Octave reads it, or one of its names for the values that are none.
const QRegularExpression& realPattern()
{
    // Anchored at both ends, so nothing may stand before or after the number. `5.`, `.5`, `-1e-3`
    // and `-Inf` match; `1+1`, `pi` and `inf` do not, as the names are matched with their case.
    static const QRegularExpression re(
        QStringLiteral("^[+-]?(?:(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?|Inf|NaN|NA)$"));
    return re;
}

const QRegularExpression& complexPattern()
{
    // The imaginary part has digits: a bare `i` could be a variable of the user's.
    static const QString number = QStringLiteral("(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?");
    // The real part is optional, so `3i` and `1.5-2i` both match. Inf, NaN and NA are taken as a
    // real part but not as an imaginary one.
    static const QRegularExpression re(
        QStringLiteral("^(?:[+-]?(?:%1|Inf|NaN|NA))?[+-]?%1[ij]$").arg(number));
    return re;
}

// The lower bound is signed and the upper one unsigned, because no single 64-bit type holds both
// the least int64 and the greatest uint64.
struct IntegerLimits {
    const char* name;
    qint64 low;
    quint64 high;
};

const IntegerLimits kIntegers[] = {
    {"int8", -128, 127},
    {"uint8", 0, 255},
    {"int16", -32768, 32767},
    {"uint16", 0, 65535},
    {"int32", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()},
    {"uint32", 0, std::numeric_limits<quint32>::max()},
    {"int64", std::numeric_limits<qint64>::min(), quint64(std::numeric_limits<qint64>::max())},
    {"uint64", 0, std::numeric_limits<quint64>::max()},
};

// A whole number of an integer class, written so that Octave takes it exactly: beyond 2^53 a
// literal would pass through a double first, so it goes as its two 32-bit halves.
std::optional<QByteArray> integerLiteral(const QString& className, const QString& typed,
                                         QString* error)
{
    const IntegerLimits* limits = nullptr;
    for (const IntegerLimits& l : kIntegers)
        if (className == QLatin1String(l.name))
            limits = &l;
    if (!limits) {
        fail(error, QStringLiteral("%1 values cannot be typed here").arg(className));
        return std::nullopt;
    }
    // Checked before typed[0] is read below: after a match the text has at least one digit, with
    // at most one sign before it.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    if (!whole.match(typed).hasMatch()) {
        fail(error, QStringLiteral("%1 takes a whole number").arg(className));
        return std::nullopt;
    }
    const bool negative = typed.startsWith(u'-');
    bool ok = false;
    // The sign is taken off and the digits are read unsigned, so that both the least int64 and the
    // greatest uint64 fit. A number beyond 64 bits clears ok.
    const quint64 magnitude = QStringView(typed).mid(typed[0].isDigit() ? 0 : 1).toULongLong(&ok);
    // Negating the least int64 would overflow, so 1 is added before the negation and again after
    // it: for int8, -(-128 + 1) + 1 = 128. For unsigned classes the result is 0, which lets `-0`
    // through but not `-1`.
    const quint64 lowMagnitude = limits->low < 0 ? quint64(-(limits->low + 1)) + 1 : 0;
    if (!ok || (negative && magnitude > lowMagnitude) || (!negative && magnitude > limits->high)) {
        fail(error,
             QStringLiteral("%1 holds %2 to %3").arg(className).arg(limits->low).arg(limits->high));
        return std::nullopt;
    }
    // Up to 2^53 a double holds every whole number, so a plain literal is exact. A typed plus is
    // dropped, and `-0` becomes 0.
    if (magnitude <= (quint64(1) << 53))
        return (negative && magnitude != 0 ? QByteArray("-") : QByteArray()) +
               QByteArray::number(magnitude);
    // Subtracting from zero in unsigned arithmetic gives the two's complement bits of the negative
    // number. The low half goes first: 9007199254740993, which is 2^53 + 1, as int64 becomes
    // `typecast (uint32 ([1 2097152]), "int64")`.
    const quint64 bits = negative ? quint64(0) - magnitude : magnitude;
    return "typecast (uint32 ([" + QByteArray::number(quint32(bits & 0xffffffffu)) + ' ' +
           QByteArray::number(quint32(bits >> 32)) + "]), \"" + className.toLatin1() + "\")";
}

} // namespace

namespace variable_edit {

std::optional<QByteArray> assignment(const VariablePath& path, const VariableShape& shape,
                                     qlonglong row, qlonglong column, const QString& input,
                                     QString* error)
{
    const QString typed = input.trimmed();
    // The viewer's row and column must lie inside the table as the shape gives it. Octave would
    // enlarge an array on an assignment past its end, so such a cell is refused here.
    if (!shape.isEditable() || row < 1 || column < 1 || row > shape.rows ||
        column > shape.columns) {
        fail(error, QStringLiteral("this cell cannot be written"));
        return std::nullopt;
    }
    QByteArray value;
    using Kind = VariableShape::Kind;
    // Logical comes before the tests on the kind, since integerLiteral() has no limits for that
    // class and a number pattern would accept values such as 2.
    if (shape.className == QLatin1String("logical")) {
        if (typed == QLatin1String("true") || typed == QLatin1String("1"))
            value = "true";
        else if (typed == QLatin1String("false") || typed == QLatin1String("0"))
            value = "false";
        else {
            fail(error, QStringLiteral("logical takes true, false, 1 or 0"));
            return std::nullopt;
        }
    } else if (shape.kind == Kind::Char) {
        if (typed.size() != 1 || typed[0].unicode() < 32 || typed[0].unicode() > 126) {
            fail(error, QStringLiteral("char takes one character (a letter, digit or sign)"));
            return std::nullopt;
        }
        // Inside single quotes Octave writes a quote as two, so a typed quote becomes four in a
        // row; `a` becomes `'a'`.
        value = typed[0] == u'\'' ? QByteArray("''''") : "'" + typed.toLatin1() + "'";
    } else if (shape.kind == Kind::Integer || shape.kind == Kind::Word64) {
        // On failure integerLiteral() has already put the reason in *error.
        const auto literal = integerLiteral(shape.className, typed, error);
        if (!literal)
            return std::nullopt;
        value = *literal;
    } else if (realPattern().match(typed).hasMatch()) {
        value = typed.toLatin1();
    } else if (complexPattern().match(typed).hasMatch()) {
        // A complex value makes the whole array complex, as in Octave.
        value = typed.toLatin1();
    } else {
        fail(error,
             QStringLiteral("'%1' is no number (an expression is not taken here)").arg(typed));
        return std::nullopt;
    }
    // For A, row 3, column 5 and a typed 0.5 this gives `A(3,5) = 0.5;`. The semicolon keeps
    // Octave from printing the result.
    return path.elementText(row, column).toLatin1() + " = " + value + ';';
}

// Needs a block whose cells fill its range, as parse() returns it. An empty range gives an empty
// string.
QString tabSeparated(const VariableBlock& block)
{
    QString out;
    const qlonglong columns = block.range.columns();
    for (qlonglong r = 0; r < block.range.rows(); ++r) {
        for (qlonglong c = 0; c < columns; ++c) {
            if (c > 0)
                out += u'\t';
            QString text = block.cells[r * columns + c].fullText;
            // A character is its character, not its code.
            if (block.shape.kind == VariableShape::Kind::Char)
                text = block.cells[r * columns + c].shortText;
            // A value's own tabs and line ends would break the table.
            text.replace(u'\t', u' ');
            // Together with the line above this keeps the count of columns and rows right: a text
            // with a tab in it would otherwise spread over two cells.
            text.replace(u'\n', u' ');
            out += text;
        }
        out += u'\n';
    }
    return out;
}

} // namespace variable_edit
