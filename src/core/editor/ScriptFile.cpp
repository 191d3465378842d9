/*
 * Turns a script's bytes into text and back, and moves them to and from the disk. decode settles
 * the encoding; text that is valid UTF-8 goes back through encode, while for the rest decode also
 * records each line's bytes, from which encodeLines restores the lines that were not edited. On
 * disk there is one reader and three writers: over the file itself, or by way of a temporary file,
 * with the old permissions or the owner's only. These four return false and put a message in error
 * when they fail.
 */
#include "editor/ScriptFile.h"

#include "settings/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUtf8StringView>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// Lines with their line ends: each ends after LF, or after a CR that no LF follows.
template <class Text> QList<Text> splitLines(const Text& text)
{
    QList<Text> lines;
    qsizetype from = 0;
    // "a\r\nb\rc" gives "a\r\n", "b\r" and "c". The pieces joined together are the input again,
    // which writing a file back byte for byte relies on.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool end =
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (end) {
            lines.append(text.sliced(from, i + 1 - from));
            from = i + 1;
        }
    }
    if (from < text.size())
        lines.append(text.sliced(from));
    return lines;
}

QString errnoText()
{
    // Reads errno as it is now, so it must be called before anything else that can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ScriptFile::LineEnd ScriptFile::detectLineEnd(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return LineEnd::Lf;
        if (bytes[i] == '\r')
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
    }
    return LineEnd::Lf;
}

QByteArray ScriptFile::lineEndBytes(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return QByteArrayLiteral("\r\n");
    case LineEnd::Cr:
        return QByteArrayLiteral("\r");
    case LineEnd::Lf:
        break;
    }
    return QByteArrayLiteral("\n");
}

std::optional<qsizetype> ScriptFile::utf8Body(const QByteArray& bytes)
{
    const qsizetype body = bytes.startsWith(kBom) ? kBom.size() : 0;
    if (!QUtf8StringView(bytes.constData() + body, bytes.size() - body).isValidUtf8())
        return std::nullopt;
    return body;
}

ScriptFile::Decoded ScriptFile::decode(const QByteArray& bytes)
{
    Decoded result;
    result.lineEnd = detectLineEnd(bytes);
    QByteArrayView body(bytes);
    if (bytes.startsWith(kBom)) {
        result.encoding = Encoding::Utf8Bom;
        body = body.sliced(kBom.size());
    }
    // Stateless makes a sequence cut off at the end count as an error, instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError()) {
        // Old scripts in a legacy code page, or UTF-8 with a stray byte: each line as well as it
        // can be shown, and kept as it is.
        result.encoding = Encoding::Latin1;
        text.clear();
        // Splits the whole bytes and not body, so a byte-order mark stays in the first line's
        // stored bytes; the encoding set for it above is overwritten with Latin1.
        for (const QByteArray& line : splitLines(bytes)) {
            QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString shown = lineDecoder.decode(line);
            if (lineDecoder.hasError()) {
                shown = QString::fromLatin1(line);
            } else if (shown.size() != line.size()) {
                // Valid UTF-8 has as many characters as bytes only when it is plain ASCII: é is 2
                // bytes but 1 character. One such line shows that the file is not in a legacy code
                // page.
                result.lines.legacy = false;
            }
            result.lines.byText[shown].append(line);
            text += shown;
        }
    }
    result.text = std::move(text);
    return result;
}

QByteArray ScriptFile::encodeLines(const QString& text, LineBytes* lines)
{
    // Lines are taken out of the old lists as they are used, so a new record is built alongside;
    // it then matches the bytes returned, ready for the next save.
    LineBytes written;
    written.legacy = lines->legacy;
    QByteArray out;
    out.reserve(text.size());
    for (const QString& line : splitLines(text)) {
        QByteArray bytes;
        auto it = lines->byText.find(line);
        // Two lines can show the same é, one read from C3 A9 and one from E9. The list then holds
        // both in file order: the first é is written as C3 A9, the second as E9, and a third,
        // pasted in, as E9 again.
        if (it != lines->byText.end()) {
            // The last one stays for a line that was copied.
            bytes = it->size() > 1 ? it->takeFirst() : it->constFirst();
        } else {
            // One character above 0xff, such as the euro sign at 0x20AC, sends the whole line to
            // UTF-8, even in a legacy file.
            const bool fits =
                std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() <= 0xff; });
            bytes = lines->legacy && fits ? line.toLatin1() : line.toUtf8();
        }
        out += bytes;
        written.byText[line].append(bytes);
    }
    *lines = std::move(written);
    return out;
}

bool ScriptFile::encode(const QString& text, Encoding encoding, QByteArray* bytes)
{
    switch (encoding) {
    case Encoding::Utf8:
        *bytes = text.toUtf8();
        return true;
    case Encoding::Utf8Bom:
        *bytes = kBom + text.toUtf8();
        return true;
    case Encoding::Latin1:
        // toLatin1 does not report a character it cannot hold, so they are looked for first; on
        // false, bytes is left as it was.
        for (const QChar c : text) {
            if (c.unicode() > 0xff)
                return false;
        }
        *bytes = text.toLatin1();
        return true;
    }
    return false;
}

bool ScriptFile::isReadOnly(const QString& path)
{
    const QFileInfo info(path);
    // A file that is not there yet does not count as read-only, so writeAtomically can create it.
    if (!info.exists())
        return false;
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

bool ScriptFile::read(const QString& path, QByteArray* bytes, QString* error)
{
    bytes->clear();
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("\"%1\" is a folder, not a file.").arg(path);
        return false;
    }
    const QString notAFile =
        QStringLiteral("\"%1\" is not a regular file (a pipe or a device, say) and is not opened.")
            .arg(path);
    if (info.exists() && !info.isFile()) {
        *error = notAFile;
        return false;
    }
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK the open of a FIFO that took the file's place meanwhile would wait for a
    // writer; the type is then checked on what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A path that does not exist passes the checks above and is reported here, with the system's
    // own reason.
    if (fd < 0) {
        *error = QStringLiteral("\"%1\" could not be opened: %2").arg(path, errnoText());
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = notAFile;
        return false;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to file, which closes it on every later return; only
    // when this open fails is it still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("\"%1\" could not be opened: %2").arg(path, file.errorString());
        return false;
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("\"%1\" could not be opened: %2").arg(path, file.errorString());
        return false;
    }
#endif
    if (!readWholeFile(file, bytes)) {
        *error = QStringLiteral("\"%1\" could not be read: %2").arg(path, file.errorString());
        // Drops whatever was read before the error, so that a failure does not leave part of a
        // file in bytes.
        bytes->clear();
        return false;
    }
    return true;
}

bool ScriptFile::canReplace(const QString& path)
{
    const QFileInfo info(path);
    // The rename happens where a link points, so it is the target's folder that counts; a link
    // that leads nowhere is judged by its own folder, as writeAtomically does.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const QString folder = QFileInfo(target).absolutePath();
#ifdef Q_OS_UNIX
    // Creating and renaming an entry needs write permission on the folder, and search permission
    // to reach names in it.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

bool ScriptFile::writeInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    if (isReadOnly(path)) {
        *error = QStringLiteral("\"%1\" is read-only; it was not changed.").arg(path);
        return false;
    }
    const auto failed = [&](const QString& reason) {
        *error = QStringLiteral("\"%1\" could not be saved: %2").arg(path, reason);
        return false;
    };
#ifdef Q_OS_UNIX
    // Refused unless it is a regular file: a FIFO's open would wait for a reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errnoText());
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(QStringLiteral("it is not a regular file"));
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Emptied only now and not by O_TRUNC at the open, so that the checks above come before the
    // old text is gone.
    bool ok = ::ftruncate(fd, 0) == 0;
    while (ok && left > 0) {
        // write may take less than it was given: of 10000 bytes it might take 4096, and the loop
        // goes on with the 5904 left. An interrupted call is repeated; a result of 0 counts as a
        // failure, or the loop might never end.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= n;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    const QString reason = errnoText();
    // close stands first in the expression, so the descriptor is released also after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    return ok ? true : failed(reason);
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
    return true;
#endif
}

bool ScriptFile::writePrivately(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // With the fallback on, QSaveFile would write straight into the file when it cannot make a
    // temporary one beside it, and a failure could then damage the old text.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Set before the first byte is written, so the text is not put into a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool ScriptFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    // A link is followed, so the link stays a link and its target gets the new text.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    // The checks and the write use the target, but the messages name path, the one the caller
    // asked for.
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir()) {
        *error = QStringLiteral("\"%1\" is a folder, not a file.").arg(path);
        return false;
    }
    if (isReadOnly(target)) {
        *error = QStringLiteral("\"%1\" is read-only; it was not changed. Save it under another "
                                "name with Save As.")
                     .arg(path);
        return false;
    }
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("\"%1\" could not be saved: %2").arg(path, file.errorString());
        return false;
    }
    // A new file has no permissions to carry over and keeps those it was created with.
    if (targetInfo.exists())
        file.setPermissions(targetInfo.permissions());
    // commit does the rename, so the old file stays in place until then; a short write counts as a
    // failure and commit is not reached.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("\"%1\" could not be saved: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
