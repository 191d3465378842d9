/*
 * Deletes files whose names carry the id of a process that has ended. removeOfEndedProcesses()
 * lists the candidates, gets each id from processIdIn(), checks the entry's owner and asks
 * processGone() last. Any doubt on the way leaves the file in place, and outside Unix nothing is
 * removed.
 */
#include "leftovers/Leftovers.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool leftovers::processGone(qint64 pid)
{
#ifdef Q_OS_UNIX
    // For kill(), zero and negative ids mean groups of processes, so they can't answer for one.
    if (pid <= 0)
        return false;
    // EPERM: a process of another user has the id, so it is not gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

qint64 leftovers::processIdIn(const QString& name, const QString& prefix, const QString& after)
{
    if (!name.startsWith(prefix))
        return -1;
    qsizetype end = prefix.size();
    // isDigit() also accepts digits of other scripts, hence the ASCII test.
    while (end < name.size() && name[end].isDigit() && name[end].unicode() < 128)
        ++end;
    if (end == prefix.size() || end - prefix.size() > 10)
        return -1;
    // With after ".", prefix + "12.x" gives 12 but prefix + "12b" gives -1.
    if (end < name.size() && !after.contains(name[end]))
        return -1;
    bool ok = false;
    const qint64 pid = name.mid(prefix.size(), end - prefix.size()).toLongLong(&ok);
    return ok ? pid : -1;
}

int leftovers::removeOfEndedProcesses(const QString& folder, const QString& prefix,
                                      const QString& after, const QString& suffix)
{
    int removed = 0;
#ifdef Q_OS_UNIX
    const QDir dir(folder);
    // QDir::System is needed for sockets, which QDir::Files alone leaves out.
    const QStringList names = dir.entryList({prefix + QLatin1Char('*') + suffix},
                                            QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        const qint64 pid = processIdIn(name, prefix, after);
        if (pid <= 0 || pid == ::getpid())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (processGone(pid) && ::unlink(path.constData()) == 0)
            ++removed;
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(prefix);
    Q_UNUSED(after);
    Q_UNUSED(suffix);
#endif
    return removed;
}
