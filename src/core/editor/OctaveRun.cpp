#include "editor/OctaveRun.h"

#include <QRegularExpression>

QByteArray octave_run::runCommand(const QString& path)
{
    // A line end would split the command into two lines that Octave reads one by one.
    if (path.isEmpty() || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return {};
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return (QStringLiteral("run('") + quoted + QStringLiteral("')")).toUtf8();
}

QList<QByteArray> octave_run::selectionLines(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out << line.toUtf8();
    return out;
}
