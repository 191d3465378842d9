#pragma once

#include <QString>

// What a line of Octave code does to the indentation of the lines after it, for the editor's
// Enter: blocks open with if, for, function ..., close with end (or endif ...), and else, case,
// catch ... stand one level out inside a block. Words in strings, comments and brackets
// (x(end)) do not count.
namespace octave_indent {

struct LineShape {
    // The line's first word closes a block or stands between its parts (end, else, case ...):
    // it belongs one level further out than the body above it.
    bool outdent = false;
    // The lines after it go one level in: it leaves a block open, or it is a middle word.
    bool indentNext = false;
    friend bool operator==(const LineShape&, const LineShape&) = default;
};

LineShape shape(const QString& line);

} // namespace octave_indent
