#include "settings/TIniPropStorage.h"

#include <array>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr std::array<const char*, 3> kWindowStates = {"wsNormal", "wsMinimized", "wsMaximized"};

qsizetype lastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return -1;
}

QString trimmedName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// Whole numbers as the file holds them: trimmed decimal text, anything else reads as 0.
int toInteger(const QByteArray& value)
{
    bool ok = false;
    const int number = IniDocument::trimmed(value).toInt(&ok, 10);
    return ok ? number : 0;
}

// Index of a key written exactly as "Item" + decimal index (any case); -1 for anything else, so
// "Item01" is not taken for Item1.
qint64 itemIndex(const QByteArray& key)
{
    if (key.size() < 5 || key.size() > 14 || !IniDocument::sameName(key.left(4), "item"))
        return -1;
    const QByteArray digits = key.mid(4);
    if (digits.size() > 1 && digits.front() == '0')
        return -1;
    qint64 index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

QString nativeName(const QString& fileName)
{
    return QDir::toNativeSeparators(fileName);
}

} // namespace

QString TIniPropStorage::defaultIniFileName(const QString& exePath)
{
    const qsizetype sep = lastSeparator(exePath);
    const qsizetype dot = exePath.lastIndexOf(u'.');
    if (dot > sep)
        return exePath.left(dot) + QStringLiteral(".ini");
    return exePath + QStringLiteral(".ini");
}

QString TIniPropStorage::executableFolder(const QString& exePath)
{
    return exePath.left(lastSeparator(exePath) + 1);
}

QString TIniPropStorage::effectiveIniFileName() const
{
    if (!m_iniFileName.isEmpty())
        return m_iniFileName;
    if (!QCoreApplication::instance())
        return {};
    const QString exe = QCoreApplication::applicationFilePath();
    return exe.isEmpty() ? QString() : defaultIniFileName(exe);
}

void TIniPropStorage::setSessionProperties(const QString& text, const QString& formName,
                                           const Resolver& resolve)
{
    m_properties.clear();
    const QStringList pieces = text.split(u';', Qt::SkipEmptyParts);
    for (QString piece : pieces) {
        if (!piece.contains(u'.'))
            piece = formName + u'.' + piece;
        const qsizetype dot = piece.indexOf(u'.');
        QString component = trimmedName(piece.left(dot));
        const QString property = trimmedName(piece.mid(dot + 1));
        if (component.isEmpty() || property.isEmpty())
            continue;
        if (component.compare(formName, Qt::CaseInsensitive) == 0)
            component = formName;
        if (!resolve)
            continue;
        std::optional<SessionPropertyBinding> binding = resolve(component, property);
        if (!binding)
            continue;
        const QString key = binding->componentName + u'_' + binding->propertyName;
        m_properties.append(StoredProperty{key, std::move(*binding)});
    }
}

QStringList TIniPropStorage::sessionKeys() const
{
    QStringList keys;
    for (const StoredProperty& p : m_properties)
        keys.append(p.key);
    return keys;
}

bool TIniPropStorage::fail(QString* error, const QString& message)
{
    m_error = message;
    if (error)
        *error = message;
    return false;
}

TIniPropStorage::ReadResult TIniPropStorage::readFile(QByteArray* bytes)
{
    bytes->clear();
    const QString name = effectiveIniFileName();
    if (name.isEmpty()) {
        m_error = QStringLiteral("No settings file name is known.");
        return ReadResult::Failed;
    }
    const QFileInfo info(name);
    if (!info.exists())
        return ReadResult::Missing;
    if (info.isDir()) {
        m_error = QStringLiteral("Cannot read the settings file \"%1\": it is a directory.")
                      .arg(nativeName(name));
        return ReadResult::Failed;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read the settings file \"%1\": %2")
                      .arg(nativeName(name), file.errorString());
        return ReadResult::Failed;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Cannot read the settings file \"%1\": %2")
                      .arg(nativeName(name), file.errorString());
        bytes->clear();
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

void TIniPropStorage::applyLayout()
{
    const QByteArray section = m_iniSection.toUtf8();
    for (const StoredProperty& p : m_properties) {
        const QByteArray key = p.key.toUtf8();
        const SessionPropertyBinding& b = p.binding;
        switch (b.kind) {
        case SessionPropertyBinding::Kind::Integer: {
            const std::optional<QByteArray> value = m_doc.value(section, key);
            if (value && b.setInteger)
                b.setInteger(toInteger(*value));
            break;
        }
        case SessionPropertyBinding::Kind::WindowState: {
            const std::optional<QByteArray> value = m_doc.value(section, key);
            if (!value || !b.setWindowState)
                break;
            const QByteArray name = IniDocument::trimmed(*value);
            for (const char* state : kWindowStates) {
                if (IniDocument::sameName(name, state)) {
                    b.setWindowState(QString::fromLatin1(state));
                    break;
                }
            }
            break;
        }
        case SessionPropertyBinding::Kind::StringList: {
            const QByteArray listSection = section + '.' + key;
            const std::optional<QByteArray> countText = m_doc.value(listSection, "Count");
            const int count = countText ? std::min(toInteger(*countText), kMaxListCount) : 0;
            if (count <= 0 || !b.setStringList)
                break;
            QStringList items(count);
            std::vector<bool> seen(static_cast<size_t>(count), false);
            for (const IniDocument::KeyValue& kv : m_doc.entries(listSection)) {
                const qint64 index = itemIndex(kv.first);
                if (index < 0 || index >= count || seen[static_cast<size_t>(index)])
                    continue;
                seen[static_cast<size_t>(index)] = true;
                items[index] = QString::fromUtf8(kv.second);
            }
            b.setStringList(items);
            break;
        }
        }
    }
}

void TIniPropStorage::collectLayout()
{
    const QByteArray section = m_iniSection.toUtf8();
    for (const StoredProperty& p : m_properties) {
        const QByteArray key = p.key.toUtf8();
        const SessionPropertyBinding& b = p.binding;
        switch (b.kind) {
        case SessionPropertyBinding::Kind::Integer:
            if (b.getInteger)
                m_doc.setValue(section, key, QByteArray::number(b.getInteger()));
            break;
        case SessionPropertyBinding::Kind::WindowState:
            if (b.getWindowState)
                m_doc.setValue(section, key, b.getWindowState().toUtf8());
            break;
        case SessionPropertyBinding::Kind::StringList: {
            if (!b.getStringList)
                break;
            const QStringList items = b.getStringList();
            const QByteArray listSection = section + '.' + key;
            // The section ends up holding exactly this list: an emptied or shorter history must
            // not come back with the entries of an earlier, longer one.
            QList<IniDocument::KeyValue> values;
            values.reserve(items.size() + 1);
            values.append(
                {"Count", items.isEmpty() ? QByteArray() : QByteArray::number(items.size())});
            for (qsizetype i = 0; i < items.size(); ++i)
                values.append({"Item" + QByteArray::number(i), items[i].toUtf8()});
            m_doc.setValues(listSection, values);
            const qint64 size = items.size();
            m_doc.removeKeys(listSection,
                             [size](const QByteArray& k) { return itemIndex(k) >= size; });
            break;
        }
        }
    }
}

bool TIniPropStorage::RestoreSettings(QString* error)
{
    QByteArray bytes;
    const ReadResult result = readFile(&bytes);
    m_doc = IniDocument::parse(bytes);
    m_restored = false;
    if (result != ReadResult::Failed) {
        m_error.clear();
        applyLayout();
        m_restored = true;
    } else if (error) {
        *error = m_error;
    }
    if (m_onRestore)
        m_onRestore();
    return result != ReadResult::Failed;
}

bool TIniPropStorage::SaveSettings(QString* error)
{
    if (!m_restored)
        return true;
    QByteArray before;
    const ReadResult result = readFile(&before);
    if (result == ReadResult::Failed)
        return fail(error, m_error + QStringLiteral(" The settings were not saved."));
    m_doc = IniDocument::parse(before);
    collectLayout();
    if (m_onSave)
        m_onSave();

    const QByteArray after = m_doc.serialize();
    if (after == before && (result == ReadResult::Read || after.isEmpty())) {
        m_error.clear();
        return true;
    }

    const QString name = effectiveIniFileName();
    if (result == ReadResult::Read && !QFileInfo(name).isWritable()) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": it is read-only.")
                               .arg(nativeName(name)));
    }
    // Written beside the old file and renamed over it: a crash or a full disk leaves the old
    // file whole instead of a truncated one.
    // Unbuffered, because a short write hidden in a buffered flush does not stop commit() (Qt 6.4)
    // from renaming the truncated temp file over the good one.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                               .arg(nativeName(name), file.errorString()));
    }
    const qint64 written = file.write(after);
    if (written != after.size()) {
        const QString reason = written < 0 ? file.errorString()
                                           : QStringLiteral("only %1 of %2 bytes could be written "
                                                            "(disk full?)")
                                                 .arg(written)
                                                 .arg(after.size());
        file.cancelWriting();
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2. It was left "
                                          "as it was.")
                               .arg(nativeName(name), reason));
    }
    if (!file.commit()) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                               .arg(nativeName(name), file.errorString()));
    }
    m_error.clear();
    return true;
}

QString TIniPropStorage::ReadStoreString(const QString& key, const QString& def) const
{
    const std::optional<QByteArray> value = m_doc.value(m_iniSection.toUtf8(), key.toUtf8());
    return value ? QString::fromUtf8(*value) : def;
}

void TIniPropStorage::WriteStoreString(const QString& key, const QString& value)
{
    m_doc.setValue(m_iniSection.toUtf8(), key.toUtf8(), value.toUtf8());
}
