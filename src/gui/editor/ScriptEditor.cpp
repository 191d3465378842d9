#include "editor/ScriptEditor.h"

#include "editor/OctaveFold.h"
#include "editor/OctaveIndent.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <Qsci/qscilexeroctave.h>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

QsciScintilla::EolMode eolModeFor(ScriptFile::LineEnd lineEnd)
{
    switch (lineEnd) {
    case ScriptFile::LineEnd::CrLf:
        return QsciScintilla::EolWindows;
    case ScriptFile::LineEnd::Cr:
        return QsciScintilla::EolMac;
    case ScriptFile::LineEnd::Lf:
        break;
    }
    return QsciScintilla::EolUnix;
}

constexpr int kLinesForLaterFolds = 5000;

bool isSave(const QKeyEvent* e)
{
    return e->key() == Qt::Key_S && (e->modifiers() & Qt::ControlModifier) &&
           !(e->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    m_lexer = new QsciLexerOctave(this);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_lexer->setDefaultFont(mono);
    m_lexer->setFont(mono);
    setLexer(m_lexer);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginsFont(mono);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setIndentationWidth(2);
    setTabWidth(4);
    setTabIndents(true);
    setBackspaceUnindents(true);
    setCaretLineVisible(true);
    setEolMode(EolUnix);
    setWrapMode(WrapNone);
    // The horizontal scroll bar only once a line shown is wider than the view: Scintilla's
    // fixed width of 2000 pixels put a bar under every script, and its paint was a tenth of the
    // time from `edit` to the text on the screen.
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // Folds come from Octave's blocks and cells as this program reads them (updateStructure),
    // not from the lexer, which knows no cells.
    setFolding(BoxedTreeFoldStyle, 2);
    SendScintilla(SCI_SETPROPERTY, "fold", "0");
    m_cellMarker = markerDefine(Underline);
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 16);
    m_breakpointMarker = markerDefine(Circle);
    setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), m_breakpointMarker);
    setMarkerForegroundColor(QColor(0x90, 0x10, 0x10), m_breakpointMarker);
    m_conditionMarker = markerDefine(Circle);
    setMarkerBackgroundColor(QColor(0xf0, 0x90, 0x20), m_conditionMarker);
    setMarkerForegroundColor(QColor(0x90, 0x10, 0x10), m_conditionMarker);
    // Defined last, so that it is drawn over a breakpoint's dot on the same line.
    m_stopMarker = markerDefine(RightArrow);
    setMarkerBackgroundColor(QColor(0xf0, 0xb0, 0x00), m_stopMarker);
    setMarkerForegroundColor(QColor(0x80, 0x50, 0x00), m_stopMarker);
    setMarginMarkerMask(1,
                        (1 << m_stopMarker) | (1 << m_breakpointMarker) | (1 << m_conditionMarker));
    // A click in the numbers or the symbols toggles a breakpoint (EditorPane).
    setMarginSensitivity(0, true);
    setMarginSensitivity(1, true);
    // Completion is offered by the host from Octave's names (charTyped), never by QScintilla.
    setAutoCompletionSource(AcsNone);
    SendScintilla(SCI_AUTOCSETIGNORECASE, 0UL);
    SendScintilla(SCI_AUTOCSETAUTOHIDE, 1UL);
    SendScintilla(SCI_AUTOCSETDROPRESTOFWORD, 1UL);
    setDarkTheme(false);
    connect(this, &QsciScintilla::linesChanged, this, &ScriptEditor::updateMarginWidth);
    updateMarginWidth();
    m_structureTimer = new QTimer(this);
    m_structureTimer->setSingleShot(true);
    connect(m_structureTimer, &QTimer::timeout, this, &ScriptEditor::updateStructure);
    connect(this, &QsciScintilla::textChanged, this, [this] {
        // The folds are worked out over the whole text: in a long file only once typing pauses.
        m_structureTimer->start(lines() > kLinesForLaterFolds ? 300 : 0);
    });
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int) { emit charTyped(); });
}

void ScriptEditor::setEditorFont(const QFont& font)
{
    // With a lexer the styles carry the font: QWidget::setFont alone changes nothing shown.
    m_lexer->setDefaultFont(font);
    m_lexer->setFont(font);
    setMarginsFont(font);
    updateMarginWidth();
}

void ScriptEditor::updateStructure()
{
    // One line at a time: a long script is never held a second time as a list of lines.
    const int n = lines();
    octave_fold::LevelWalker walker;
    markerDeleteAll(m_cellMarker);
    for (int i = 0; i < n; ++i) {
        const QString line = text(i);
        const octave_fold::Level found = walker.next(line);
        int level = SC_FOLDLEVELBASE + found.depth;
        if (found.header)
            level |= SC_FOLDLEVELHEADERFLAG;
        if (int(SendScintilla(SCI_GETFOLDLEVEL, i)) != level)
            SendScintilla(SCI_SETFOLDLEVEL, i, level);
        if (i > 0 && octave_fold::isCellHeader(line))
            markerAdd(i - 1, m_cellMarker);
    }
}

QString ScriptEditor::textBeforeCursor() const
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    // index counts bytes of UTF-8.
    return QString::fromUtf8(text(line).toUtf8().left(index));
}

void ScriptEditor::showCompletions(const QString& word, const QStringList& candidates)
{
    if (candidates.isEmpty() || !textBeforeCursor().endsWith(word)) {
        if (isListActive())
            cancelList();
        return;
    }
    if (candidates.size() == 1 && candidates.constFirst() == word) {
        if (isListActive())
            cancelList();
        return;
    }
    const char separator = char(SendScintilla(SCI_AUTOCGETSEPARATOR));
    const QByteArray list = candidates.join(QLatin1Char(separator)).toUtf8();
    SendScintilla(SCI_AUTOCSHOW, static_cast<unsigned long>(word.toUtf8().size()),
                  list.constData());
}

void ScriptEditor::cellAtCursor(int* first, int* last) const
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    QStringList all;
    for (int i = 0; i < lines(); ++i)
        all << text(i);
    const octave_fold::Cell cell = octave_fold::cellAt(all, line);
    *first = cell.first;
    *last = cell.last;
}

void ScriptEditor::updateMarginWidth()
{
    setMarginWidth(0, QStringLiteral("0%1").arg(std::max(lines(), 99)));
}

void ScriptEditor::setDarkTheme(bool dark)
{
    const QColor paper = dark ? QColor(0x1e, 0x1f, 0x22) : QColor(Qt::white);
    const QColor ink = dark ? QColor(0xdc, 0xdc, 0xdc) : QColor(Qt::black);
    m_lexer->setDefaultPaper(paper);
    m_lexer->setPaper(paper);
    m_lexer->setDefaultColor(ink);
    if (dark) {
        m_lexer->setColor(ink, QsciLexerOctave::Default);
        m_lexer->setColor(QColor(0x7f, 0xb3, 0x6a), QsciLexerOctave::Comment);
        m_lexer->setColor(QColor(0x6c, 0x9e, 0xf8), QsciLexerOctave::Keyword);
        m_lexer->setColor(QColor(0xd6, 0x9a, 0x6b), QsciLexerOctave::Number);
        m_lexer->setColor(QColor(0xe6, 0xc0, 0x7b), QsciLexerOctave::SingleQuotedString);
        m_lexer->setColor(QColor(0xe6, 0xc0, 0x7b), QsciLexerOctave::DoubleQuotedString);
        m_lexer->setColor(QColor(0xc5, 0x86, 0xc0), QsciLexerOctave::Command);
        m_lexer->setColor(ink, QsciLexerOctave::Operator);
        m_lexer->setColor(ink, QsciLexerOctave::Identifier);
    } else {
        // The lexer's own light colours.
        for (int style = 0; style <= QsciLexerOctave::DoubleQuotedString; ++style)
            m_lexer->setColor(m_lexer->defaultColor(style), style);
    }
    setCaretForegroundColor(ink);
    setCaretLineBackgroundColor(dark ? QColor(0x2a, 0x2c, 0x31) : QColor(0xf4, 0xf6, 0xff));
    setMarginsBackgroundColor(dark ? QColor(0x2b, 0x2d, 0x30) : QColor(0xf0, 0xf0, 0xf0));
    setMarginsForegroundColor(dark ? QColor(0x8a, 0x8f, 0x98) : QColor(0x80, 0x80, 0x80));
    setMatchedBraceBackgroundColor(dark ? QColor(0x3b, 0x51, 0x4d) : QColor(0xc8, 0xe6, 0xc9));
    setMatchedBraceForegroundColor(ink);
    setUnmatchedBraceForegroundColor(QColor(0xe0, 0x40, 0x40));
    setSelectionBackgroundColor(dark ? QColor(0x21, 0x42, 0x83) : QColor(0xad, 0xd6, 0xff));
    setSelectionForegroundColor(ink);
    setFoldMarginColors(dark ? QColor(0x2b, 0x2d, 0x30) : QColor(0xf0, 0xf0, 0xf0),
                        dark ? QColor(0x2b, 0x2d, 0x30) : QColor(0xf0, 0xf0, 0xf0));
    setMarkerBackgroundColor(dark ? QColor(0x8a, 0x8f, 0x98) : QColor(0x90, 0x90, 0x90),
                             m_cellMarker);
}

QString ScriptEditor::displayName() const
{
    return m_path.isEmpty() ? m_untitledName : QFileInfo(m_path).fileName();
}

void ScriptEditor::setTextBytes(QByteArrayView text)
{
    // Nothing to undo, so no copy of the whole text in the undo history either; the buffer is
    // allocated once for all of it. Every insertion is also told to the accessibility layer as
    // a QString of its own, placed by counting the characters before it: the text goes in a
    // megabyte of whole lines at a time, the last first, each at the start.
    constexpr qsizetype kPiece = 1024 * 1024;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(text.size() + 1));
    std::vector<qsizetype> starts;
    for (qsizetype from = 0; from < text.size();) {
        starts.push_back(from);
        qsizetype to = std::min(text.size(), from + kPiece);
        if (to < text.size()) {
            const qsizetype lineEnd = text.sliced(to).indexOf('\n');
            to = lineEnd < 0 ? text.size() : to + lineEnd + 1;
        }
        from = to;
    }
    qsizetype end = text.size();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const QByteArray piece = text.sliced(*it, end - *it).toByteArray();
        SendScintilla(SCI_INSERTTEXT, 0UL, piece.constData());
        end = *it;
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
}

ScriptEditor::DiskState ScriptEditor::diskState(const QString& path, bool withBytes)
{
    DiskState state;
    const QFileInfo info(path);
    state.exists = info.exists();
    if (!state.exists)
        return state;
    state.size = info.size();
    state.modified = info.lastModified();
    if (withBytes) {
        QString ignored;
        QByteArray bytes;
        ScriptFile::read(path, &bytes, &ignored);
        state.hash = contentHash(bytes);
    }
    return state;
}

bool ScriptEditor::load(const QString& path, QString* error)
{
    QByteArray bytes;
    if (!ScriptFile::read(path, &bytes, error))
        return false;
    if (bytes.contains('\0')) {
        // The editor's text ends at the first NUL byte; saving would cut the file there.
        *error =
            QStringLiteral("\"%1\" holds binary data and is not opened as a script.").arg(path);
        return false;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    m_lineEnd = ScriptFile::detectLineEnd(bytes);
    setReadOnly(false);
    if (const std::optional<qsizetype> body = ScriptFile::utf8Body(bytes)) {
        // UTF-8 as Scintilla holds it: its bytes go in as they are, never made a QString.
        m_encoding = *body > 0 ? ScriptFile::Encoding::Utf8Bom : ScriptFile::Encoding::Utf8;
        m_lineBytes = {};
        setEolMode(eolModeFor(m_lineEnd));
        setTextBytes(QByteArrayView(bytes).sliced(*body));
    } else {
        ScriptFile::Decoded decoded = ScriptFile::decode(bytes);
        m_encoding = decoded.encoding;
        m_lineBytes = std::move(decoded.lines);
        setEolMode(eolModeFor(m_lineEnd));
        setText(decoded.text);
    }
    setModified(false);
    m_fileGone = false;
    m_fileReadOnly = ScriptFile::isReadOnly(m_path);
    setReadOnly(m_fileReadOnly);
    DiskState now = diskState(m_path, false);
    now.hash = contentHash(bytes);
    setDiskState(now);
    return true;
}

void ScriptEditor::startNewFile(const QString& path)
{
    m_path = QFileInfo(path).absoluteFilePath();
    m_lineEnd = ScriptFile::LineEnd::Lf;
    m_encoding = ScriptFile::Encoding::Utf8;
    m_lineBytes = {};
    m_fileReadOnly = false;
    m_fileGone = false;
    setDiskState(DiskState{});
    setEolMode(EolUnix);
    setText(QString());
    setModified(false);
}

bool ScriptEditor::reload(QString* error)
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    const int first = firstVisibleLine();
    if (!load(m_path, error))
        return false;
    setCursorPosition(std::min(line, lines() - 1), index);
    setFirstVisibleLine(first);
    return true;
}

bool ScriptEditor::write(const QString& path, QString* error, bool inPlace)
{
    QByteArray bytes;
    ScriptFile::LineBytes lineBytes = m_lineBytes;
    if (m_encoding == ScriptFile::Encoding::Latin1) {
        // Lines nobody touched keep their bytes; a file that was almost UTF-8 stays what it was.
        bytes = ScriptFile::encodeLines(text(), &lineBytes);
    } else if (!ScriptFile::encode(text(), m_encoding, &bytes)) {
        *error = QStringLiteral("The text could not be encoded.");
        return false;
    }
    const bool written = inPlace ? ScriptFile::writeInPlace(path, bytes, error)
                                 : ScriptFile::writeAtomically(path, bytes, error);
    if (!written)
        return false;
    m_lineBytes = std::move(lineBytes);
    DiskState now = diskState(path, false);
    now.hash = contentHash(bytes);
    setDiskState(now);
    return true;
}

bool ScriptEditor::save(QString* error)
{
    if (m_path.isEmpty()) {
        *error = QStringLiteral("The script has no file name yet.");
        return false;
    }
    return write(m_path, error) && finishSave();
}

bool ScriptEditor::saveInPlace(QString* error)
{
    if (m_path.isEmpty()) {
        *error = QStringLiteral("The script has no file name yet.");
        return false;
    }
    return write(m_path, error, true) && finishSave();
}

bool ScriptEditor::finishSave()
{
    m_fileGone = false;
    setModified(false);
    emit modificationChanged(false);
    return true;
}

bool ScriptEditor::saveAs(const QString& path, QString* error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!write(absolute, error))
        return false;
    m_path = absolute;
    m_fileReadOnly = false;
    m_fileGone = false;
    setReadOnly(false);
    setModified(false);
    emit modificationChanged(false);
    return true;
}

void ScriptEditor::setDiskState(const DiskState& state)
{
    m_disk = state;
    m_seen = state;
}

bool ScriptEditor::differsFrom(const DiskState& known) const
{
    if (m_path.isEmpty())
        return false;
    const DiskState now = diskState(m_path, false);
    if (now.exists != known.exists)
        return true;
    if (!now.exists)
        return false;
    if (now.size == known.size && now.modified == known.modified)
        return false;
    // A touch or our own rename can change the time alone; only other bytes are a change.
    return diskState(m_path, true).hash != known.hash;
}

void ScriptEditor::markFileGone()
{
    // QScintilla can only clear its modified flag, so this one is kept beside it.
    m_fileGone = true;
    emit modificationChanged(true);
}

void ScriptEditor::acknowledgeDiskState()
{
    m_seen = diskState(m_path, true);
}

void ScriptEditor::selectedLineRange(int* first, int* last) const
{
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    if (lineFrom < 0) {
        int index = 0;
        getCursorPosition(first, &index);
        *last = *first;
        return;
    }
    *first = lineFrom;
    // A selection that ends at the start of a line does not take that line in.
    *last = indexTo == 0 && lineTo > lineFrom ? lineTo - 1 : lineTo;
}

void ScriptEditor::commentLines()
{
    if (isReadOnly())
        return;
    int first = 0, last = 0;
    selectedLineRange(&first, &last);
    beginUndoAction();
    for (int line = first; line <= last; ++line)
        insertAt(QStringLiteral("% "), line, 0);
    endUndoAction();
}

void ScriptEditor::uncommentLines()
{
    if (isReadOnly())
        return;
    int first = 0, last = 0;
    selectedLineRange(&first, &last);
    beginUndoAction();
    for (int line = first; line <= last; ++line) {
        const QString t = text(line);
        int i = 0;
        while (i < t.size() && (t[i] == QLatin1Char(' ') || t[i] == QLatin1Char('\t')))
            ++i;
        if (i >= t.size() || (t[i] != QLatin1Char('%') && t[i] != QLatin1Char('#')))
            continue;
        int end = i + 1;
        if (end < t.size() && t[end] == QLatin1Char(' '))
            ++end;
        // Columns are counted in bytes of UTF-8 by the editor.
        const int fromCol = int(t.left(i).toUtf8().size());
        const int toCol = int(t.left(end).toUtf8().size());
        setSelection(line, fromCol, line, toCol);
        removeSelectedText();
    }
    endUndoAction();
}

void ScriptEditor::goToLine(int line)
{
    const int target = std::clamp(line, 1, std::max(1, lines())) - 1;
    setCursorPosition(target, 0);
    ensureLineVisible(target);
    setFocus();
}

QString ScriptEditor::textToRun() const
{
    if (hasSelectedText())
        return selectedText();
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    return text(line);
}

void ScriptEditor::paintEvent(QPaintEvent* e)
{
    QsciScintilla::paintEvent(e);
    if (!std::exchange(m_painted, true))
        QMetaObject::invokeMethod(this, &ScriptEditor::firstPainted, Qt::QueuedConnection);
}

bool ScriptEditor::event(QEvent* e)
{
    // The window's Ctrl+S saves the console's output; while a script has the focus it saves the
    // script, so the key is claimed before it can become the window's shortcut.
    if (e->type() == QEvent::ShortcutOverride && isSave(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QsciScintilla::event(e);
}

void ScriptEditor::newLineWithIndent()
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    const int width = indentationWidth() > 0 ? indentationWidth() : tabWidth();
    const octave_indent::LineShape here = octave_indent::shape(text(line).left(index));
    if (here.outdent) {
        // Where the body above would put this line; a line the user placed elsewhere stays.
        int above = line - 1;
        while (above >= 0 && text(above).trimmed().isEmpty())
            --above;
        if (above >= 0) {
            const int body =
                indentation(above) + (octave_indent::shape(text(above)).indentNext ? width : 0);
            if (indentation(line) == body && body >= width) {
                setIndentation(line, body - width);
                getCursorPosition(&line, &index);
            }
        }
    }
    beginUndoAction();
    SendScintilla(SCI_NEWLINE);
    if (autoIndent() || here.indentNext) {
        const int next = line + 1;
        setIndentation(next, indentation(line) + (here.indentNext ? width : 0));
        SendScintilla(SCI_GOTOPOS, SendScintilla(SCI_GETLINEINDENTPOSITION, next));
    }
    endUndoAction();
}

void ScriptEditor::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier) && !isReadOnly() && !isListActive()) {
        newLineWithIndent();
        e->accept();
        return;
    }
    if (isSave(e)) {
        if (e->modifiers() & Qt::ShiftModifier)
            emit saveAsRequested();
        else
            emit saveRequested();
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

void ScriptEditor::setStopLine(int line)
{
    markerDeleteAll(m_stopMarker);
    if (line > 0 && line <= lines())
        markerAdd(line - 1, m_stopMarker);
}

int ScriptEditor::stopLine() const
{
    const int at = markerFindNext(0, 1 << m_stopMarker);
    return at < 0 ? 0 : at + 1;
}

void ScriptEditor::setBreakpoints(const QList<octave_breakpoints::Breakpoint>& breakpoints)
{
    markerDeleteAll(m_breakpointMarker);
    markerDeleteAll(m_conditionMarker);
    m_conditions.clear();
    for (const octave_breakpoints::Breakpoint& b : breakpoints) {
        if (b.line <= 0 || b.line > lines())
            continue;
        if (b.condition.isEmpty()) {
            markerAdd(b.line - 1, m_breakpointMarker);
            continue;
        }
        const int handle = markerAdd(b.line - 1, m_conditionMarker);
        if (handle >= 0)
            m_conditions.insert(handle, b.condition);
    }
}

QList<octave_breakpoints::Breakpoint> ScriptEditor::breakpoints() const
{
    QList<octave_breakpoints::Breakpoint> out;
    for (int at = markerFindNext(0, 1U << m_breakpointMarker); at >= 0;
         at = markerFindNext(at + 1, 1U << m_breakpointMarker))
        out << octave_breakpoints::Breakpoint{at + 1, {}};
    for (auto it = m_conditions.cbegin(); it != m_conditions.cend(); ++it) {
        const int at = markerLine(it.key());
        if (at >= 0)
            out << octave_breakpoints::Breakpoint{at + 1, it.value()};
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
    // Lines deleted under dots leave two on one line: one breakpoint, the conditional one.
    for (int i = int(out.size()) - 1; i > 0; --i) {
        if (out[i].line != out[i - 1].line)
            continue;
        out.removeAt(out[i].condition.isEmpty() ? i : i - 1);
    }
    return out;
}

void ScriptEditor::setBreakpointLines(const QList<int>& lines)
{
    QList<octave_breakpoints::Breakpoint> all;
    for (int line : lines)
        all << octave_breakpoints::Breakpoint{line, {}};
    setBreakpoints(all);
}

QList<int> ScriptEditor::breakpointLines() const
{
    QList<int> out;
    for (const octave_breakpoints::Breakpoint& b : breakpoints())
        out << b.line;
    return out;
}

QString ScriptEditor::breakpointCondition(int line) const
{
    for (const octave_breakpoints::Breakpoint& b : breakpoints())
        if (b.line == line)
            return b.condition;
    return {};
}

int ScriptEditor::marginLineAt(QPoint point) const
{
    int width = 0;
    for (int m = 0; m < margins(); ++m)
        width += marginWidth(m);
    if (point.x() < 0 || point.x() >= width)
        return 0;
    const int position = int(SendScintilla(SCI_POSITIONFROMPOINT, 0UL, long(point.y())));
    return int(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position))) + 1;
}

void ScriptEditor::contextMenuEvent(QContextMenuEvent* e)
{
    // Over the numbers and the dots the menu is the breakpoint's, not the text's.
    if (const int line = marginLineAt(e->pos()); line > 0 && line <= lines()) {
        emit marginMenuRequested(line, e->globalPos());
        e->accept();
        return;
    }
    QsciScintilla::contextMenuEvent(e);
}
