/*
 * Opens, writes, flushes and commits in that order, checking each step before the next. A failed
 * step goes through one lambda that words the message, if one is wanted, and returns false;
 * success empties the message.
 */
#include "ConsoleSave.h"

#include <QDir>
#include <QSaveFile>

bool saveConsoleFile(const QString& fileName, std::string_view bytes, QString* errorMessage)
{
    const auto fail = [&](const QString& reason) {
        if (errorMessage)
            *errorMessage = QStringLiteral("Cannot save the console output to \"%1\": %2")
                                .arg(QDir::toNativeSeparators(fileName), reason);
        return false;
    };
    if (fileName.isEmpty())
        return fail(QStringLiteral("no file name given"));

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const auto size = static_cast<qint64>(bytes.size());
    // QSaveFile::commit() reports success even when flushing its buffer failed (a full disk),
    // so the flush is checked here.
    if (file.write(bytes.data(), size) != size || !file.flush()) {
        // cancelWriting() sets an error text of its own, so the real reason is read before it.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    if (errorMessage)
        errorMessage->clear();
    return true;
}
