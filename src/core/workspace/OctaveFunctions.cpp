/*
 * Finds the folder of the Octave functions by trying a fixed order of places and taking the first
 * that holds the marker file.
 */
#include "workspace/OctaveFunctions.h"

#include <QDir>
#include <QFileInfo>

namespace octave_functions {

QStringList candidates(const QString& exePath)
{
    QStringList out;
    const QString fromEnvironment = qEnvironmentVariable("VANTREL_OCTAVE_DIR");
    if (!fromEnvironment.isEmpty())
        out << QDir::cleanPath(fromEnvironment);
    const QDir exeDir = QFileInfo(exePath).absoluteDir();
    out << QDir::cleanPath(exeDir.filePath(QStringLiteral("octave")));
    out << QDir::cleanPath(exeDir.filePath(QStringLiteral("../share/vantrel/octave")));
    return out;
}

QString folder(const QString& exePath)
{
    for (const QString& dir : candidates(exePath)) {
        // Existing is not enough: even the environment's folder is passed over when the marker
        // file is missing.
        if (QFileInfo(QDir(dir).filePath(QLatin1String(kMarkerFile))).isFile())
            return dir;
    }
    return {};
}

} // namespace octave_functions
