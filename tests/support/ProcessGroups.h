#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

// No process of the group that `leader` led runs any more (one that has ended but was not reaped
// yet counts as ended). Reads /proc, so Linux only.
inline bool groupEnded(qint64 leader)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray stat = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // After the command's name: the state, the parent, the group.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == leader && fields[0] != "Z" &&
            fields[0] != "X")
            return false;
    }
    return true;
}
