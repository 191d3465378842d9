/*
 * Builds the text of Octave commands and of the file a selection is sourced from; nothing is run
 * or written here. paddedSelection makes such a file's contents and sourceCommand the line that
 * sources it, while runCommand serves a script that has its own path. Paths enter a command
 * through quoted; only a base name that passes isOctaveName goes in bare.
 */
#include "editor/OctaveRun.h"

#include "octave/OctaveCommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A name Octave can keep as a function or script of its own; it rereads every other file.
bool isOctaveName(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

QString quoted(const QString& s)
{
    return octave_cmd::quoteForOctave(s);
}

} // namespace

QByteArray octave_run::runCommand(const QString& path, const QString& octaveDirectory,
                                  bool clearFirst)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Cuts off the last suffix only: a.b.m gives a.b, which isOctaveName rejects, so no clear is
    // sent.
    const QString base = info.completeBaseName();
    QString line;
    if (clearFirst && info.suffix() == QLatin1String("m") && isOctaveName(base))
        line = QStringLiteral("clear -f %1; ").arg(base);
    const bool runCanQuote = !name.contains(QLatin1Char('\'')) &&
                             !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
    if (runCanQuote)
        return (line + QStringLiteral("run (%1)").arg(quoted(path))).toUtf8();
    // What run does, for a name it would break its own source command with.
    const QString folder = info.absolutePath();
    const QString back = octaveDirectory.isEmpty() ? folder : octaveDirectory;
    // Goes back only if Octave is still in the script's folder, so a cd made by the script stays.
    // One arg call fills in all three values, so a %2 inside a folder's name is not replaced in
    // its turn.
    line += QStringLiteral("cd (%1); unwind_protect, source (%2); unwind_protect_cleanup, "
                           "if (strcmp (pwd (), %1)) cd (%3); end; end_unwind_protect")
                .arg(quoted(folder), quoted(name), quoted(back));
    return line.toUtf8();
}

QByteArray octave_run::paddedSelection(const QString& text, int firstLine)
{
    // The pair stands first, so that CR LF becomes one LF; two would shift the line numbers.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r"));
    QString body = text;
    body.replace(lineEnd, QStringLiteral("\n"));
    if (!body.endsWith(QLatin1Char('\n')))
        body += QLatin1Char('\n');
    return QByteArray(std::max(0, firstLine - 1), '\n') + body.toUtf8();
}

QByteArray octave_run::sourceCommand(const QString& folder, const QString& file)
{
    // [~] = keeps unlink's status out of ans, which the selection may have just set.
    return QStringLiteral("addpath (%1, '-end'); unwind_protect, source (%2); "
                          "unwind_protect_cleanup, [~] = unlink (%2); end_unwind_protect")
        .arg(quoted(folder), quoted(file))
        .toUtf8();
}

QList<QByteArray> octave_run::selectionLines(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // A final line end leaves one empty piece after it; only that one goes, so blank lines before
    // it stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out << line.toUtf8();
    return out;
}
