/*
 * Reads one line of Octave code from left to right and sums up what it does to the indentation.
 * The scan passes over blanks, strings and comments, follows the bracket depth, and looks a word
 * up in the three keyword sets only where a statement can begin. Two facts decide that: whether
 * anything stood on the line before, and which character outside blanks came last. Nothing carries
 * over from one line to the next.
 */
#include "editor/OctaveIndent.h"

#include <QSet>

namespace {

const QSet<QString>& openers()
{
    static const QSet<QString> words = {
        QStringLiteral("if"),       QStringLiteral("for"),         QStringLiteral("parfor"),
        QStringLiteral("while"),    QStringLiteral("do"),          QStringLiteral("switch"),
        QStringLiteral("try"),      QStringLiteral("function"),    QStringLiteral("unwind_protect"),
        QStringLiteral("classdef"), QStringLiteral("methods"),     QStringLiteral("properties"),
        QStringLiteral("events"),   QStringLiteral("enumeration"),
    };
    return words;
}

const QSet<QString>& closers()
{
    static const QSet<QString> words = {
        QStringLiteral("end"),
        QStringLiteral("endif"),
        QStringLiteral("endfor"),
        QStringLiteral("endparfor"),
        QStringLiteral("endwhile"),
        QStringLiteral("until"),
        QStringLiteral("endswitch"),
        QStringLiteral("end_try_catch"),
        QStringLiteral("endfunction"),
        QStringLiteral("end_unwind_protect"),
        QStringLiteral("endclassdef"),
        QStringLiteral("endmethods"),
        QStringLiteral("endproperties"),
        QStringLiteral("endevents"),
        QStringLiteral("endenumeration"),
    };
    return words;
}

const QSet<QString>& middles()
{
    static const QSet<QString> words = {
        QStringLiteral("else"),  QStringLiteral("elseif"),
        QStringLiteral("case"),  QStringLiteral("otherwise"),
        QStringLiteral("catch"), QStringLiteral("unwind_protect_cleanup"),
    };
    return words;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

octave_indent::LineShape octave_indent::shape(const QString& line)
{
    LineShape result;
    bool middleFirst = false;
    // Blocks opened less blocks closed on this line; a closer that comes first is left out, since
    // it ends a block of an earlier line.
    int net = 0;
    int depth = 0;
    bool first = true;
    QChar previous; // last character outside blanks, for telling a quote from a transpose
    for (qsizetype i = 0; i < line.size();) {
        const QChar c = line[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            ++i;
            continue;
        }
        // Strings are passed over whole further down, so the percent sign in printf("%d") does not
        // end the scan.
        if (c == QLatin1Char('%') || c == QLatin1Char('#'))
            break;
        // A single quote after a name, a number, a closing bracket, a dot or another single quote
        // is a transpose, as in a'. At the start of the line previous is still null, so a quote
        // there opens a string.
        if (c == QLatin1Char('"') ||
            (c == QLatin1Char('\'') &&
             !(isWordChar(previous) || previous == QLatin1Char(')') ||
               previous == QLatin1Char(']') || previous == QLatin1Char('}') ||
               previous == QLatin1Char('\'') || previous == QLatin1Char('.')))) {
            // A string: to its closing quote (a doubled quote stays inside).
            ++i;
            while (i < line.size()) {
                if (line[i] == c) {
                    if (i + 1 < line.size() && line[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                // In double quotes a backslash takes the next character with it, so \" does not
                // end the string.
                if (c == QLatin1Char('"') && line[i] == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            // Steps over the closing quote; without one the index ends up past the line, which the
            // < in the loop conditions allows for.
            ++i;
            previous = QLatin1Char('"');
            first = false;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            // Held at 0: a stray closing bracket would otherwise make the depth negative and hide
            // the keywords after it.
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            // Inside brackets a comma or semicolon separates elements, so it falls through as an
            // ordinary character.
            if (depth == 0) {
                // A new statement on the same line.
                previous = c;
                ++i;
                continue;
            }
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype end = i;
            while (end < line.size() && isWordChar(line[end]))
                ++end;
            const QString word = line.mid(i, end - i);
            // A keyword opens a statement; after a dot or inside brackets it is a name or index.
            const bool statementStart =
                depth == 0 && previous != QLatin1Char('.') &&
                (first || previous == QLatin1Char(',') || previous == QLatin1Char(';'));
            if (statementStart) {
                if (openers().contains(word)) {
                    ++net;
                } else if (closers().contains(word)) {
                    // A first "end" is the outdent itself; a later one closes this line's block.
                    if (first)
                        result.outdent = true;
                    else
                        --net;
                } else if (middles().contains(word) && first) {
                    result.outdent = true;
                    middleFirst = true;
                }
            }
            first = false;
            previous = line[end - 1];
            i = end;
            continue;
        }
        first = false;
        previous = c;
        ++i;
    }
    // "if a, b, end" comes to 1 - 1 = 0 and does not indent; a bare else has net 0 and indents
    // through middleFirst; "else, b, end" comes to -1 and does not.
    result.indentNext = net > 0 || (middleFirst && net == 0);
    return result;
}
