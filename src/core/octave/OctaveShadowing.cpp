/*
 * Finds the files in a folder that Octave would run in place of functions a piece of code relies
 * on. functionsCalledBy() scans the code for names and adds a fixed list for each known helper
 * among them. shadowingFiles() looks for function files with those names in the folder and its
 * class folders, and explanation() words the result for the user. The scan does not tell functions
 * from variables or keywords; such extra names matter only if a file is called the same.
 */
#include "octave/OctaveShadowing.h"

#include <QDir>
#include <QFileInfo>

namespace octave_shadowing {

namespace {

// The kinds of function file Octave loads from a folder.
const char* const kExtensions[] = {".m", ".oct", ".mex"};

// The classes of the values the listing looks at; methods of other classes are never called.
const char* const kClasses[] = {"double", "single", "char",   "logical", "cell",
                                "struct", "int8",   "int16",  "int32",   "int64",
                                "uint8",  "uint16", "uint32", "uint64",  "function_handle"};

// Plain ASCII ranges keep the result independent of the locale, and bytes of UTF-8 sequences are
// not taken for names.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The prefix goes into the result only, not into the lookup: for the folder @double it is
// "@double/", which gives entries such as "@double/max.m".
void collect(const QDir& dir, const QString& prefix, const QStringList& functions, QStringList* out)
{
    for (const QString& name : functions) {
        for (const char* ext : kExtensions) {
            const QString file = name + QLatin1String(ext);
            if (QFileInfo::exists(dir.filePath(file)))
                *out << prefix + file;
        }
    }
}

} // namespace

// The scan sees the name __vws__ in the code but not what that helper calls, so this list supplies
// it. A function the helper uses that is absent here would go unchecked.
const QStringList& listingFunctions()
{
    // The pieces join into one text that is split at single spaces, so each piece but the last
    // must end in a space, or two names would merge.
    static const QStringList names =
        QStringLiteral(
            "any builtin cell char class diff disp double evalin fflush find fputs full func2str "
            "isa "
            "ischar iscomplex isempty islogical isnumeric issorted issparse isstruct lookup lower "
            "max min ndims numel numfields printf prod regexp regexprep rows size sort sprintf "
            "stdout "
            "strcmp strrep tic tolower true uint64 false mod nargin")
            .split(u' ');
    return names;
}

const QStringList& breakpointFunctions()
{
    static const QStringList names =
        QStringLiteral("any canonicalize_file_name clear dbclear dbstatus dbstop fclose fileparts "
                       "find fopen fprintf ischar isempty ismember num2str numel setdiff strcmp "
                       "str2func strrep which")
            .split(u' ');
    return names;
}

const QStringList& callStackFunctions()
{
    static const QStringList names =
        QStringLiteral("assignin builtin dbstack evalin max numel printf strrep").split(u' ');
    return names;
}

// The same for __vantrel_variable__: a change to what that helper calls belongs in this list too.
const QStringList& viewerFunctions()
{
    static const QStringList names =
        QStringLiteral(
            "__fieldnames__ abs any builtin cell double evalin false find full func2str imag "
            "isa iscell ischar iscomplex isempty isfield isinteger islogical "
            "isnumeric issparse isstruct min nargin numel ones printf prod real reshape "
            "sprintf strcmp strrep struct true typecast uint16")
            .split(u' ');
    return names;
}

const QStringList& helpFunctions()
{
    static const QStringList names =
        QStringLiteral("__makeinfo__ get_help_text printf strcmp").split(u' ');
    return names;
}

QStringList functionsCalledBy(const QByteArray& code)
{
    QStringList out;
    const qsizetype n = code.size();
    char previous = ' '; // the last character outside blanks, for the transpose quote
    for (qsizetype i = 0; i < n;) {
        const char c = code[i];
        // A single quote after a name, a number, a closing bracket, a dot or another quote is a
        // transpose, otherwise it opens a string: a'*b holds no literal, while disp('a') does, as
        // "(" comes before the quote.
        if (c == '"' || (c == '\'' && !isNameChar(previous) && previous != ')' && previous != ']' &&
                         previous != '}' && previous != '\'' && previous != '.')) {
            // A string literal: '' doubles a single quote, a backslash escapes in double quotes.
            ++i;
            while (i < n) {
                if (c == '"' && code[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (code[i] == c) {
                    if (i + 1 < n && code[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps over the closing quote. An unfinished literal has already reached the end, so
            // the outer loop stops.
            ++i;
            // Stands for any name character, so that a quote directly after the literal is read as
            // a transpose.
            previous = 'x';
            continue;
        }
        if (isNameStart(c)) {
            const qsizetype start = i;
            while (i < n && isNameChar(code[i]))
                ++i;
            const QString name = QString::fromLatin1(code.sliced(start, i - start));
            // A name after a dot is a field, not a call: s.max(x.*sum(y)) gives s, x, sum and y,
            // since the star replaces the dot before sum.
            if (previous != '.' && !out.contains(name))
                out << name;
            previous = 'x';
            continue;
        }
        if (c != ' ' && c != '\t')
            previous = c;
        ++i;
    }
    // Adds a helper's list only if the code names that helper, and skips names already found, so
    // that shadowingFiles() does not report a file twice.
    const auto addCalls = [&out](const char* helper, const QStringList& calls) {
        if (!out.contains(QLatin1String(helper)))
            return;
        for (const QString& name : calls)
            if (!out.contains(name))
                out << name;
    };
    addCalls("__vws__", listingFunctions());
    addCalls("__vantrel_breakpoint__", breakpointFunctions());
    addCalls("__vantrel_callstack__", callStackFunctions());
    addCalls("__vantrel_variable__", viewerFunctions());
    addCalls("__vantrel_help__", helpFunctions());
    return out;
}

QStringList shadowingFiles(const QString& dir, const QStringList& functions)
{
    // With no folder known, the list holds "?" instead of being empty, since an empty list would
    // read as nothing in the way.
    if (dir.isEmpty())
        return {QStringLiteral("?")};
    QStringList out;
    const QDir folder(dir);
    collect(folder, QString(), functions, &out);
    for (const char* cls : kClasses) {
        // Octave picks a method from @double for a double value, so a file there takes over just
        // as one in the folder itself does.
        const QString sub = u'@' + QLatin1String(cls);
        if (QFileInfo(folder.filePath(sub)).isDir())
            collect(QDir(folder.filePath(sub)), sub + u'/', functions, &out);
    }
    return out;
}

// Expects at least one file. Six files give the first four names and "and 2 more"; a single one
// switches the sentence to the singular.
QString explanation(const QStringList& files)
{
    constexpr int kNamed = 4;
    QString names = files.mid(0, kNamed).join(QStringLiteral(", "));
    if (files.size() > kNamed)
        names += QStringLiteral(" and %1 more").arg(files.size() - kNamed);
    return QStringLiteral("Octave's current folder holds %1: Octave would run %2 in place of its "
                          "own %3, so Vantrel does not ask it in the background here.")
        .arg(names, files.size() == 1 ? QStringLiteral("that file") : QStringLiteral("them"),
             files.size() == 1 ? QStringLiteral("function") : QStringLiteral("functions"));
}

} // namespace octave_shadowing
