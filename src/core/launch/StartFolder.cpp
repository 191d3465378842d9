/*
 * Answers with the program's folder on Windows; elsewhere the current directory wins only if its
 * path is non-empty and exists.
 */
#include "launch/StartFolder.h"

#include "settings/TIniPropStorage.h"

#include <QDir>
#include <QFileInfo>

QString start_folder::fallback(const QString& programPath)
{
#ifdef Q_OS_WIN
    return TIniPropStorage::executableFolder(programPath);
#else
    Q_UNUSED(programPath);
    const QString here = QDir::currentPath();
    return !here.isEmpty() && QFileInfo(here).isDir() ? here : QDir::homePath();
#endif
}
