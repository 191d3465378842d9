/*
 * Builds the Octave call that asks for a rectangle of a variable, and turns the text printed in
 * answer into a VariableBlock. parse() walks the lines with one index: header, shape line, block
 * line, a field line for a struct, the rows, for complex values the word imag and a second set of
 * rows, then the end line. Rows go through splitTabs() and readCell(), which makes a short and a
 * full text of a value. The order is fixed, and a line that does not fit ends the parse with
 * nullopt and a reason in *error.
 */
#include "variables/VariableBlock.h"

#include "workspace/WorkspaceListing.h"

#include <cmath>
#include <QByteArrayList>

namespace {

constexpr QByteArrayView kHeader = "vantrel-variable 1";
constexpr QByteArrayView kEnd = "end vantrel-variable";
// Whole numbers below this show in full in the table.
constexpr double kWholeInFull = 1e10;

// Returns false so that a bool function can end with `return fail(...)`; parse() calls it for the
// message alone and returns nullopt itself. A null error means the caller wants no reason.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// The comparison is exact, so `Real` is not `real`. An unknown word gives nullopt, which parse()
// reports as a missing shape line.
std::optional<VariableShape::Kind> kindOf(QByteArrayView word)
{
    using Kind = VariableShape::Kind;
    static const std::pair<QByteArrayView, Kind> kinds[] = {
        {"real", Kind::Real},     {"single", Kind::Single}, {"integer", Kind::Integer},
        {"word64", Kind::Word64}, {"char", Kind::Char},     {"text", Kind::Text},
        {"gone", Kind::Gone}};
    for (const auto& [name, kind] : kinds)
        if (word == name)
            return kind;
    return std::nullopt;
}

// Empty fields are kept, so n tabs give n + 1 fields: "a\t\tb" becomes a, an empty field and b,
// and an empty line is one empty field. readRows() counts columns by this. The fields are views
// into the line, whose bytes must outlive them.
QList<QByteArrayView> splitTabs(QByteArrayView line)
{
    QList<QByteArrayView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        // The loop goes one step past the last character to close the field after the last tab.
        // The size test has to come first, since line[i] does not exist there.
        if (i == line.size() || line[i] == '\t') {
            out << line.sliced(start, i - start);
            start = i + 1;
        }
    }
    return out;
}

// Printable ASCII stands for itself; other codes become a hex escape of two digits, so that a
// control character cannot disturb the table: 65 gives `A`, 10 gives `\x0a`.
QString charText(int code)
{
    if (code >= 32 && code < 127)
        return QString(QChar(code));
    return QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
}

// One value of a row as the kind writes it; false when it is not one.
bool readCell(VariableShape::Kind kind, bool isUnsigned, QByteArrayView field, VariableCell* out)
{
    using Kind = VariableShape::Kind;
    switch (kind) {
    case Kind::Real:
    case Kind::Single:
        if (field.isEmpty())
            return false;
        out->fullText = QString::fromLatin1(field);
        out->shortText = variable_block::shortReal(field);
        return true;
    case Kind::Integer:
        if (field.isEmpty())
            return false;
        out->fullText = out->shortText = QString::fromLatin1(field);
        return true;
    case Kind::Word64: {
        const qsizetype comma = field.indexOf(',');
        bool okLow = false;
        bool okHigh = false;
        // Without a comma indexOf() gives -1. max() then makes the first half empty, so its
        // conversion fails, and sliced(0) stays in range; the test below can refuse the field
        // without a read outside it.
        const qulonglong low = field.first(std::max<qsizetype>(comma, 0)).toULongLong(&okLow);
        const qulonglong high = field.sliced(comma + 1).toULongLong(&okHigh);
        // The halves are read as 64-bit numbers, so one above 4294967295 is refused here instead
        // of losing its upper bits in the quint32 casts.
        if (comma < 0 || !okLow || !okHigh || low > 0xffffffffu || high > 0xffffffffu)
            return false;
        out->fullText = out->shortText =
            variable_block::word64Text(quint32(low), quint32(high), isUnsigned);
        return true;
    }
    case Kind::Char: {
        bool ok = false;
        const int code = field.toInt(&ok);
        if (!ok || code < 0 || code > 255)
            return false;
        out->shortText = charText(code);
        // The full text carries the code as well: 65 gives `65 'A'`, 10 gives `10 '\x0a'`.
        out->fullText = QString::number(code) + QStringLiteral(" '") + out->shortText + u'\'';
        return true;
    }
    case Kind::Text:
        out->fullText = out->shortText =
            QString::fromUtf8(workspace_listing::unescape(field.toByteArray()));
        return true;
    case Kind::Gone:
        // parse() returns before any rows when the variable is gone, so no cell is read with this
        // kind.
        return false;
    }
    return false;
}

bool readRows(const QList<QByteArrayView>& lines, qsizetype* at, VariableBlock* block,
              QString* error)
{
    // Cells are appended in reading order, which gives the row-major layout that
    // VariableBlock::at() computes with. *at moves past each row taken, so afterwards it stands on
    // the line behind the rows. On failure some cells may already be in the block; parse() then
    // drops the whole block.
    const qlonglong columns = block->range.columns();
    for (qlonglong r = 0; r < block->range.rows(); ++r) {
        if (*at >= lines.size())
            return fail(error, QStringLiteral("the block ends early"));
        const QList<QByteArrayView> fields = splitTabs(lines[(*at)++]);
        if (fields.size() != columns)
            return fail(
                error,
                QStringLiteral("a row of %1 values, %2 expected").arg(fields.size()).arg(columns));
        for (const QByteArrayView field : fields) {
            VariableCell cell;
            if (!readCell(block->shape.kind, block->shape.isUnsigned(), field, &cell))
                return fail(error,
                            QStringLiteral("'%1' is no value").arg(QString::fromUtf8(field)));
            block->cells << cell;
        }
    }
    return true;
}

} // namespace

namespace variable_block {

// The numbers go out as first row, last row, first column, last column, the same order as in the
// block line of the answer. For A with rows 1 to 64 and columns 1 to 16 the text ends in `"A", {},
// 1, 64, 1, 16)`.
QByteArray query(const VariablePath& path, const BlockRange& range)
{
    return "(@__vantrel_variable__) ((@builtin) (\"who\"), \"" + path.name.toLatin1() + "\", " +
           path.stepsCode() + ", " + QByteArray::number(range.row0) + ", " +
           QByteArray::number(range.row1) + ", " + QByteArray::number(range.column0) + ", " +
           QByteArray::number(range.column1) + ")";
}

std::optional<VariableBlock> parse(QByteArrayView text, QString* error)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line counts once its line feed has come. Text cut off in the middle of the end line
        // therefore leaves no end line and is refused as incomplete.
        if (text[i] == '\n') {
            QByteArrayView line = text.sliced(start, i - start);
            if (line.endsWith('\r'))
                line.chop(1);
            lines << line;
            start = i + 1;
        }
    }
    // Anything before the header (a warning of Octave's on stdout) is not ours.
    qsizetype at = lines.indexOf(kHeader);
    if (at < 0) {
        fail(error, QStringLiteral("no answer of the viewer's helper"));
        return std::nullopt;
    }
    ++at;
    VariableBlock block;
    const QList<QByteArrayView> shape =
        at < lines.size() ? splitTabs(lines[at++]) : QList<QByteArrayView>();
    // The six fields are kind, class, size text, rows, columns and flags. A variable that is gone
    // needs all six too, though only the kind is used then.
    const auto kind = shape.size() == 6 ? kindOf(shape[0]) : std::nullopt;
    if (!kind) {
        fail(error, QStringLiteral("no shape line"));
        return std::nullopt;
    }
    block.shape.kind = *kind;
    if (block.shape.isGone()) {
        if (at >= lines.size() || lines[at] != kEnd) {
            fail(error, QStringLiteral("no end line"));
            return std::nullopt;
        }
        return block;
    }
    bool okRows = false;
    bool okColumns = false;
    block.shape.className = QString::fromLatin1(shape[1]);
    block.shape.size = QString::fromLatin1(shape[2]);
    block.shape.rows = shape[3].toLongLong(&okRows);
    block.shape.columns = shape[4].toLongLong(&okColumns);
    block.shape.complex = shape[5].contains('c');
    block.shape.sparse = shape[5].contains('s');
    if (!okRows || !okColumns || block.shape.rows < 0 || block.shape.columns < 0) {
        fail(error, QStringLiteral("a size that is no size"));
        return std::nullopt;
    }
    const QList<QByteArrayView> range =
        at < lines.size() ? splitTabs(lines[at++]) : QList<QByteArrayView>();
    bool ok[4] = {};
    // If the line is missing or is no block line, the four flags stay false and the test below
    // refuses the answer.
    if (range.size() == 5 && range[0] == "block") {
        block.range.row0 = range[1].toLongLong(&ok[0]);
        block.range.row1 = range[2].toLongLong(&ok[1]);
        block.range.column0 = range[3].toLongLong(&ok[2]);
        block.range.column1 = range[4].toLongLong(&ok[3]);
    }
    // The last row or column may lie before the first: 1 to 0 is the empty range of a value
    // without elements and passes. The upper bounds keep the cells within the table that the shape
    // describes.
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || block.range.row0 < 1 || block.range.column0 < 1 ||
        block.range.row1 > block.shape.rows || block.range.column1 > block.shape.columns) {
        fail(error, QStringLiteral("no block line"));
        return std::nullopt;
    }
    if (block.shape.isStruct()) {
        if (at >= lines.size() || !lines[at].startsWith("fields")) {
            fail(error, QStringLiteral("no field line"));
            return std::nullopt;
        }
        const QList<QByteArrayView> fields = splitTabs(lines[at++]);
        // Field 0 is the word `fields` itself, so the names start at 1; a struct without fields
        // leaves the list empty.
        for (qsizetype i = 1; i < fields.size(); ++i)
            block.shape.fields << QString::fromUtf8(workspace_listing::unescape(fields[i]));
    }
    if (!block.range.isEmpty()) {
        if (!readRows(lines, &at, &block, error))
            return std::nullopt;
        if (block.shape.complex) {
            // The imaginary parts are read into a second block of the same shape and range. Both
            // lists then have the same length, which makes the shared index below valid.
            VariableBlock imag;
            imag.shape = block.shape;
            imag.range = block.range;
            if (at >= lines.size() || lines[at++] != "imag") {
                fail(error, QStringLiteral("no imaginary parts"));
                return std::nullopt;
            }
            if (!readRows(lines, &at, &imag, error))
                return std::nullopt;
            for (qsizetype i = 0; i < block.cells.size(); ++i) {
                VariableCell& cell = block.cells[i];
                cell.shortText = complexText(cell.shortText, imag.cells[i].shortText);
                cell.fullText = complexText(cell.fullText, imag.cells[i].fullText);
            }
        }
    }
    // The end line proves that the answer came whole; without this test a block with lines left
    // over would pass as well.
    if (at >= lines.size() || lines[at] != kEnd) {
        fail(error, QStringLiteral("no end line"));
        return std::nullopt;
    }
    return block;
}

QString shortReal(QByteArrayView full)
{
    bool ok = false;
    const double v = full.toByteArray().toDouble(&ok);
    // NaN, NA, Inf and -Inf come as Octave writes them.
    if (!ok || !std::isfinite(v))
        return QString::fromLatin1(full);
    if (v == 0)
        return QStringLiteral("0");
    // The bound also keeps the cast to qlonglong in range. 12345678 shows in full, while 1e10 goes
    // on to five digits and shows as 1e+10; 3.14159265 becomes 3.1416.
    if (v == std::trunc(v) && std::abs(v) < kWholeInFull)
        return QString::number(qlonglong(v));
    QString text = QString::number(v, 'g', 5);
    return text;
}

// A negative imaginary part brings its own sign, so a plus is added only for the others: 1.5 and
// -2 give `1.5-2i`, 1 and NaN give `1+NaNi`.
QString complexText(const QString& re, const QString& im)
{
    if (im.startsWith(u'-'))
        return re + im + u'i';
    return re + u'+' + im + u'i';
}

QString word64Text(quint32 low, quint32 high, bool isUnsigned)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. With both halves 4294967295 the result is 18446744073709551615 unsigned and -1
    // signed.
    const quint64 bits = (quint64(high) << 32) | low;
    return isUnsigned ? QString::number(bits) : QString::number(qint64(bits));
}

} // namespace variable_block
