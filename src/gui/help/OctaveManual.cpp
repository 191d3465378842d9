/*
 * Opens one Qt help file through a help engine with a collection that can be written, and answers
 * keyword, page and file queries from it. open() checks the file, registers it when needed and
 * starts the index, whose keywords arrive later with indexReady(). A namespace that is not empty
 * marks the manual as open, so the queries test it before they touch the engine.
 */
#include "help/OctaveManual.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QStandardPaths>

OctaveManual::OctaveManual(QObject* parent) : QObject(parent) {}

OctaveManual::~OctaveManual() = default;

QString OctaveManual::collectionFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("vantrel/help"));
}

bool OctaveManual::open(const QString& qchFile, QString* error)
{
    // A failure also closes a manual opened earlier, so false leaves nothing open.
    const auto fail = [this, error](const QString& why) {
        close();
        if (error)
            *error = why;
        return false;
    };
    if (qchFile.isEmpty() || !QFileInfo(qchFile).isFile())
        return fail(QStringLiteral("Octave's manual (octave_interpreter.qch) is not installed."));
    // With links resolved, one file reached by two paths compares equal below and gets the same
    // collection.
    const QString file = QFileInfo(qchFile).canonicalFilePath();
    if (isOpen() && file == m_file)
        return true;
    const QString ns = QHelpEngineCore::namespaceName(file);
    if (ns.isEmpty())
        return fail(QStringLiteral("%1 is no Qt help file that can be read.").arg(file));
    if (!QDir().mkpath(collectionFolder()))
        return fail(QStringLiteral("The folder %1 cannot be made.").arg(collectionFolder()));
    // One collection per manual file, so that two Octave installations never meet in one.
    const QString id = QString::fromLatin1(
        QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QString collection =
        QDir(collectionFolder()).filePath(QStringLiteral("octave-%1.qhc").arg(id));

    close();
    m_engine = new QHelpEngine(collection, this);
    // Registering changes the collection, which a read-only engine refuses.
    m_engine->setReadOnly(false);
    if (!m_engine->setupData())
        return fail(m_engine->error());
    // The collection outlives the program, so a known file is not registered again. A namespace
    // can be registered only once, hence the removal first.
    if (m_engine->documentationFileName(ns) != file) {
        m_engine->unregisterDocumentation(ns);
        if (!m_engine->registerDocumentation(file))
            return fail(m_engine->error());
    }
    m_file = file;
    m_namespace = ns;
    QHelpIndexModel* index = m_engine->indexModel();
    connect(index, &QHelpIndexModel::indexCreated, this, [this, index] {
        m_keywords = index->stringList();
        emit indexReady();
    });
    // Connected above before the build starts, so its end cannot be missed; a build already
    // running reports through the same connection.
    if (!index->isCreatingIndex())
        index->createIndex(QString());
    return true;
}

void OctaveManual::close()
{
    delete m_engine;
    m_engine = nullptr;
    m_file.clear();
    m_namespace.clear();
    m_keywords.clear();
}

QUrl OctaveManual::pageFor(const QString& keyword) const
{
    if (!isOpen() || keyword.isEmpty())
        return {};
    const QList<QHelpLink> links = m_engine->documentsForKeyword(keyword);
    // Several pages may carry one keyword; the first is taken.
    return links.isEmpty() ? QUrl() : links.constFirst().url;
}

QUrl OctaveManual::startPage() const
{
    if (!isOpen())
        return {};
    const QUrl url(QStringLiteral("qthelp://%1/doc/octave.html/index.html").arg(m_namespace));
    return m_engine->findFile(url).isValid() ? url : QUrl();
}

QByteArray OctaveManual::fileData(const QUrl& url) const
{
    return isOpen() ? m_engine->fileData(url) : QByteArray();
}

bool OctaveManual::isManualUrl(const QUrl& url) const
{
    // QUrl turns a host into lower case while the namespace keeps its spelling, so case must not
    // count.
    return isOpen() && url.scheme() == QLatin1String("qthelp") &&
           url.host().compare(m_namespace, Qt::CaseInsensitive) == 0;
}
