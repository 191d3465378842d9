/*
 * Builds a folder browser from a filter box, an Up button, a file list and a context menu, and
 * turns what the user does there into file operations or callbacks. Actions on an entry start from
 * m_list->FileName(), where an empty path means no selection. Making, renaming and deleting happen
 * here, after which the list is read again. Running, editing and changing folder go to the
 * window's callbacks; a folder change is only requested, and the list follows when setDirectory is
 * called.
 */
#include "files/FilesPane.h"

#include "octave/OctaveCommandLine.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"
#include "widgets/PaneHeader.h"
#include "widgets/TFileListBox.h"
#include "widgets/TSplitter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Files");
const QString kFilterKey = QStringLiteral("Filter");
// What the pane showed before it listed every file.
const QString kDefaultFilter = QStringLiteral("*.m");

// The filter box's words as the list's mask: separated by ';', ',' or blanks; a word without a
// wildcard matches names that contain it.
QString maskOf(const QString& filter)
{
    // For example "*.m, plot" becomes "*.m;*plot*": the first word has a wildcard and stays as it
    // is, the second is wrapped in stars.
    QStringList patterns;
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    for (const QString& word : filter.split(separators, Qt::SkipEmptyParts)) {
        if (word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?')) ||
            word.contains(QLatin1Char('[')))
            patterns << word;
        else
            patterns << QLatin1Char('*') + word + QLatin1Char('*');
    }
    return patterns.isEmpty() ? QStringLiteral("*") : patterns.join(QLatin1Char(';'));
}

// QFile::moveToTrash, guarded: without the user's data folder (~/.local/share) Qt 6.4 "trashes"
// into folders named files/ and info/ in the working folder; such a move is taken back.
bool moveToTrash(const QString& path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        QDir().mkpath(data);
#endif
    // Qt reports here where the file ended up; this path, not the success flag, tells a real trash
    // from a stray folder.
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    // A relative result counts from the working folder: with /work as that folder, "files/a.m"
    // means /work/files/a.m. The file goes back to path, and the record beside it,
    // /work/info/a.m.trashinfo, is removed.
    const QString stray = QFileInfo(inTrash).absoluteFilePath();
    QFile::rename(stray, path);
    QFile::remove(QDir(QFileInfo(stray).absolutePath())
                      .filePath(QStringLiteral("../info/") + QFileInfo(stray).fileName() +
                                QStringLiteral(".trashinfo")));
    // Reported as a failure although Qt moved the file, so that deleteCurrent goes on to ask about
    // deleting for good.
    return false;
}

} // namespace

// The widgets are owned by column but get no place in its layout yet; that is install's part.
FilesPane::FilesPane(QWidget* column, IDialogs* dialogs) : QObject(column), m_dialogs(dialogs)
{
    m_header = pane_header::make(QStringLiteral("HCFiles"), QStringLiteral("Files"), column);

    m_bar = new QWidget(column);
    m_bar->setAutoFillBackground(true);
    m_bar->setObjectName(QStringLiteral("PanelFilesBar"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(2);
    m_up = new QToolButton(m_bar);
    m_up->setObjectName(QStringLiteral("TBFilesUp"));
    m_up->setIcon(column->style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(QStringLiteral("Up: Octave goes to the parent folder"));
    m_up->setAutoRaise(true);
    m_filter = new QLineEdit(kDefaultFilter, m_bar);
    m_filter->setObjectName(QStringLiteral("EDFilesFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter (empty: all files)"));
    m_filter->setToolTip(QStringLiteral("Files shown, such as *.m or *.m;*.txt; empty: all"));
    m_filter->setClearButtonEnabled(true);
    row->addWidget(m_up);
    row->addWidget(m_filter, 1);

    m_list = new TFileListBox(column);
    m_list->setObjectName(QStringLiteral("FLBBrowser"));
    m_list->setShowFolders(true);
    // Set by hand because the filter box got its text in its constructor, before textChanged is
    // connected below.
    m_list->setMask(maskOf(kDefaultFilter));
    m_list->setFixedHeight(180);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_splitter = new TSplitter(Qt::Horizontal, column);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setTarget(m_list);
    m_list->setAutoRefresh(true);
    m_list->setTopBar(m_bar);

    m_menu = new QMenu(m_list);
    m_menu->setObjectName(QStringLiteral("MenuFiles"));
    auto add = [this](const char* name, const QString& caption, auto handler) {
        auto* action = m_menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    m_actRun = add("ActFilesRun", QStringLiteral("&Run"), [this] { runCurrent(); });
    m_actOpenInEditor = add("ActFilesOpenInEditor", QStringLiteral("&Open in the editor"),
                            [this] { openCurrentInEditor(); });
    m_actLoad =
        add("ActFilesLoad", QStringLiteral("&Load into the workspace"), [this] { loadCurrent(); });
    m_menu->addSeparator();
    add("ActFilesNewScript", QStringLiteral("New &script ..."), [this] { newScript(); });
    add("ActFilesNewFolder", QStringLiteral("New &folder ..."), [this] { newFolder(); });
    m_actRename = add("ActFilesRename", QStringLiteral("Re&name ..."), [this] { renameCurrent(); });
    m_actDelete = add("ActFilesDelete", QStringLiteral("&Delete ..."), [this] { deleteCurrent(); });
    m_menu->addSeparator();
    add("ActFilesCopyPath", QStringLiteral("&Copy path"), [this] { copyCurrentPath(); });
    // The keys file managers use, while the list has the keyboard.
    m_actRename->setShortcut(QKeySequence(Qt::Key_F2));
    m_actDelete->setShortcut(QKeySequence::Delete);
    for (QAction* action : {m_actRename, m_actDelete}) {
        // The default context would make F2 and Delete act across the whole window. With
        // WidgetShortcut a widget holding the action needs the focus, which is why the list gets
        // both actions too.
        action->setShortcutContext(Qt::WidgetShortcut);
        m_list->addAction(action);
    }
    add("ActFilesShowInManager", QStringLiteral("Show in the file &manager"),
        [this] { showCurrentInFileManager(); });

    m_askName = [](const QString& title, const QString& label, QString* name) {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), title, label,
                                                   QLineEdit::Normal, *name, &ok);
        if (ok)
            *name = text;
        return ok;
    };
    m_openExternally = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    connect(m_list, &QListWidget::itemActivated, this, [this] { openCurrent(); });
    // The keys of the menu's actions work only while they are enabled.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &FilesPane::updateMenu);
    updateMenu();
    connect(m_up, &QToolButton::clicked, this, &FilesPane::goUp);
    connect(m_filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_list->setMask(maskOf(text)); });
    // The point is in viewport coordinates. The entry under the mouse is made current first, since
    // the menu's commands work on the selection and not on the point clicked.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* entry = m_list->itemAt(at);
        if (!entry)
            m_list->clearSelection();
        else
            m_list->setCurrentItem(entry);
        // Clicking the entry that was selected already emits no signal, yet its file may have gone
        // since, so the states are worked out again.
        updateMenu();
        m_menu->popup(m_list->viewport()->mapToGlobal(at));
    });
}

// m_bar is missing here because the list took it as its top bar in the constructor.
void FilesPane::install(QVBoxLayout* column)
{
    column->addWidget(m_header);
    column->addWidget(m_list);
    column->addWidget(m_splitter);
}

QString FilesPane::directory() const
{
    return m_list->Directory();
}

// Naming the same folder again leaves the list alone; paths are compared as text, so another
// spelling counts as different.
void FilesPane::setDirectory(const QString& directory)
{
    if (m_list->Directory() != directory)
        m_list->setDirectory(directory);
}

QString FilesPane::filter() const
{
    return m_filter->text();
}

void FilesPane::setFilter(const QString& filter)
{
    m_filter->setText(filter);
}

// Goes by the name alone: a folder called "old.m" passes too, so callers that need a real file
// check isFile themselves.
bool FilesPane::isScript(const QString& path)
{
    return path.endsWith(QLatin1String(".m"), TFileListBox::fileNameCase());
}

bool FilesPane::opensInEditor(const QString& path)
{
    if (isScript(path))
        return true;
    // The type comes from the name and, where needed, the content. Subtypes of text/plain count as
    // well, such as a .csv file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.inherits(QStringLiteral("text/plain"));
}

void FilesPane::openCurrent()
{
    open(m_list->FileName());
}

void FilesPane::open(const QString& path)
{
    if (path.isEmpty())
        return;
    // Folders are tested first, since one named "old.m" would otherwise be taken for a script.
    if (QFileInfo(path).isDir()) {
        if (m_changeDirectory)
            m_changeDirectory(path, octave_cmd::cdCommand(path).chopped(1));
        return;
    }
    // Straight into the editor: Octave's edit would hand the name to a shell, where a name like
    // "$(touch x).m" runs a command.
    if (opensInEditor(path)) {
        if (m_openFile)
            m_openFile(path);
        return;
    }
    if (m_openExternally && !m_openExternally(path))
        m_dialogs->information(m_list->window(), QStringLiteral("Open"),
                               QStringLiteral("No program opens \"%1\".").arg(path));
}

void FilesPane::goUp()
{
    QDir folder(directory());
    // An empty folder name has to be caught: QDir would read it as the program's working folder
    // and go up from there. At "/" cdUp fails and nothing happens.
    if (directory().isEmpty() || !folder.cdUp())
        return;
    if (m_changeDirectory)
        m_changeDirectory(folder.absolutePath(),
                          octave_cmd::cdCommand(folder.absolutePath()).chopped(1));
}

// An empty result covers a cancelled question, a missing handler and a name of blanks only;
// callers give up quietly in all three cases. Blanks at the ends are cut.
QString FilesPane::askNewName(const QString& title, const QString& label, const QString& proposed)
{
    QString name = proposed;
    if (!m_askName || !m_askName(title, label, &name))
        return {};
    return name.trimmed();
}

// Shows the first problem found, before anything is made or renamed. Callers rule out an empty
// name, for which filePath would give the folder itself, which exists.
bool FilesPane::checkName(const QString& title, const QString& name)
{
    QString problem;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        problem = QStringLiteral("\"%1\" cannot be a name.").arg(name);
    else if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        problem = QStringLiteral("A name cannot hold \"/\": \"%1\".").arg(name);
    else if (QFileInfo::exists(QDir(directory()).filePath(name)))
        problem = QStringLiteral("\"%1\" exists already.").arg(name);
    if (problem.isEmpty())
        return true;
    m_dialogs->information(m_list->window(), title, problem);
    return false;
}

// The list is read again first, as it may not know the new entry yet. A name the filter hides is
// not found: under "*.m", a file renamed to "notes.txt" is not selected.
void FilesPane::select(const QString& name)
{
    m_list->refresh();
    const QList<QListWidgetItem*> found = m_list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        m_list->setCurrentItem(found.constFirst());
}

bool FilesPane::newScript()
{
    const QString title = QStringLiteral("New script");
    QString name =
        askNewName(title, QStringLiteral("Name of the script:"), QStringLiteral("untitled.m"));
    if (name.isEmpty())
        return false;
    // Added before checkName so that the name tested is the one used: "demo" is looked up as
    // "demo.m".
    if (!isScript(name))
        name += QStringLiteral(".m");
    // Without a folder, filePath would give a bare relative name and the script would land in the
    // program's working folder.
    if (directory().isEmpty() || !checkName(title, name))
        return false;
    const QString path = QDir(directory()).filePath(name);
    QFile file(path);
    // NewOnly: a file made meanwhile by someone else is never emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_dialogs->information(
            m_list->window(), title,
            QStringLiteral("\"%1\" could not be made: %2").arg(path, file.errorString()));
        return false;
    }
    file.close();
    select(name);
    if (m_openFile)
        m_openFile(path);
    return true;
}

bool FilesPane::newFolder()
{
    const QString title = QStringLiteral("New folder");
    const QString name =
        askNewName(title, QStringLiteral("Name of the folder:"), QStringLiteral("new folder"));
    if (name.isEmpty() || directory().isEmpty() || !checkName(title, name))
        return false;
    if (!QDir(directory()).mkdir(name)) {
        m_dialogs->information(m_list->window(), title,
                               QStringLiteral("The folder \"%1\" could not be made in \"%2\".")
                                   .arg(name, directory()));
        return false;
    }
    select(name);
    return true;
}

bool FilesPane::renameCurrent()
{
    const QString path = m_list->FileName();
    if (path.isEmpty())
        return false;
    const QString title = QStringLiteral("Rename");
    const QString old = QFileInfo(path).fileName();
    const QString name = askNewName(title, QStringLiteral("New name of \"%1\":").arg(old), old);
    // An unchanged name ends here in silence; checkName would find the entry itself and say that
    // it exists already.
    if (name.isEmpty() || name == old || !checkName(title, name))
        return false;
    if (!QDir(directory()).rename(old, name)) {
        m_dialogs->information(
            m_list->window(), title,
            QStringLiteral("\"%1\" could not be renamed to \"%2\".").arg(old, name));
        return false;
    }
    select(name);
    return true;
}

// Tries the trash first and deletes for good only after a second question. Any answer but Yes to
// either one leaves the entry in place.
bool FilesPane::deleteCurrent()
{
    const QString path = m_list->FileName();
    if (path.isEmpty())
        return false;
    const QString title = QStringLiteral("Delete");
    const QFileInfo info(path);
    // The name goes into this phrase first and the phrase into the question afterwards, so a "%1"
    // in a file's name is not taken for a marker.
    const QString what = info.isDir() ? QStringLiteral("the folder \"%1\" and all it holds")
                                      : QStringLiteral("\"%1\"");
    if (m_dialogs->question(
            m_list->window(), title,
            QStringLiteral("Move %1 to the trash?").arg(what.arg(info.fileName()))) !=
        QMessageBox::Yes)
        return false;
    if (!moveToTrash(path)) {
        // No trash here (or none on this volume): deleting for good is asked about again.
        if (m_dialogs->question(m_list->window(), title,
                                QStringLiteral("There is no trash for \"%1\". Delete it for good?")
                                    .arg(info.fileName())) != QMessageBox::Yes)
            return false;
        // isDir follows links. For a link to a folder, removeRecursively would empty the folder it
        // points to, whereas QFile::remove takes away only the link.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively()
                                                               : QFile::remove(path);
        if (!removed) {
            m_dialogs->information(m_list->window(), title,
                                   QStringLiteral("\"%1\" could not be deleted.").arg(path));
            // A folder may have lost some of its files before the deletion failed, so the list is
            // read again here too.
            m_list->refresh();
            return false;
        }
    }
    m_list->refresh();
    return true;
}

void FilesPane::copyCurrentPath()
{
    const QString path = m_list->FileName();
    QApplication::clipboard()->setText(path.isEmpty() ? directory() : path);
}

void FilesPane::runCurrent()
{
    const QString path = m_list->FileName();
    // Checked here as well as in updateMenu, because the file can vanish while the menu is open.
    if (!isScript(path) || !QFileInfo(path).isFile() || !m_enterCommand)
        return;
    // Written as a function call with a quoted string, so that a path with blanks stays one
    // argument.
    m_enterCommand(QStringLiteral("run (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

void FilesPane::openCurrentInEditor()
{
    const QString path = m_list->FileName();
    if (QFileInfo(path).isFile() && m_openFile)
        m_openFile(path);
}

void FilesPane::loadCurrent()
{
    const QString path = m_list->FileName();
    if (!QFileInfo(path).isFile() || !m_enterCommand)
        return;
    m_enterCommand(QStringLiteral("load (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

void FilesPane::showCurrentInFileManager()
{
    // The folder that holds the entry: file managers open folders, not a selection in one.
    const QString path = m_list->FileName();
    // For a selected folder this is its parent, not the folder itself: /home/a/sub gives /home/a.
    const QString folder = path.isEmpty() ? directory() : QFileInfo(path).absolutePath();
    if (!folder.isEmpty() && m_openExternally && !m_openExternally(folder))
        m_dialogs->information(m_list->window(), QStringLiteral("Show in the file manager"),
                               QStringLiteral("No file manager opens \"%1\".").arg(folder));
}

// A folder leaves only Rename and Delete on; a script adds Run and Open in the editor, another
// file Load and Open in the editor. The remaining entries stay enabled, since they can work on the
// folder without a selection.
void FilesPane::updateMenu()
{
    const QString path = m_list->FileName();
    const bool file = QFileInfo(path).isFile();
    m_actRun->setEnabled(isScript(path) && file);
    m_actOpenInEditor->setEnabled(file);
    m_actLoad->setEnabled(file && !isScript(path));
    m_actRename->setEnabled(!path.isEmpty());
    m_actDelete->setEnabled(!path.isEmpty());
}

int FilesPane::listHeight() const
{
    return m_list->height();
}

void FilesPane::setListHeight(int height)
{
    // At least 20 pixels remain, so a height of 0 cannot make the list vanish.
    m_list->setFixedHeight(std::max(height, 20));
}

void FilesPane::setColumnWidth(int width)
{
    pane_header::setColumnWidth(m_header, width);
}

QList<QWidget*> FilesPane::focusChain() const
{
    return {m_up, m_filter, m_list};
}

void FilesPane::restoreSettings(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kSection);
    // The default, a single null character, is not a text one would type as a filter, so it tells
    // a missing key from a stored value.
    const QString stored = store.ReadStoreString(kFilterKey, QString(QChar(0)));
    m_filterStored = stored != QString(QChar(0));
    setFilter(m_filterStored ? stored : kDefaultFilter);
    store.setIniSection(section);
}

void FilesPane::saveSettings(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    // Nothing is written while the file had no filter and the box shows the default. The section
    // is still unchanged at this point, so there is nothing to put back.
    if (!m_filterStored && filter() == kDefaultFilter)
        return;
    // A box left empty comes back as "*" after a restart; maskOf gives "*" for both, so the same
    // files are shown.
    store.setIniSection(kSection);
    // An empty value is no key in the settings file; "*" says "every file" there.
    store.WriteStoreString(kFilterKey,
                           filter().trimmed().isEmpty() ? QStringLiteral("*") : filter());
    store.setIniSection(section);
}
