#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The copies of unsaved editor text in the recovery folder beside the settings file. The folder
// and its files are for their owner only (the text can hold secrets, as the history can). A copy
// made while the window runs names its window's process and the script it belongs to, so the
// next start finds the copies of a window that was killed without the settings file's help.
namespace recovery_copies {

// Makes the folder if needed and gives it mode 0700 (also an existing one); false when it cannot
// be had.
bool preparePrivateFolder(const QString& folder);

// The name of a running window's copy: its process id, then a number of its own.
QString runningCopyName(qint64 pid, int number);

// A copy's bytes: a first line naming the script (percent-encoded, empty for an untitled one),
// then the text as UTF-8.
QByteArray encode(const QString& scriptPath, const QString& text);
// False for bytes that are no such copy.
bool decode(const QByteArray& bytes, QString* scriptPath, QString* text);

struct Found {
    QString copy;       // the copy's file
    QString scriptPath; // empty: an untitled script
    QString text;
};
// The copies of windows whose process is gone, oldest first; a copy of this user only.
QList<Found> ofEndedWindows(const QString& folder);

} // namespace recovery_copies
