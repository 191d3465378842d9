#pragma once

#include "console/ConsoleModel.h"
#include "ConsoleGlyphs.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QRawFont>
#include <QTimer>
#include <vector>

class QMenu;

// The console OctavePrompt: paints a ConsoleModel and turns keys, mouse and clipboard into its
// operations. Output is painted at most once a frame however many writes arrive.
class TCmdBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TCmdBox(QWidget* parent = nullptr);
    ~TCmdBox() override;

    void SetOutputColors(ConsoleColour fg, ConsoleColour bg);
    void WriteText(QByteArrayView bytes);
    void WriteLine(QByteArrayView bytes);
    // Output of one of Octave's streams (ConsoleModel::kStdOut, kStdErr), each assembling its
    // own lines; see ConsoleModel::writeStreamText.
    void WriteStreamText(int stream, QByteArrayView bytes, ConsoleColour fg, ConsoleColour bg);
    // Shows the streams' unfinished lines, for when Octave goes quiet (a prompt shows them too).
    void FlushStreams();
    // With completion on, Tab raises TabPressed instead of inserting a TAB.
    void SetTabCompletes(bool on) { m_tabCompletes = on; }
    bool TabCompletes() const { return m_tabCompletes; }
    // If a line is already open it takes the new prompt and keeps what has been typed.
    void OpenInputLine(QByteArrayView prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                       ConsoleColour inputFg, ConsoleColour inputBg);
    // An input line without prompt that continues the last output line, for Octave's questions.
    void OpenInlineInput(ConsoleColour inputFg, ConsoleColour inputBg);
    bool IsInputOpen() const { return m_model.isInputOpen(); }
    // Shows line after the open prompt as if typed and entered there, without raising Input;
    // what was typed on the line so far moves below it.
    void EnterLine(QByteArrayView line);
    void ClearOutput();
    bool SaveLines(const QString& fileName, QString* errorMessage);
    bool HasSelection() const { return m_model.hasSelection(); }
    void CopySelection();
    void Paste();
    void SelectAll();
    // Finds text in the output on from the selection (ConsoleModel::findNext), selects it and
    // scrolls it into view; false when it is nowhere.
    bool FindText(const QString& text, bool backward, bool caseSensitive = false);

    ConsoleModel& model() { return m_model; }
    const ConsoleModel& model() const { return m_model; }
    int LineCount() const { return ConsoleModel::kLineCount; }
    int HistoryMax() const { return HistoryModel::kRecallMax; }

    static QColor colour(ConsoleColour c);
    // The console's own colours (its white ground, black, blue and red text) in their dark
    // counterparts; other colours stay. The console is dark also when the desktop's palette is.
    void setDarkTheme(bool dark);
    bool isDark() const;
    // A colour as the console paints it now.
    QColor shown(ConsoleColour c) const;
    static constexpr int TabWidth = 60;
    static constexpr int GraphicalCharacterWidth = 10;
    static constexpr int CaretWidth = 1;
    static constexpr int CaretHeight = 10;
    static constexpr int CaretYShift = 3;
    static constexpr int CaretInterval = 500;
    static constexpr ConsoleColour InputSelColor = ConsoleColour::Blue;
    static constexpr ConsoleColour InputSelBackGround = ConsoleColour::White;

    // True while the view sticks to the newest output; false once the user has scrolled up.
    bool AutoFollow() const { return m_follow; }
    int lineHeight() const { return m_lineHeight; }
    // Number of screen rows the text takes with the current width.
    int visualRowCount();
    // Lays out and repaints now instead of at the next frame.
    void flushUpdates();
    // Paints the viewport before returning, with whatever else of the window is waiting: what
    // the window marks for repainting after this goes to a later frame.
    void paintNow();
    // The menu the right mouse button shows; the caller owns it.
    QMenu* createContextMenu(QWidget* parent);
    // Where a point of the viewport falls in the text.
    ConsolePos positionAt(QPointF viewportPoint);
    // Where the caret of the open input line is in the viewport, laid out now (no paint needed);
    // empty without an input line.
    QRect CaretRect();

signals:
    void Input(TCmdBox* box, const QByteArray& text);
    void InterruptRequested();
    // Tab on the open input line while completion is on (SetTabCompletes).
    void TabPressed(TCmdBox* box);
    // The viewport's rect has been painted: what a person sees from now on, for measuring.
    void painted(const QRect& rect);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct LineLayout {
        std::uint64_t revision = ~std::uint64_t{0};
        int width = -1;
        // A long line out of view is only estimated; it is laid out when it comes into view.
        bool exact = false;
        int estimatedRows = 1;
        std::vector<int> rowStarts; // first cell of each screen row; always begins with 0

        int rows() const { return exact ? static_cast<int>(rowStarts.size()) : estimatedRows; }
    };
    struct RowRef {
        int line = 0; // display line
        int sub = 0;  // screen row within it
    };
    // What one row of the viewport shows: a row of a line as it stood at a revision, at a width.
    // The input line never matches (its caret and text change without a revision).
    struct ShownRow {
        static constexpr std::int64_t kUnknown = -1;
        static constexpr std::int64_t kEmpty = -2; // below the last row
        std::int64_t line = kUnknown;              // absolute line number
        int sub = 0;
        std::uint64_t revision = 0;
        int width = 0;
        bool operator==(const ShownRow&) const = default;
        bool known() const { return line != kUnknown; }
    };
    // What the paints drew besides the rows' text: when any of it changes, all of them change.
    struct ShownLook {
        ConsolePos selStart;
        ConsolePos selEnd;
        bool dark = false;
        bool operator==(const ShownLook&) const = default;
    };

    void scheduleUpdate();
    void openTypeAhead();
    void refreshNow();
    void waitForScreen();
    // Schedules the rows that changed; returns what it scheduled.
    QRegion repaintChanged();
    ShownRow shownRowAt(int visualRow) const;
    void updateMetrics();
    void ensureLayout();
    void sumRows();
    bool layoutLinesInView(int width);
    const std::vector<int>& rowStartsOf(int displayLine);
    void afterOutput();
    void noticeClears();
    QRect inputLineRect() const;
    void layoutCells(const ConsoleLine& cells, int width, std::vector<int>& rowStarts) const;
    const ConsoleLine& displayCells(int displayLine) const;
    ConsolePos positionOf(int displayLine, int cell) const;
    RowRef rowRef(int visualRow) const;
    int rowEnd(int displayLine, int sub);
    void syncScrollBar();
    void rememberTop();
    void commitInput();
    void autoEnter();
    void afterEdit();
    void restartCaret();
    void copyToSelectionClipboard();
    QRect caretAt(int firstRow) const;
    void paintRow(QPainter& p, int displayLine, int sub, int y, ConsolePos selStart,
                  ConsolePos selEnd);

    ConsoleModel m_model;
    bool m_tabCompletes = false;
    std::uint64_t m_clearsSeen = 0;
    int m_layoutWidth = 1;
    QTimer m_repaintTimer;
    QTimer m_caretTimer;
    QTimer m_waitTimer;
    bool m_waitsForScreen = false;
    bool m_caretOn = true;
    bool m_follow = true;
    bool m_darkTheme = false;
    bool m_darkNow = false; // taken at each paint
    bool m_adjustingScroll = false;
    bool m_dragging = false;
    std::int64_t m_topLine = 0;
    int m_topSub = 0;

    int m_lineHeight = 15;
    int m_ascent = 12;
    int m_margin = 3;
    ConsoleGlyphs m_glyphs{TabWidth, GraphicalCharacterWidth};
    QList<quint32> m_runGlyphs;
    QList<QPointF> m_runPositions;
    QRawFont m_fallbackFont;
    QList<quint32> m_fallbackGlyphs;
    QList<QPointF> m_fallbackPositions;

    std::vector<LineLayout> m_layouts; // by storage slot
    LineLayout m_inputLayout;
    ConsoleLine m_composite; // the line that shows the open input line
    int m_compositeRow = -1;
    int m_displayLines = 0;
    std::vector<int> m_rowPrefix; // first screen row of each display line, plus the total
    QRect m_caretRect;
    // The rows as last painted, by viewport row, so that output paints only the rows it changed.
    std::vector<ShownRow> m_shown;
    ShownLook m_shownLook;
    int m_shownFirst = -1; // the first row in view when they were painted
    bool m_repaintingChanged = false;
};
