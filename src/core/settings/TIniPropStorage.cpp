#include "settings/TIniPropStorage.h"
#include "history/HistoryModel.h"

#include <algorithm>
#include <array>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QStandardPaths>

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

const QByteArray kListPrefix = QByteArrayLiteral("Item");
const QByteArray kListCount = QByteArrayLiteral("Count");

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

QString TIniPropStorage::settingsFileFor(const QString& exePath)
{
    const QString beside = defaultIniFileName(exePath);
    const QFileInfo file(beside);
#ifdef VANTREL_INSTALL_BINDIR
    // Installed (the package's /usr/bin): never beside, also for root, who could write there.
    const bool installed =
        QDir(file.absolutePath()) == QDir(QStringLiteral(VANTREL_INSTALL_BINDIR));
#else
    const bool installed = false;
#endif
    if (!installed && (file.exists() || QFileInfo(file.absolutePath()).isWritable()))
        return beside;
    // Installed into a folder the user cannot write to (/usr/bin, Program Files): the settings
    // go to the user's own configuration folder instead of being lost at every close.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + file.fileName();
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
    for (StoredProperty& p : m_properties) {
        p.inFile = 0;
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
            // Taken out of the document even when nobody wants it: the window holds the list.
            std::optional<RawList> list = takeList(m_doc, section + '.' + key);
            if (list && b.setStringList)
                m_pendingLists.push_back({&p, std::move(*list)});
            break;
        }
        }
    }
}

void TIniPropStorage::deliverLists()
{
    std::vector<PendingList> pending;
    pending.swap(m_pendingLists);
    for (PendingList& list : pending) {
        QStringList items = toStringList(std::move(list.raw));
        list.property->inFile = items.size();
        list.property->binding.setStringList(items);
    }
}

std::optional<TIniPropStorage::RawList> TIniPropStorage::takeList(IniDocument& doc,
                                                                  const QByteArray& section)
{
    const std::optional<QByteArray> countText = doc.value(section, kListCount);
    RawList list;
    list.entries = doc.takeList(section, kListPrefix);
    qint64 count = 0;
    bool countOk = false;
    if (countText)
        count = IniDocument::trimmed(*countText).toLongLong(&countOk, 10);
    if (!countOk || count < 0) {
        // A Count that is missing or damaged (edited by hand, cut short) must not throw away
        // the entries that are there: the highest of them says how long the list is.
        count = 0;
        for (const IniDocument::ListEntry& e : list.entries) {
            if (e.first < kMaxListCount)
                count = std::max(count, e.first + 1);
        }
    }
    count = std::min<qint64>(count, kMaxListCount);
    if (count <= 0)
        return std::nullopt;
    qint64 last = -1;
    for (const IniDocument::ListEntry& e : list.entries) {
        if (e.first < count)
            last = std::max(last, e.first);
    }
    list.size = count - (last + 1) > kMaxTrailingEmpty ? last + 1 : count;
    return list;
}

QStringList TIniPropStorage::toStringList(RawList raw)
{
    QStringList items(raw.size);
    for (IniDocument::ListEntry& e : raw.entries) {
        if (e.first < raw.size)
            items[e.first] = QString::fromUtf8(e.second);
        e.second = QByteArray();
    }
    return items;
}

bool TIniPropStorage::collectLayout(bool docIsFile, bool fileMissing)
{
    bool listsMatch = true;
    const QByteArray section = m_iniSection.toUtf8();
    for (StoredProperty& p : m_properties) {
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
            QList<QByteArray> values;
            qsizetype ownFrom = 0;
            if (!docIsFile && !fileMissing) {
                // Someone wrote the file since: what it holds now comes first. (A file that is
                // gone gets the whole list: there is nothing to merge with.)
                // Its bytes are taken as they are, not through text and back.
                std::optional<RawList> raw = takeList(m_doc, listSection);
                if (raw) {
                    values.resize(raw->size);
                    for (IniDocument::ListEntry& e : raw->entries) {
                        if (e.first < raw->size)
                            values[e.first] = std::move(e.second);
                    }
                }
                ownFrom = std::min(p.inFile, items.size());
                listsMatch = listsMatch && values.size() == ownFrom &&
                             std::equal(values.begin(), values.end(), items.begin(),
                                        [](const QByteArray& bytes, const QString& text) {
                                            return QString::fromUtf8(bytes) == text;
                                        });
            }
            p.collected = items.size();
            // The section ends up holding exactly this list: an emptied or shorter history must
            // not come back with the entries of an earlier, longer one.
            const qsizetype total = values.size() + items.size() - ownFrom;
            m_doc.setValue(listSection, kListCount,
                           total == 0 ? QByteArray() : QByteArray::number(total));
            if (values.isEmpty() && ownFrom == 0) {
                // The usual case: the window's list as it is, made UTF-8 as the file is written.
                m_doc.writeList(listSection, kListPrefix, items);
                break;
            }
            m_doc.writeList(listSection, kListPrefix,
                            HistoryModel::mergeAtSave(std::move(values), items, ownFrom));
            break;
        }
        }
    }
    return listsMatch;
}

TIniPropStorage::Fingerprint TIniPropStorage::fingerprint(ReadResult result,
                                                          const QByteArray& bytes)
{
    return Fingerprint{result, bytes.size(), qHash(QByteArrayView(bytes), 0)};
}

bool TIniPropStorage::RestoreSettings(QString* error)
{
    QByteArray bytes;
    const ReadResult result = readFile(&bytes);
    m_doc = IniDocument::parse(bytes);
    m_restored = false;
    m_docSource.reset();
    m_pendingLists.clear();
    if (result != ReadResult::Failed) {
        m_docSource = fingerprint(result, bytes);
        bytes.clear();
        m_error.clear();
        applyLayout();
        m_restored = true;
    } else if (error) {
        *error = m_error;
    }
    if (m_onRestore)
        m_onRestore();
    // After the handler: filling a long list in the window then overlaps the start of Octave
    // that the handler began, and everything still happens before the window shows.
    deliverLists();
    return result != ReadResult::Failed;
}

bool TIniPropStorage::SaveSettings(QString* error)
{
    if (!m_restored)
        return true;
    // A save from inside the restore handler (a logout while the start asks its question) must
    // find the lists where they belong.
    deliverLists();
    QByteArray before;
    const ReadResult result = readFile(&before);
    if (result == ReadResult::Failed)
        return fail(error, m_error + QStringLiteral(" The settings were not saved."));
    const Fingerprint source = fingerprint(result, before);
    const bool docIsFile = m_docSource && *m_docSource == source;
    if (!docIsFile)
        m_doc = IniDocument::parse(before);
    // From here until the file is written, m_doc is ahead of the disk.
    m_docSource.reset();
    const QScopedValueRollback<bool> saving(m_saving, true);
    const bool listsMatch = collectLayout(docIsFile, result == ReadResult::Missing);
    if (m_onSave)
        m_onSave();

    // The list's text stays in the document until the next read or the end: freeing 100,000
    // entries here would only lengthen the close.
    const QByteArray after = m_doc.serialize();
    // The file now holds the window's whole list; unless entries of another window were merged
    // in, the next save can start from the text we hold.
    const auto written = [&](ReadResult onDisk) {
        for (StoredProperty& p : m_properties)
            p.inFile = p.collected;
        if (listsMatch)
            m_docSource = fingerprint(onDisk, after);
        m_error.clear();
        return true;
    };
    if (after == before && (result == ReadResult::Read || after.isEmpty()))
        return written(result);

    const QString name = effectiveIniFileName();
    if (result == ReadResult::Read && !QFileInfo(name).isWritable()) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": it is read-only.")
                               .arg(nativeName(name)));
    }
    // Written beside the old file and renamed over it: a crash or a full disk leaves the old
    // file whole instead of a truncated one. A symbolic link (a dotfile manager's) is followed:
    // QSaveFile replaces the file it points to and the link stays, so the managed copy is the
    // one that changes, as the user meant.
    // Unbuffered, because a short write hidden in a buffered flush does not stop commit() (Qt 6.4)
    // from renaming the truncated temp file over the good one.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                               .arg(nativeName(name), file.errorString()));
    }
    // The history can hold secrets (a password typed as a command): a new file is for its owner
    // only. An existing one keeps the mode it has, which QSaveFile copies over.
    if (result == ReadResult::Missing)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 count = file.write(after);
    if (count != after.size()) {
        const QString reason = count < 0 ? file.errorString()
                                         : QStringLiteral("only %1 of %2 bytes could be written "
                                                          "(disk full?)")
                                               .arg(count)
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
    return written(ReadResult::Read);
}

QString TIniPropStorage::ReadStoreString(const QString& key, const QString& def) const
{
    const std::optional<QByteArray> value = m_doc.value(m_iniSection.toUtf8(), key.toUtf8());
    return value ? QString::fromUtf8(*value) : def;
}

void TIniPropStorage::WriteStoreString(const QString& key, const QString& value)
{
    // Outside a save this text is no longer the file's; the next save parses the file afresh.
    if (!m_saving)
        m_docSource.reset();
    m_doc.setValue(m_iniSection.toUtf8(), key.toUtf8(), value.toUtf8());
}
