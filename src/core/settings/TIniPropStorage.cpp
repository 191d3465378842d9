#include "settings/TIniPropStorage.h"
#include "history/HistoryModel.h"
#include "settings/WholeFile.h"

#include <algorithm>
#include <array>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <time.h>
#endif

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

TIniPropStorage::ReadResult TIniPropStorage::readFile(QByteArray* bytes, Fingerprint* identity)
{
    bytes->clear();
    *identity = Fingerprint{};
    const QString name = effectiveIniFileName();
    if (name.isEmpty()) {
        m_error = QStringLiteral("No settings file name is known.");
        return ReadResult::Failed;
    }
    const QFileInfo info(name);
    if (!info.exists()) {
        identity->recent = false;
        return ReadResult::Missing;
    }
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
    // What was opened is what is read, whatever takes its name meanwhile.
    Fingerprint opened = identify(name, file.handle());
    if (!readWholeFile(file, bytes)) {
        m_error = QStringLiteral("Cannot read the settings file \"%1\": %2")
                      .arg(nativeName(name), file.errorString());
        bytes->clear();
        return ReadResult::Failed;
    }
    if (opened.recent) {
        opened.size = bytes->size();
        opened.hash = qHash(QByteArrayView(*bytes), 0);
    }
    *identity = opened;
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
        case SessionPropertyBinding::Kind::List: {
            const QByteArray listSection = section + '.' + key;
            qsizetype from = 0;
            qsizetype to = 0;
            if (m_doc.deferredRange(listSection, &from, &to)) {
                startDeferredList(&p, listSection, from, to);
                break;
            }
            // Taken out of the document even when nobody wants it: the window holds the list.
            std::optional<HistoryEntries> list = takeList(m_doc, listSection);
            if (list && b.setList)
                m_pendingLists.push_back({&p, std::move(*list)});
            break;
        }
        }
    }
    // The list's bytes are the bulk of the file, and the window has them now (a list still being
    // read keeps them until it is done).
    m_doc.compact();
}

void TIniPropStorage::startDeferredList(StoredProperty* property, const QByteArray& section,
                                        qsizetype from, qsizetype to)
{
    auto state = std::make_shared<DeferredList>();
    state->property = property;
    state->section = section;
    state->thread = std::thread([state, text = m_doc.source(), from, to, ready = m_onListsReady] {
        state->part = IniDocument::parseDeferred(text, from, to);
        state->entries = takeList(state->part, state->section);
        if (ready)
            ready();
    });
    m_deferred = std::move(state);
}

bool TIniPropStorage::listsPending() const
{
    return m_deferred != nullptr;
}

void TIniPropStorage::finishLists()
{
    if (!m_deferred)
        return;
    const std::shared_ptr<DeferredList> done = std::move(m_deferred);
    m_deferred.reset();
    done->thread.join();
    m_doc.adoptDeferred(done->section, std::move(done->part));
    m_doc.compact();
    if (done->entries) {
        done->property->inFile = qsizetype(done->entries->size());
        done->property->binding.setList(std::move(*done->entries));
    }
}

void TIniPropStorage::deliverLists()
{
    std::vector<PendingList> pending;
    pending.swap(m_pendingLists);
    for (PendingList& list : pending) {
        list.property->inFile = qsizetype(list.entries.size());
        list.property->binding.setList(std::move(list.entries));
    }
}

std::optional<HistoryEntries> TIniPropStorage::takeList(IniDocument& doc, const QByteArray& section)
{
    const std::optional<QByteArray> countText = doc.value(section, kListCount);
    qint64 count = 0;
    bool countOk = false;
    if (countText)
        count = IniDocument::trimmed(*countText).toLongLong(&countOk, 10);
    countOk = countOk && count >= 0;
    count = std::min<qint64>(count, kMaxListCount);

    // A first look, without copying anything: how far the entries reach, whether they stand in
    // order (as we write them), and their bytes.
    qint64 highest = -1; // the highest index below the count, or below the limit without one
    qint64 previous = -1;
    bool ordered = true;
    std::size_t bytes = 0;
    doc.visitList(section, kListPrefix, [&](qint64 index, QByteArrayView value) {
        if (index < (countOk ? count : qint64(kMaxListCount))) {
            highest = std::max(highest, index);
            bytes += std::size_t(value.size());
        }
        ordered = ordered && index > previous;
        previous = index;
    });
    // A Count that is missing or damaged (edited by hand, cut short) must not throw away the
    // entries that are there: the highest of them says how long the list is.
    if (!countOk)
        count = highest + 1;
    if (count <= 0) {
        doc.takeList(section, kListPrefix, [](qint64, QByteArrayView) {});
        return std::nullopt;
    }
    const qint64 size = count - (highest + 1) > kMaxTrailingEmpty ? highest + 1 : count;

    HistoryEntries list;
    // Room for a while of typing, so that the first command does not move the whole list.
    list.reserve(std::size_t(size), bytes + std::max<std::size_t>(bytes / 16, 64 * 1024));
    const auto fillTo = [&](qint64 index) {
        while (qint64(list.size()) < index)
            list.append(std::string_view());
    };
    if (ordered) {
        doc.takeList(section, kListPrefix, [&](qint64 index, QByteArrayView value) {
            if (index >= size)
                return;
            fillTo(index);
            list.append(std::string_view(value.data(), std::size_t(value.size())));
        });
    } else {
        // Edited by hand: put in order first.
        std::vector<std::pair<qint64, QByteArray>> found;
        doc.takeList(section, kListPrefix, [&](qint64 index, QByteArrayView value) {
            if (index < size)
                found.emplace_back(index, value.toByteArray());
        });
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, value] : found) {
            fillTo(index);
            list.append(std::string_view(value.constData(), std::size_t(value.size())));
        }
    }
    fillTo(size);
    return list;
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
        case SessionPropertyBinding::Kind::List: {
            if (!b.getList)
                break;
            const HistoryEntries& items = b.getList();
            const QByteArray listSection = section + '.' + key;
            p.collected = qsizetype(items.size());
            const HistoryEntries* written = &items;
            if (!docIsFile && !fileMissing) {
                // Someone wrote the file since: what it holds now comes first. (A file that is
                // gone gets the whole list: there is nothing to merge with.)
                // Its bytes are taken as they are, not through text and back.
                HistoryEntries saved = takeList(m_doc, listSection).value_or(HistoryEntries());
                const qsizetype ownFrom = std::min(p.inFile, p.collected);
                bool same = qsizetype(saved.size()) == ownFrom;
                for (qsizetype i = 0; same && i < ownFrom; ++i)
                    same = saved.at(std::size_t(i)) == items.at(std::size_t(i));
                listsMatch = listsMatch && same;
                m_merged.push_back(HistoryModel::mergeAtSave(std::move(saved), items, ownFrom));
                written = &m_merged.back();
            }
            // The section ends up holding exactly this list: an emptied or shorter history must
            // not come back with the entries of an earlier, longer one.
            const qsizetype total = qsizetype(written->size());
            m_doc.setValue(listSection, kListCount,
                           total == 0 ? QByteArray() : QByteArray::number(total));
            // Read straight from the list as the file is written.
            m_doc.writeList(listSection, kListPrefix, written);
            break;
        }
        }
    }
    return listsMatch;
}

TIniPropStorage::Fingerprint TIniPropStorage::identify(const QString& name, int fd)
{
    Fingerprint f;
#ifdef Q_OS_UNIX
    struct stat st = {};
    const int status =
        fd >= 0 ? ::fstat(fd, &st) : ::stat(QFile::encodeName(name).constData(), &st);
    if (status != 0) {
        // Missing is a state of its own; anything else cannot be told apart.
        f.recent = !(errno == ENOENT && fd < 0);
        return f;
    }
    f.result = ReadResult::Read;
    f.size = qint64(st.st_size);
    f.device = quint64(st.st_dev);
    f.inode = quint64(st.st_ino);
    f.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    // Far more than a tick of any file system's clock.
    constexpr qint64 kTickNs = 50 * 1000000;
    f.recent = nowNs - std::max(f.modifiedNs, f.changedNs) < kTickNs;
#else
    Q_UNUSED(name);
    Q_UNUSED(fd);
#endif
    return f;
}

bool TIniPropStorage::RestoreSettings(QString* error)
{
    // A list still being read from an earlier restore is given up.
    finishLists();
    QByteArray bytes;
    Fingerprint identity;
    const ReadResult result = readFile(&bytes, &identity);
    // A long list is read on a thread of its own once the rest is in place.
    QByteArray deferred;
    if (bytes.size() > kDeferListsAbove) {
        for (const StoredProperty& p : m_properties) {
            if (p.binding.kind == SessionPropertyBinding::Kind::List && p.binding.setList) {
                deferred = m_iniSection.toUtf8() + '.' + p.key.toUtf8();
                break;
            }
        }
    }
    m_doc = deferred.isEmpty() ? IniDocument::parse(bytes) : IniDocument::parse(bytes, deferred);
    bytes.clear();
    m_restored = false;
    m_docSource.reset();
    m_pendingLists.clear();
    if (result != ReadResult::Failed) {
        m_docSource = identity;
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

TIniPropStorage::TIniPropStorage() = default;

TIniPropStorage::~TIniPropStorage()
{
    if (m_deferred)
        m_deferred->thread.join();
}

bool TIniPropStorage::SaveSettings(QString* error)
{
    if (!m_restored)
        return true;
    // A save from inside the restore handler (a logout while the start asks its question) must
    // find the lists where they belong, a long one read meanwhile too.
    deliverLists();
    finishLists();
    const QString name = effectiveIniFileName();
    // Nobody wrote the file since it was read (or written) here: the document is the file, and
    // the file is neither read nor parsed again.
    const Fingerprint now = identify(name);
    bool docIsFile = m_docSource && m_docSource->sameMetadata(now);
    const bool readAgain = !docIsFile;
    QByteArray before;
    Fingerprint read = now;
    const ReadResult result = docIsFile ? now.result : readFile(&before, &read);
    if (result == ReadResult::Failed)
        return fail(error, m_error + QStringLiteral(" The settings were not saved."));
    if (readAgain) {
        // Looked at too soon after a change for its times to tell: its text does.
        docIsFile = m_docSource && m_docSource->recent && m_docSource->result == result &&
                    m_docSource->size == before.size() &&
                    m_docSource->hash == qHash(QByteArrayView(before), 0);
        if (!docIsFile)
            m_doc = IniDocument::parse(before);
    }
    // From here until the file is written, m_doc is ahead of the disk.
    m_docSource.reset();
    const QScopedValueRollback<bool> saving(m_saving, true);
    const bool listsMatch = collectLayout(docIsFile, result == ReadResult::Missing);
    if (m_onSave)
        m_onSave();

    // What the file holds now, to write nothing when the text comes out the same: the text read,
    // or the file itself, read as far as it is the same (not mapped: a file another program cuts
    // short meanwhile must not end the program). Kept open while the new text replaces it, see
    // below.
    auto onDisk = std::make_unique<QFile>(name);
    if (result == ReadResult::Read)
        onDisk->open(QIODevice::ReadOnly);
    const bool fromDisk = !readAgain && onDisk->isOpen();
    QByteArray scratch;
    const auto sameAsBefore = [&](qsizetype at, QByteArrayView piece) {
        if (!fromDisk) {
            return at + piece.size() <= before.size() &&
                   std::memcmp(before.constData() + at, piece.data(), size_t(piece.size())) == 0;
        }
        scratch.resize(piece.size());
        return onDisk->read(scratch.data(), piece.size()) == piece.size() &&
               std::memcmp(scratch.constData(), piece.data(), size_t(piece.size())) == 0;
    };
    const auto wholeBefore = [&](qsizetype at) {
        return fromDisk ? at == onDisk->size() : at == before.size();
    };

    // Written beside the old file and renamed over it: a crash or a full disk leaves the old
    // file whole instead of a truncated one. A symbolic link (a dotfile manager's) is followed:
    // QSaveFile replaces the file it points to and the link stays, so the managed copy is the
    // one that changes, as the user meant.
    // Unbuffered, because a short write hidden in a buffered flush does not stop commit() (Qt 6.4)
    // from renaming the truncated temp file over the good one.
    // The text goes out in one pass as it is made: compared with the file while it is the same,
    // then, from the first difference on, written (the part that was the same first).
    QSaveFile file(name);
    QString failure;
    bool writeFailed = false;
    qsizetype same = 0;
    qint64 total = 0;
    bool opened = false;
    const auto writeAll = [&](QByteArrayView bytes) {
        const qint64 count = file.write(bytes.data(), bytes.size());
        if (count == bytes.size())
            return true;
        writeFailed = true;
        failure = count < 0 ? file.errorString()
                            : QStringLiteral("only %1 of %2 bytes could be written (disk full?)")
                                  .arg(total + std::max<qint64>(count, 0))
                                  .arg(total + bytes.size());
        return false;
    };
    const auto open = [&] {
        opened = true;
        if (result == ReadResult::Read && !QFileInfo(name).isWritable()) {
            failure = QStringLiteral("it is read-only.");
            return false;
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            failure = file.errorString();
            return false;
        }
        // The history can hold secrets (a password typed as a command): a new file is for its
        // owner only. An existing one keeps the mode it has, which QSaveFile copies over.
        if (result == ReadResult::Missing)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The part that was the same: the file's own bytes, once more.
        if (!fromDisk) {
            total = same;
            return writeAll(QByteArrayView(before).first(same));
        }
        if (!onDisk->seek(0))
            return false;
        while (total < same) {
            scratch.resize(std::min<qint64>(same - total, 1024 * 1024));
            if (onDisk->read(scratch.data(), scratch.size()) != scratch.size()) {
                failure = onDisk->errorString();
                return false;
            }
            if (!writeAll(scratch))
                return false;
            total += scratch.size();
        }
        return true;
    };
    bool streamed = m_doc.serialize([&](QByteArrayView piece) {
        if (!opened) {
            if (sameAsBefore(same, piece)) {
                same += piece.size();
                return true;
            }
            if (!open())
                return false;
        }
        if (!writeAll(piece))
            return false;
        total += piece.size();
        return true;
    });
    // The document read the lists from the window's own; it keeps only their places.
    m_doc.releaseLists();
    m_merged.clear();
    // The file now holds the window's whole list; unless entries of another window were merged
    // in, the next save can start from the text we hold.
    const auto written = [&](std::optional<Fingerprint> identity) {
        for (StoredProperty& p : m_properties)
            p.inFile = p.collected;
        if (listsMatch)
            m_docSource = identity;
        m_error.clear();
        return true;
    };
    const bool unchanged = !opened && wholeBefore(same);
    if (streamed && unchanged && (result == ReadResult::Read || same == 0))
        return written(read);
    // Shorter than the file, and the same as far as it goes.
    if (streamed && !opened && !open())
        streamed = false;
    if (!streamed || !opened) {
        file.cancelWriting();
        if (!writeFailed)
            return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                                   .arg(nativeName(name), failure));
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2. It was left "
                                          "as it was.")
                               .arg(nativeName(name), failure));
    }
#ifndef Q_OS_UNIX
    // Elsewhere a file that is open cannot be replaced.
    onDisk.reset();
#endif
    if (!file.commit()) {
        return fail(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                               .arg(nativeName(name), file.errorString()));
    }
    // The old version's blocks go back to the system when its last descriptor closes: with the
    // store (the window's end), not while the window is closing.
    m_replaced = std::move(onDisk);
    // Just written, its times cannot tell the next change: the next save reads it again.
    const Fingerprint stored = identify(name);
    return written(stored.recent ? std::nullopt : std::optional(stored));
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
