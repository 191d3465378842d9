#include "TCmdBox.h"

#include "console/ConsoleSave.h"
#include "ConsoleScrollBar.h"

#include <algorithm>
#include <cmath>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWindow>

namespace {

// About one frame: Octave's many tiny writes between two frames cost one repaint.
constexpr int kRepaintDelayMs = 16;
// How long after a paint the console counts as idle, for the wait on the display's copy.
constexpr int kIdleWaitMs = 4;
// Lines up to this many cells are laid out when they change; longer ones only once in view.
constexpr int kEagerLayoutCells = 1024;

// The 256-colour table of terminals: the 16 standard colours (as the classic console palette
// has them, which gives the console's own five), a 6 x 6 x 6 cube and 24 greys.
std::array<QRgb, 256> makePalette()
{
    std::array<QRgb, 256> table{};
    static constexpr QRgb standard[16] = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    for (int i = 0; i < 16; ++i)
        table[static_cast<std::size_t>(i)] = standard[i];
    static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        table[static_cast<std::size_t>(16 + i)] =
            qRgb(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    for (int i = 0; i < 24; ++i)
        table[static_cast<std::size_t>(232 + i)] = qRgb(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
    return table;
}

QFont consoleFont()
{
    QFont font(QStringLiteral("Courier New"));
    if (!QFontDatabase::hasFamily(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

TCmdBox::TCmdBox(QWidget* parent) : QAbstractScrollArea(parent), m_layouts(ConsoleModel::kLineCount)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBar(new ConsoleScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Every paint fills its whole rect: nothing behind the viewport (the frame, the splitter, the
    // window) needs painting first, which was most of the prompt's frame.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(consoleFont());
    updateMetrics();

    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(kRepaintDelayMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &TCmdBox::refreshNow);
    // Only X11's backing store makes the next frame wait for the display's copy of the last.
    m_waitsForScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setInterval(kIdleWaitMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &TCmdBox::waitForScreen);
    m_caretTimer.setInterval(CaretInterval);
    connect(&m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(m_caretRect.adjusted(-1, -1, 1, 1));
    });
}

TCmdBox::~TCmdBox() = default;

QColor TCmdBox::colour(ConsoleColour c)
{
    static const std::array<QRgb, 256> palette = makePalette();
    return QColor(palette[static_cast<std::size_t>(c)]);
}

void TCmdBox::setDarkTheme(bool dark)
{
    m_darkTheme = dark;
    viewport()->update();
}

bool TCmdBox::isDark() const
{
    return m_darkTheme || palette().color(QPalette::Base).lightness() < 128;
}

QColor TCmdBox::shown(ConsoleColour c) const
{
    if (!m_darkNow)
        return colour(c);
    switch (c) {
    case ConsoleColour::White:
        return QColor(0x1e, 0x1f, 0x22);
    case ConsoleColour::Black:
        return QColor(0xdc, 0xdc, 0xdc);
    case ConsoleColour::Blue:
        return QColor(0x6c, 0xb6, 0xff);
    case ConsoleColour::Red:
        return QColor(0xff, 0x7b, 0x72);
    case ConsoleColour::Silver:
        return QColor(0x6e, 0x72, 0x79);
    default:
        return colour(c);
    }
}

// --- operations the window calls ---------------------------------------------------------------

void TCmdBox::SetOutputColors(ConsoleColour fg, ConsoleColour bg)
{
    m_model.setOutputColours(fg, bg);
}

void TCmdBox::WriteText(QByteArrayView bytes)
{
    m_model.writeText(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    afterOutput();
}

void TCmdBox::WriteLine(QByteArrayView bytes)
{
    m_model.writeLine(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    afterOutput();
}

void TCmdBox::WriteStreamText(int stream, QByteArrayView bytes, ConsoleColour fg, ConsoleColour bg)
{
    m_model.writeStreamText(
        stream, std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), fg, bg);
    afterOutput();
}

void TCmdBox::FlushStreams()
{
    m_model.flushStreams();
    afterOutput();
}

void TCmdBox::afterOutput()
{
    noticeClears();
    scheduleUpdate();
}

void TCmdBox::noticeClears()
{
    // Octave's clc clears the console as Clear does: the view follows the newest output again.
    if (m_model.clearCount() != m_clearsSeen) {
        m_clearsSeen = m_model.clearCount();
        m_follow = true;
    }
}

void TCmdBox::OpenInputLine(QByteArrayView prompt, ConsoleColour promptFg, ConsoleColour promptBg,
                            ConsoleColour inputFg, ConsoleColour inputBg)
{
    const bool enterPending =
        m_model.openInputLine(std::string_view(prompt.data(), static_cast<size_t>(prompt.size())),
                              promptFg, promptBg, inputFg, inputBg);
    // Never raise Input from inside the caller's own call.
    if (enterPending)
        QTimer::singleShot(0, this, &TCmdBox::autoEnter);
    restartCaret();
    // The prompt is what the user waits for: painted now, not with the next frame.
    noticeClears();
    refreshNow();
}

void TCmdBox::OpenInlineInput(ConsoleColour inputFg, ConsoleColour inputBg)
{
    if (m_model.openInlineInput(inputFg, inputBg))
        QTimer::singleShot(0, this, &TCmdBox::autoEnter);
    restartCaret();
    noticeClears();
    refreshNow();
}

void TCmdBox::openTypeAhead()
{
    m_model.openInlineInput(ConsoleColour::Black, ConsoleColour::White);
    restartCaret();
    scheduleUpdate();
}

void TCmdBox::EnterLine(QByteArrayView line)
{
    // What the user has begun to type stays theirs, on a line of its own below the echo.
    std::string kept;
    if (m_model.isInputOpen()) {
        kept = m_model.inputText();
        m_model.selectInput();
    } else {
        m_model.openInlineInput(ConsoleColour::Black, ConsoleColour::White);
    }
    m_model.insertText(std::string_view(line.data(), static_cast<size_t>(line.size())));
    m_model.enter(nullptr);
    if (!kept.empty()) {
        m_model.openInlineInput(ConsoleColour::Black, ConsoleColour::White);
        m_model.insertText(kept);
    }
    m_follow = true;
    restartCaret();
    scheduleUpdate();
}

void TCmdBox::ClearOutput()
{
    m_model.clearOutput();
    m_clearsSeen = m_model.clearCount();
    m_follow = true;
    refreshNow();
}

bool TCmdBox::SaveLines(const QString& fileName, QString* errorMessage)
{
    return saveConsoleFile(fileName, m_model.saveBytes(), errorMessage);
}

void TCmdBox::CopySelection()
{
    if (!m_model.hasSelection())
        return;
    const std::string bytes = m_model.selectedBytes();
    QApplication::clipboard()->setText(
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TCmdBox::copyToSelectionClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_model.hasSelection())
        return;
    const std::string bytes = m_model.selectedBytes();
    clipboard->setText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())),
                       QClipboard::Selection);
}

void TCmdBox::Paste()
{
    const QByteArray text = QApplication::clipboard()->text().toUtf8();
    if (text.isEmpty())
        return;
    if (!m_model.isInputOpen())
        openTypeAhead();
    const bool enterNow =
        m_model.pasteText(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    afterEdit();
    if (enterNow)
        commitInput();
}

void TCmdBox::SelectAll()
{
    m_model.selectAll();
    viewport()->update();
}

void TCmdBox::commitInput()
{
    std::string text;
    if (!m_model.enter(&text))
        return;
    // Painted with the next frame, not now: the command should reach Octave before the window
    // spends a few milliseconds on pixels that Octave's answer will change anyway.
    m_follow = true;
    restartCaret();
    scheduleUpdate();
    emit Input(this, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void TCmdBox::autoEnter()
{
    if (!m_model.autoEnterPending() || !m_model.isInputOpen())
        return;
    m_model.clearAutoEnter();
    commitInput();
}

// --- layout --------------------------------------------------------------------------------------

void TCmdBox::updateMetrics()
{
    const QFontMetricsF fm(font());
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    m_ascent = static_cast<int>(std::ceil(fm.ascent()));
    m_glyphs.setFont(font());
    for (LineLayout& layout : m_layouts)
        layout.width = -1;
    m_inputLayout.width = -1;
    verticalScrollBar()->setSingleStep(1);
}

namespace {

struct CellMeasure {
    qreal advance;
    bool space;
};

// Greedy word wrap of n cells: a row breaks after its last space, or inside a word too long for
// a row. measure(i, x) gives cell i's advance at x and whether it is a space.
template <typename Measure>
void wrapRows(int n, int width, std::vector<int>& rowStarts, Measure measure)
{
    int rowStart = 0;
    int lastBreak = -1;
    qreal x = 0;
    for (int i = 0; i < n;) {
        const CellMeasure cell = measure(i, x);
        if (x + cell.advance > width && i > rowStart && !cell.space) {
            const int next = lastBreak > rowStart ? lastBreak : i;
            rowStarts.push_back(next);
            rowStart = next;
            i = next;
            lastBreak = -1;
            x = 0;
            continue;
        }
        x += cell.advance;
        ++i;
        if (cell.space)
            lastBreak = i;
    }
}

} // namespace

void TCmdBox::layoutCells(const ConsoleLine& cells, int width, std::vector<int>& rowStarts) const
{
    rowStarts.clear();
    rowStarts.push_back(0);
    const int n = cells.size();
    if (const char* bytes = cells.narrowData()) {
        // Plain ASCII in one style: a short line is one row without a look at its cells (with
        // a pixel to spare for the sums' rounding), a longer one is measured byte by byte.
        if (const qreal fixed = m_glyphs.fixedAsciiAdvance(); fixed > 0 && n * fixed <= width - 1)
            return;
        wrapRows(n, width, rowStarts, [&](int i, qreal) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            return CellMeasure{m_glyphs.asciiAdvance(b), b == ' '};
        });
        return;
    }
    wrapRows(n, width, rowStarts, [&](int i, qreal x) {
        const ConsoleCell cell = cells[i];
        return CellMeasure{m_glyphs.cellAdvance(cell, x), cell.isSpace()};
    });
}

const ConsoleLine& TCmdBox::displayCells(int displayLine) const
{
    if (displayLine == m_compositeRow)
        return m_composite;
    return m_model.line(displayLine);
}

void TCmdBox::ensureLayout()
{
    const int width = std::max(1, viewport()->width() - 2 * m_margin);
    m_layoutWidth = width;
    const int inputRow = m_model.inputRow();
    const int lines = std::max(m_model.lastUsedRow(), inputRow) + 1;

    m_compositeRow = inputRow;
    if (inputRow >= 0) {
        m_composite.clear();
        if (m_model.isInlineInput())
            m_composite = m_model.line(inputRow);
        else
            m_composite = m_model.promptCells();
        m_composite.insert(m_composite.size(), m_model.inputCells());
        layoutCells(m_composite, width, m_inputLayout.rowStarts);
    }

    // Every frame touches only what changed; a long line out of view costs its estimate.
    const qreal advance = std::max<qreal>(1, m_glyphs.asciiAdvance('x'));
    for (int i = 0; i < lines; ++i) {
        if (i == inputRow)
            continue;
        LineLayout& layout = m_layouts[static_cast<std::size_t>(m_model.slotOf(i))];
        const std::uint64_t revision = m_model.lineRevision(i);
        if (layout.revision == revision && layout.width == width)
            continue;
        const ConsoleLine& cells = m_model.line(i);
        layout.revision = revision;
        layout.width = width;
        layout.exact = cells.size() <= kEagerLayoutCells;
        if (layout.exact)
            layoutCells(cells, width, layout.rowStarts);
        else
            layout.estimatedRows =
                std::max(1, static_cast<int>(std::ceil(cells.size() * advance / width)));
    }
    m_displayLines = lines;
    sumRows();
    syncScrollBar();
    // Lines that come into view are laid out exactly, which can move the view: a few rounds.
    for (int round = 0; round < 4 && layoutLinesInView(width); ++round) {
        sumRows();
        syncScrollBar();
    }
}

void TCmdBox::sumRows()
{
    const int lines = m_displayLines;
    m_rowPrefix.resize(static_cast<std::size_t>(lines) + 1);
    int total = 0;
    for (int i = 0; i < lines; ++i) {
        m_rowPrefix[static_cast<std::size_t>(i)] = total;
        if (i == m_compositeRow)
            total += static_cast<int>(m_inputLayout.rowStarts.size());
        else
            total += m_layouts[static_cast<std::size_t>(m_model.slotOf(i))].rows();
    }
    m_rowPrefix[static_cast<std::size_t>(lines)] = total;
}

// Returns true when a line in view had only an estimate and its count of rows changed.
bool TCmdBox::layoutLinesInView(int width)
{
    const int total = m_rowPrefix.back();
    if (total == 0)
        return false;
    const int first = verticalScrollBar()->value();
    const int last = std::min(total - 1, first + viewport()->height() / m_lineHeight + 1);
    bool moved = false;
    for (int r = first; r <= last;) {
        const RowRef ref = rowRef(r);
        const int rowsBefore = m_rowPrefix[static_cast<std::size_t>(ref.line) + 1] -
                               m_rowPrefix[static_cast<std::size_t>(ref.line)];
        r += rowsBefore - ref.sub;
        if (ref.line == m_compositeRow)
            continue;
        LineLayout& layout = m_layouts[static_cast<std::size_t>(m_model.slotOf(ref.line))];
        if (layout.exact)
            continue;
        // One allocation at most, and none once the slot has held a line this long.
        layout.rowStarts.reserve(static_cast<std::size_t>(layout.estimatedRows) + 2);
        layoutCells(m_model.line(ref.line), width, layout.rowStarts);
        layout.exact = true;
        moved = moved || layout.rows() != rowsBefore;
    }
    return moved;
}

// The rows of a line, laid out now if it only had an estimate (a drag past the view's edge).
const std::vector<int>& TCmdBox::rowStartsOf(int displayLine)
{
    if (displayLine == m_compositeRow)
        return m_inputLayout.rowStarts;
    LineLayout& layout = m_layouts[static_cast<std::size_t>(m_model.slotOf(displayLine))];
    if (!layout.exact) {
        layoutCells(m_model.line(displayLine), m_layoutWidth, layout.rowStarts);
        layout.exact = true;
    }
    return layout.rowStarts;
}

int TCmdBox::visualRowCount()
{
    ensureLayout();
    return m_rowPrefix.empty() ? 0 : m_rowPrefix.back();
}

TCmdBox::RowRef TCmdBox::rowRef(int visualRow) const
{
    const auto it = std::upper_bound(m_rowPrefix.begin(), m_rowPrefix.end() - 1, visualRow);
    const int line = std::max(0, static_cast<int>(it - m_rowPrefix.begin()) - 1);
    return {line, visualRow - m_rowPrefix[static_cast<std::size_t>(line)]};
}

int TCmdBox::rowEnd(int displayLine, int sub)
{
    const std::vector<int>& starts = rowStartsOf(displayLine);
    if (sub + 1 < static_cast<int>(starts.size()))
        return starts[static_cast<std::size_t>(sub) + 1];
    return displayCells(displayLine).size();
}

ConsolePos TCmdBox::positionOf(int displayLine, int cell) const
{
    if (displayLine == m_compositeRow) {
        if (m_model.isInlineInput()) {
            const int outLen = m_model.line(displayLine).size();
            if (cell < outLen)
                return {m_model.firstLineNumber() + displayLine, cell};
            return {ConsolePos::kInputLine, cell - outLen};
        }
        return {ConsolePos::kInputLine, cell};
    }
    return {m_model.firstLineNumber() + displayLine, cell};
}

void TCmdBox::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int total = m_rowPrefix.empty() ? 0 : m_rowPrefix.back();
    const int page = std::max(1, viewport()->height() / m_lineHeight);
    const int maximum = std::max(0, total - page);
    int value = maximum;
    if (!m_follow) {
        const std::int64_t line = m_topLine - m_model.firstLineNumber();
        if (line < 0) {
            value = 0;
        } else if (line < m_displayLines) {
            const auto i = static_cast<std::size_t>(line);
            value = m_rowPrefix[i] + std::min(m_topSub, m_rowPrefix[i + 1] - m_rowPrefix[i] - 1);
        }
        value = std::min(value, maximum);
    }
    m_adjustingScroll = true;
    auto* consoleBar = qobject_cast<ConsoleScrollBar*>(bar);
    if (consoleBar)
        consoleBar->beginChange();
    bar->setPageStep(page);
    bar->setRange(0, maximum);
    bar->setValue(value);
    if (consoleBar)
        consoleBar->endChange();
    m_adjustingScroll = false;
}

void TCmdBox::rememberTop()
{
    QScrollBar* bar = verticalScrollBar();
    m_follow = bar->value() >= bar->maximum();
    if (m_rowPrefix.size() < 2)
        return;
    const RowRef top = rowRef(bar->value());
    m_topLine = m_model.firstLineNumber() + top.line;
    m_topSub = top.sub;
}

void TCmdBox::scrollContentsBy(int, int)
{
    // A move made while the changed rows are being worked out is theirs to show.
    if (m_repaintingChanged)
        return;
    if (m_adjustingScroll) {
        viewport()->update();
        return;
    }
    rememberTop();
    repaintChanged();
}

void TCmdBox::scheduleUpdate()
{
    if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

void TCmdBox::refreshNow()
{
    m_repaintTimer.stop();
    repaintChanged();
}

TCmdBox::ShownRow TCmdBox::shownRowAt(int visualRow) const
{
    if (visualRow < 0 || visualRow >= m_rowPrefix.back())
        return {ShownRow::kEmpty, 0, 0, m_layoutWidth};
    const RowRef ref = rowRef(visualRow);
    if (ref.line == m_compositeRow)
        return {};
    return {m_model.firstLineNumber() + ref.line, ref.sub, m_model.lineRevision(ref.line),
            m_layoutWidth};
}

// Output that lands out of view, or rewrites one line of it, repaints only the rows that changed;
// a view that moved (every line at the bottom of a full console) is painted whole. Moving the
// pixels that still hold instead (a copy on the X server's side) was measured slower than painting
// them again: the copy and the backing store's pixmap cost the server more than the paint costs us.
QRegion TCmdBox::repaintChanged()
{
    {
        const QScopedValueRollback guard(m_repaintingChanged, true);
        ensureLayout();
    }
    const int rows = viewport()->height() / m_lineHeight + 1;
    const ShownLook look{m_model.selectionStart(), m_model.selectionEnd(), isDark()};
    const int first = verticalScrollBar()->value();
    QRegion dirty;
    if (static_cast<int>(m_shown.size()) != rows || !(look == m_shownLook) ||
        first != m_shownFirst) {
        dirty = viewport()->rect();
    } else {
        for (int i = 0; i < rows; ++i) {
            const ShownRow row = shownRowAt(first + i);
            if (!(row.known() && row == m_shown[static_cast<std::size_t>(i)]))
                dirty += QRect(0, i * m_lineHeight, viewport()->width(), m_lineHeight);
        }
        if (!m_caretRect.isEmpty())
            dirty += m_caretRect.adjusted(-1, -1, 1, 1);
    }
    if (!dirty.isEmpty())
        viewport()->update(dirty);
    else if (auto* bar = qobject_cast<ConsoleScrollBar*>(verticalScrollBar()))
        bar->viewPainted(); // no frame of the view is coming for the bar to follow
    return dirty;
}

// Before Qt paints over pixels it last handed to the X server through shared memory, it waits
// for the server to have read them: a round trip at the start of the next frame, which is the
// prompt's. Taken once the console has been idle for a moment, the wait is over before Octave
// answers, and the prompt's frame starts painting at once.
void TCmdBox::waitForScreen()
{
    QWidget* top = window();
    QBackingStore* store = top->backingStore();
    if (!store || !viewport()->isVisible())
        return;
    // A paint into the backing store of a window with an alpha channel clears the region first.
    // (Its image is no guide: Qt keeps an opaque window's pixels in a format with alpha too.)
    QPaintDevice* device = store->paintDevice();
    const QWindow* handle = top->windowHandle();
    if (!device || device->devType() != QInternal::Image || !handle || handle->format().hasAlpha())
        return;
    store->beginPaint(QRect(viewport()->mapTo(top, QPoint(0, 0)), viewport()->size()));
    store->endPaint();
}

void TCmdBox::flushUpdates()
{
    refreshNow();
}

void TCmdBox::paintNow()
{
    m_repaintTimer.stop();
    const QRegion changed = repaintChanged();
    if (!changed.isEmpty())
        viewport()->repaint(changed);
}

// --- painting ------------------------------------------------------------------------------------

void TCmdBox::paintEvent(QPaintEvent* e)
{
    ensureLayout();
    // Declared before the painter, so it fires once the painter has finished, on every return.
    const auto done = qScopeGuard([this, e] {
        if (auto* bar = qobject_cast<ConsoleScrollBar*>(verticalScrollBar()))
            bar->viewPainted();
        if (m_waitsForScreen)
            m_waitTimer.start();
        emit painted(e->rect());
    });
    QPainter p(viewport());
    m_darkNow = isDark();
    p.fillRect(e->rect(), shown(ConsoleColour::White));
    p.setFont(font());

    const ConsolePos selStart = m_model.selectionStart();
    const ConsolePos selEnd = m_model.selectionEnd();
    const int first = verticalScrollBar()->value();
    const int total = m_rowPrefix.back();
    const int rows = viewport()->height() / m_lineHeight + 1;
    const ShownLook look{selStart, selEnd, m_darkNow};
    if (static_cast<int>(m_shown.size()) != rows || !(look == m_shownLook) ||
        first != m_shownFirst) {
        // Rows this paint does not reach are not known to show anything in particular.
        m_shown.assign(static_cast<std::size_t>(rows), ShownRow{});
        m_shownLook = look;
        m_shownFirst = first;
    }
    // Each rect of the region on its own: a changed row at the top and one at the bottom paint
    // two rows, not the view between them.
    int paintedTo = -1;
    for (const QRect& rect : e->region()) {
        const int firstRow =
            std::max(paintedTo + 1, first + std::max(0, rect.top()) / m_lineHeight);
        const int lastRow = first + rect.bottom() / m_lineHeight;
        for (int r = firstRow; r <= lastRow; ++r) {
            const int at = r - first;
            if (r < total) {
                const RowRef ref = rowRef(r);
                paintRow(p, ref.line, ref.sub, at * m_lineHeight, selStart, selEnd);
            }
            // Known only when the paint covered the whole row.
            if (at >= 0 && at < rows) {
                const QRect whole = QRect(0, at * m_lineHeight, viewport()->width(), m_lineHeight)
                                        .intersected(viewport()->rect());
                m_shown[static_cast<std::size_t>(at)] =
                    (QRegion(whole) - e->region()).isEmpty() ? shownRowAt(r) : ShownRow{};
            }
        }
        paintedTo = std::max(paintedTo, lastRow);
    }

    m_caretRect = hasFocus() ? caretAt(first) : QRect();
    if (m_caretOn && !m_caretRect.isEmpty())
        p.fillRect(m_caretRect, shown(ConsoleColour::Black));
}

QRect TCmdBox::caretAt(int firstRow) const
{
    if (m_compositeRow < 0 || m_inputLayout.rowStarts.empty())
        return {};
    // The caret stands before the cell at the cursor.
    const int cell = (m_model.isInlineInput() ? m_model.line(m_compositeRow).size()
                                              : m_model.promptCells().size()) +
                     m_model.cursor();
    const std::vector<int>& starts = m_inputLayout.rowStarts;
    const int sub =
        static_cast<int>(std::upper_bound(starts.begin(), starts.end(), cell) - starts.begin()) - 1;
    qreal x = 0;
    for (int i = starts[static_cast<std::size_t>(sub)]; i < cell; ++i)
        x += m_glyphs.cellAdvance(m_composite[i], x);
    const int y =
        (m_rowPrefix[static_cast<std::size_t>(m_compositeRow)] + sub - firstRow) * m_lineHeight;
    return QRect(m_margin + static_cast<int>(std::floor(x)),
                 y + m_ascent - CaretHeight + CaretYShift, CaretWidth, CaretHeight);
}

QRect TCmdBox::CaretRect()
{
    ensureLayout();
    return caretAt(verticalScrollBar()->value());
}

void TCmdBox::paintRow(QPainter& p, int displayLine, int sub, int y, ConsolePos selStart,
                       ConsolePos selEnd)
{
    const ConsoleLine& cells = displayCells(displayLine);
    const std::vector<int>& starts = rowStartsOf(displayLine);
    if (sub >= static_cast<int>(starts.size()))
        return; // an estimate promised more rows than the line has
    const int from = starts[static_cast<std::size_t>(sub)];
    const int to = rowEnd(displayLine, sub);
    const bool hasSel = selStart < selEnd;
    const int inputTextStart = displayLine != m_compositeRow
                                   ? -1
                                   : (m_model.isInlineInput() ? m_model.line(displayLine).size()
                                                              : m_model.promptCells().size());
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightText = palette().color(QPalette::HighlightedText);
    const QColor white = shown(ConsoleColour::White);
    const int baseline = y + m_ascent;

    // A run is a stretch of cells with the same colours: one background fill, one glyph run in
    // the console font and one in the font Qt falls back to for the characters it lacks.
    QString fallback;
    qreal x = 0;
    qreal runX = 0;
    QColor runFg;
    QColor runBg;
    bool runBold = false;
    const auto drawRun = [&](const QRawFont& font, QList<quint32>& glyphIndexes,
                             QList<QPointF>& positions) {
        if (glyphIndexes.isEmpty())
            return;
        {
            QGlyphRun glyphs;
            glyphs.setRawFont(font);
            glyphs.setGlyphIndexes(glyphIndexes);
            glyphs.setPositions(positions);
            p.setPen(runFg);
            p.drawGlyphRun(QPointF(m_margin, baseline), glyphs);
            // Bold is struck twice, a pixel apart: the cells keep the widths they were laid
            // out with, whatever the font's bold face would measure.
            if (runBold)
                p.drawGlyphRun(QPointF(m_margin + 1, baseline), glyphs);
        }
        // Emptied once the run no longer shares them, so that they keep their memory.
        glyphIndexes.resize(0);
        positions.resize(0);
    };
    const auto flush = [&](qreal endX) {
        if (runBg != white)
            p.fillRect(QRectF(m_margin + runX, y, endX - runX, m_lineHeight), runBg);
        drawRun(m_glyphs.rawFont(), m_runGlyphs, m_runPositions);
        drawRun(m_fallbackFont, m_fallbackGlyphs, m_fallbackPositions);
        runX = endX;
    };

    for (int i = from; i < to; ++i) {
        const ConsoleCell& cell = cells[i];
        const bool bold = cell.bold();
        QColor fg = shown(cell.fg());
        QColor bg = shown(cell.bg());
        if (hasSel) {
            const ConsolePos pos = positionOf(displayLine, i);
            if (!(pos < selStart) && pos < selEnd) {
                if (inputTextStart >= 0 && i >= inputTextStart) {
                    fg = shown(InputSelColor);
                    bg = shown(InputSelBackGround);
                } else {
                    fg = highlightText;
                    bg = highlight;
                }
            }
        }
        if (i == from) {
            runFg = fg;
            runBg = bg;
            runBold = bold;
        } else if (fg != runFg || bg != runBg || bold != runBold) {
            flush(x);
            runFg = fg;
            runBg = bg;
            runBold = bold;
        }
        const qreal advance = m_glyphs.cellAdvance(cell, x);
        if (cell.kind() == ConsoleCell::Kind::Text || cell.kind() == ConsoleCell::Kind::Byte) {
            const char32_t cp = cell.codePoint();
            if (cp == U' ') {
                // Nothing to draw but the ground.
            } else if (const quint32 glyph = m_glyphs.glyphFor(cp); glyph != 0) {
                m_runGlyphs.append(glyph);
                m_runPositions.append(QPointF(x, 0));
            } else if (const ConsoleGlyphs::Fallback& other = m_glyphs.fallbackFor(cp);
                       other.usable) {
                if (!m_fallbackGlyphs.isEmpty() && !(other.font == m_fallbackFont))
                    flush(x);
                m_fallbackFont = other.font;
                m_fallbackGlyphs.append(other.glyph);
                m_fallbackPositions.append(QPointF(x, 0));
            } else {
                // Not in the console font: let Qt find a font that has it.
                flush(x);
                if (bg != white)
                    p.fillRect(QRectF(m_margin + x, y, advance, m_lineHeight), bg);
                fallback.resize(0);
                ConsoleGlyphs::appendCodePoint(fallback, cp);
                p.setPen(fg);
                p.drawText(QPointF(m_margin + x, baseline), fallback);
                if (bold)
                    p.drawText(QPointF(m_margin + x + 1, baseline), fallback);
                runX = x + advance;
            }
        }
        x += advance;
    }
    flush(x);
}

// --- keyboard ------------------------------------------------------------------------------------

bool TCmdBox::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Tab belongs to the console, not to the focus chain (Shift+Tab still leaves it).
        if (key->key() == Qt::Key_Tab &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Keys the console itself uses must not trigger the window's shortcuts.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::SelectAll)) {
            e->accept();
            return true;
        }
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (m_model.isInputOpen() && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Backspace:
            case Qt::Key_Delete:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
                e->accept();
                return true;
            default:
                if (!key->text().isEmpty() && key->text().at(0) >= QLatin1Char(' ')) {
                    e->accept();
                    return true;
                }
            }
        }
    }
    return QAbstractScrollArea::event(e);
}

void TCmdBox::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        if (m_model.hasSelection()) {
            CopySelection();
        } else {
            m_model.cancelPaste();
            emit InterruptRequested();
        }
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        if (m_model.hasInputSelection()) {
            const std::string cut = m_model.cutInputSelection();
            QApplication::clipboard()->setText(
                QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())));
            afterEdit();
        } else {
            CopySelection();
        }
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        if (m_model.isInputOpen())
            m_model.selectInput();
        else
            m_model.selectAll();
        restartCaret();
        viewport()->update();
        return;
    }

    QScrollBar* bar = verticalScrollBar();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    default:
        break;
    }
    if (mods & Qt::ControlModifier) {
        if (e->key() == Qt::Key_Home) {
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            return;
        }
        if (e->key() == Qt::Key_End) {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            return;
        }
    }

    if (!m_model.isInputOpen()) {
        // Typing never goes nowhere: while Octave works a line without prompt takes the keys,
        // and what is entered there waits for Octave or answers it.
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const bool typing =
            enter || (!e->text().isEmpty() &&
                      (e->text().at(0) >= QLatin1Char(' ') || e->text().at(0) == u'\t'));
        if (!typing || (mods & ~Qt::ShiftModifier)) {
            e->ignore();
            return;
        }
        openTypeAhead();
    }
    const bool shift = mods & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitInput();
        return;
    case Qt::Key_Left:
        m_model.moveCursor(ConsoleModel::Move::Left, shift);
        break;
    case Qt::Key_Right:
        m_model.moveCursor(ConsoleModel::Move::Right, shift);
        break;
    case Qt::Key_Home:
        m_model.moveCursor(ConsoleModel::Move::Home, shift);
        break;
    case Qt::Key_End:
        m_model.moveCursor(ConsoleModel::Move::End, shift);
        break;
    case Qt::Key_Backspace:
        m_model.backspace();
        break;
    case Qt::Key_Delete:
        m_model.deleteForward();
        break;
    case Qt::Key_Up:
        if (mods & Qt::AltModifier)
            return;
        m_model.historyUp();
        break;
    case Qt::Key_Down:
        if (mods & Qt::AltModifier)
            return;
        m_model.historyDown();
        break;
    case Qt::Key_Tab:
        // The one place for Tab: completion when the window has taken it, else a TAB is text.
        if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
            QAbstractScrollArea::keyPressEvent(e);
            return;
        }
        if (m_tabCompletes) {
            emit TabPressed(this);
            return;
        }
        m_model.insertText("\t");
        break;
    default: {
        const QString text = e->text();
        // Ctrl with a letter is a command, not text; AltGr arrives as Ctrl+Alt on Windows.
        const bool command = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
        if (text.isEmpty() || command) {
            QAbstractScrollArea::keyPressEvent(e);
            return;
        }
        const QByteArray bytes = text.toUtf8();
        m_model.insertText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        break;
    }
    }
    afterEdit();
}

void TCmdBox::inputMethodEvent(QInputMethodEvent* e)
{
    if (!m_model.isInputOpen() && !e->commitString().isEmpty())
        openTypeAhead();
    if (m_model.isInputOpen() && !e->commitString().isEmpty()) {
        const QByteArray bytes = e->commitString().toUtf8();
        m_model.insertText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        afterEdit();
    }
    e->accept();
}

QVariant TCmdBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        return m_caretRect;
    if (query == Qt::ImEnabled)
        return m_model.isInputOpen();
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TCmdBox::afterEdit()
{
    // Whoever types wants to see the line being typed. A key repaints the input line alone
    // unless the view moved or a selection over the output changed.
    const QRect before = inputLineRect();
    const int value = verticalScrollBar()->value();
    const int total = m_rowPrefix.empty() ? 0 : m_rowPrefix.back();
    const bool outputSelected = m_model.hasSelection() && !m_model.selectionStart().isInput();
    const bool outputWaiting = m_repaintTimer.isActive();
    m_follow = true;
    restartCaret();
    m_repaintTimer.stop();
    ensureLayout();
    const bool stillOutputSelected = m_model.hasSelection() && !m_model.selectionStart().isInput();
    const QRect after = inputLineRect();
    if (before.isEmpty() || after.isEmpty() || verticalScrollBar()->value() != value ||
        m_rowPrefix.back() != total || outputSelected || stillOutputSelected || outputWaiting)
        viewport()->update();
    else
        viewport()->update(before.united(after));
}

QRect TCmdBox::inputLineRect() const
{
    if (m_compositeRow < 0 || m_compositeRow >= m_displayLines ||
        static_cast<std::size_t>(m_compositeRow) + 1 >= m_rowPrefix.size())
        return {};
    const int first = verticalScrollBar()->value();
    const int top = (m_rowPrefix[static_cast<std::size_t>(m_compositeRow)] - first) * m_lineHeight;
    const int rows = m_rowPrefix[static_cast<std::size_t>(m_compositeRow) + 1] -
                     m_rowPrefix[static_cast<std::size_t>(m_compositeRow)];
    return QRect(0, top, viewport()->width(), rows * m_lineHeight).intersected(viewport()->rect());
}

void TCmdBox::restartCaret()
{
    m_caretOn = true;
    if (hasFocus())
        m_caretTimer.start();
}

void TCmdBox::focusInEvent(QFocusEvent* e)
{
    restartCaret();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void TCmdBox::focusOutEvent(QFocusEvent* e)
{
    m_caretTimer.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

// --- mouse ---------------------------------------------------------------------------------------

ConsolePos TCmdBox::positionAt(QPointF point)
{
    ensureLayout();
    const int total = m_rowPrefix.back();
    if (total == 0)
        return {m_model.firstLineNumber(), 0};
    const int visual = std::clamp(verticalScrollBar()->value() +
                                      static_cast<int>(std::floor(point.y() / m_lineHeight)),
                                  0, total - 1);
    const RowRef ref = rowRef(visual);
    const ConsoleLine& cells = displayCells(ref.line);
    const std::vector<int>& starts = rowStartsOf(ref.line);
    const int sub = std::min(ref.sub, static_cast<int>(starts.size()) - 1);
    const int from = starts[static_cast<std::size_t>(sub)];
    const int to = rowEnd(ref.line, sub);
    const qreal px = point.x() - m_margin;
    qreal x = 0;
    int cell = from;
    for (; cell < to; ++cell) {
        const qreal advance = m_glyphs.cellAdvance(cells[cell], x);
        if (x + advance / 2 > px)
            break;
        x += advance;
    }
    return positionOf(ref.line, cell);
}

void TCmdBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const ConsolePos pos = positionAt(e->position());
    if (e->modifiers() & Qt::ShiftModifier)
        m_model.setSelection(m_model.anchor(), pos);
    else
        m_model.setSelection(pos, pos);
    const int textStart = m_model.promptCells().size();
    if (m_model.isInputOpen() && pos.isInput() && pos.col >= textStart)
        m_model.setCursor(pos.col - textStart);
    m_dragging = true;
    restartCaret();
    viewport()->update();
}

void TCmdBox::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    QScrollBar* bar = verticalScrollBar();
    if (e->position().y() < 0)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (e->position().y() > viewport()->height())
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m_model.setSelection(m_model.anchor(), positionAt(e->position()));
    viewport()->update();
}

void TCmdBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        copyToSelectionClipboard();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void TCmdBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    m_model.selectWord(positionAt(e->position()));
    m_dragging = false;
    copyToSelectionClipboard();
    viewport()->update();
}

QMenu* TCmdBox::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(tr("&Copy"), this, &TCmdBox::CopySelection);
    copy->setObjectName(QStringLiteral("ActCopy"));
    copy->setEnabled(m_model.hasSelection());
    QAction* paste = menu->addAction(tr("&Paste"), this, &TCmdBox::Paste);
    paste->setObjectName(QStringLiteral("ActPaste"));
    paste->setEnabled(m_model.isInputOpen() && !QApplication::clipboard()->text().isEmpty());
    QAction* all = menu->addAction(tr("Select &all"), this, &TCmdBox::SelectAll);
    all->setObjectName(QStringLiteral("ActSelectAll"));
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("C&lear"), this, &TCmdBox::ClearOutput);
    clear->setObjectName(QStringLiteral("ActClear"));
    return menu;
}

void TCmdBox::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// --- geometry ------------------------------------------------------------------------------------

void TCmdBox::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    ensureLayout();
}

void TCmdBox::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        updateMetrics();
        refreshNow();
    }
    QAbstractScrollArea::changeEvent(e);
}

bool TCmdBox::FindText(const QString& text, bool backward, bool caseSensitive)
{
    const QByteArray utf8 = text.toUtf8();
    if (!m_model.findNext(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                          backward, caseSensitive))
        return false;
    ensureLayout();
    const std::int64_t row = m_model.selectionStart().line - m_model.firstLineNumber();
    if (row >= 0 && row < m_displayLines) {
        QScrollBar* bar = verticalScrollBar();
        const int target = m_rowPrefix[static_cast<std::size_t>(row)];
        if (target < bar->value() || target >= bar->value() + bar->pageStep())
            bar->setValue(std::clamp(target - bar->pageStep() / 2, 0, bar->maximum()));
    }
    viewport()->update();
    return true;
}
