// The File menu's scripts and workspace, Edit's find in the console, the keys that move the
// focus between the console and the editor, the Help menu and the window's title.
#include "console/ConsoleFindBar.h"
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "files/RecentFiles.h"
#include "FormMain.h"
#include "help/DocBrowser.h"
#include "octave/OctaveCommandLine.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"
#include "widgets/HelpDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

// The menu owns the new item, so it goes when the menu does. It comes back unconnected: the caller
// gives it its click handler. The name is read as Latin-1, which is enough for the plain
// identifiers passed here.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->addAction(a);
    return a;
}

} // namespace

// These texts are written by hand and not read from the actions, so a shortcut changed in
// createMoreMenus or createDocumentation has to be changed here too. It is a list of pairs rather
// than a map because the order is kept for display and a key may come twice: Ctrl+C and Enter each
// mean something else in another pane.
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
        {QStringLiteral("Ctrl+C"),
         QStringLiteral("In the variable viewer: copy the selection, tab-separated")},
        {QStringLiteral("F1"), QStringLiteral("The documentation of the name at the cursor (in "
                                              "the console or the editor)")},
        {QStringLiteral("Alt+F4"), QStringLiteral("Close the window")},
    };
}

// Builds the actions, the menu items and the objects behind them; most of the actions get their
// handlers later, in bindMoreEvents, which therefore has to run after this. The menus and items it
// inserts next to (MenuFile, MenuFileSave, MenuEdit, MenuEditPrefs) and the console must already
// exist.
void TMainForm::createMoreMenus()
{
    auto make = [this](const char* name, const QString& caption, const QKeySequence& keys) {
        auto* action = new QAction(caption, VantrelActionList);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Being a child of VantrelActionList only settles ownership. Qt listens for an action's
        // shortcut once the action is added to a widget, so without this line the keys would do
        // nothing in the window.
        addAction(action);
        return action;
    };
    ActFileNew = make("ActFileNew", QStringLiteral("&New script"), QKeySequence::New);
    ActFileOpen = make("ActFileOpen", QStringLiteral("&Open ..."), QKeySequence::Open);
    // An empty key sequence leaves the action without a shortcut; it is then reached through its
    // menu item.
    ActFileLoadWorkspace = make("ActFileLoadWorkspace", QStringLiteral("&Load workspace ..."), {});
    ActFileSaveWorkspace = make("ActFileSaveWorkspace", QStringLiteral("Save &workspace ..."), {});
    ActFocusConsole =
        make("ActFocusConsole", QStringLiteral("Console"), QKeySequence(Qt::CTRL | Qt::Key_0));
    // The setShortcuts call below replaces the key given here, which is why Ctrl+Shift+0 is
    // repeated in its list.
    ActFocusEditor = make("ActFocusEditor", QStringLiteral("Editor"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));
    // With Shift the 0 key is ')' on many layouts, and some report that.
    ActFocusEditor->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_ParenRight)});

    // File: the script and workspace items before the console's Save.
    auto insert = [this](const char* name, QAction* action) {
        // The menu gets an item of its own, tied to the action by linkMenuItem. Each one goes
        // directly before MenuFileSave, so items appear in the order of the calls: New, Open,
        // Recent files, a separator, Load workspace, Save workspace, a separator, then Save.
        // Moving a call moves its item.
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
    m_recentFiles = new RecentFiles(MenuFileRecent, m_dialogs, this);
    // The lambda passes the path alone, leaving line and column at their defaults, and drops the
    // bool that openInEditor returns.
    connect(m_recentFiles, &RecentFiles::openRequested, this,
            [this](const QString& path) { openInEditor(path); });

    // Edit: the console's own Ctrl+F (the editor has its own), so the item only names the key.
    auto* find = new QAction(QStringLiteral("&Find in the console ...\tCtrl+F"), MenuEdit);
    find->setObjectName(QStringLiteral("MenuEditFind"));
    MenuEdit->insertAction(MenuEditPrefs, find);
    MenuEdit->insertSeparator(MenuEditPrefs);
    m_consoleFind = new ConsoleFindBar(OctavePrompt);
    connect(find, &QAction::triggered, this, [this] {
        // The menu can be opened while the focus is in the editor or another pane, so the console
        // takes the focus before its find bar opens.
        OctavePrompt->setFocus(Qt::OtherFocusReason);
        m_consoleFind->open();
    });

    MenuHelp = VantrelMainMenu->addMenu(QStringLiteral("&Help"));
    MenuHelp->setObjectName(QStringLiteral("MenuHelp"));
    // Makes m_docBrowser, which the Documentation item below uses when clicked, and ActHelpWord,
    // which bindDocumentation connects later.
    createDocumentation();
    auto* doc = menuItem(MenuHelp, "MenuHelpDoc", QStringLiteral("&Documentation"));
    connect(doc, &QAction::triggered, this, [this] { m_docBrowser->showPane(); });
    connect(menuItem(MenuHelp, "MenuHelpShortcuts", QStringLiteral("&Keyboard shortcuts")),
            &QAction::triggered, this,
            [this] { help_dialogs::showShortcuts(this, shortcutList()); });
    MenuHelp->addSeparator();
    connect(menuItem(MenuHelp, "MenuHelpAbout", QStringLiteral("&About Vantrel")),
            &QAction::triggered, this, &TMainForm::showAbout);
}

// Joins what createMoreMenus made to its handlers. It also needs m_editorHost and m_session, since
// it connects to their signals.
void TMainForm::bindMoreEvents()
{
    // An empty path asks for a new script instead of a file on disk.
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
    // The signal comes for focus changes in the whole application, and `now` is null when no
    // widget of it has the focus; that counts as outside the editor. With the focus in a script,
    // Ctrl+N and Ctrl+O get WidgetShortcut here, which needs the focus on the window itself, so
    // these actions step aside. Back in the console they get WindowShortcut and answer again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Inside the editor its own New and Open take the keys; two owners would take neither.
        const EditorPane* pane = m_editorHost->pane();
        const bool inEditor = now && pane && pane->isAncestorOf(now);
        for (QAction* action : {ActFileNew, ActFileOpen})
            action->setShortcutContext(inEditor ? Qt::WidgetShortcut : Qt::WindowShortcut);
        updateTitle();
    });

    bindDocumentation();
    // Appended beside the handlers that bindEditorEvents installs with setOnRestoreProperties and
    // setOnSaveProperties: those carry the window's and the editor's settings, these the recent
    // files.
    VantrelIniPropStorage->appendOnRestoreProperties(
        [this] { m_recentFiles->restoreSettings(*VantrelIniPropStorage); });
    VantrelIniPropStorage->appendOnSaveProperties(
        [this] { m_recentFiles->saveSettings(*VantrelIniPropStorage); });
}

// The way in for lines that a menu makes, such as load and save. While Octave waits for an answer
// the line would be taken as that answer, so it is dropped with a message and not kept for later;
// the user has to choose the item again. In other states it goes on to enterLine.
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
    // Focus set in an inactive window takes effect only when that window becomes active, so the
    // window is activated first.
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
    // This runs on each focus change, so the title is set only when its text differs.
    if (windowTitle() != title)
        setWindowTitle(title);
}

// Hands over the full list of open files each time, not just what changed. A script that was never
// saved has an empty path and is left out. Paths are made absolute so that they do not depend on
// the program's current directory.
void TMainForm::noteOpenedFiles()
{
    QStringList open;
    EditorPane* pane = m_editorHost->pane();
    for (int i = 0; i < pane->count(); ++i) {
        const QString path = pane->editorAt(i)->filePath();
        if (!path.isEmpty())
            open << QFileInfo(path).absoluteFilePath();
    }
    m_recentFiles->noteOpen(open);
}

void TMainForm::ActFileOpenExecute()
{
    // The dialog is made at the first use and kept, as a child of the window, for later ones.
    if (!DlgOpenScript) {
        DlgOpenScript = new QFileDialog(this, QStringLiteral("Open script"));
        DlgOpenScript->setObjectName(QStringLiteral("DlgOpenScript"));
        DlgOpenScript->setAcceptMode(QFileDialog::AcceptOpen);
        DlgOpenScript->setFileMode(QFileDialog::ExistingFile);
        DlgOpenScript->setNameFilters(
            {QStringLiteral("Octave scripts (*.m)"), QStringLiteral("All files (*)")});
    }
    // Set again at each opening, so the dialog starts where Octave is now and not in the folder
    // last browsed.
    DlgOpenScript->setDirectory(GetOctaveDir());
    QString path;
    if (m_dialogs->runFileDialog(DlgOpenScript, &path))
        openInEditor(path);
}

// Returns the load or the save dialog, made on first use and owned by the window, so the caller
// must not delete it.
QFileDialog* TMainForm::workspaceDialog(bool save)
{
    // A reference to the member pointer, so that the assignment below stores the new dialog in the
    // member itself. With a plain copy, each call would make another dialog.
    QFileDialog*& dialog = save ? DlgSaveWorkspace : DlgLoadWorkspace;
    if (!dialog) {
        dialog = new QFileDialog(this, save ? QStringLiteral("Save workspace")
                                            : QStringLiteral("Load workspace"));
        dialog->setObjectName(save ? QStringLiteral("DlgSaveWorkspace")
                                   : QStringLiteral("DlgLoadWorkspace"));
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving must accept a name that does not exist yet; loading needs a file that does.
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
    // With parentheses the path is a single quoted string; in the form `load my file.mat` Octave
    // would split it at the space. A cancelled dialog sends nothing.
    if (m_dialogs->runFileDialog(workspaceDialog(false), &path))
        enterCommand(QStringLiteral("load (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

void TMainForm::ActFileSaveWorkspaceExecute()
{
    QString path;
    // Given no variable names, Octave's save writes all variables of the current workspace.
    if (m_dialogs->runFileDialog(workspaceDialog(true), &path))
        enterCommand(QStringLiteral("save (%1)").arg(octave_cmd::quoteForOctave(path)).toUtf8());
}

// The box is shown either from the query's callback or, if the query was not sent, at once from
// the last lines. The answer may come after the window is gone, hence the QPointer that `tell`
// checks before it touches the window.
void TMainForm::showAbout()
{
    QPointer<TMainForm> self(this);
    const auto tell = [self](const QString& octave) {
        if (self)
            self->m_dialogs->information(self, QStringLiteral("About Vantrel"),
                                         help_dialogs::aboutText(octave));
    };
    // Octave says its version when it is at its prompt; the box does not wait for a busy one.
    const bool asked =
        m_session->query("disp (OCTAVE_VERSION)", [tell](const QByteArray& text, bool ok) {
            // disp ends its text with a newline, which is trimmed off. A failed query and a blank
            // answer are both shown as "(did not answer)".
            const QString version = QString::fromUtf8(text).trimmed();
            tell(ok && !version.isEmpty() ? version : QStringLiteral("(did not answer)"));
        });
    if (!asked)
        tell(m_session->isRunning() ? QStringLiteral("(busy: ask again at the prompt)")
                                    : QStringLiteral("(not running)"));
}

// m_recentFiles is made in createMoreMenus, so this may be called only after that.
QStringList TMainForm::recentFiles() const
{
    return m_recentFiles->files();
}
