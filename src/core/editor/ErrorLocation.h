#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// A place in a script that one line of Octave's error output names, as Octave 7 prints them:
//
//   error: parse error near line 2 of file /home/u/s.m      the file itself
//       f1>g1 at line 6 column 3                            a frame of "error: called from"
//   error: 'x' undefined near line 2, column 5             the place, with the function named by
//                                                           the first frame below it
//   stopped in f1>g1 at line 9 [/home/u/f1.m]              the debugger's stop (and dbwhere)
//   9:   w = v - 3;                                        the stopped line's code, below it
struct ErrorLocation {
    enum class Kind {
        File,     // target is an absolute path
        Function, // target is a function or script name that Octave can look up with `which`
    };

    Kind kind = Kind::File;
    QString target;
    int line = 0;   // 1-based
    int column = 0; // 1-based; 0 when Octave gave none
    // The part of the text that shows the link (UTF-16 offsets into the line given).
    int from = 0;
    int to = 0;

    friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;

    // The location one line names by itself, or nullopt.
    static std::optional<ErrorLocation> parse(const QString& line);
    // The location of lines[index] with the lines around it as context: a "near line N, column M"
    // line takes the function of the first "called from" frame that follows it, a stop's code
    // line the place of the stop above it.
    static std::optional<ErrorLocation> parseAt(const QStringList& lines, int index);
    // The file part of a frame name: "f1>g1" is the subfunction g1 in f1's file, "pkg.m" the
    // script pkg.m. Empty for frames no file holds (anonymous functions, the command line).
    static QString lookupName(const QString& frameName);
    // The Octave code that prints where a function's file is; the name's quotes are doubled.
    static QByteArray whichQuery(const QString& name);
    // The file path from what the which query printed, or empty.
    static QString parseWhichReply(const QByteArray& text);
};
