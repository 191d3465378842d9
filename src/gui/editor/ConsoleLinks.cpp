/*
 * Finds error locations in the console's text under the mouse, underlines them and reports a click
 * on one. An event filter on the viewport feeds hover() and the click test, and both go through
 * hitAt(), which reads the rows around the pointer, lets ErrorLocation find the link and turns its
 * character range into cells. hover() then measures those cells on the screen and has a
 * transparent child widget draw the line. The m_hit fields remember the link last drawn, so that
 * moves within it skip the measuring; clearHover() ends that.
 */
#include "editor/ConsoleLinks.h"

#include "console/TCmdBox.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>

namespace {

// Octave's traceback follows its message directly; a few rows of context reach the first frame.
constexpr int kContextRows = 3;

QString rowText(const ConsoleModel& model, int row)
{
    return QString::fromUtf8(model.lineBytes(row));
}

// Counts UTF-16 units, as positions in rowText() do: a character outside the basic plane is one
// cell but two units. hitAt() needs the sum over a row to match that text.
int cellTextLength(const ConsoleCell& cell)
{
    if (cell.kind() == ConsoleCell::Kind::Graphic)
        return 0;
    const std::string_view bytes = cell.text();
    return int(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).size());
}

// The line under the link: a layer over the console's text that takes no mouse events.
class UnderlineLayer : public QWidget {
public:
    explicit UnderlineLayer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("ConsoleLinkUnderline"));
        hide();
    }
    QRect line;
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (line.isEmpty())
            return;
        QPainter p(this);
        p.fillRect(line, colour);
    }
};

} // namespace

ConsoleLinks::ConsoleLinks(TCmdBox* console) : QObject(console), m_console(console)
{
    QWidget* viewport = console->viewport();
    m_viewport = viewport;
    // Without tracking Qt reports moves only while a button is down.
    viewport->setMouseTracking(true);
    viewport->installEventFilter(this);
    m_layer = new UnderlineLayer(viewport);
    // New output moves the text under a pointer that stays still.
    connect(console->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Waits for the event loop, so that the test runs after the change that moved the scroll
        // bar is complete.
        if (m_mouseInside)
            QTimer::singleShot(0, this, [this] { hover(m_mouseAt); });
    });
}

ConsolePos ConsoleLinks::cellUnder(QPointF viewportPoint) const
{
    // positionAt() gives the nearest gap between cells, as a click puts the caret; the cell
    // under the pointer is the one whose left edge is nearest half a cell further left.
    const qreal half = QFontMetricsF(m_console->font()).horizontalAdvance(QLatin1Char('x')) / 2;
    // With cells 8 wide, x = 14 lies in cell 1 but is nearest the gap at 16, column 2; shifted by
    // 4 it becomes 10, nearest 8, column 1.
    return m_console->positionAt(viewportPoint - QPointF(half, 0));
}

std::optional<ConsoleLinks::Hit> ConsoleLinks::hitAt(QPoint viewportPoint) const
{
    const ConsolePos pos = cellUnder(viewportPoint);
    if (pos.isInput())
        return std::nullopt;
    const ConsoleModel& model = m_console->model();
    const std::int64_t rowBig = pos.line - model.firstLineNumber();
    if (rowBig < 0 || rowBig > model.lastUsedRow())
        return std::nullopt;
    const int row = int(rowBig);
    const ConsoleLine& cells = model.line(row);
    // positionAt() gives the nearest cell; past the end of the text is no link.
    if (pos.col >= cells.size())
        return std::nullopt;
    // One row above too: a stop's code line is a link to the stop printed above it.
    QStringList lines;
    const int first = std::max(0, row - 1);
    for (int r = first; r <= std::min(model.lastUsedRow(), row + kContextRows); ++r)
        lines << rowText(model, r);
    // The second argument is the pointer's row within lines: 1 as a rule, 0 when the pointer is on
    // the model's first row.
    const auto location = ErrorLocation::parseAt(lines, row - first);
    if (!location)
        return std::nullopt;
    Hit hit{*location, -1, -1};
    int offset = 0;
    // Turns the character range into cells, toCell being one past the last. With one unit per
    // cell, 7 to 12 gives cells 7 to 12; if cell 0 holds two units, it gives 6 to 11.
    for (int i = 0; i < cells.size(); ++i) {
        if (hit.fromCell < 0 && offset >= location->from)
            hit.fromCell = i;
        offset += cellTextLength(cells[i]);
        if (offset >= location->to) {
            hit.toCell = i + 1;
            break;
        }
    }
    // The row may hold other text beside the link, so the pointer's own cell must lie within it.
    if (hit.fromCell < 0 || hit.toCell < 0 || pos.col < hit.fromCell || pos.col >= hit.toCell)
        return std::nullopt;
    return hit;
}

std::optional<ErrorLocation> ConsoleLinks::locationAt(QPoint viewportPoint) const
{
    if (const auto hit = hitAt(viewportPoint))
        return hit->location;
    return std::nullopt;
}

QRect ConsoleLinks::underline() const
{
    auto* layer = static_cast<UnderlineLayer*>(m_layer);
    return layer->isVisible() ? layer->line : QRect();
}

void ConsoleLinks::clearHover()
{
    auto* layer = static_cast<UnderlineLayer*>(m_layer);
    layer->hide();
    layer->line = QRect();
    // Makes the next hover() measure and draw again, even on the same link.
    m_hitLine = -1;
    if (m_overLink && m_viewport) {
        m_overLink = false;
        m_viewport->setCursor(Qt::IBeamCursor);
    }
}

void ConsoleLinks::hover(QPoint point)
{
    const auto hit = hitAt(point);
    if (!hit) {
        clearHover();
        return;
    }
    if (!m_overLink) {
        m_overLink = true;
        m_viewport->setCursor(Qt::PointingHandCursor);
    }
    const int rowHeight = m_console->lineHeight();
    // Snaps to the top of the screen row: y = 50 with rows of 16 gives 48, and the probe below
    // runs along the middle, 56.
    const int top = point.y() / rowHeight * rowHeight;
    const int y = top + rowHeight / 2;
    const ConsolePos here = cellUnder(QPointF(point.x(), y));
    // The top is compared too, since the same link can sit at another height after a scroll or
    // continue on a wrapped row.
    if (here.line == m_hitLine && hit->fromCell == m_hitFrom && top == m_hitTop)
        return;
    m_hitLine = here.line;
    m_hitFrom = hit->fromCell;
    m_hitTop = top;
    // The link's cells on the screen, found the way the pointer finds them.
    QWidget* viewport = m_viewport;
    int left = -1;
    int right = -1;
    int lastInRow = -1;
    for (int x = 0; x < viewport->width(); ++x) {
        const ConsolePos p = cellUnder(QPointF(x, y));
        if (p.line != here.line)
            continue;
        // On a wrapped link's next row the first pixel is already past fromCell, so the line
        // starts at the left edge.
        if (left < 0 && p.col >= hit->fromCell)
            left = x;
        if (p.col >= hit->toCell) {
            right = x;
            break;
        }
        lastInRow = x;
    }
    // The row ends inside the link: the rest of it wrapped onto the next row.
    if (left >= 0 && right < 0)
        right = lastInRow;
    if (left < 0 || right <= left) {
        static_cast<UnderlineLayer*>(m_layer)->hide();
        return;
    }
    auto* layer = static_cast<UnderlineLayer*>(m_layer);
    const ConsoleModel& model = m_console->model();
    layer->colour =
        m_console->shown(model.line(int(here.line - model.firstLineNumber()))[hit->fromCell].fg());
    // One pixel high, just above the row's last pixel: a row from 48 to 63 gets it at 62.
    layer->line = QRect(left, top + rowHeight - 2, right - left, 1);
    // The layer covers the whole viewport, so line can stay in viewport coordinates; the size is
    // taken anew at each drawing.
    layer->setGeometry(viewport->rect());
    layer->show();
    layer->raise();
    layer->update();
}

bool ConsoleLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_viewport || watched != m_viewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        m_mouseInside = true;
        m_mouseAt = e->position().toPoint();
        // A move with a button down is a drag, and shows no link.
        if (e->buttons() == Qt::NoButton)
            hover(m_mouseAt);
        else
            clearHover();
        break;
    }
    case QEvent::Leave:
    case QEvent::Hide:
        m_mouseInside = false;
        clearHover();
        break;
    case QEvent::Resize:
        clearHover();
        break;
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        m_pressed = e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier;
        m_pressAt = e->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // A small slip still counts as a click: 2 across and 1 down makes 3, while 2 and 2 makes 4
        // and does not.
        const bool click = m_pressed && e->button() == Qt::LeftButton &&
                           (e->position().toPoint() - m_pressAt).manhattanLength() < 4;
        m_pressed = false;
        if (click) {
            // Looked up where the button came up, in the text as it stands now, not as it was at
            // the press.
            if (const auto location = locationAt(e->position().toPoint()))
                emit activated(*location);
        }
        break;
    }
    default:
        break;
    }
    // Handled events go on as well, so the console still gets its own mouse input.
    return QObject::eventFilter(watched, event);
}
