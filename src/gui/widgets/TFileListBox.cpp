/*
 * Shows the names in one folder that pass a wildcard mask, with its subfolders first when they are
 * asked for. A changed folder, mask or folder switch refills the list through readEntries and
 * showEntries, which share one form of name list. With auto refresh on, a directory change starts
 * a short timer whose timeout calls refresh, and that rebuilds the list only when the names
 * differ. Entries hold no path: pathOf joins the current folder and the entry's text when asked.
 */
#include "TFileListBox.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

// A burst of changes (a save writes, renames and deletes) is read once.
constexpr int RefreshDelayMs = 150;

// Folders are told from files by this mark in the entry lists, a character no name holds.
constexpr QChar FolderMark = QLatin1Char('/');
// Marks an entry as a folder, since its text is shown without FolderMark. Entries that never had
// it set read as false.
constexpr int FolderRole = Qt::UserRole + 1;

// Made on the first call, because icons need the running application object; later calls share the
// same one.
const QIcon& folderIcon()
{
    static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
    return icon;
}

const QIcon& fileIcon()
{
    static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

const QIcon& scriptIcon()
{
    // A platform without an icon theme, or a theme without this icon, gets the plain file icon.
    static const QIcon icon = QIcon::fromTheme(QStringLiteral("text-x-script"), fileIcon());
    return icon;
}

} // namespace

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent), m_mask(QStringLiteral("*"))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

TFileListBox::~TFileListBox() = default;

Qt::CaseSensitivity TFileListBox::fileNameCase()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

void TFileListBox::setMask(const QString& mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    fill();
}

void TFileListBox::setDirectory(const QString& directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    fill();
    watch();
}

QString TFileListBox::FileName() const
{
    const QList<QListWidgetItem*> items = selectedItems();
    if (items.isEmpty())
        return {};
    return pathOf(items.constFirst());
}

bool TFileListBox::isFolder(const QListWidgetItem* entry)
{
    return entry && entry->data(FolderRole).toBool();
}

void TFileListBox::setShowFolders(bool on)
{
    if (on == m_showFolders)
        return;
    m_showFolders = on;
    fill();
}

QString TFileListBox::pathOf(const QListWidgetItem* entry) const
{
    if (!entry)
        return {};
    const QString name = entry->text();
    // A root such as "/" already ends in a separator: "/" and "a.m" give "/a.m", not "//a.m". Qt
    // writes paths with '/' on Windows too, hence both tests.
    if (m_directory.endsWith(QLatin1Char('/')) || m_directory.endsWith(QDir::separator()))
        return m_directory + name;
    return m_directory + QDir::separator() + name;
}

void TFileListBox::setAutoRefresh(bool on)
{
    if (on == m_autoRefresh)
        return;
    m_autoRefresh = on;
    // Made once, at the first switch on, and kept after a switch off, when watch() merely empties
    // the watcher.
    if (on && !m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        m_refreshDelay = new QTimer(this);
        m_refreshDelay->setSingleShot(true);
        m_refreshDelay->setInterval(RefreshDelayMs);
        // Starting a running timer restarts it, so changes at 0, 100 and 200 ms lead to one read
        // at about 350 ms.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshDelay,
                qOverload<>(&QTimer::start));
        connect(m_refreshDelay, &QTimer::timeout, this, &TFileListBox::refresh);
    }
    watch();
}

void TFileListBox::refresh()
{
    // Watchers also report changed contents and attributes; the list shows only names, so a
    // refresh that finds the same names leaves the list, its selection and its scroll alone.
    const QStringList names = readEntries();
    if (names != shownEntries()) {
        // The text is copied out before showEntries, whose clear() deletes the items these
        // pointers refer to.
        const QList<QListWidgetItem*> selected = selectedItems();
        const QString kept = selected.isEmpty() ? QString() : selected.constFirst()->text();
        const int scrolled = verticalScrollBar()->value();
        showEntries(names);
        if (!kept.isEmpty()) {
            const QList<QListWidgetItem*> found = findItems(kept, Qt::MatchExactly);
            if (!found.isEmpty()) {
                setCurrentItem(found.constFirst());
                found.constFirst()->setSelected(true);
            }
        }
        // Comes after the selection, since making an entry current can scroll the list to it.
        verticalScrollBar()->setValue(scrolled);
    }
    // The folder may have been removed and made again, which ends a watch.
    if (m_watcher && !m_watcher->directories().contains(m_directory))
        watch();
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void TFileListBox::setTopBar(QWidget* bar)
{
    m_topBar = bar;
    bar->setParent(this);
    const int height = bar->sizeHint().height();
    // The margin moves the entries down and leaves a strip free; the bar is laid over that strip
    // by resizeEvent.
    setViewportMargins(0, height, 0, 0);
    // The scroll bar would reach up beside the bar; room of the bar's height above it keeps it
    // beside the entries.
    auto* room = new QWidget(this);
    room->setFixedHeight(height);
    addScrollBarWidget(room, Qt::AlignTop);
    bar->show();
    bar->raise();
}

void TFileListBox::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    if (m_topBar) {
        // contentsRect leaves out the frame but takes in the scroll bar's column, so the bar spans
        // the full inner width.
        const QRect inside = contentsRect();
        m_topBar->setGeometry(inside.left(), inside.top(), inside.width(),
                              m_topBar->sizeHint().height());
        m_topBar->raise();
    }
}

// Rebuilds without comparing or restoring anything, so the selection is lost; refresh is the way
// that keeps it.
void TFileListBox::fill()
{
    showEntries(readEntries());
}

QStringList TFileListBox::readEntries() const
{
    // An empty name would mean the program's own working folder, which the user never chose.
    if (m_directory.isEmpty())
        return {};
    // The mask "*.m; ;*.txt" becomes "*.m" and "*.txt". A mask with no pattern left, such as ";",
    // acts as "*".
    QStringList patterns;
    for (const QString& part : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            patterns << pattern;
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    QDir::Filters filters = QDir::Files;
    QDir::SortFlags sorting = QDir::Name;
    // Without this flag QDir matches patterns in either case, so "*.m" takes "A.M" as well; the
    // sorting ignores case along with it.
    if (fileNameCase() == Qt::CaseSensitive)
        filters |= QDir::CaseSensitive;
    else
        sorting |= QDir::IgnoreCase;
    const QDir folder(m_directory);
    QStringList entries;
    if (m_showFolders) {
        // Just the case flag is carried over: QDir::Files would let files in among the folders.
        const QStringList folders = folder.entryList(
            QDir::Dirs | QDir::NoDotAndDotDot | (filters & QDir::CaseSensitive), sorting);
        for (const QString& name : folders)
            entries << name + FolderMark;
    }
    return entries + folder.entryList(patterns, filters, sorting);
}

// Gives the shown entries in the form readEntries returns, mark included, so that refresh can
// compare the two lists directly.
QStringList TFileListBox::shownEntries() const
{
    QStringList names;
    names.reserve(count());
    for (int i = 0; i < count(); ++i)
        names << (isFolder(item(i)) ? item(i)->text() + FolderMark : item(i)->text());
    return names;
}

void TFileListBox::showEntries(const QStringList& names)
{
    // Holds back painting while the rows are replaced; each way out of the method has to turn it
    // on again.
    setUpdatesEnabled(false);
    clear();
    // With folders off, readEntries adds no marks, so the names can go in as they are, without
    // icons or bold.
    if (!m_showFolders) {
        addItems(names);
        setUpdatesEnabled(true);
        return;
    }
    for (const QString& name : names) {
        auto* entry = new QListWidgetItem(this);
        if (name.endsWith(FolderMark)) {
            entry->setText(name.chopped(1));
            entry->setData(FolderRole, true);
            entry->setIcon(folderIcon());
        } else if (name.endsWith(QLatin1String(".m"), fileNameCase())) {
            entry->setText(name);
            entry->setIcon(scriptIcon());
            QFont bold = font();
            bold.setBold(true);
            entry->setFont(bold);
        } else {
            entry->setText(name);
            entry->setIcon(fileIcon());
        }
    }
    setUpdatesEnabled(true);
}

// Drops the old watch and sets one for the present state, so it can be called after a change of
// either the folder or the switch.
void TFileListBox::watch()
{
    if (!m_watcher)
        return;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    // A missing path cannot be watched, and a plain file would be reported by fileChanged, which
    // is not connected here.
    if (m_autoRefresh && !m_directory.isEmpty() && QFileInfo(m_directory).isDir())
        m_watcher->addPath(m_directory);
}
