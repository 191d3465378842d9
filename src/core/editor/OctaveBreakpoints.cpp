/*
 * Builds the Octave calls that set and list breakpoints, parses the tagged lines they answer with,
 * and decides where a breakpoint has to be refused. Both calls go to one helper function with the
 * same five arguments: action, file or files, lines, conditions and answer file. The answer is
 * matched to the requested files by position, so the parser always returns exactly one entry per
 * file. The refusal check works on the script's text alone, using the indenter's view of which
 * lines open and close blocks.
 */
#include "editor/OctaveBreakpoints.h"

#include "editor/OctaveIndent.h"
#include "octave/OctaveCommandLine.h"

#include <QRegularExpression>

namespace {

// The blank at the end is part of the tag, so what follows it begins directly with the answer's
// keyword.
constexpr char kTag[] = "__vantrel_bp__ ";

QString quoted(const QString& s)
{
    return octave_cmd::quoteForOctave(s);
}

// Takes the whole identifier, so "functions = 3" gives "functions" and is not mistaken for the
// keyword. A line that starts with anything else, such as a digit or a bracket, gives an empty
// string.
QString firstWord(const QString& line)
{
    static const QRegularExpression word(QStringLiteral("^\\s*([A-Za-z_]\\w*)"));
    const auto m = word.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool isCommentOrBlank(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(u'%') || t.startsWith(u'#');
}

// The marker must stand alone on its line; "%{ text" is an ordinary one-line comment.
bool opensBlockComment(const QString& line)
{
    const QString t = line.trimmed();
    return t == QLatin1String("%{") || t == QLatin1String("#{");
}

bool closesBlockComment(const QString& line)
{
    const QString t = line.trimmed();
    return t == QLatin1String("%}") || t == QLatin1String("#}");
}

} // namespace

// Lines and conditions are parallel lists: a breakpoint without a condition still adds a quoted
// empty string, so that positions agree. Breakpoints at 3 and 7 give [3 7] and two conditions.
QByteArray octave_breakpoints::setCall(const QString& file, const QList<Breakpoint>& wanted,
                                       bool reparse, const QString& answerFile)
{
    QStringList lines;
    QStringList conditions;
    for (const Breakpoint& b : wanted) {
        lines << QString::number(b.line);
        conditions << quoted(b.condition);
    }
    // zeros (1, 0): a row even when empty, which ismember and the loop over it expect.
    const QString lineList =
        lines.isEmpty() ? QStringLiteral("zeros (1, 0)") : u'[' + lines.join(u' ') + u']';
    // One arg() call with all five values replaces the markers in a single pass, so a file name
    // that contains "%2" is not expanded again.
    return QStringLiteral("__vantrel_breakpoint__ (%1, %2, %3, {%4}, %5);")
        .arg(reparse ? QStringLiteral("\"reparse\"") : QStringLiteral("\"set\""), quoted(file),
             lineList, conditions.join(QStringLiteral(", ")), quoted(answerFile))
        .toUtf8();
}

// The line and condition arguments are unused for a listing and are passed empty to keep the
// argument order of setCall().
QByteArray octave_breakpoints::listCall(const QStringList& files, const QString& answerFile)
{
    QStringList names;
    for (const QString& f : files)
        names << quoted(f);
    return QStringLiteral("__vantrel_breakpoint__ (\"list\", {%1}, [], {}, %2);")
        .arg(names.join(QStringLiteral(", ")), quoted(answerFile))
        .toUtf8();
}

QList<octave_breakpoints::Answer> octave_breakpoints::parseAnswers(const QByteArray& text,
                                                                   int files)
{
    QList<Answer> out;
    for (const QByteArray& raw : text.split('\n')) {
        // The query's own echo or the prompt's remains may stand before the tag.
        const qsizetype at = raw.indexOf(kTag);
        if (at < 0)
            continue;
        // sizeof counts the terminating zero byte, hence the minus one.
        const QByteArray rest = raw.mid(at + qsizetype(sizeof(kTag)) - 1);
        // A "file" line starts a new answer, and the lines after it fill in that answer until the
        // next one. Tagged lines before the first "file" belong to no file and are dropped.
        if (rest.trimmed() == "file") {
            out << Answer{Answer::Status::Listed, {}, {}};
            continue;
        }
        if (out.isEmpty())
            continue;
        Answer& answer = out.last();
        if (rest.trimmed() == "unresolved") {
            answer.status = Answer::Status::Unresolved;
        } else if (rest.startsWith("failed ")) {
            answer.failure = QString::fromUtf8(rest.mid(7)).simplified();
        } else if (rest.startsWith("at ")) {
            const QByteArray body = rest.mid(3);
            const qsizetype space = body.indexOf(' ');
            bool ok = false;
            const int line = (space < 0 ? body : body.left(space)).trimmed().toInt(&ok);
            if (!ok || line <= 0)
                continue;
            const QString condition =
                space < 0 ? QString() : QString::fromUtf8(body.mid(space + 1)).trimmed();
            // For a repeated line the first condition is the one kept.
            bool seen = false;
            for (const Breakpoint& b : std::as_const(answer.breakpoints))
                seen = seen || b.line == line;
            // Octave lists a line twice when a subfunction's breakpoint shares it; one dot.
            if (!seen)
                answer.breakpoints << Breakpoint{line, condition};
        }
    }
    // Surplus answers are cut and missing ones filled with default ones, so the caller can index
    // the result by file even when the output was cut short.
    while (out.size() > files)
        out.removeLast();
    while (out.size() < files)
        out << Answer{};
    return out;
}

octave_breakpoints::Refusal octave_breakpoints::refusal(const QStringList& lines, int line)
{
    // The first word of code says what the file is.
    bool inBlockComment = false;
    QString kind;
    for (const QString& l : lines) {
        if (inBlockComment) {
            inBlockComment = !closesBlockComment(l);
            continue;
        }
        // This test has to come before isCommentOrBlank(), which would also accept "%{" and so let
        // the block's text be taken for code.
        if (opensBlockComment(l)) {
            inBlockComment = true;
            continue;
        }
        if (isCommentOrBlank(l))
            continue;
        kind = firstWord(l);
        break;
    }
    if (kind == QLatin1String("classdef"))
        return Refusal::Classdef;
    if (kind == QLatin1String("function"))
        return Refusal::None;
    // A script: is the line inside one of its functions?
    QList<bool> open; // for each block open before the line: a function?
    // The line number counts from 1; one below 1 or past the end leaves the loop without a match
    // and is not refused.
    for (int i = 0; i < lines.size() && i < line; ++i) {
        const QString& l = lines[i];
        const bool isFunction = firstWord(l) == QLatin1String("function");
        // Decided before this line's own shape is applied, so the line that ends a function still
        // counts as inside it, and the function line itself is caught by isFunction. Any enclosing
        // function counts, even with an if or a loop opened within it.
        if (i == line - 1)
            return isFunction || open.contains(true) ? Refusal::ScriptFunction : Refusal::None;
        const octave_indent::LineShape shape = octave_indent::shape(l);
        // A line such as "else" closes one block and opens another. The new block inherits the
        // flag of the one just removed, so the stack keeps its depth and its function marks.
        bool wasFunction = false;
        if (shape.outdent && !open.isEmpty()) {
            wasFunction = open.last();
            open.removeLast();
        }
        if (shape.indentNext)
            open << (isFunction || (shape.outdent && wasFunction));
    }
    return Refusal::None;
}

QString octave_breakpoints::refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Classdef:
        return QStringLiteral("No breakpoint: Octave 7.3 neither lists nor clears breakpoints in "
                              "classdef methods (dbstop in CLASS at METHOD at the prompt)");
    case Refusal::ScriptFunction:
        return QStringLiteral("No breakpoint: Octave 7.3 does not keep breakpoints in functions "
                              "defined inside a script reliably; put the function in a file of "
                              "its own");
    case Refusal::None:
        break;
    }
    return {};
}

// A false alarm is acceptable here: a variable named dbl matches too. The character before the
// word must not be a letter, digit, underscore or dot, so "mydb" and the field "s.clear" do not
// match, and the closing word boundary keeps "running" from counting as run.
bool octave_breakpoints::mayChangeBreakpoints(const QByteArray& line)
{
    // dbstop, dbclear, clear, clearvars, clear all ...: a word beginning with db or clear, or
    // a call that could reach them by another name (eval, run, source); cheap on every line.
    static const QRegularExpression words(
        QStringLiteral("(^|[^A-Za-z0-9_.])(db\\w*|clear\\w*|eval\\w*|run|source)\\b"));
    return words.match(QString::fromUtf8(line)).hasMatch();
}
