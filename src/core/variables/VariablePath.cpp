/*
 * Reads a path such as `s.a(3){2}` into a name and a list of steps, and writes it back as text or
 * as the step list for the helper's query. parse() runs once from left to right over a Reader: a
 * name first, then a dot with a field name or a bracket with one or two indices, until the text
 * ends. Names are checked by isName() and indices are positive whole numbers, so an expression is
 * refused. The with methods return a longer copy of a path.
 */
#include "variables/VariablePath.h"

namespace {

// A longer name is refused by isName(), for variables and fields alike.
constexpr int kLongestName = 63;
// Up to 2^53 a double holds every whole number exactly, and Octave's plain number literals are
// doubles.
constexpr qlonglong kLargestIndex = qlonglong(1) << 53;

// Octave reads these words as syntax, so isName() refuses them. The comparison heeds case: `end`
// is refused, `End` is a name.
const char* const kKeywords[] = {"__FILE__",
                                 "__LINE__",
                                 "break",
                                 "case",
                                 "catch",
                                 "classdef",
                                 "continue",
                                 "do",
                                 "else",
                                 "elseif",
                                 "end",
                                 "end_try_catch",
                                 "end_unwind_protect",
                                 "endclassdef",
                                 "endenumeration",
                                 "endevents",
                                 "endfor",
                                 "endfunction",
                                 "endif",
                                 "endmethods",
                                 "endparfor",
                                 "endproperties",
                                 "endspmd",
                                 "endswitch",
                                 "endwhile",
                                 "enumeration",
                                 "events",
                                 "for",
                                 "function",
                                 "global",
                                 "if",
                                 "methods",
                                 "otherwise",
                                 "parfor",
                                 "persistent",
                                 "properties",
                                 "return",
                                 "spmd",
                                 "switch",
                                 "try",
                                 "until",
                                 "unwind_protect",
                                 "unwind_protect_cleanup",
                                 "while"};

// ASCII letters only. An underscore may follow but not lead here, so `_x` is refused while `x_`
// passes. Because of this range toLatin1() loses nothing of a name that passed isName().
bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Joined without blanks: 3 and 5 give `3,5`. The brackets are left to the caller, as they differ
// between text() and stepsCode().
QString indexText(const QList<qlonglong>& index)
{
    QString out;
    for (qsizetype i = 0; i < index.size(); ++i) {
        if (i > 0)
            out += u',';
        out += QString::number(index[i]);
    }
    return out;
}

// The parser's position in the text.
class Reader {
public:
    // Keeps a reference to the text, which must outlive the reader; parse() holds it in a local
    // declared before.
    explicit Reader(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_at >= m_text.size(); }
    // At the end this gives a null character, which is no blank, letter or digit. The loops below
    // stop there without a test of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }
    QChar next() { return atEnd() ? QChar() : m_text[m_at++]; }
    void skipBlanks()
    {
        while (peek() == u' ')
            ++m_at;
    }
    // Returns an empty string and stays where it is when no letter comes next. Length and keywords
    // are not looked at here; parse() leaves them to isName().
    QString name()
    {
        const qsizetype start = m_at;
        if (!isNameStart(peek()))
            return {};
        while (isNameChar(peek()))
            ++m_at;
        return m_text.mid(start, m_at - start);
    }
    // A positive whole number, or 0 when there is none.
    qlonglong number()
    {
        qlonglong value = 0;
        const qsizetype start = m_at;
        while (peek() >= u'0' && peek() <= u'9') {
            value = value * 10 + (next().unicode() - '0');
            // Tested after every digit: the value is at most 2^53 before the next multiplication
            // by ten, so it cannot overflow however long the number is. The reader then stands
            // inside the digits, which does no harm because parse() gives up on 0.
            if (value > kLargestIndex)
                return 0;
        }
        // A typed 0 and a missing number both give 0, and parse() refuses both; leading zeros are
        // fine, `007` is 7.
        return m_at == start ? 0 : value;
    }

private:
    const QString& m_text;
    qsizetype m_at = 0;
};

} // namespace

// The empty test comes first because text[0] needs a character. parse() relies on it too, as
// Reader::name() returns an empty string when there is no name.
bool VariablePath::isName(const QString& text)
{
    if (text.isEmpty() || text.size() > kLongestName || !isNameStart(text[0]))
        return false;
    for (const QChar c : text)
        if (!isNameChar(c))
            return false;
    for (const char* keyword : kKeywords)
        if (text == QLatin1String(keyword))
            return false;
    return true;
}

std::optional<VariablePath> VariablePath::parse(const QString& input, QString* error)
{
    // Blanks around the whole path are dropped. Inside it they are skipped only within brackets:
    // `A(3, 5)` is read, `A (3)` is refused.
    const QString text = input.trimmed();
    Reader in(text);
    VariablePath path;
    path.name = in.name();
    if (!isName(path.name)) {
        fail(error, QStringLiteral("'%1' is not the name of a variable").arg(text));
        return std::nullopt;
    }
    while (!in.atEnd()) {
        const QChar c = in.next();
        if (c == u'.') {
            // The kind is left at its default, which has to be Field for text() and stepsCode() to
            // write the name.
            Step step;
            step.field = in.name();
            if (!isName(step.field)) {
                fail(error, QStringLiteral("a field name must follow the dot in '%1'").arg(text));
                return std::nullopt;
            }
            path.steps << step;
            continue;
        }
        // Operators and assignments end here: in `x+1` the name x is read, then the plus is
        // refused.
        if (c != u'(' && c != u'{') {
            fail(error, QStringLiteral("'%1' is not a variable, a field or an element").arg(text));
            return std::nullopt;
        }
        // The closing bracket must be of the same sort as the opening one, so `A(1}` is refused.
        const QChar close = c == u'(' ? u')' : u'}';
        Step step;
        step.kind = c == u'(' ? Step::Kind::Element : Step::Kind::CellElement;
        for (;;) {
            in.skipBlanks();
            const qlonglong n = in.number();
            in.skipBlanks();
            if (n <= 0) {
                fail(error,
                     QStringLiteral("indices in '%1' must be positive whole numbers").arg(text));
                return std::nullopt;
            }
            step.index << n;
            const QChar after = in.next();
            if (after == close)
                break;
            // A comma after the second index is refused, so `A(1,2,3)` fails although its numbers
            // are valid. The end of the text comes as a null character and fails here as well, as
            // in `A(1`.
            if (after != u',' || step.index.size() == 2) {
                fail(error, QStringLiteral("'%1' takes one or two indices").arg(text));
                return std::nullopt;
            }
        }
        path.steps << step;
    }
    return path;
}

// Gives the form that parse() reads, without the blanks typed inside brackets: `A(3, 5)` comes out
// as `A(3,5)`.
QString VariablePath::text() const
{
    QString out = name;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::Field:
            out += u'.' + step.field;
            break;
        case Step::Kind::Element:
            out += u'(' + indexText(step.index) + u')';
            break;
        case Step::Kind::CellElement:
            out += u'{' + indexText(step.index) + u'}';
            break;
        }
    }
    return out;
}

// Writes an Octave cell with two entries for a step, the sort and then its name or its indices:
// `s.a(3){2}` gives `{".", "a", "()", {3}, "{}", {2}}`. A path without steps gives `{}`, so
// query() has its third argument in any case.
QByteArray VariablePath::stepsCode() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (i > 0)
            out += ", ";
        switch (step.kind) {
        case Step::Kind::Field:
            // A name holds nothing that needs quoting.
            out += "\".\", \"" + step.field.toLatin1() + '"';
            break;
        case Step::Kind::Element:
        case Step::Kind::CellElement:
            out += step.kind == Step::Kind::Element ? "\"()\", {" : "\"{}\", {";
            out += indexText(step.index).toLatin1() + '}';
            break;
        }
    }
    return out + '}';
}

// Both indices are written even for a single row or column. For `s.a`, row 3 and column 5 the
// result is `s.a(3,5)`, which assignment() uses as its left side.
QString VariablePath::elementText(qlonglong row, qlonglong column) const
{
    return text() + QStringLiteral("(%1,%2)").arg(row).arg(column);
}

// Works on a copy, so the path it is called on stays as it was and can serve for several children.
VariablePath VariablePath::withField(const QString& field) const
{
    VariablePath out = *this;
    Step step;
    step.field = field;
    out.steps << step;
    return out;
}

// The kind decides the brackets that text() writes: Element gives `(3)`, CellElement gives `{3}`.
// The index list is taken by value and moved into the step, so the caller's list is not touched.
VariablePath VariablePath::withElement(Step::Kind kind, QList<qlonglong> index) const
{
    VariablePath out = *this;
    Step step;
    step.kind = kind;
    step.index = std::move(index);
    out.steps << step;
    return out;
}
