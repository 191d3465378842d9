#include "editor/ScriptFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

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

ScriptFile::Decoded ScriptFile::decode(const QByteArray& bytes)
{
    Decoded result;
    result.lineEnd = detectLineEnd(bytes);
    QByteArrayView body(bytes);
    if (bytes.startsWith(kBom)) {
        result.encoding = Encoding::Utf8Bom;
        body = body.sliced(kBom.size());
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError()) {
        // Old scripts in a legacy code page: shown one byte per character and kept as they are.
        result.encoding = Encoding::Latin1;
        text = QString::fromLatin1(bytes);
    }
    result.text = std::move(text);
    return result;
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
    if (!info.exists())
        return false;
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

bool ScriptFile::read(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("\"%1\" is a folder, not a file.").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("\"%1\" could not be opened: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("\"%1\" could not be read: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool ScriptFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    // A link is followed, so the link stays a link and its target gets the new text.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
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
    if (targetInfo.exists())
        file.setPermissions(targetInfo.permissions());
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("\"%1\" could not be saved: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
