/*
 * Packs unsaved text and its script's path into one run of bytes, unpacks it again, and collects
 * the copies whose process has ended. runningCopyName and ofEndedWindows must agree on prefix,
 * suffix and the dashes between the numbers, as encode and decode must on the first line; a change
 * on one side alone makes existing copies unreadable or leaves them unfound.
 */
#include "editor/RecoveryCopies.h"

#include "leftovers/Leftovers.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kMagic("vantrel-unsaved ");
const QString kPrefix = QStringLiteral("running-");
const QString kSuffix = QStringLiteral(".unsaved");

} // namespace

bool recovery_copies::preparePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
#ifdef Q_OS_UNIX
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
#else
    return true;
#endif
}

QString recovery_copies::runningCopyName(qint64 pid, int number)
{
    return kPrefix + QString::number(pid) + QLatin1Char('-') + QString::number(number) + kSuffix;
}

QByteArray recovery_copies::encode(const QString& scriptPath, const QString& text)
{
    // Percent-encoding turns a line feed in the path into %0A, so the first LF in the bytes is the
    // end of the header, where decode splits.
    return kMagic + QUrl::toPercentEncoding(scriptPath, "/") + '\n' + text.toUtf8();
}

bool recovery_copies::decode(const QByteArray& bytes, QString* scriptPath, QString* text)
{
    const qsizetype eol = bytes.indexOf('\n');
    if (!bytes.startsWith(kMagic) || eol < 0)
        return false;
    *scriptPath = QString::fromUtf8(
        QByteArray::fromPercentEncoding(bytes.mid(kMagic.size(), eol - kMagic.size())));
    *text = QString::fromUtf8(bytes.mid(eol + 1));
    return true;
}

QList<recovery_copies::Found> recovery_copies::ofEndedWindows(const QString& folder)
{
    QList<Found> found;
    const QDir dir(folder);
    QFileInfoList entries = dir.entryInfoList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files);
    // Oldest first; copies of one moment in the order their window made them.
    const auto number = [](const QFileInfo& info) {
        // running-412-3.unsaved gives 3, the part after the last dash; compared as a number, so
        // that copy 10 comes after copy 9.
        return info.completeBaseName().section(QLatin1Char('-'), -1).toLongLong();
    };
    std::sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta < tb : number(a) < number(b);
    });
    for (const QFileInfo& info : entries) {
        const qint64 pid = leftovers::processIdIn(info.fileName(), kPrefix, QStringLiteral("-"));
        // A copy whose process still runs belongs to that window and is left out.
        if (pid <= 0 || !leftovers::processGone(pid))
            continue;
#ifdef Q_OS_UNIX
        if (info.ownerId() != ::getuid())
            continue;
#endif
        QFile file(info.filePath());
        // One file that cannot be opened or decoded is passed over, so the other copies are still
        // returned.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Found f;
        f.copy = info.filePath();
        if (decode(file.readAll(), &f.scriptPath, &f.text))
            found << f;
    }
    return found;
}
