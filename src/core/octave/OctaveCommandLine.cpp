#include "octave/OctaveCommandLine.h"

namespace octave_cmd {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A plain literal can follow the command word; the bracket form must be a call argument, as
// command syntax would split it at its spaces.
QByteArray command(const char* word, const QString& operand)
{
    const QString expr = quoteForOctave(operand);
    const QString head = QString::fromLatin1(word);
    const QString line =
        expr.startsWith(u'[') ? head + u' ' + u'(' + expr + u')' : head + u' ' + expr;
    return (line + u'\n').toUtf8();
}

} // namespace

QString startupCode(const QByteArray& primaryPrompt, const QByteArray& secondaryPrompt,
                    const QStringList& pathFolders)
{
    // Single-quoted, so Octave keeps the backslash of \w for its prompt expansion.
    QString code = QStringLiteral("PS1(%1);PS2(%2);")
                       .arg(quoteForOctave(QString::fromUtf8(primaryPrompt)),
                            quoteForOctave(QString::fromUtf8(secondaryPrompt)));
    for (const QString& folder : pathFolders)
        code += QStringLiteral("addpath(%1);").arg(quoteForOctave(folder));
    return code;
}

namespace {

// PS1 or PS2 as a function that shows and sets the user's part of the prompt and keeps the marker
// after it. The builtin is called with the user's arguments first, so that a wrong one gets
// Octave's own error and changes nothing.
QString promptFunction(const char* name, const QString& marker)
{
    return QStringLiteral("function varargout = %1(varargin)\n"
                          "  mlock();\n"
                          "  m = %2;\n"
                          "  p = builtin('%1');\n"
                          "  if (numel(p) >= numel(m) && strcmp(p(end-numel(m)+1:end), m))\n"
                          "    p = p(1:end-numel(m));\n"
                          "  end\n"
                          "  if (nargin > 0)\n"
                          "    builtin('%1', varargin{:});\n"
                          "    builtin('%1', [builtin('%1'), m]);\n"
                          "  end\n"
                          "  if (nargin == 0 || nargout > 0)\n"
                          "    varargout{1} = p;\n"
                          "  end\n"
                          "end\n")
        .arg(QLatin1String(name), marker);
}

} // namespace

QString sessionStartupCode(const QByteArray& primaryMarker, const QByteArray& secondaryMarker,
                           const QStringList& pathFolders)
{
    QString code = QStringLiteral("[~] = unsetenv('%1');\n").arg(QLatin1String(kStartupVariable));
    code += promptFunction("PS1", quoteForOctave(QString::fromUtf8(primaryMarker))) +
            promptFunction("PS2", quoteForOctave(QString::fromUtf8(secondaryMarker)));
    // Octave's own prompts give way to the markers; one that .octaverc set stays before them.
    // Through the functions, which leave no `ans` behind.
    code += QStringLiteral("PS1(regexprep(builtin('PS1'), '^octave:\\\\#> $', ''));\n"
                           "PS2(regexprep(builtin('PS2'), '^> $', ''));\n");
    // openvar for the window's variable viewer. Octave's own is built in, and a file of that
    // name on the path would be warned about at every start; the names are read through a
    // variable so that the user's ans stays as it was.
    code += QStringLiteral("function openvar(varargin)\n"
                           "  mlock();\n"
                           "  evalin('caller', '__vantrel_who__ = who;');\n"
                           "  names = evalin('caller', '__vantrel_who__');\n"
                           "  evalin('caller', 'clear __vantrel_who__');\n"
                           "  __vantrel_openvar__(names, varargin{:});\n"
                           "end\n");
    if (pathFolders.isEmpty())
        return code;
    QString adds;
    for (const QString& folder : pathFolders)
        adds += QStringLiteral("  addpath(%1);\n").arg(quoteForOctave(folder));
    // Vantrel's doc.m takes the place of Octave's own on purpose: Octave would warn at every
    // start that it shadows a library function. A warning the user turned off stays off.
    code += QStringLiteral("if (strcmp (warning ('query', 'Octave:shadowed-function').state, "
                           "'on'))\n"
                           "  warning ('off', 'Octave:shadowed-function');\n%1"
                           "  warning ('on', 'Octave:shadowed-function');\n"
                           "else\n%1"
                           "end\n")
                .arg(adds);
    return code;
}

QString startupFromEnvironment()
{
    return QStringLiteral("eval(getenv('%1'))").arg(QLatin1String(kStartupVariable));
}

QStringList octaveArguments(const QString& startupCode)
{
    return {QStringLiteral("--interactive"), QStringLiteral("--no-history"),
            QStringLiteral("--eval"), startupCode, QStringLiteral("--persist")};
}

QString windowsCommandLine(const QString& exePath, const QString& startupCode)
{
    // The code holds no double quote (its literals are single-quoted) and does not end in a
    // backslash, so quoting it whole is exact under the system's splitting rules.
    return u'"' + exePath + QStringLiteral("\" --interactive --no-history --eval \"") +
           startupCode + QStringLiteral("\" --persist");
}

QStringList splitWindowsCommandLine(const QString& line)
{
    QStringList args;
    const qsizetype n = line.size();
    qsizetype i = 0;

    // The program name knows no backslash escapes: quotes only group.
    QString program;
    bool inQuotes = false;
    for (; i < n; ++i) {
        const QChar c = line.at(i);
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (isBlank(c) && !inQuotes)
            break;
        else
            program += c;
    }
    args << program;

    for (;;) {
        while (i < n && isBlank(line.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        inQuotes = false;
        while (i < n) {
            qsizetype slashes = 0;
            while (i < n && line.at(i) == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line.at(i) == u'"') {
                arg += QString(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    arg += u'"';
                    ++i;
                } else if (inQuotes && i + 1 < n && line.at(i + 1) == u'"') {
                    // "" inside quotes is a literal quote and quoting goes on.
                    arg += u'"';
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
                continue;
            }
            arg += QString(slashes, u'\\');
            if (i >= n || (isBlank(line.at(i)) && !inQuotes))
                break;
            arg += line.at(i);
            ++i;
        }
        args << arg;
    }
    return args;
}

QString quoteForOctave(const QString& s)
{
    QStringList parts;
    QString literal;
    bool bracketed = false;
    for (const QChar c : s) {
        if (c == u'\n' || c == u'\r') {
            if (!literal.isEmpty())
                parts << u'\'' + literal + u'\'';
            literal.clear();
            parts << QStringLiteral("char(%1)").arg(c.unicode());
            bracketed = true;
        } else if (c == u'\'') {
            literal += QStringLiteral("''");
        } else {
            literal += c;
        }
    }
    if (!bracketed)
        return u'\'' + literal + u'\'';
    if (!literal.isEmpty())
        parts << u'\'' + literal + u'\'';
    return u'[' + parts.join(u' ') + u']';
}

QByteArray cdCommand(const QString& dir)
{
    return command("cd", dir);
}

} // namespace octave_cmd
