/*
 * Keeps a short list of paths and rebuilds a menu from it after each change. noteOpen compares the
 * editor's open files with those of its last call and moves the new ones to the top; choosing an
 * entry emits openRequested or, when the file is gone, drops it. restoreSettings puts the stored
 * paths behind those noted since the start.
 */
#include "files/RecentFiles.h"

#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString kSection = QStringLiteral("RecentFiles");

} // namespace

RecentFiles::RecentFiles(QMenu* menu, IDialogs* dialogs, QWidget* window)
    : QObject(menu), m_menu(menu), m_dialogs(dialogs), m_window(window)
{
    fillMenu();
}

void RecentFiles::noteOpen(const QStringList& open)
{
    bool changed = false;
    for (const QString& path : open) {
        if (m_open.contains(path))
            continue;
        m_files.removeAll(path);
        m_files.prepend(path);
        changed = true;
    }
    // Kept even when nothing moved, so a file that was closed counts as new when it is opened
    // again.
    m_open = open;
    if (!changed)
        return;
    while (m_files.size() > kMax)
        m_files.removeLast();
    fillMenu();
}

void RecentFiles::fillMenu()
{
    m_menu->clear();
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const QString path = m_files.at(i);
        // The first ten get their digit as the accelerator.
        QString caption =
            QDir::toNativeSeparators(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
        // (i + 1) % 10 gives 1 to 9 and then 0 for the tenth entry.
        if (i < 10)
            caption = QStringLiteral("&%1 ").arg((i + 1) % 10) + caption;
        QAction* item = m_menu->addAction(caption);
        item->setObjectName(QStringLiteral("MenuFileRecent%1").arg(i + 1));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] {
            if (!QFileInfo(path).isFile()) {
                m_dialogs->information(m_window, QStringLiteral("Recent files"),
                                       QStringLiteral("\"%1\" is not there any more.").arg(path));
                m_files.removeAll(path);
                fillMenu();
                return;
            }
            emit openRequested(path);
        });
    }
    m_menu->setEnabled(!m_files.isEmpty());
}

void RecentFiles::restoreSettings(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kSection);
    // A missing or unreadable Count leaves ok false, and no path is read.
    bool ok = false;
    const int count = store.ReadStoreString(QStringLiteral("Count"), QString()).toInt(&ok);
    QStringList files;
    for (int i = 1; ok && i <= std::min(count, kMax); ++i) {
        const QString path = store.ReadStoreString(QStringLiteral("File%1").arg(i), QString());
        if (!path.isEmpty() && !files.contains(path))
            files << path;
    }
    store.setIniSection(section);
    // Files the editor took back at the start count as opened before these.
    for (const QString& path : std::as_const(m_files))
        files.removeAll(path);
    // With a noted and b, a, c stored, the list becomes a, b, c.
    m_files = (m_files + files).mid(0, kMax);
    fillMenu();
}

void RecentFiles::saveSettings(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kSection);
    // A file without the section stays so while the list is empty, but a Count stored earlier is
    // brought down to 0.
    const bool stored =
        !store.ReadStoreString(QStringLiteral("Count"), QString()).isEmpty() || !m_files.isEmpty();
    if (stored) {
        store.WriteStoreString(QStringLiteral("Count"), QString::number(m_files.size()));
        // All ten keys are written, so that a shorter list blanks out the old ones.
        for (int i = 1; i <= kMax; ++i)
            store.WriteStoreString(QStringLiteral("File%1").arg(i),
                                   i <= m_files.size() ? m_files.at(i - 1) : QString());
    }
    store.setIniSection(section);
}
