/*
 * Keeps the figure toolkit choice as an entry in Octave's environment and later picks the program
 * from it. withChoice() writes the entry, and programFor() reads it back through parse() and swaps
 * octave-cli and octave within one folder. Text that parse() does not know counts as no choice.
 */
#include "octave/FigureToolkit.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
const QString kSuffix = QStringLiteral(".exe");
#else
const QString kSuffix;
#endif

} // namespace

QString figure_toolkit::name(Toolkit toolkit)
{
    return toolkit == Toolkit::Qt ? QStringLiteral("qt") : QStringLiteral("fltk");
}

std::optional<figure_toolkit::Toolkit> figure_toolkit::parse(QStringView text)
{
    if (text.compare(QLatin1String("qt"), Qt::CaseInsensitive) == 0)
        return Toolkit::Qt;
    if (text.compare(QLatin1String("fltk"), Qt::CaseInsensitive) == 0)
        return Toolkit::Fltk;
    return std::nullopt;
}

QString figure_toolkit::environmentEntry(Toolkit toolkit)
{
    return QLatin1String(kVariable) + QLatin1Char('=') + name(toolkit);
}

QStringList figure_toolkit::withChoice(QStringList environment, Toolkit toolkit)
{
    const QString prefix = QLatin1String(kVariable) + QLatin1Char('=');
    // The prefix ends in "=", so a variable whose longer name merely begins the same way stays.
    environment.removeIf([&prefix](const QString& entry) { return entry.startsWith(prefix); });
    return environment << environmentEntry(toolkit);
}

QString figure_toolkit::programFor(const QString& program, const QStringList& environment)
{
    const QString prefix = QLatin1String(kVariable) + QLatin1Char('=');
    std::optional<Toolkit> toolkit;
    for (const QString& entry : environment) {
        // The last entry wins, even an unreadable one, which cancels an earlier choice.
        if (entry.startsWith(prefix))
            toolkit = parse(QStringView(entry).mid(prefix.size()));
    }
    if (!toolkit)
        return program;
    const QFileInfo info(program);
    const QString base = info.fileName();
    const QString cli = QStringLiteral("octave-cli") + kSuffix;
    const QString full = QStringLiteral("octave") + kSuffix;
    QString wanted;
    // Only these exact file names are swapped; a program under another name runs as given.
    if (*toolkit == Toolkit::Qt && base == cli)
        wanted = full;
    else if (*toolkit == Toolkit::Fltk && base == full)
        wanted = cli;
    if (wanted.isEmpty())
        return program;
    const QString sibling = info.dir().filePath(wanted);
    // For qt, /usr/bin/octave-cli becomes /usr/bin/octave, but only if that can be run.
    return QFileInfo(sibling).isExecutable() ? sibling : program;
}
