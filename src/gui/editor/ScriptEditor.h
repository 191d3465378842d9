#pragma once

#include "editor/OctaveBreakpoints.h"
#include "editor/ScriptFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <Qsci/qsciscintilla.h>
#include <QString>

class QsciLexerOctave;
class QTimer;

// One open script: QScintilla with Octave's colours, line numbers, brackets and indentation, and
// the file it came from, read and written byte for byte.
class ScriptEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget* parent = nullptr);

    // Reads the file; on failure leaves the editor as it was and says why.
    bool load(const QString& path, QString* error);
    // Writes the text to its file (or to path, which then becomes its file); on failure the
    // text, the file name and the unsaved mark stay as they were.
    bool save(QString* error);
    // The same, truncating the file and writing into it: for a file whose folder cannot be
    // written, after the user said so.
    bool saveInPlace(QString* error);
    bool saveAs(const QString& path, QString* error);
    // An empty script for a file that does not exist yet; the first save makes it.
    void startNewFile(const QString& path);
    // Reads the file again, dropping the text shown.
    bool reload(QString* error);

    QString filePath() const { return m_path; }
    bool isUntitled() const { return m_path.isEmpty(); }
    void setUntitledName(const QString& name) { m_untitledName = name; }
    // File name for the tab, or the untitled name.
    QString displayName() const;
    ScriptFile::LineEnd lineEnd() const { return m_lineEnd; }
    ScriptFile::Encoding encoding() const { return m_encoding; }
    // The file is not ours to write (Octave's own functions, say): shown, not changed.
    bool isFileReadOnly() const { return m_fileReadOnly; }

    // Changes not in the file: edits, or a file that went away under the text.
    bool hasUnsavedChanges() const { return isModified() || m_fileGone; }
    // The file was deleted or moved away: the text is all that is left of it.
    void markFileGone();

    // The file on disk is no longer what this editor read or wrote last (a save would
    // overwrite another program's work).
    bool changedOnDisk() const { return differsFrom(m_disk); }
    // ... and no longer what the user was last told about.
    bool changedSinceAcknowledged() const { return differsFrom(m_seen); }
    // Takes the disk's current state as told, so the same change is not offered twice.
    void acknowledgeDiskState();

    // Puts "% " before every line of the selection (or the cursor's line), or takes one comment
    // mark ("%" or "#", and one space after it) away from each.
    void commentLines();
    void uncommentLines();
    // 1-based line; places the cursor at its start and scrolls it into view.
    void goToLine(int line);
    // The arrow in the margin at the line (1-based) where a stopped program is; 0 for none.
    void setStopLine(int line);
    int stopLine() const;
    // The dots: where Octave has breakpoints in this file (lines 1-based), red, and orange for
    // one with a condition. They move with the text as lines are inserted or deleted above them.
    void setBreakpoints(const QList<octave_breakpoints::Breakpoint>& breakpoints);
    QList<octave_breakpoints::Breakpoint> breakpoints() const;
    void setBreakpointLines(const QList<int>& lines);
    QList<int> breakpointLines() const;
    // The condition of the breakpoint at line; empty for none (or no breakpoint).
    QString breakpointCondition(int line) const;
    // The line (1-based) under a point of the widget when the point is in a margin, else 0.
    int marginLineAt(QPoint point) const;
    // The selected text, or the cursor's line when nothing is selected.
    QString textToRun() const;

    void setDarkTheme(bool dark);
    // The font of the text and of the line numbers; zoom stays as it is.
    void setEditorFont(const QFont& font);

    // The text of the cursor's line up to the cursor.
    QString textBeforeCursor() const;
    // Shows the candidates for the word that ends at the cursor; nothing when the word there is
    // no longer word (the user typed on) or nothing is left.
    void showCompletions(const QString& word, const QStringList& candidates);
    // The cell (0-based first and last line) that holds the cursor.
    void cellAtCursor(int* first, int* last) const;
    // The text has been painted once: what is not needed for the first frame can follow.
    bool hasBeenPainted() const { return m_painted; }

signals:
    // Ctrl+S and Ctrl+Shift+S: taken here before the window's own shortcuts see them.
    void saveRequested();
    void saveAsRequested();
    // A character was typed: the place for completion to look at.
    void charTyped();
    // The context menu was asked for over the margin at line (1-based): the breakpoint's.
    void marginMenuRequested(int line, const QPoint& globalPos);
    // Once, after the frame of the first paint of the text.
    void firstPainted();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct DiskState {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        // What the file held, by a hash of its bytes: a copy of a long script would cost as much
        // as the editor's own text.
        size_t hash = 0;
    };
    static size_t contentHash(const QByteArray& bytes) { return qHash(QByteArrayView(bytes), 0); }
    bool write(const QString& path, QString* error, bool inPlace = false);
    bool finishSave();
    // Enter: the new line takes the indentation Octave's blocks ask for, and a closing word
    // (end, else ...) just typed moves out to its block's level.
    void newLineWithIndent();
    void selectedLineRange(int* first, int* last) const;
    void updateMarginWidth();
    // The whole text, UTF-8, as Scintilla holds it.
    void setTextBytes(QByteArrayView text);
    // Fold levels and the lines above cells, from the text; coalesced after edits.
    void updateStructure();
    static DiskState diskState(const QString& path, bool withBytes);
    bool differsFrom(const DiskState& known) const;
    void setDiskState(const DiskState& state);

    QsciLexerOctave* m_lexer = nullptr;
    QTimer* m_structureTimer = nullptr;
    int m_cellMarker = -1;
    int m_stopMarker = -1;
    int m_breakpointMarker = -1;
    int m_conditionMarker = -1;
    // The conditional dots' marker handles (which follow their lines) and their conditions.
    QHash<int, QString> m_conditions;
    QString m_path;
    QString m_untitledName;
    ScriptFile::LineEnd m_lineEnd = ScriptFile::LineEnd::Lf;
    ScriptFile::Encoding m_encoding = ScriptFile::Encoding::Utf8;
    ScriptFile::LineBytes m_lineBytes;
    bool m_fileReadOnly = false;
    bool m_fileGone = false;
    bool m_painted = false;
    // What this editor read or wrote last, and what the user was last told of.
    DiskState m_disk;
    DiskState m_seen;
};
