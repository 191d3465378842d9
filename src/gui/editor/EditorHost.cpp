#include "editor/EditorHost.h"

#include "console/TCmdBox.h"
#include "editor/ConsoleLinks.h"
#include "editor/EditorPane.h"
#include "editor/EditServer.h"
#include "editor/PreferencesDialog.h"
#include "editor/RecoveryCopies.h"
#include "editor/ScriptEditor.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"
#include "workspace/Completion.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The editor's own window: its close box only hides it, the scripts stay open.
class EditorWindow : public QWidget {
public:
    explicit EditorWindow(QWidget* parent) : QWidget(parent, Qt::Window)
    {
        setObjectName(QStringLiteral("EditorWindow"));
        setWindowTitle(QStringLiteral("Vantrel - Editor"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        resize(640, 520);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        hide();
        e->ignore();
    }
};

// Octave's keywords (iskeyword), offered while its names are not known yet.
const QStringList& keywords()
{
    static const QStringList words = {
        QStringLiteral("__FILE__"),
        QStringLiteral("__LINE__"),
        QStringLiteral("break"),
        QStringLiteral("case"),
        QStringLiteral("catch"),
        QStringLiteral("classdef"),
        QStringLiteral("continue"),
        QStringLiteral("do"),
        QStringLiteral("else"),
        QStringLiteral("elseif"),
        QStringLiteral("end"),
        QStringLiteral("end_try_catch"),
        QStringLiteral("end_unwind_protect"),
        QStringLiteral("endclassdef"),
        QStringLiteral("endenumeration"),
        QStringLiteral("endevents"),
        QStringLiteral("endfor"),
        QStringLiteral("endfunction"),
        QStringLiteral("endif"),
        QStringLiteral("endmethods"),
        QStringLiteral("endparfor"),
        QStringLiteral("endproperties"),
        QStringLiteral("endswitch"),
        QStringLiteral("endwhile"),
        QStringLiteral("enumeration"),
        QStringLiteral("events"),
        QStringLiteral("for"),
        QStringLiteral("function"),
        QStringLiteral("global"),
        QStringLiteral("if"),
        QStringLiteral("methods"),
        QStringLiteral("otherwise"),
        QStringLiteral("parfor"),
        QStringLiteral("persistent"),
        QStringLiteral("properties"),
        QStringLiteral("return"),
        QStringLiteral("switch"),
        QStringLiteral("try"),
        QStringLiteral("until"),
        QStringLiteral("unwind_protect"),
        QStringLiteral("unwind_protect_cleanup"),
        QStringLiteral("while"),
    };
    return words;
}

constexpr int kCompletionThreshold = 3;
constexpr int kCompletionRetries = 10;
constexpr int kCompletionRetryMs = 100;

QFont editorFontOf(const EditorPreferences& prefs)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!prefs.editorFontFamily.isEmpty())
        font.setFamily(prefs.editorFontFamily);
    if (prefs.editorFontSize > 0)
        font.setPointSize(prefs.editorFontSize);
    return font;
}

} // namespace

EditorHost::EditorHost(QWidget* window, TCmdBox* console, IDialogs* dialogs, EditServer* server)
    : QObject(window), m_host(window), m_console(console), m_dialogs(dialogs), m_server(server)
{
    m_consoleDefaultFont = console->font();
    m_pane = new EditorPane(dialogs);
    m_pane->hide();
    connect(m_pane, &EditorPane::runLines, this, [this](const QByteArrayList& lines) {
        // A run from the editor leaves the keyboard there, to edit and run again.
        const QPointer<QWidget> focused = QApplication::focusWidget();
        if (m_enterLines)
            m_enterLines(lines);
        if (focused && m_pane->isAncestorOf(focused))
            focused->setFocus(Qt::OtherFocusReason);
    });
    connect(m_pane, &EditorPane::completionWanted, this, &EditorHost::complete);
    connect(m_pane, &EditorPane::stateChanged, this, [this] {
        // The last tab closed: the console gets its room back.
        if (m_pane->count() == 0 && m_paneWanted &&
            m_prefs.layout != EditorPreferences::Layout::Window) {
            m_paneWanted = false;
            // Not from inside the tab widget's own signal.
            QTimer::singleShot(0, this, [this] {
                if (!m_paneWanted)
                    placePane();
            });
        }
    });

    if (m_server) {
        m_server->setParent(this);
    } else {
        m_server = new EditServer(this);
        m_server->listen();
    }
    connect(m_server, &EditServer::openRequested, this, &EditorHost::openRequested);

    m_links = new ConsoleLinks(console);
    connect(m_links, &ConsoleLinks::activated, this, &EditorHost::openLocation);
}

EditorHost::~EditorHost()
{
    // In the splitter or the editor's window the pane goes with the main window; out of both it
    // is ours.
    if (m_pane && !m_pane->parent())
        delete m_pane;
}

void EditorHost::install(QBoxLayout* row)
{
    m_split = new QSplitter(Qt::Horizontal, m_console->parentWidget());
    m_split->setObjectName(QStringLiteral("EditorSplitter"));
    m_split->setChildrenCollapsible(false);
    const int index = row->indexOf(m_console);
    const int stretch = index >= 0 ? row->stretch(index) : 1;
    row->insertWidget(index >= 0 ? index : row->count(), m_split, stretch);
    m_split->addWidget(m_console);
    m_split->setStretchFactor(0, 1);
    placePane();
}

void EditorHost::placePane()
{
    if (m_prefs.layout == EditorPreferences::Layout::Window) {
        if (!m_window) {
            m_window = new EditorWindow(m_host);
            // Beside the main window where the screen has room for it, else a little below it.
            const QRect main = m_host->frameGeometry();
            const QRect screen = m_host->screen() ? m_host->screen()->availableGeometry() : QRect();
            QPoint at = main.topRight() + QPoint(8, 0);
            if (!screen.isEmpty() && at.x() + m_window->width() > screen.right())
                at = main.topLeft() + QPoint(40, 40);
            m_window->move(at);
        }
        if (m_pane->parentWidget() != m_window) {
            m_pane->setParent(m_window);
            m_window->layout()->addWidget(m_pane);
        }
        m_pane->show();
        m_window->setVisible(m_paneWanted);
        return;
    }
    if (!m_split)
        return;
    if (m_window)
        m_window->hide();
    m_split->setOrientation(m_prefs.layout == EditorPreferences::Layout::Below ? Qt::Vertical
                                                                               : Qt::Horizontal);
    if (!m_paneWanted) {
        // Out of the splitter while hidden: even hidden there it raises the window's minimum
        // size.
        m_pane->hide();
        if (m_pane->parentWidget())
            m_pane->setParent(nullptr);
        return;
    }
    if (m_pane->parentWidget() != m_split) {
        m_split->addWidget(m_pane);
        m_split->setStretchFactor(1, 1);
        const int permille = m_prefs.splitPermille > 0 ? m_prefs.splitPermille : 450;
        const int total =
            m_split->orientation() == Qt::Horizontal ? m_split->width() : m_split->height();
        // Before the window is laid out the splitter only keeps the proportion.
        const int scale = total > 0 ? total : 1000;
        const int console = scale * permille / 1000;
        m_split->setSizes({console, std::max(1, scale - console)});
    }
    m_pane->show();
}

void EditorHost::setDirectory(Directory directory)
{
    m_directory = std::move(directory);
    m_pane->setDirectory(m_directory);
}

QStringList EditorHost::knownCandidates(const QString& word) const
{
    QSet<QString> names(m_octaveNames);
    for (const QString& k : keywords())
        names.insert(k);
    for (const QString& v : m_variables)
        names.insert(v);
    QStringList out;
    for (const QString& n : std::as_const(names)) {
        if (n.startsWith(word))
            out << n;
    }
    return out;
}

void EditorHost::complete(ScriptEditor* editor)
{
    const completion::Word word = completion::wordBefore(editor->textBeforeCursor());
    if (word.source == completion::Source::None || word.text.size() < kCompletionThreshold) {
        if (word.text.size() < kCompletionThreshold) {
            m_askedPrefix.clear();
            m_retries = 0;
        }
        return;
    }
    if (word.source == completion::Source::Files) {
        const QString dir = m_directory ? m_directory() : QString();
        editor->showCompletions(word.text, completion::fileCandidates(dir, word.text));
        return;
    }
    const QString prefix = word.text.left(kCompletionThreshold);
    QStringList candidates = knownCandidates(word.text);
    if (prefix == m_askedPrefix)
        candidates =
            completion::merge(completion::startingWith(m_prefixAnswer, word.text), candidates);
    candidates.removeDuplicates();
    candidates.sort(Qt::CaseSensitive);
    editor->showCompletions(word.text, candidates);
    // A new word asks Octave once, whatever is typed after its third character; the answer
    // comes later and never holds up the typing.
    if (m_asking || !m_query || prefix == m_askedPrefix)
        return;
    QPointer<EditorHost> self(this);
    QPointer<ScriptEditor> target(editor);
    m_asking =
        m_query(completion::query(prefix), [self, target, prefix](const QByteArray& text, bool ok) {
            if (!self)
                return;
            self->m_asking = false;
            if (!ok)
                return;
            self->m_askedPrefix = prefix;
            self->m_prefixAnswer = completion::parseMatches(text);
            for (const QString& n : std::as_const(self->m_prefixAnswer))
                self->m_octaveNames.insert(n);
            // Shown for the word as it is now; a word begun meanwhile is asked for in its turn.
            if (target && target->hasFocus())
                self->complete(target);
        });
    // The session takes one hidden question at a time (the Workspace pane's listing may be
    // under way): asked again in a moment, for as long as a listing takes, not for ever.
    if (!m_asking && m_retries < kCompletionRetries) {
        ++m_retries;
        QTimer::singleShot(kCompletionRetryMs, editor, [this, editor] {
            if (editor->hasFocus())
                complete(editor);
        });
    }
}

void EditorHost::showPane()
{
    m_paneWanted = true;
    placePane();
    if (m_window && m_prefs.layout == EditorPreferences::Layout::Window) {
        m_window->raise();
        m_window->activateWindow();
        if (ScriptEditor* editor = m_pane->currentEditor())
            editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_host->raise();
    m_host->activateWindow();
    if (ScriptEditor* editor = m_pane->currentEditor())
        editor->setFocus(Qt::OtherFocusReason);
}

void EditorHost::focusEditor()
{
    if (!m_pane || m_pane->count() == 0)
        return;
    showPane();
}

QString EditorHost::currentName() const
{
    const ScriptEditor* editor = m_pane ? m_pane->currentEditor() : nullptr;
    return editor ? editor->displayName() : QString();
}

QStringList EditorHost::octaveEnvironment(const QString& exePath) const
{
    return m_server->octaveEnvironment(exePath);
}

bool EditorHost::openFile(const QString& path, int line, int column)
{
    if (m_prefs.externalEditor && !m_prefs.externalCommand.isEmpty() && !path.isEmpty())
        return startExternal(path);
    if (path.isEmpty()) {
        m_pane->newScript();
        showPane();
        return true;
    }
    if (!m_pane->openFile(path, line, column))
        return false;
    showPane();
    return true;
}

void EditorHost::openRequested(const QString& file)
{
    // Octave's edit writes a template for a new NAME.m first; a name without an extension it
    // only completes with ".m", and the file is made by the first save.
    if (!file.isEmpty() && !QFileInfo::exists(file) && !m_prefs.externalEditor) {
        m_pane->newScriptFor(file);
        showPane();
        return;
    }
    openFile(file);
}

void EditorHost::openLocation(const ErrorLocation& location)
{
    // A block run from a script: its file is gone, its lines are the script's.
    const QString runName = location.kind == ErrorLocation::Kind::File
                                ? QFileInfo(location.target).completeBaseName()
                                : ErrorLocation::lookupName(location.target);
    if (ScriptEditor* source = m_pane->editorOfRun(runName)) {
        m_pane->showAt(source, location.line, location.column);
        showPane();
        return;
    }
    if (location.kind == ErrorLocation::Kind::File) {
        openResolved(location.target, location);
        return;
    }
    const QString name = location.target;
    const QString fileName =
        name.endsWith(QLatin1String(".m")) ? name : name + QStringLiteral(".m");
    // A script open here or in Octave's folder is found without asking Octave.
    for (int i = 0; i < m_pane->count(); ++i) {
        const QString path = m_pane->editorAt(i)->filePath();
        if (!path.isEmpty() && QFileInfo(path).fileName() == fileName) {
            openResolved(path, location);
            return;
        }
    }
    if (m_directory) {
        const QString inDir = QDir(m_directory()).filePath(fileName);
        if (!m_directory().isEmpty() && QFileInfo(inDir).isFile()) {
            openResolved(inDir, location);
            return;
        }
    }
    const auto failed = [this, name] {
        m_dialogs->information(
            m_host, QStringLiteral("Open script"),
            QStringLiteral("Octave could not say which file holds \"%1\".").arg(name));
    };
    if (!m_query) {
        failed();
        return;
    }
    QPointer<EditorHost> self(this);
    const bool sent = m_query(
        ErrorLocation::whichQuery(name), [self, location, failed](const QByteArray& text, bool ok) {
            if (!self)
                return;
            const QString path = ok ? ErrorLocation::parseWhichReply(text) : QString();
            if (path.isEmpty() || !QFileInfo(path).isFile()) {
                failed();
                return;
            }
            self->openResolved(path, location);
        });
    if (!sent)
        m_dialogs->information(m_host, QStringLiteral("Open script"),
                               QStringLiteral("Octave is busy; \"%1\" can be looked up when its "
                                              "prompt is back.")
                                   .arg(name));
}

void EditorHost::openResolved(const QString& path, const ErrorLocation& location)
{
    if (m_prefs.externalEditor && !m_prefs.externalCommand.isEmpty()) {
        startExternal(path);
        return;
    }
    if (m_pane->openFile(path, location.line, location.column))
        showPane();
}

bool EditorHost::startExternal(const QString& path)
{
    const QStringList words = m_prefs.externalArguments(path);
    if (words.isEmpty())
        return false;
    QProcess process;
    process.setProgram(words.constFirst());
    process.setArguments(words.mid(1));
    // Detached children run in a session of their own (setsid), outside Octave's group.
    if (!process.startDetached()) {
        m_dialogs->information(m_host, QStringLiteral("External editor"),
                               QStringLiteral("\"%1\" could not be started: %2")
                                   .arg(words.constFirst(), process.errorString()));
        return false;
    }
    return true;
}

bool EditorHost::allowClose()
{
    if (!m_pane->allowClose())
        return false;
    // The window's close saves the settings right after asking; a copy of what the user chose
    // not to save would bring it back. Anything later (a restart goes on) is asked about again.
    m_closeApproved = true;
    QTimer::singleShot(0, this, [this] { m_closeApproved = false; });
    return true;
}

void EditorHost::applyPreferences(const EditorPreferences& preferences)
{
    m_prefs = preferences;
    QFont font = m_consoleDefaultFont;
    if (!m_prefs.consoleFontFamily.isEmpty())
        font.setFamily(m_prefs.consoleFontFamily);
    if (m_prefs.consoleFontSize > 0)
        font.setPointSize(m_prefs.consoleFontSize);
    m_console->setFont(font);
    m_console->setDarkTheme(m_prefs.darkTheme);
    m_pane->setDarkTheme(m_prefs.darkTheme);
    m_pane->setEditorFont(editorFontOf(m_prefs));
    placePane();
}

PreferencesDialog* EditorHost::showPreferences()
{
    if (m_prefsDialog) {
        m_prefsDialog->raise();
        m_prefsDialog->activateWindow();
        return m_prefsDialog;
    }
    m_prefsDialog =
        new PreferencesDialog(m_prefs, m_console->font(), m_host, editorFontOf(m_prefs));
    m_prefsDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_prefsDialog, &QDialog::accepted, this, [this] {
        if (m_prefsDialog)
            applyPreferences(m_prefsDialog->values());
    });
    m_prefsDialog->open();
    return m_prefsDialog;
}

namespace {

QString recoveryFolderOf(const TIniPropStorage& store)
{
    const QFileInfo ini(store.effectiveIniFileName());
    return ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() +
           QStringLiteral(".recovery");
}

// What the store's save needs: a file it may write (as the store asks), and a folder for its
// rename.
bool settingsWritable(const TIniPropStorage& store)
{
    const QFileInfo ini(store.effectiveIniFileName());
    return (!ini.exists() || ini.isWritable()) && QFileInfo(ini.absolutePath()).isWritable();
}

} // namespace

void EditorHost::restoreSettings(TIniPropStorage& store)
{
    applyPreferences(EditorPreferences::read(store));
    const EditorSession session = EditorSession::read(store);
    if (!session.files.isEmpty())
        m_pane->restoreSession(session);
    m_recoveryFolder = recoveryFolderOf(store);
    // One that an older run left readable for everyone is made private before anything is read.
    if (QFileInfo(m_recoveryFolder).isDir())
        recovery_copies::preparePrivateFolder(m_recoveryFolder);
    // A window that was killed left its copies; they become unsaved text here, copied again at
    // once under this window's name.
    if (m_pane->takeRecoveryCopies(m_recoveryFolder) > 0)
        m_pane->writeRecoveryCopies(m_recoveryFolder);
    if (m_pane->count() > 0)
        showPane();
    if (!m_copyTimer) {
        m_copyTimer = new QTimer(this);
        m_copyTimer->setInterval(kRecoveryCopyMs);
        connect(m_copyTimer, &QTimer::timeout, this,
                [this] { m_pane->writeRecoveryCopies(m_recoveryFolder); });
        m_copyTimer->start();
        connect(m_pane, &EditorPane::stateChanged, m_copyTimer, [this] {
            if (!m_closeApproved && !m_copyTimer->isActive())
                m_copyTimer->start();
        });
    }
}

void EditorHost::saveSettings(TIniPropStorage& store)
{
    if (m_split && m_paneWanted && m_pane->parentWidget() == m_split) {
        const QList<int> sizes = m_split->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total > 0)
            m_prefs.splitPermille = std::clamp(sizes.value(0) * 1000 / total, 1, 999);
    }
    m_prefs.write(store);
    // A session that ends without the question (a logout) keeps unsaved text in copies beside
    // the settings file, for the next start. The settings file names them; when it cannot be
    // written, the running copies stay instead (brought up to date now), which the next start
    // finds without it.
    const bool keepCopies = !m_closeApproved && m_pane->hasUnsavedChanges();
    const QString folder = recoveryFolderOf(store);
    const bool named = keepCopies && settingsWritable(store);
    m_pane->session(named ? folder : QString()).write(store);
    if (keepCopies && !named) {
        m_pane->writeRecoveryCopies(folder);
    } else {
        m_pane->removeRecoveryCopies();
        // Text the user chose not to save must not come back through a copy made while the
        // window ends; an edit after all (the close did not happen) starts the copies again.
        if (m_closeApproved && m_copyTimer)
            m_copyTimer->stop();
    }
}

void EditorHost::showStop(const QString& file, int line)
{
    ScriptEditor* at = nullptr;
    if (!file.isEmpty() && QFileInfo(file).isFile() && !m_prefs.externalEditor &&
        m_pane->openFile(file, line, 0)) {
        showPane();
        at = m_pane->editorFor(file);
    }
    for (int i = 0; i < m_pane->count(); ++i) {
        ScriptEditor* e = m_pane->editorAt(i);
        e->setStopLine(e == at ? line : 0);
    }
}
