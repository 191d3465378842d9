#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QHelpEngine;

// Octave's manual as its Qt help file (octave_interpreter.qch) through a collection of
// Vantrel's own in the user's cache folder: Octave's .qhc names the .qch relative to itself and
// cannot be copied, and its folder is not ours to write.
class OctaveManual : public QObject {
    Q_OBJECT

public:
    explicit OctaveManual(QObject* parent = nullptr);
    ~OctaveManual() override;

    // Opens the manual in qchFile (registering it in the collection the first time); false with
    // the reason in error when there is none or it cannot be read.
    bool open(const QString& qchFile, QString* error = nullptr);
    bool isOpen() const { return !m_namespace.isEmpty(); }
    void close();
    QString file() const { return m_file; }

    // The page (with its anchor) for an index keyword; invalid when the index does not name it.
    QUrl pageFor(const QString& keyword) const;
    // The manual's first page.
    QUrl startPage() const;
    // A page, style sheet or picture of the manual; empty when it has none of that name.
    QByteArray fileData(const QUrl& url) const;
    bool isManualUrl(const QUrl& url) const;
    // The index's keywords once it is read (indexReady()); empty before.
    QStringList keywords() const { return m_keywords; }
    // Where Vantrel's collection files live.
    static QString collectionFolder();

signals:
    // The index has been read (in a thread of the help engine's): keywords() holds it.
    void indexReady();

private:
    QHelpEngine* m_engine = nullptr;
    QString m_file;
    QString m_namespace;
    QStringList m_keywords;
};
