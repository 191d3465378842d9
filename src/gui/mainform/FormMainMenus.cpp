// The File menu's scripts and workspace, Edit's find in the console, the keys that move the
// focus between the console and the editor, the Help menu and the window's title.
#include "console/ConsoleFindBar.h"
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "FormMain.h"
#include "octave/OctaveCommandLine.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kRecentSection = QStringLiteral("RecentFiles");

QAction* menuItem(QMenu* menu, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->addAction(a);
    return a;
}

} // namespace

QList<QPair<QString, QString>> TMainForm::shortcutList()
{
    return {
        {QStringLiteral("Ctrl+N"), QStringLiteral("New script in the editor")},
        {QStringLiteral("Ctrl+O"), QStringLiteral("Open a script in the editor")},
        {QStringLiteral("Ctrl+0"), QStringLiteral("Move the keyboard to the console")},
        {QStringLiteral("Ctrl+Shift+0"), QStringLiteral("Move the keyboard to the editor")},
        {QStringLiteral("Ctrl+F"),
         QStringLiteral("Find in the console's output (in the editor: in the script)")},
        {QStringLiteral("Enter, Shift+Enter"),
         QStringLiteral("In the find bar: the next, the previous match; Esc closes it")},
        {QStringLiteral("Ctrl+R"), QStringLiteral("Restart Octave (asks first)")},
        {QStringLiteral("Ctrl+D"), QStringLiteral("Change Octave's directory")},
        {QStringLiteral("Ctrl+S"),
         QStringLiteral("Save the console's output (in the editor: save the script)")},
        {QStringLiteral("Ctrl+C"),
         QStringLiteral("Copy the selection; with nothing selected, interrupt Octave")},
        {QStringLiteral("Ctrl+Break"), QStringLiteral("Interrupt Octave")},
        {QStringLiteral("F5"), QStringLiteral("In the editor: save and run the script")},
        {QStringLiteral("F9"), QStringLiteral("In the editor: run the selected lines")},
        {QStringLiteral("Ctrl+W"), QStringLiteral("In the editor: close the tab")},
        {QStringLiteral("Ctrl+G, Ctrl+H"), QStringLiteral("In the editor: go to line, replace")},
        {QStringLiteral("Up, Down"), QStringLiteral("In the console: recall earlier lines")},
        {QStringLiteral("Tab"), QStringLiteral("In the console: complete the word")},
        {QStringLiteral("Enter"),
         QStringLiteral("In the Files pane: go into the folder, open the file")},
        {QStringLiteral("F2, Delete"), QStringLiteral("In the Files pane: rename, delete")},
        {QStringLiteral("Alt+F4"), QStringLiteral("Close the window")},
    };
}

void TMainForm::createMoreMenus()
{
    auto make = [this](const char* name, const QString& caption, const QKeySequence& keys) {
        auto* action = new QAction(caption, VantrelActionList);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    ActFileNew = make("ActFileNew", QStringLiteral("&New script"), QKeySequence::New);
    ActFileOpen = make("ActFileOpen", QStringLiteral("&Open ..."), QKeySequence::Open);
    ActFileLoadWorkspace = make("ActFileLoadWorkspace", QStringLiteral("&Load workspace ..."), {});
    ActFileSaveWorkspace = make("ActFileSaveWorkspace", QStringLiteral("Save &workspace ..."), {});
    ActFocusConsole =
        make("ActFocusConsole", QStringLiteral("Console"), QKeySequence(Qt::CTRL | Qt::Key_0));
    ActFocusEditor = make("ActFocusEditor", QStringLiteral("Editor"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));
    // With Shift the 0 key is ')' on many layouts, and some report that.
    ActFocusEditor->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_ParenRight)});

    // File: the script and workspace items before the console's Save.
    auto insert = [this](const char* name, QAction* action) {
        auto* item = new QAction(MenuFile);
        item->setObjectName(QString::fromLatin1(name));
        MenuFile->insertAction(MenuFileSave, item);
        linkMenuItem(item, action);
        return item;
    };
    insert("MenuFileNew", ActFileNew);
    insert("MenuFileOpen", ActFileOpen);
    MenuFileRecent = new QMenu(QStringLiteral("&Recent files"), MenuFile);
    MenuFileRecent->setObjectName(QStringLiteral("MenuFileRecent"));
    MenuFile->insertMenu(MenuFileSave, MenuFileRecent);
    MenuFile->insertSeparator(MenuFileSave);
    insert("MenuFileLoadWorkspace", ActFileLoadWorkspace);
    insert("MenuFileSaveWorkspace", ActFileSaveWorkspace);
    MenuFile->insertSeparator(MenuFileSave);
    fillRecentMenu();

    // Edit: the console's own Ctrl+F (the editor has its own), so the item only names the key.
    auto* find = new QAction(QStringLiteral("&Find in the console ...\tCtrl+F"), MenuEdit);
    find->setObjectName(QStringLiteral("MenuEditFind"));
    MenuEdit->insertAction(MenuEditPrefs, find);
    MenuEdit->insertSeparator(MenuEditPrefs);
    m_consoleFind = new ConsoleFindBar(OctavePrompt);
    connect(find, &QAction::triggered, this, [this] {
        OctavePrompt->setFocus(Qt::OtherFocusReason);
        m_consoleFind->open();
    });

    MenuHelp = VantrelMainMenu->addMenu(QStringLiteral("&Help"));
    MenuHelp->setObjectName(QStringLiteral("MenuHelp"));
    // The documentation browser is still to come.
    menuItem(MenuHelp, "MenuHelpDoc", QStringLiteral("Documentation"))->setEnabled(false);
    connect(menuItem(MenuHelp, "MenuHelpShortcuts", QStringLiteral("&Keyboard shortcuts")),
            &QAction::triggered, this, &TMainForm::showShortcuts);
    MenuHelp->addSeparator();
    connect(menuItem(MenuHelp, "MenuHelpAbout", QStringLiteral("&About Vantrel")),
            &QAction::triggered, this, &TMainForm::showAbout);
}

void TMainForm::bindMoreEvents()
{
    connect(ActFileNew, &QAction::triggered, this, [this] { openInEditor(QString()); });
    connect(ActFileOpen, &QAction::triggered, this, &TMainForm::ActFileOpenExecute);
    connect(ActFileLoadWorkspace, &QAction::triggered, this,
            &TMainForm::ActFileLoadWorkspaceExecute);
    connect(ActFileSaveWorkspace, &QAction::triggered, this,
            &TMainForm::ActFileSaveWorkspaceExecute);
    connect(ActFocusConsole, &QAction::triggered, this, &TMainForm::focusConsole);
    connect(ActFocusEditor, &QAction::triggered, m_editorHost, &EditorHost::focusEditor);

    connect(m_editorHost->pane(), &EditorPane::stateChanged, this, [this] {
        noteOpenedFiles();
        updateTitle();
    });
    connect(m_session, &OctaveSession::directoryChanged, this, &TMainForm::updateTitle);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Inside the editor its own New and Open take the keys; two owners would take neither.
        const EditorPane* pane = m_editorHost->pane();
        const bool inEditor = now && pane && pane->isAncestorOf(now);
        for (QAction* action : {ActFileNew, ActFileOpen})
            action->setShortcutContext(inEditor ? Qt::WidgetShortcut : Qt::WindowShortcut);
        updateTitle();
    });

    VantrelIniPropStorage->appendOnRestoreProperties(
        [this] { restoreRecentFiles(*VantrelIniPropStorage); });
    VantrelIniPropStorage->appendOnSaveProperties(
        [this] { saveRecentFiles(*VantrelIniPropStorage); });
}

void TMainForm::enterCommand(const QByteArray& line)
{
    if (m_session->state() == OctaveSession::State::Asking) {
        m_dialogs->information(this, QString(),
                               QStringLiteral("Octave is waiting for an answer in the console; "
                                              "answer it or interrupt it first."));
        return;
    }
    enterLine(line);
}

void TMainForm::focusConsole()
{
    activateWindow();
    OctavePrompt->setFocus(Qt::ShortcutFocusReason);
}

void TMainForm::updateTitle()
{
    QStringList pieces;
    const QString name = m_editorHost ? m_editorHost->currentName() : QString();
    if (!name.isEmpty())
        pieces << name;
    const QString dir = m_session ? m_session->directory() : QString();
    if (!dir.isEmpty())
        pieces << QDir::toNativeSeparators(dir);
    pieces << QStringLiteral("Vantrel");
    const QString title = pieces.join(QStringLiteral(" - "));
    if (windowTitle() != title)
        setWindowTitle(title);
}

void TMainForm::noteOpenedFiles()
{
    QStringList open;
    EditorPane* pane = m_editorHost->pane();
    for (int i = 0; i < pane->count(); ++i) {
        const QString path = pane->editorAt(i)->filePath();
        if (!path.isEmpty())
            open << QFileInfo(path).absoluteFilePath();
    }
    bool changed = false;
    for (const QString& path : open) {
        if (m_openFiles.contains(path))
            continue;
        m_recentFiles.removeAll(path);
        m_recentFiles.prepend(path);
        changed = true;
    }
    m_openFiles = open;
    if (!changed)
        return;
    while (m_recentFiles.size() > kRecentMax)
        m_recentFiles.removeLast();
    fillRecentMenu();
}

void TMainForm::fillRecentMenu()
{
    MenuFileRecent->clear();
    for (qsizetype i = 0; i < m_recentFiles.size(); ++i) {
        const QString path = m_recentFiles.at(i);
        // The first ten get their digit as the accelerator.
        QString caption =
            QDir::toNativeSeparators(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (i < 10)
            caption = QStringLiteral("&%1 ").arg((i + 1) % 10) + caption;
        QAction* item = MenuFileRecent->addAction(caption);
        item->setObjectName(QStringLiteral("MenuFileRecent%1").arg(i + 1));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] {
            if (!QFileInfo(path).isFile()) {
                m_dialogs->information(this, QStringLiteral("Recent files"),
                                       QStringLiteral("\"%1\" is not there any more.").arg(path));
                m_recentFiles.removeAll(path);
                fillRecentMenu();
                return;
            }
            openInEditor(path);
        });
    }
    MenuFileRecent->setEnabled(!m_recentFiles.isEmpty());
}

void TMainForm::restoreRecentFiles(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kRecentSection);
    bool ok = false;
    const int count = store.ReadStoreString(QStringLiteral("Count"), QString()).toInt(&ok);
    QStringList files;
    for (int i = 1; ok && i <= std::min(count, kRecentMax); ++i) {
        const QString path = store.ReadStoreString(QStringLiteral("File%1").arg(i), QString());
        if (!path.isEmpty() && !files.contains(path))
            files << path;
    }
    store.setIniSection(section);
    // Files the editor took back at the start count as opened before these.
    for (const QString& path : std::as_const(m_recentFiles))
        files.removeAll(path);
    m_recentFiles = (m_recentFiles + files).mid(0, kRecentMax);
    fillRecentMenu();
}

void TMainForm::saveRecentFiles(TIniPropStorage& store)
{
    const QString section = store.IniSection();
    store.setIniSection(kRecentSection);
    const bool stored = !store.ReadStoreString(QStringLiteral("Count"), QString()).isEmpty() ||
                        !m_recentFiles.isEmpty();
    if (stored) {
        store.WriteStoreString(QStringLiteral("Count"), QString::number(m_recentFiles.size()));
        for (int i = 1; i <= kRecentMax; ++i)
            store.WriteStoreString(QStringLiteral("File%1").arg(i),
                                   i <= m_recentFiles.size() ? m_recentFiles.at(i - 1) : QString());
    }
    store.setIniSection(section);
}

void TMainForm::ActFileOpenExecute()
{
    if (!DlgOpenScript) {
        DlgOpenScript = new QFileDialog(this, QStringLiteral("Open script"));
        DlgOpenScript->setObjectName(QStringLiteral("DlgOpenScript"));
        DlgOpenScript->setAcceptMode(QFileDialog::AcceptOpen);
        DlgOpenScript->setFileMode(QFileDialog::ExistingFile);
        DlgOpenScript->setNameFilters(
            {QStringLiteral("Octave scripts (*.m)"), QStringLiteral("All files (*)")});
    }
    DlgOpenScript->setDirectory(GetOctaveDir());
    QString path;
    if (m_dialogs->runFileDialog(DlgOpenScript, &path))
        openInEditor(path);
}

QFileDialog* TMainForm::workspaceDialog(bool save)
{
    QFileDialog*& dialog = save ? DlgSaveWorkspace : DlgLoadWorkspace;
    if (!dialog) {
        dialog = new QFileDialog(this, save ? QStringLiteral("Save workspace")
                                            : QStringLiteral("Load workspace"));
        dialog->setObjectName(save ? QStringLiteral("DlgSaveWorkspace")
                                   : QStringLiteral("DlgLoadWorkspace"));
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilters(
            {QStringLiteral("Octave data (*.mat *.txt)"), QStringLiteral("All files (*)")});
    }
    dialog->setDirectory(GetOctaveDir());
    return dialog;
}

void TMainForm::ActFileLoadWorkspaceExecute()
{
    QString path;
    if (m_dialogs->runFileDialog(workspaceDialog(false), &path))
        enterCommand(QStringLiteral("load (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

void TMainForm::ActFileSaveWorkspaceExecute()
{
    QString path;
    if (m_dialogs->runFileDialog(workspaceDialog(true), &path))
        enterCommand(QStringLiteral("save (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

void TMainForm::showShortcuts()
{
    if (auto* open = findChild<QDialog*>(QStringLiteral("DlgShortcuts"))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("DlgShortcuts"));
    dialog->setWindowTitle(QStringLiteral("Keyboard shortcuts"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    const auto list = shortcutList();
    auto* table = new QTableWidget(static_cast<int>(list.size()), 2, dialog);
    table->setObjectName(QStringLiteral("TableShortcuts"));
    table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("What they do")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < list.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(list.at(row).first));
        table->setItem(row, 1, new QTableWidgetItem(list.at(row).second));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->resize(560, 460);
    dialog->open();
}

void TMainForm::showAbout()
{
    const QString qt = QString::fromLatin1(qVersion());
    QPointer<TMainForm> self(this);
    const auto tell = [self, qt](const QString& octave) {
        if (!self)
            return;
        self->m_dialogs->information(
            self, QStringLiteral("About Vantrel"),
            QStringLiteral("Vantrel %1\nA desktop front end for GNU Octave.\n\nQt %2\n"
                           "Octave %3")
                .arg(QStringLiteral(VANTREL_VERSION), qt, octave));
    };
    // Octave says its version when it is at its prompt; the box does not wait for a busy one.
    const bool asked =
        m_session->query("disp (OCTAVE_VERSION)", [tell](const QByteArray& text, bool ok) {
            const QString version = QString::fromUtf8(text).trimmed();
            tell(ok && !version.isEmpty() ? version : QStringLiteral("(did not answer)"));
        });
    if (!asked)
        tell(m_session->isRunning() ? QStringLiteral("(busy: ask again at the prompt)")
                                    : QStringLiteral("(not running)"));
}
