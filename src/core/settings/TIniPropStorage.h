#pragma once

#include "settings/IniDocument.h"
#include "settings/SessionPropertyBinding.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>
#include <thread>

class QFile;

// The window's settings store: reads the INI file once at the first showing, applies the layout
// values it was told about, and writes everything back in one atomic replace at close.
//
// Unreadable file: when the file exists but cannot be read, RestoreSettings reports it, applies
// nothing, still raises onRestore (the window goes on with defaults) and stays "not restored",
// so the SaveSettings of that run writes nothing and the file the user cannot read is never
// replaced by defaults. SaveSettings likewise writes nothing when its fresh read fails.
//
// ReadStoreString and WriteStoreString work on the file text the store read last; they are meant
// for the onRestore and onSave callbacks, where that text is the file itself.
//
// A list (the history) lives in the window that shows it, not in the store: the store hands it
// over at restore, after onRestore (which starts Octave, so a long list fills while Octave starts)
// or at a save that comes first, and keeps only where its entries stood. At save it looks at the
// file again; when nobody has written it since, the text it already holds is used as it is (the
// file is neither read nor parsed again).
//
// Two windows open at once: the list written at save is the list as the file holds it now
// (whatever another window saved since our read, which starts with what we read), followed by the
// entries this window added since it read (or last wrote) the file. So the other window's new
// entries come first, then ours, and an entry typed in both windows is kept twice, as a history
// keeps what was typed. An entry removed from the file by hand meanwhile stays removed; a file
// deleted meanwhile gets the window's whole list.
//
// A new file is created for its owner only (0600): the history can hold a password typed as a
// command. An existing file keeps its mode.
class TIniPropStorage {
public:
    using Resolver = std::function<std::optional<SessionPropertyBinding>(
        const QString& componentName, const QString& propertyName)>;

    // Longest history that a "Count" can ask for; a damaged count must not exhaust memory.
    static constexpr int kMaxListCount = 1000000;
    // Empty entries are stored by leaving their keys out, so a count may run past the last entry
    // present. A few such (Enter on an empty line) are kept; a longer tail means the count is
    // damaged, and the list then ends at the last entry present.
    static constexpr int kMaxTrailingEmpty = 1024;

    TIniPropStorage();
    ~TIniPropStorage();

    static QString defaultIniFileName(const QString& exePath);
    static QString executableFolder(const QString& exePath);
    // The settings file of the program at exePath: beside it, or in the user's configuration
    // folder when its own folder cannot be written.
    static QString settingsFileFor(const QString& exePath);

    // Empty selects defaultIniFileName() of the running executable.
    void setIniFileName(const QString& fileName) { m_iniFileName = fileName; }
    QString IniFileName() const { return m_iniFileName; }
    QString effectiveIniFileName() const;

    QString IniSection() const { return m_iniSection; }
    void setIniSection(const QString& section) { m_iniSection = section; }

    // Turns "FLBBrowser.Height;Height;..." into the ordered list of keys; the resolver gets the
    // component name as written (or formName for the window) and returns nullopt for a component
    // it does not know or a property that component does not publish.
    void setSessionProperties(const QString& text, const QString& formName,
                              const Resolver& resolve);
    QStringList sessionKeys() const;

    void setOnRestoreProperties(std::function<void()> handler) { m_onRestore = std::move(handler); }
    void setOnSaveProperties(std::function<void()> handler) { m_onSave = std::move(handler); }
    // A further handler that runs after the ones set so far, for a part of the window that keeps
    // settings of its own without knowing the others.
    void appendOnRestoreProperties(std::function<void()> handler)
    {
        m_onRestore = chain(std::move(m_onRestore), std::move(handler));
    }
    void appendOnSaveProperties(std::function<void()> handler)
    {
        m_onSave = chain(std::move(m_onSave), std::move(handler));
    }

    // A file larger than this has its list read on a thread of its own: RestoreSettings gives it
    // to the window later, through finishLists.
    static constexpr qsizetype kDeferListsAbove = 16 * 1024 * 1024;
    // Called on that thread when such a list has been read; the window then calls finishLists
    // on its own thread when it suits it.
    void setOnListsReady(std::function<void()> ready) { m_onListsReady = std::move(ready); }
    // Hands a list read on its thread to the window (waiting for it if it is not read yet): its
    // entries go before whatever the window's list holds by then. SaveSettings does it first.
    void finishLists();
    bool listsPending() const;

    bool RestoreSettings(QString* error = nullptr);
    bool SaveSettings(QString* error = nullptr);
    bool isRestored() const { return m_restored; }
    QString errorString() const { return m_error; }

    QString ReadStoreString(const QString& key, const QString& def) const;
    void WriteStoreString(const QString& key, const QString& value);

private:
    struct StoredProperty {
        QString key;
        SessionPropertyBinding binding;
        // A list: how many of the window's entries, from the first, the file already holds.
        qsizetype inFile = 0;
        qsizetype collected = 0; // the window's list length at the save under way
    };

    static std::function<void()> chain(std::function<void()> first, std::function<void()> then)
    {
        return [before = std::move(first), after = std::move(then)] {
            if (before)
                before();
            if (after)
                after();
        };
    }

    enum class ReadResult { Read, Missing, Failed };
    // The file as its metadata tells it, to see at save whether anyone wrote it since m_doc was
    // made from it (a replacement is a new inode, an edit in place a new time).
    struct Fingerprint {
        ReadResult result = ReadResult::Missing;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        // Changed so shortly before it was looked at that another change within the same tick
        // of the file system's clock would leave the same times (or a system where they are
        // not read): told apart by the hash of its text instead.
        bool recent = true;
        size_t hash = 0;
        // Nobody changed the file between the two looks, as far as the metadata can tell.
        bool sameMetadata(const Fingerprint& now) const
        {
            return !recent && result == now.result && size == now.size && device == now.device &&
                   inode == now.inode && modifiedNs == now.modifiedNs && changedNs == now.changedNs;
        }
    };
    // The file's metadata now (of the open descriptor fd, when one is given).
    static Fingerprint identify(const QString& name, int fd = -1);

    // Reads the file, and what it was when opened; a recent one with the hash of what was read.
    ReadResult readFile(QByteArray* bytes, Fingerprint* identity);
    bool fail(QString* error, const QString& message);
    void applyLayout();
    // Fills m_doc with the layout; returns false when a list had to take in entries of another
    // window, so that the written file no longer matches what the window holds.
    bool collectLayout(bool docIsFile, bool fileMissing);
    // Takes the list out of the document as the file's Count and ItemN give it, its entries the
    // bytes the file holds; nullopt when Count asks for none.
    static std::optional<HistoryEntries> takeList(IniDocument& doc, const QByteArray& section);
    void deliverLists();
    struct PendingList {
        StoredProperty* property = nullptr;
        HistoryEntries entries;
    };
    struct DeferredList {
        StoredProperty* property = nullptr;
        QByteArray section;
        std::thread thread;
        // Set by the thread before it ends.
        IniDocument part;
        std::optional<HistoryEntries> entries;
    };
    void startDeferredList(StoredProperty* property, const QByteArray& section, qsizetype from,
                           qsizetype to);
    std::shared_ptr<DeferredList> m_deferred;
    std::function<void()> m_onListsReady;
    // Lists read by RestoreSettings, handed to the window after onRestore.
    std::vector<PendingList> m_pendingLists;

    QString m_iniFileName;
    QString m_iniSection = QStringLiteral("GUI");
    QList<StoredProperty> m_properties;
    std::function<void()> m_onRestore;
    std::function<void()> m_onSave;
    IniDocument m_doc;
    // The version of the file the last save replaced, open until the store ends.
    std::unique_ptr<QFile> m_replaced;
    // Lists merged with another window's for the save under way, which the document reads from.
    std::deque<HistoryEntries> m_merged;
    // Set while m_doc, lists apart, is exactly the file as it is on disk.
    std::optional<Fingerprint> m_docSource;
    bool m_saving = false;
    bool m_restored = false;
    QString m_error;
};
