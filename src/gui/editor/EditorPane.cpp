/*
 * Shows Octave scripts in tabs and turns their text into commands that it emits through runLines
 * for others to carry out. Scripts enter by open, new, session restore or recovery; takeEditor or
 * a direct construction makes the editor, and addEditor then wires it to the pane and gives it a
 * tab. The pane also guards against lost text: it asks before closing or overwriting, watches the
 * files on disk, and keeps recovery copies tracked by m_copies, m_changedSinceCopy and
 * m_staleCopies. Blocks that are not whole files are first written to a private temporary folder,
 * and m_runSources remembers which editor they came from.
 */
#include "editor/EditorPane.h"

#include "editor/OctaveFold.h"
#include "editor/OctaveRun.h"
#include "editor/RecoveryCopies.h"
#include "editor/ScriptEditor.h"
#include "leftovers/Leftovers.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A new prepared editor this long after the last was taken: well after the open's frame.
constexpr int kPrepareAgainMs = 250;

// Escape in a bar's line edit closes the bar and gives the script the focus back.
class BarKeys : public QObject {
public:
    // The filter is a child of the bar, so it lives as long as the line edit it watches and needs
    // no deletion elsewhere.
    BarKeys(QWidget* bar, std::function<void()> back) : QObject(bar), m_bar(bar), m_back(back) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Other keys fall through to the line edit. Returning true keeps the Escape from
        // travelling on to the widgets around the bar.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            // Hide first, then hand over the focus: hiding a bar that holds the focus makes Qt
            // pick another widget, and m_back then overrides that choice.
            m_bar->hide();
            m_back();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QWidget* m_bar;
    std::function<void()> m_back;
};

} // namespace

EditorPane::EditorPane(IDialogs* dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EditorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The actions have to exist before the toolbar is filled, because addActions takes the
    // pointers that createActions sets.
    createActions();
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("EditorToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->addActions({actRun, actRunSelection, actRunCell});
    m_toolBar->addSeparator();
    m_toolBar->addActions({actSave, actSaveAs, actNew, actOpen});
    m_toolBar->addSeparator();
    m_toolBar->addActions({actFind, actGoToLine, actComment, actUncomment});
    column->addWidget(m_toolBar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("EditorTabs"));
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->setDocumentMode(true);
    m_tabs->setElideMode(Qt::ElideMiddle);
    column->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int i) { closeTab(i); });
    // Also emitted when the last tab goes; updateStatus then finds no editor and hides the status
    // bar. The disk check waits for the event loop, since it can open a dialog and should not do
    // so in the middle of a tab switch.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        updateStatus();
        // A file changed while its tab was hidden is offered when it comes into view.
        QTimer::singleShot(0, this, &EditorPane::checkFilesOnDisk);
        emit stateChanged();
    });

    // Find and replace.
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("EditorFindBar"));
    auto* findColumn = new QVBoxLayout(m_findBar);
    findColumn->setContentsMargins(4, 2, 4, 2);
    findColumn->setSpacing(2);
    auto* findRow = new QHBoxLayout;
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("EditorFindText"));
    m_findEdit->setPlaceholderText(QStringLiteral("Find"));
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), m_findBar);
    auto* next = new QToolButton(m_findBar);
    next->setText(QStringLiteral("Next"));
    auto* previous = new QToolButton(m_findBar);
    previous->setText(QStringLiteral("Previous"));
    m_findStatus = new QLabel(m_findBar);
    findRow->addWidget(m_findEdit, 1);
    findRow->addWidget(next);
    findRow->addWidget(previous);
    findRow->addWidget(m_matchCase);
    findRow->addWidget(m_findStatus);
    // The replace fields sit in a widget of their own so that showFindBar can show or hide them
    // while the find row above stays.
    m_replaceRow = new QWidget(m_findBar);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    m_replaceEdit = new QLineEdit(m_replaceRow);
    m_replaceEdit->setObjectName(QStringLiteral("EditorReplaceText"));
    m_replaceEdit->setPlaceholderText(QStringLiteral("Replace with"));
    auto* replace = new QToolButton(m_replaceRow);
    replace->setText(QStringLiteral("Replace"));
    auto* all = new QToolButton(m_replaceRow);
    all->setText(QStringLiteral("Replace all"));
    replaceRow->addWidget(m_replaceEdit, 1);
    replaceRow->addWidget(replace);
    replaceRow->addWidget(all);
    findColumn->addLayout(findRow);
    findColumn->addWidget(m_replaceRow);
    column->addWidget(m_findBar);
    m_findBar->hide();
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(m_replaceEdit, &QLineEdit::returnPressed, this, &EditorPane::replaceOne);
    connect(replace, &QToolButton::clicked, this, &EditorPane::replaceOne);
    connect(all, &QToolButton::clicked, this, [this] { replaceAll(); });

    // Go to line.
    m_goToBar = new QWidget(this);
    m_goToBar->setObjectName(QStringLiteral("EditorGoToBar"));
    auto* goToRow = new QHBoxLayout(m_goToBar);
    goToRow->setContentsMargins(4, 2, 4, 2);
    goToRow->addWidget(new QLabel(QStringLiteral("Go to line:"), m_goToBar));
    m_goToEdit = new QLineEdit(m_goToBar);
    m_goToEdit->setObjectName(QStringLiteral("EditorGoToLine"));
    // With a validator set, QLineEdit emits returnPressed only for acceptable text, so an empty
    // field or 0 does not reach goToEntered. The upper bound keeps the number within an int.
    m_goToEdit->setValidator(new QIntValidator(1, 99999999, m_goToEdit));
    goToRow->addWidget(m_goToEdit, 1);
    column->addWidget(m_goToBar);
    m_goToBar->hide();
    connect(m_goToEdit, &QLineEdit::returnPressed, this, &EditorPane::goToEntered);

    // The editor is looked up when Escape is pressed, not now, so the focus goes to whichever
    // script is current by then. Without a tab nothing is focused.
    auto back = [this] {
        if (ScriptEditor* e = currentEditor())
            e->setFocus();
    };
    // One filter per line edit; the find and replace fields both close the one bar they share.
    m_findEdit->installEventFilter(new BarKeys(m_findBar, back));
    m_replaceEdit->installEventFilter(new BarKeys(m_findBar, back));
    m_goToEdit->installEventFilter(new BarKeys(m_goToBar, back));

    // Where the cursor is and what the file is, under the text.
    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("EditorStatusBar"));
    auto* statusRow = new QHBoxLayout(m_statusBar);
    statusRow->setContentsMargins(6, 1, 6, 1);
    statusRow->setSpacing(16);
    m_statusPlace = new QLabel(m_statusBar);
    m_statusPlace->setObjectName(QStringLiteral("EditorStatusPlace"));
    m_statusEncoding = new QLabel(m_statusBar);
    m_statusEncoding->setObjectName(QStringLiteral("EditorStatusEncoding"));
    m_statusLineEnd = new QLabel(m_statusBar);
    m_statusLineEnd->setObjectName(QStringLiteral("EditorStatusLineEnd"));
    m_statusReadOnly = new QLabel(m_statusBar);
    m_statusReadOnly->setObjectName(QStringLiteral("EditorStatusReadOnly"));
    m_statusMessage = new QLabel(m_statusBar);
    m_statusMessage->setObjectName(QStringLiteral("EditorStatusMessage"));
    statusRow->addWidget(m_statusPlace);
    statusRow->addWidget(m_statusMessage);
    statusRow->addStretch(1);
    statusRow->addWidget(m_statusReadOnly);
    statusRow->addWidget(m_statusEncoding);
    statusRow->addWidget(m_statusLineEnd);
    column->addWidget(m_statusBar);

    // Only the starting font: addEditor gives m_font to each new tab, and setEditorFont replaces
    // it.
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &EditorPane::fileChangedOnDisk);
}

// Rebuilds the status line from the current editor. It runs on a tab switch and on cursor moves in
// the current tab, so a change of encoding, line end or read-only state shows at the next of these
// events.
void EditorPane::updateStatus()
{
    ScriptEditor* e = currentEditor();
    m_statusBar->setVisible(e != nullptr);
    if (!e)
        return;
    int line = 0, index = 0;
    e->getCursorPosition(&line, &index);
    // The column in characters, as the user counts them; the editor counts bytes of UTF-8.
    const int column = int(QString::fromUtf8(e->text(line).toUtf8().left(index)).size()) + 1;
    m_statusPlace->setText(QStringLiteral("Line %1, Col %2").arg(line + 1).arg(column));
    switch (e->encoding()) {
    case ScriptFile::Encoding::Utf8:
        m_statusEncoding->setText(QStringLiteral("UTF-8"));
        break;
    case ScriptFile::Encoding::Utf8Bom:
        m_statusEncoding->setText(QStringLiteral("UTF-8 with BOM"));
        break;
    default:
        m_statusEncoding->setText(QStringLiteral("Not UTF-8 (bytes kept)"));
        break;
    }
    switch (e->lineEnd()) {
    case ScriptFile::LineEnd::CrLf:
        m_statusLineEnd->setText(QStringLiteral("CRLF"));
        break;
    case ScriptFile::LineEnd::Cr:
        m_statusLineEnd->setText(QStringLiteral("CR"));
        break;
    case ScriptFile::LineEnd::Lf:
        m_statusLineEnd->setText(QStringLiteral("LF"));
        break;
    }
    m_statusReadOnly->setText(e->isReadOnly() ? QStringLiteral("Read-only") : QString());
}

// The font is stored as well as applied, because addEditor reads m_font for tabs made later. The
// prepared spare is not among the tabs and gets the font when it becomes one.
void EditorPane::setEditorFont(const QFont& font)
{
    m_font = font;
    for (int i = 0; i < count(); ++i)
        editorAt(i)->setEditorFont(font);
}

void EditorPane::zoomBy(int steps)
{
    // Scintilla's zoom adds points to every style's size; past -10 or 20 it stops.
    m_zoom = std::clamp(m_zoom + steps, -8, 20);
    for (int i = 0; i < count(); ++i)
        editorAt(i)->zoomTo(m_zoom);
}

EditorPane::~EditorPane()
{
    // The tabs are destroyed after this body; what they say on the way out must not reach a
    // pane that is half gone.
    m_tabs->disconnect(this);
    m_watcher->disconnect(this);
    // A closed tab's editor can still be waiting for its deletion.
    for (ScriptEditor* editor : findChildren<ScriptEditor*>())
        editor->disconnect(this);
}

// Creates the pane's actions through one helper, so that naming, tooltip, shortcut scope and
// connection are the same throughout. Handlers look up the current editor when triggered and do
// nothing if there is no tab.
void EditorPane::createActions()
{
    // An empty key sequence means the action gets neither a shortcut nor a key in its tooltip;
    // Save and Save As use this and write their tooltips themselves.
    auto make = [this](const char* name, const QString& text, const QKeySequence& keys,
                       auto handler) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setToolTip(text + QStringLiteral(" (") +
                               keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        }
        // The pane's keys work wherever the focus is inside it, and nowhere else.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut with this context counts from the widgets its action was added to. Without
        // this call, the keys of actions on the toolbar would work only there, and those of
        // actions missing from it, such as Close or Replace, would not work at all.
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    actNew = make("ActEditorNew", QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_N),
                  [this] { newScript(); });
    // The path is used only if the dialog was accepted; openFile then reports its own errors.
    actOpen =
        make("ActEditorOpen", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
            QString path;
            if (m_dialogs->runFileDialog(openDialog(), &path))
                openFile(path);
        });
    // Ctrl+S belongs to the window too (save output); the script takes it while it has the
    // focus (ScriptEditor), so this action shows the key without owning it.
    actSave = make("ActEditorSave", QStringLiteral("Save"), {}, [this] {
        if (ScriptEditor* e = currentEditor())
            save(e);
    });
    actSave->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    actSaveAs = make("ActEditorSaveAs", QStringLiteral("Save As"), {}, [this] {
        if (ScriptEditor* e = currentEditor())
            saveAs(e);
    });
    actSaveAs->setToolTip(QStringLiteral("Save As (Ctrl+Shift+S)"));
    actClose =
        make("ActEditorClose", QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
            if (m_tabs->currentIndex() >= 0)
                closeTab(m_tabs->currentIndex());
        });
    actRun = make("ActEditorRun", QStringLiteral("Run"), QKeySequence(Qt::Key_F5),
                  [this] { runCurrent(); });
    actRunSelection = make("ActEditorRunSelection", QStringLiteral("Run selection"),
                           QKeySequence(Qt::Key_F9), [this] { runSelection(); });
    actFind = make("ActEditorFind", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F),
                   [this] { showFindBar(false); });
    actReplace = make("ActEditorReplace", QStringLiteral("Replace"),
                      QKeySequence(Qt::CTRL | Qt::Key_H), [this] { showFindBar(true); });
    actFindNext = make("ActEditorFindNext", QStringLiteral("Find next"), QKeySequence(Qt::Key_F3),
                       [this] { findNext(true); });
    actGoToLine = make("ActEditorGoToLine", QStringLiteral("Go to line"),
                       QKeySequence(Qt::CTRL | Qt::Key_G), [this] { showGoToBar(); });
    actComment = make("ActEditorComment", QStringLiteral("Comment"),
                      QKeySequence(Qt::CTRL | Qt::Key_Slash), [this] {
                          if (ScriptEditor* e = currentEditor())
                              e->commentLines();
                      });
    actUncomment = make("ActEditorUncomment", QStringLiteral("Uncomment"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash), [this] {
                            if (ScriptEditor* e = currentEditor())
                                e->uncommentLines();
                        });
    // With Shift held, many keyboard layouts report the slash key as a question mark, so both
    // forms are bound. setShortcuts replaces the key given to make but leaves the tooltip that
    // make wrote.
    actUncomment->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash),
                                QKeySequence(Qt::CTRL | Qt::Key_Question)});
    actRunCell = make("ActEditorRunCell", QStringLiteral("Run cell"),
                      QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { runCell(false); });
    // Qt tells the main Return key from the keypad's Enter, so each needs its own entry, here and
    // for the advancing variant below.
    actRunCell->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actRunCellAdvance =
        make("ActEditorRunCellAdvance", QStringLiteral("Run cell and advance"),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), [this] { runCell(true); });
    actRunCellAdvance->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)});
    // Ctrl+0 is the window's (the console's focus): zoom has no key back to its start.
    actZoomIn = make("ActEditorZoomIn", QStringLiteral("Zoom in"),
                     QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoomBy(1); });
    // On layouts where plus is the shifted equals key, Ctrl and that key without Shift arrive as
    // Ctrl+=, so both zoom in.
    actZoomIn->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    actZoomOut = make("ActEditorZoomOut", QStringLiteral("Zoom out"),
                      QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoomBy(-1); });
}

int EditorPane::count() const
{
    return m_tabs->count();
}

// Null for an index outside the tabs, which closeTab relies on. Loops that run up to count() use
// the result unchecked, so nothing but ScriptEditor widgets may be added to m_tabs.
ScriptEditor* EditorPane::editorAt(int index) const
{
    return qobject_cast<ScriptEditor*>(m_tabs->widget(index));
}

ScriptEditor* EditorPane::currentEditor() const
{
    return qobject_cast<ScriptEditor*>(m_tabs->currentWidget());
}

// Finds the tab that holds a file, also when the path reaches it by another route. If /a/x.m is a
// link to /b/y.m and the tab has /b/y.m, the absolute paths differ but both resolve to /b/y.m.
// Opening and saving use this to keep one file from having two tabs.
ScriptEditor* EditorPane::editorFor(const QString& path) const
{
    const QFileInfo wanted(path);
    const QString absolute = wanted.absoluteFilePath();
    // Empty when the file does not exist. The loop tests for that, because two different missing
    // files would otherwise compare equal by their empty canonical paths; for them only the
    // absolute path counts.
    const QString canonical = wanted.canonicalFilePath();
    for (int i = 0; i < count(); ++i) {
        ScriptEditor* e = editorAt(i);
        if (e->isUntitled())
            continue;
        if (e->filePath() == absolute ||
            (!canonical.isEmpty() && QFileInfo(e->filePath()).canonicalFilePath() == canonical))
            return e;
    }
    return nullptr;
}

bool EditorPane::hasUnsavedChanges() const
{
    for (int i = 0; i < count(); ++i) {
        if (editorAt(i)->hasUnsavedChanges())
            return true;
    }
    return false;
}

// Wires an editor to the pane and makes it the current tab. Call it once per editor, since a
// second call would double the connections. Text put in before the call, as openFile does with
// load, raises no textChanged here and so is not noted in m_changedSinceCopy; text set afterwards
// is.
ScriptEditor* EditorPane::addEditor(ScriptEditor* editor)
{
    connect(editor, &QsciScintilla::modificationChanged, this, [this, editor] {
        updateTab(editor);
        emit stateChanged();
    });
    // Marks the script's recovery copy as out of date; writeRecoveryCopies clears the mark once
    // the new text is written.
    connect(editor, &QsciScintilla::textChanged, this,
            [this, editor] { m_changedSinceCopy.insert(editor); });
    // Scintilla counts lines from 0 and breakpointToggled carries them from 1, so a click beside
    // the first line sends 1. Clicks in margins beyond the first two are ignored. The menu signal
    // below passes its line on unchanged.
    connect(editor, &QsciScintilla::marginClicked, this,
            [this, editor](int margin, int line, Qt::KeyboardModifiers) {
                if (margin <= 1)
                    emit breakpointToggled(editor, line + 1);
            });
    connect(editor, &ScriptEditor::marginMenuRequested, this,
            [this, editor](int line, const QPoint& at) {
                emit breakpointMenuRequested(editor, line, at);
            });
    // By now the editor is partly destroyed, so the pointer serves only as a key and must not be
    // used to reach the object. Its copy's file is not deleted here but queued for the next
    // writeRecoveryCopies or removeRecoveryCopies.
    connect(editor, &QObject::destroyed, this, [this, editor] {
        m_changedSinceCopy.remove(editor);
        if (const QString copy = m_copies.take(editor); !copy.isEmpty())
            m_staleCopies << copy;
    });
    connect(editor, &ScriptEditor::saveRequested, this, [this, editor] { save(editor); });
    connect(editor, &ScriptEditor::saveAsRequested, this, [this, editor] { saveAs(editor); });
    connect(editor, &ScriptEditor::charTyped, this,
            [this, editor] { emit completionWanted(editor); });
    // Editors in hidden tabs can move their cursor too, and the status line describes just the
    // visible one.
    connect(editor, &QsciScintilla::cursorPositionChanged, this, [this, editor] {
        if (editor == currentEditor())
            updateStatus();
    });
    // The editor may have been prepared before the font or zoom last changed, so both are set at
    // this point, ahead of the tab being shown.
    editor->setEditorFont(m_font);
    editor->zoomTo(m_zoom);
    const int index = m_tabs->addTab(editor, editor->displayName());
    updateTab(editor);
    m_tabs->setCurrentIndex(index);
    editor->setFocus();
    emit stateChanged();
    return editor;
}

// Rewrites the tab's title and tooltip from the editor's state; a read-only script with changes
// reads "name.m [read-only] *". An editor without a tab, such as one just removed by closeTab, is
// skipped.
void EditorPane::updateTab(ScriptEditor* editor)
{
    const int index = m_tabs->indexOf(editor);
    if (index < 0)
        return;
    QString title = editor->displayName();
    if (editor->isFileReadOnly())
        title += QStringLiteral(" [read-only]");
    if (editor->hasUnsavedChanges())
        title += QStringLiteral(" *");
    m_tabs->setTabText(index, title);
    m_tabs->setTabToolTip(index, editor->isUntitled()
                                     ? editor->displayName()
                                     : QDir::toNativeSeparators(editor->filePath()));
}

// Starts watching the editor's file unless it has none, it is missing on disk or it is watched
// already. That makes repeated calls harmless, and the save paths call it after each successful
// write, since a replaced file can lose its watch.
void EditorPane::watch(ScriptEditor* editor)
{
    if (!editor->isUntitled() && QFileInfo::exists(editor->filePath()) &&
        !m_watcher->files().contains(editor->filePath()))
        m_watcher->addPath(editor->filePath());
}

// Opens the file or goes to the tab that has it. False means that the user declined a large file
// or that loading failed; no tab is added then. line and column count from 1, and a line of 0 or
// less leaves the cursor where it is.
bool EditorPane::openFile(const QString& path, int line, int column)
{
    ScriptEditor* editor = editorFor(path);
    const QFileInfo info(path);
    // Asked only for files that are not open yet. The size is shown with one decimal: 5767168
    // bytes divided by 1048576 reads "5.5 MB".
    if (!editor && info.isFile() && info.size() > ScriptFile::kLargeFile &&
        m_dialogs->question(
            window(), QStringLiteral("Open script"),
            QStringLiteral("\"%1\" is %2 MB large, more than a script usually is.\r\n"
                           "Open it in the editor anyway?")
                .arg(QDir::toNativeSeparators(path))
                .arg(double(info.size()) / (1024 * 1024), 0, 'f', 1)) != QMessageBox::Yes)
        return false;
    if (!editor) {
        // Loaded before it becomes a tab, so a failure needs nothing more than deleting it.
        ScriptEditor* fresh = takeEditor();
        fresh->setDarkTheme(m_dark);
        QString error;
        if (!fresh->load(path, &error)) {
            delete fresh;
            m_dialogs->information(window(), QStringLiteral("Open script"), error);
            return false;
        }
        editor = addEditor(fresh);
        watch(editor);
    } else {
        m_tabs->setCurrentWidget(editor);
    }
    if (line > 0) {
        editor->goToLine(line);
        if (column > 0)
            editor->setCursorPosition(line - 1, column - 1);
    }
    editor->setFocus();
    return true;
}

// Builds an editor ahead of time, so that opening a script does not have to wait for its
// construction and styling. The first call also switches on refilling: from then on takeEditor
// schedules a new spare whenever it hands one out. With a spare in place nothing is built.
void EditorPane::prepareEditor()
{
    m_prepareWanted = true;
    if (m_spare)
        return;
    m_spare = new ScriptEditor(this);
    // Hidden explicitly, because Qt shows children that were never hidden by name when their
    // parent is shown, and the spare would then appear on top of the pane.
    m_spare->hide();
    m_spare->ensurePolished();
}

bool EditorPane::hasPreparedEditor() const
{
    return !m_spare.isNull();
}

// Hands out the prepared editor, or builds one if none is ready. The result has m_tabs as parent
// but is not a tab yet: the caller sets the theme, since setDarkTheme does not reach the spare,
// and then passes it to addEditor or deletes it.
ScriptEditor* EditorPane::takeEditor()
{
    if (!m_spare)
        return new ScriptEditor(m_tabs);
    ScriptEditor* editor = m_spare;
    // Cleared so that prepareEditor sees an empty place and builds the next spare instead of
    // returning early.
    m_spare = nullptr;
    editor->setParent(m_tabs);
    // The next one once this open has been painted, never in its way.
    if (m_prepareWanted)
        QTimer::singleShot(kPrepareAgainMs, this, &EditorPane::prepareEditor);
    return editor;
}

ScriptEditor* EditorPane::newScript()
{
    ScriptEditor* editor = takeEditor();
    editor->setDarkTheme(m_dark);
    // The counter only goes up and is shared with restoreSession, so closing untitled1.m does not
    // free its name: the next one is untitled2.m.
    editor->setUntitledName(QStringLiteral("untitled%1.m").arg(++m_untitledCounter));
    return addEditor(editor);
}

// Gives a tab to a path whose file need not exist yet. A tab already on that path is returned as
// it is, which keeps two editors from writing to one file.
ScriptEditor* EditorPane::newScriptFor(const QString& path)
{
    if (ScriptEditor* open = editorFor(path)) {
        m_tabs->setCurrentWidget(open);
        return open;
    }
    ScriptEditor* editor = takeEditor();
    editor->setDarkTheme(m_dark);
    editor->startNewFile(path);
    return addEditor(editor);
}

// Saves to the script's own file, or through saveAs if it has none or may not be written. False
// means that the user declined or that writing failed. closeTab, allowClose and runCurrent stop on
// it, so a path that leaves the text unsaved must not return true.
bool EditorPane::save(ScriptEditor* editor)
{
    if (editor->isUntitled() || editor->isFileReadOnly())
        return saveAs(editor);
    // Another program's changes since we read the file would be lost without a word.
    if (QFileInfo::exists(editor->filePath()) && editor->changedOnDisk() &&
        m_dialogs->question(
            window(), QStringLiteral("File changed on disk"),
            QStringLiteral("\"%1\" was changed by another program since it was opened here.\r\n"
                           "Save over those changes?")
                .arg(QDir::toNativeSeparators(editor->filePath()))) != QMessageBox::Yes)
        return false;
    QString error;
    // In a folder the user may not write, the file cannot be replaced in one step; writing into
    // it is the only way, but a crash midway would leave it half-written.
    const bool inPlace =
        QFileInfo::exists(editor->filePath()) && !ScriptFile::canReplace(editor->filePath());
    if (inPlace &&
        m_dialogs->question(
            window(), QStringLiteral("Save script"),
            QStringLiteral("The folder of \"%1\" cannot be written, so the file cannot be "
                           "replaced safely in one step.\r\n"
                           "Save in place (the file is overwritten; a crash during the save "
                           "could leave it incomplete)?")
                .arg(QDir::toNativeSeparators(editor->filePath()))) != QMessageBox::Yes)
        return false;
    if (!(inPlace ? editor->saveInPlace(&error) : editor->save(&error))) {
        m_dialogs->information(window(), QStringLiteral("Save script"), error);
        return false;
    }
    // The write may have created the file or replaced it, and in both cases the watcher may not
    // have it at this point.
    watch(editor);
    updateTab(editor);
    emit saved(editor);
    return true;
}

// Asks for a name and moves the script to it. The tab keeps its editor, so cursor, undo history
// and connections to the pane carry over. False leaves the script on its earlier path if the
// dialog was cancelled or the name is taken by another tab.
bool EditorPane::saveAs(ScriptEditor* editor)
{
    QFileDialog* dialog = saveDialog();
    if (!editor->isUntitled())
        dialog->selectFile(editor->filePath());
    else
        dialog->selectFile(editor->displayName());
    QString path;
    if (!m_dialogs->runFileDialog(dialog, &path))
        return false;
    // Finding the same editor is allowed: the user chose the script's present name again.
    if (ScriptEditor* other = editorFor(path); other && other != editor) {
        // Two tabs on one file would overwrite each other's text.
        m_dialogs->information(window(), QStringLiteral("Save script"),
                               QStringLiteral("\"%1\" is open in another tab; close that one "
                                              "first or choose another name.")
                                   .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // Read before the save, because afterwards filePath() gives the new path and the old one could
    // no longer be taken off the watcher.
    const QString old = editor->filePath();
    QString error;
    if (!editor->saveAs(path, &error)) {
        m_dialogs->information(window(), QStringLiteral("Save script"), error);
        return false;
    }
    // editorFor runs after the move, so it looks for some tab that still uses the old file; only
    // without one does the watch end. An untitled script had no path to stop watching.
    if (!old.isEmpty() && old != editor->filePath() && !editorFor(old))
        m_watcher->removePath(old);
    watch(editor);
    updateTab(editor);
    emit stateChanged();
    emit saved(editor);
    return true;
}

int EditorPane::askSaveChanges(ScriptEditor* editor)
{
    // The tab is brought to the front first, so the user sees the text the question is about.
    // allowClose depends on this when it goes through several scripts.
    m_tabs->setCurrentWidget(editor);
    return m_dialogs->questionYesNoCancel(
        window(), QStringLiteral("Save changes?"),
        QStringLiteral("\"%1\" has changes that are not saved.\r\nSave them?")
            .arg(editor->isUntitled() ? editor->displayName()
                                      : QDir::toNativeSeparators(editor->filePath())));
}

// Closes a tab after offering to save it. Returns false and leaves the tab open for a bad index, a
// Cancel, or a save that was declined or failed; answering No drops the changes.
bool EditorPane::closeTab(int index)
{
    ScriptEditor* editor = editorAt(index);
    if (!editor)
        return false;
    if (editor->hasUnsavedChanges()) {
        const int answer = askSaveChanges(editor);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !save(editor))
            return false;
    }
    // Read after the save, which may have gone through saveAs and changed the path.
    const QString path = editor->filePath();
    // The index is looked up again because the dialogs above may have run an event loop in which
    // tabs changed places.
    m_tabs->removeTab(m_tabs->indexOf(editor));
    // removeTab takes the page out without deleting it. Deletion is put off because the close may
    // have been started from one of the editor's own events; when it happens, the destroyed
    // handler queues the recovery copy for removal.
    editor->deleteLater();
    // Works only after removeTab, as editorFor would otherwise find the closing editor itself and
    // the watch would stay.
    if (!path.isEmpty() && !editorFor(path))
        m_watcher->removePath(path);
    emit stateChanged();
    return true;
}

// Asks about the unsaved scripts in tab order and returns false at the first Cancel or
// unsuccessful save. It closes no tab, and scripts saved before a Cancel stay saved.
bool EditorPane::allowClose()
{
    for (int i = 0; i < count(); ++i) {
        ScriptEditor* editor = editorAt(i);
        if (!editor->hasUnsavedChanges())
            continue;
        const int answer = askSaveChanges(editor);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !save(editor))
            return false;
    }
    return true;
}

void EditorPane::runCurrent()
{
    ScriptEditor* editor = currentEditor();
    if (!editor)
        return;
    // Octave reads the script from disk, so the text has to be there first. An untitled script
    // needs a file even if nothing was typed. If the save does not go through, nothing runs,
    // rather than an older text.
    if ((editor->hasUnsavedChanges() || editor->isUntitled()) && !save(editor))
        return;
    // The hook is called after the save, so it finds the file as it will run. Its true answer
    // makes the last argument of runCommand false; without a hook the argument is true.
    const bool readAnew = m_prepareRun && m_prepareRun(editor);
    emit runLines({octave_run::runCommand(editor->filePath(),
                                          m_directory ? m_directory() : QString(), !readAnew)});
}

// Runs what textToRun gives and works out which line it starts on: the first line of the
// selection, or the cursor's line if nothing is selected. Text of nothing but blanks is not run.
void EditorPane::runSelection()
{
    ScriptEditor* editor = currentEditor();
    if (!editor)
        return;
    int line = 0, index = 0;
    if (editor->hasSelectedText()) {
        int lineTo = 0, indexTo = 0;
        editor->getSelection(&line, &index, &lineTo, &indexTo);
    } else {
        editor->getCursorPosition(&line, &index);
    }
    const QString text = editor->textToRun();
    // Within a line the selection starts after its first column; the block still starts
    // on that line, so Octave's line numbers stay the editor's (its columns do not).
    if (!text.trimmed().isEmpty())
        runBlock(editor, text, line + 1);
}

void EditorPane::runCell(bool next)
{
    ScriptEditor* editor = currentEditor();
    if (!editor)
        return;
    int first = 0, last = 0;
    editor->cellAtCursor(&first, &last);
    QString text;
    for (int i = first; i <= last; ++i)
        text += editor->text(i);
    if (!text.trimmed().isEmpty())
        runBlock(editor, text, first + 1);
    // Also done when the cell was blank and nothing ran, so repeated presses get past empty cells.
    // After the last cell the cursor stays.
    if (next && last + 1 < editor->lines()) {
        editor->setCursorPosition(last + 1, 0);
        editor->ensureLineVisible(last + 1);
    }
}

// Clears run folders whose process has ended. The id is read from the name that runBlock gives:
// vantrel-run-1234-AbCdEf belongs to process 1234. This window's own folder is kept, since its
// process is still running.
void EditorPane::removeRunFoldersOfEndedWindows()
{
    // A window that was killed leaves its folder (and the block that ran last) behind.
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& entry :
         temp.entryInfoList({QStringLiteral("vantrel-run-*")}, QDir::Dirs | QDir::NoSymLinks)) {
        const qint64 pid = leftovers::processIdIn(entry.fileName(), QStringLiteral("vantrel-run-"),
                                                  QStringLiteral("-"));
#ifdef Q_OS_UNIX
        // The temporary folder may be shared, and folders of other users are not ours to remove.
        if (entry.ownerId() != ::getuid())
            continue;
#endif
        // A name without a usable number gives no positive id, so such a folder is left alone.
        if (pid > 0 && leftovers::processGone(pid))
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

// Empty until the first block has been run, as runBlock creates the folder on demand.
QString EditorPane::runFolder() const
{
    return m_runFolder && m_runFolder->isValid() ? m_runFolder->path() : QString();
}

// Writes the block to a file of its own and emits the command that runs it. The folder is made at
// the first block and reused afterwards, which is also when leftovers of ended windows are
// cleared. firstLine counts from 1 and goes into the padding, so that line numbers reported by
// Octave match the editor.
void EditorPane::runBlock(ScriptEditor* editor, const QString& text, int firstLine)
{
    if (!m_runFolder || !m_runFolder->isValid()) {
        removeRunFoldersOfEndedWindows();
        // mkdtemp: readable by its owner only; removed with everything in it when we end.
        m_runFolder = std::make_unique<QTemporaryDir>(
            QDir::tempPath() +
            QStringLiteral("/vantrel-run-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!m_runFolder->isValid()) {
            m_dialogs->information(
                window(), QStringLiteral("Run selection"),
                QStringLiteral("No folder for the code to run could be made "
                               "in %1: %2")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), m_runFolder->errorString()));
            // Dropped so that runFolder stays empty and the next run tries again from the start.
            m_runFolder.reset();
            return;
        }
    }
    // A name of its own for every run: Octave would reuse the text of an earlier file by the same
    // name that it read in the same second.
    const QString file = QDir(m_runFolder->path())
                             .filePath(QStringLiteral("vantrel_run_%1_%2.m")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(++m_runCounter));
    QString error;
    if (!ScriptFile::writePrivately(file, octave_run::paddedSelection(text, firstLine), &error)) {
        m_dialogs->information(window(), QStringLiteral("Run selection"), error);
        return;
    }
    // Keyed by the file name without .m, for example vantrel_run_1234_3 for the third block of
    // process 1234; editorOfRun expects this form. Entered before the signal, so a receiver that
    // asks at once finds it.
    m_runSources.insert(QFileInfo(file).completeBaseName(), editor);
    emit runLines({octave_run::sourceCommand(m_runFolder->path(), file)});
}

// Finds the editor a block came from. Null for an unknown name, and also once the tab is closed:
// the editor can outlive its tab until its deletion, so having an entry is not enough.
ScriptEditor* EditorPane::editorOfRun(const QString& name) const
{
    ScriptEditor* editor = m_runSources.value(name);
    return editor && m_tabs->indexOf(editor) >= 0 ? editor : nullptr;
}

void EditorPane::showAt(ScriptEditor* editor, int line, int column)
{
    m_tabs->setCurrentWidget(editor);
    if (line > 0) {
        const int at = std::min(line, editor->lines()) - 1;
        const QString text = editor->text(at);
        // Octave counts characters; the editor counts bytes of UTF-8.
        const int index =
            column > 0
                ? int(text.left(std::min<qsizetype>(column - 1, text.size())).toUtf8().size())
                : 0;
        editor->setCursorPosition(at, index);
        editor->ensureLineVisible(at);
    }
    editor->setFocus();
}

void EditorPane::fileChangedOnDisk(const QString& path)
{
    // A rename over the file (as careful programs save, us included) ends the watch: renew it.
    if (QFileInfo::exists(path) && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
    // The question is put only for the script in view. For the others, the check made when their
    // tab is selected finds the change later.
    if (ScriptEditor* editor = editorFor(path)) {
        if (editor == currentEditor() && isVisible())
            offerReload(editor);
    }
}

void EditorPane::checkFilesOnDisk()
{
    if (ScriptEditor* editor = currentEditor())
        offerReload(editor);
}

// Tells the user once about a change made to the file elsewhere and offers to load it. It is
// reached from the watcher, from tab switches and from window activation, so one change can bring
// several calls.
void EditorPane::offerReload(ScriptEditor* editor)
{
    // The dialogs below can run an event loop, and closing one activates the window again, which
    // would bring a second question on top of the first. The flag blocks that, so code added after
    // it is set must not return without clearing it.
    if (m_checkingDisk || !editor->changedSinceAcknowledged())
        return;
    m_checkingDisk = true;
    // Acknowledged before asking, so a No is not followed by the same question at the next
    // activation. save() tests changedOnDisk() instead and so can still ask before writing over
    // the file.
    editor->acknowledgeDiskState();
    const QString name = QDir::toNativeSeparators(editor->filePath());
    const bool gone = !QFileInfo::exists(editor->filePath());
    if (gone) {
        m_dialogs->information(window(), QStringLiteral("File changed on disk"),
                               QStringLiteral("\"%1\" was deleted or moved by another program.\r\n"
                                              "The text stays here; save it to write it again.")
                                   .arg(name));
        editor->markFileGone();
    } else {
        // The loss of changes is mentioned only if there are any.
        const QString text =
            editor->hasUnsavedChanges()
                ? QStringLiteral("\"%1\" was changed by another program.\r\nReload it and lose "
                                 "the changes made here?")
                : QStringLiteral("\"%1\" was changed by another program.\r\nReload it?");
        if (m_dialogs->question(window(), QStringLiteral("File changed on disk"), text.arg(name)) ==
            QMessageBox::Yes) {
            QString error;
            if (!editor->reload(&error))
                m_dialogs->information(window(), QStringLiteral("Reload script"), error);
            updateTab(editor);
        }
    }
    m_checkingDisk = false;
}

void EditorPane::changeEvent(QEvent* e)
{
    // This event comes on gaining and on losing activation; the check is wanted on return to the
    // window. It is deferred so that no dialog opens while the event is still being handled.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, &EditorPane::checkFilesOnDisk);
    QWidget::changeEvent(e);
}

// Opens the bar with or without the replace row and closes the go-to bar, so the two are not open
// together. A selection within one line becomes the search text; one that spans lines cannot fit
// the field, and the earlier text stays.
void EditorPane::showFindBar(bool withReplace)
{
    m_goToBar->hide();
    m_replaceRow->setVisible(withReplace);
    m_findBar->show();
    if (ScriptEditor* e = currentEditor();
        e && e->hasSelectedText() && !e->selectedText().contains(QLatin1Char('\n')))
        m_findEdit->setText(e->selectedText());
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

// Searches for plain text, not a pattern, and matches parts of words too. It wraps round at the
// end of the script, so "Not found" means nowhere in it, not just below the cursor.
bool EditorPane::findNext(bool forward)
{
    ScriptEditor* e = currentEditor();
    const QString what = m_findEdit->text();
    if (!e || what.isEmpty())
        return false;
    int line = 0, index = 0;
    if (!forward && e->hasSelectedText()) {
        // Searching backwards starts before the match that is selected now.
        int l2 = 0, i2 = 0;
        e->getSelection(&line, &index, &l2, &i2);
    } else {
        e->getCursorPosition(&line, &index);
    }
    const bool found = e->findFirst(what, false, m_matchCase->isChecked(), false, true, forward,
                                    line, index, true);
    m_findStatus->setText(found ? QString() : QStringLiteral("Not found"));
    return found;
}

void EditorPane::replaceOne()
{
    ScriptEditor* e = currentEditor();
    if (!e || e->isReadOnly() || m_findEdit->text().isEmpty())
        return;
    const Qt::CaseSensitivity cs =
        m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Replaces only if the selection is a match under the same case rule as the search. With "foo"
    // to become "bar", the first press may just select a "foo"; the second replaces it and selects
    // the next one.
    if (e->hasSelectedText() && e->selectedText().compare(m_findEdit->text(), cs) == 0)
        e->replaceSelectedText(m_replaceEdit->text());
    findNext(true);
}

// Replaces the matches in the whole script and returns how many there were; 0 also covers a
// read-only script, an empty search text or no tab. The undo action around the loop makes one undo
// take back the lot.
int EditorPane::replaceAll()
{
    ScriptEditor* e = currentEditor();
    if (!e || e->isReadOnly() || m_findEdit->text().isEmpty())
        return 0;
    int replaced = 0;
    e->beginUndoAction();
    // From the top, without wrapping, so each replacement is looked at once.
    bool found = e->findFirst(m_findEdit->text(), false, m_matchCase->isChecked(), false, false,
                              true, 0, 0, false);
    // findNext goes on behind the inserted text. Replacing "a" by "aa" in "aa" therefore gives
    // "aaaa" and a count of 2; with wrapping on, the inserted letters would be found again and the
    // loop would not end.
    while (found) {
        e->replace(m_replaceEdit->text());
        ++replaced;
        found = e->findNext();
    }
    e->endUndoAction();
    m_findStatus->setText(QStringLiteral("%1 replaced").arg(replaced));
    return replaced;
}

void EditorPane::showGoToBar()
{
    if (!currentEditor())
        return;
    // The two bars take turns in the same place; showFindBar does the reverse.
    m_findBar->hide();
    m_goToBar->show();
    m_goToEdit->setFocus();
    m_goToEdit->selectAll();
}

void EditorPane::goToEntered()
{
    bool ok = false;
    const int line = m_goToEdit->text().toInt(&ok);
    ScriptEditor* e = currentEditor();
    if (!ok || !e)
        return;
    m_goToBar->hide();
    e->goToLine(line);
}

// Built at first use and then kept, so the dialog comes up again in the folder where it was last
// used. saveDialog works the same way.
QFileDialog* EditorPane::openDialog()
{
    if (m_openDialog)
        return m_openDialog;
    m_openDialog = new QFileDialog(this, QStringLiteral("Open script"));
    m_openDialog->setObjectName(QStringLiteral("DlgEditorOpen"));
    m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    m_openDialog->setNameFilters(
        {QStringLiteral("Octave scripts (*.m)"), QStringLiteral("All files (*)")});
    return m_openDialog;
}

QFileDialog* EditorPane::saveDialog()
{
    if (m_saveDialog)
        return m_saveDialog;
    m_saveDialog = new QFileDialog(this, QStringLiteral("Save script as"));
    m_saveDialog->setObjectName(QStringLiteral("DlgEditorSaveAs"));
    m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_saveDialog->setFileMode(QFileDialog::AnyFile);
    m_saveDialog->setNameFilters(
        {QStringLiteral("Octave scripts (*.m)"), QStringLiteral("All files (*)")});
    // Added when the name is typed without a suffix: "test" is returned as "test.m", which is also
    // the path saveAs compares with the open tabs.
    m_saveDialog->setDefaultSuffix(QStringLiteral("m"));
    return m_saveDialog;
}

// Describes the open tabs for restoreSession. With a recovery folder given, the text of each
// unsaved script is also written there and its file named in the entry; an empty folder name means
// no copies. The editors are not changed.
EditorSession EditorPane::session(const QString& recoveryFolder) const
{
    EditorSession s;
    int copies = 0;
    for (int i = 0; i < count(); ++i) {
        ScriptEditor* e = editorAt(i);
        EditorSession::File f;
        f.path = e->filePath();
        if (!recoveryFolder.isEmpty() && e->hasUnsavedChanges() &&
            recovery_copies::preparePrivateFolder(recoveryFolder)) {
            // The process id keeps two windows that end together apart.
            const QString copy = QDir(recoveryFolder)
                                     .filePath(QStringLiteral("unsaved-%1-%2.m")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(++copies));
            QByteArray bytes;
            QString ignored;
            // The copy is UTF-8 whatever the script's own encoding is. If writing fails, the entry
            // has no copy.
            if (ScriptFile::encode(e->text(), ScriptFile::Encoding::Utf8, &bytes) &&
                ScriptFile::writePrivately(copy, bytes, &ignored))
                f.recovery = copy;
        }
        // An untitled script without a copy leaves nothing to restore.
        if (f.path.isEmpty() && f.recovery.isEmpty())
            continue;
        e->getCursorPosition(&f.line, &f.column);
        // The index counts entries, not tabs: if the first tab is skipped as empty and untitled
        // and the second is current, this gives 0. It is taken before the entry is appended, when
        // the size equals the entry's index.
        if (e == currentEditor())
            s.current = int(s.files.size());
        s.files << f;
    }
    return s;
}

// Reopens the scripts of a session in their order, adding to whatever tabs exist. The editors are
// built directly, which leaves the prepared spare for the next open.
void EditorPane::restoreSession(const EditorSession& session)
{
    ScriptEditor* current = nullptr;
    for (int i = 0; i < session.files.size(); ++i) {
        const EditorSession::File& f = session.files[i];
        QByteArray recovered;
        QString error;
        const bool hasCopy =
            !f.recovery.isEmpty() && ScriptFile::read(f.recovery, &recovered, &error);
        // A file that went away since is dropped quietly, unless unsaved text of it is left.
        if (!hasCopy && !QFileInfo(f.path).isFile())
            continue;
        auto* editor = new ScriptEditor(m_tabs);
        editor->setDarkTheme(m_dark);
        // Three cases: a script that never had a file gets a new untitled name, one whose file is
        // gone keeps its path as a new file, and an existing file is loaded. The second happens
        // only with a copy, as the check above dropped the rest.
        if (f.path.isEmpty()) {
            editor->setUntitledName(QStringLiteral("untitled%1.m").arg(++m_untitledCounter));
        } else if (!QFileInfo(f.path).isFile()) {
            editor->startNewFile(f.path);
        } else if (!editor->load(f.path, &error)) {
            delete editor;
            continue;
        }
        if (hasCopy) {
            // Shown as the script's unsaved text, also over a file it may not write.
            const bool readOnly = editor->isReadOnly();
            editor->setReadOnly(false);
            editor->setText(ScriptFile::decode(recovered).text);
            editor->setReadOnly(readOnly);
            // Removed only now that its text is in the editor.
            QFile::remove(f.recovery);
        }
        addEditor(editor);
        watch(editor);
        // The file may have become shorter since the session was saved: line index 80 in a script
        // of 50 lines becomes 49.
        editor->setCursorPosition(std::min(f.line, editor->lines() - 1), f.column);
        // Only up and down: before the tab is laid out it is a few pixels wide, and scrolling
        // to the cursor's column would hide the start of every line.
        editor->ensureLineVisible(editor->lines() > f.line ? f.line : editor->lines() - 1);
        // Compared with the entry's index, since dropped entries shift the tabs. The editor is
        // remembered and selected after the loop, because addEditor makes every restored tab
        // current in turn. If the entry was dropped, the last one restored stays in front.
        if (i == session.current)
            current = editor;
    }
    if (current)
        m_tabs->setCurrentWidget(current);
}

// Brings the copies in the folder up to date with the open scripts, for use after a window that
// ended without saving. Meant to be called again and again: scripts without new text cost no
// write, and copies of saved or closed scripts are deleted.
void EditorPane::writeRecoveryCopies(const QString& folder)
{
    for (const QString& stale : std::as_const(m_staleCopies))
        QFile::remove(stale);
    m_staleCopies.clear();
    for (int i = 0; i < count(); ++i) {
        ScriptEditor* e = editorAt(i);
        if (!e->hasUnsavedChanges()) {
            // take removes the entry too, so a later change starts with a new copy instead of
            // counting as covered.
            if (const QString copy = m_copies.take(e); !copy.isEmpty())
                QFile::remove(copy);
            continue;
        }
        // Both conditions matter. A script filled by restoreSession got its text before it was
        // connected, so it has no change mark, and it is written because it has no copy yet.
        if (m_copies.contains(e) && !m_changedSinceCopy.contains(e))
            continue;
        // Without the folder no other copy could be written either, so the round ends. The change
        // marks stay, and the next call tries again.
        if (!recovery_copies::preparePrivateFolder(folder))
            return;
        // A script keeps its file name from round to round, so its newer text replaces the older
        // instead of adding files.
        QString copy = m_copies.value(e);
        if (copy.isEmpty())
            copy = QDir(folder).filePath(recovery_copies::runningCopyName(
                QCoreApplication::applicationPid(), ++m_copyCounter));
        QString ignored;
        // The script's path is stored along with the text, which lets takeRecoveryCopies return
        // the text to the right file. The mark is cleared only after a successful write, so a
        // failed one is repeated.
        if (ScriptFile::writePrivately(copy, recovery_copies::encode(e->filePath(), e->text()),
                                       &ignored)) {
            m_copies.insert(e, copy);
            m_changedSinceCopy.remove(e);
        }
    }
}

// Deletes the files of open and closed scripts alike and forgets their names. The scripts
// themselves keep their unsaved text.
void EditorPane::removeRecoveryCopies()
{
    for (const QString& copy : std::as_const(m_copies))
        QFile::remove(copy);
    for (const QString& stale : std::as_const(m_staleCopies))
        QFile::remove(stale);
    m_copies.clear();
    m_staleCopies.clear();
    // Whatever is unsaved now gets a fresh copy at the next round.
    for (int i = 0; i < count(); ++i)
        m_changedSinceCopy.insert(editorAt(i));
}

// Brings back the text left by windows that have ended and returns how many copies were taken. A
// copy goes to the tab that has its script, else to the script loaded from disk, else to a new tab
// on its path if the file is gone.
int EditorPane::takeRecoveryCopies(const QString& folder)
{
    int taken = 0;
    for (const recovery_copies::Found& found : recovery_copies::ofEndedWindows(folder)) {
        ScriptEditor* editor = nullptr;
        if (!found.scriptPath.isEmpty()) {
            editor = editorFor(found.scriptPath);
            if (!editor && QFileInfo(found.scriptPath).isFile()) {
                QString error;
                auto* fresh = new ScriptEditor(m_tabs);
                fresh->setDarkTheme(m_dark);
                if (fresh->load(found.scriptPath, &error)) {
                    editor = addEditor(fresh);
                    watch(editor);
                } else {
                    delete fresh;
                }
            }
            if (!editor && !QFileInfo::exists(found.scriptPath))
                editor = newScriptFor(found.scriptPath);
        }
        // Reached for scripts that had no path, and also if the file exists but could not be
        // loaded. The text then appears as an untitled script instead of being dropped.
        if (!editor)
            editor = newScript();
        // Shown as the script's unsaved text, also over a file it may not write.
        const bool readOnly = editor->isReadOnly();
        editor->setReadOnly(false);
        editor->setText(found.text);
        editor->setReadOnly(readOnly);
        m_tabs->setCurrentWidget(editor);
        // From here on the text is in the editor. Setting it raised textChanged, so
        // writeRecoveryCopies treats it as new and makes a copy under this window's name.
        QFile::remove(found.copy);
        ++taken;
    }
    return taken;
}

void EditorPane::setDarkTheme(bool dark)
{
    // Kept for editors made later, which are given the theme before they become tabs; this also
    // covers a spare prepared under the other theme.
    m_dark = dark;
    for (int i = 0; i < count(); ++i)
        editorAt(i)->setDarkTheme(dark);
}

// The message stays until the next call, as updateStatus does not touch it. It shares the status
// bar, so it is out of sight while no script is open.
void EditorPane::showMessage(const QString& text)
{
    m_statusMessage->setText(text);
}

QString EditorPane::message() const
{
    return m_statusMessage->text();
}
