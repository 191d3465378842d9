#pragma once

#include "settings/IniDocument.h"
#include "settings/SessionPropertyBinding.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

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
class TIniPropStorage {
public:
    using Resolver = std::function<std::optional<SessionPropertyBinding>(
        const QString& componentName, const QString& propertyName)>;

    // Longest history that a "Count" can ask for; a damaged count must not exhaust memory.
    static constexpr int kMaxListCount = 1000000;

    TIniPropStorage() = default;

    static QString defaultIniFileName(const QString& exePath);
    static QString executableFolder(const QString& exePath);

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
    };

    enum class ReadResult { Read, Missing, Failed };
    ReadResult readFile(QByteArray* bytes);
    bool fail(QString* error, const QString& message);
    void applyLayout();
    void collectLayout();

    QString m_iniFileName;
    QString m_iniSection = QStringLiteral("GUI");
    QList<StoredProperty> m_properties;
    std::function<void()> m_onRestore;
    std::function<void()> m_onSave;
    IniDocument m_doc;
    bool m_restored = false;
    QString m_error;
};
