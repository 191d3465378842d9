/*
 * Answers with the absolute path taken from the environment, or with Qt's application path while
 * none was kept; a relative or missing name is dropped, and the variable is unset regardless.
 */
#include "app/ProgramPath.h"

#include "launch/LaunchHandoff.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString& handedOver()
{
    static QString path;
    return path;
}

} // namespace

QString program_path::path()
{
    const QString& named = handedOver();
    return named.isEmpty() ? QCoreApplication::applicationFilePath() : named;
}

void program_path::takeFromEnvironment()
{
    const QString named = qEnvironmentVariable(launch_handoff::kProgramVariable);
    qunsetenv(launch_handoff::kProgramVariable);
    if (QFileInfo(named).isAbsolute())
        handedOver() = named;
}
