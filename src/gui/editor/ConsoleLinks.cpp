#include "editor/ConsoleLinks.h"

#include "console/TCmdBox.h"

#include <QMouseEvent>
#include <QStringList>

namespace {

// Octave's traceback follows its message directly; a few rows of context reach the first frame.
constexpr int kContextRows = 3;

QString rowText(const ConsoleModel& model, int row)
{
    return QString::fromUtf8(model.lineBytes(row));
}

// Where a cell of a row starts in the row's text (UTF-16 units), as the parser counts.
int textOffsetOfCell(const ConsoleModel& model, int row, int cell)
{
    const ConsoleLine& line = model.line(row);
    int offset = 0;
    for (int i = 0; i < cell && i < line.size(); ++i) {
        if (line[i].kind() == ConsoleCell::Kind::Graphic)
            continue;
        const std::string_view bytes = line[i].text();
        offset += int(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).size());
    }
    return offset;
}

} // namespace

ConsoleLinks::ConsoleLinks(TCmdBox* console) : QObject(console), m_console(console)
{
    console->viewport()->setMouseTracking(true);
    console->viewport()->installEventFilter(this);
}

std::optional<ErrorLocation> ConsoleLinks::locationAt(QPoint viewportPoint) const
{
    const ConsolePos pos = m_console->positionAt(viewportPoint);
    if (pos.isInput())
        return std::nullopt;
    const ConsoleModel& model = m_console->model();
    const std::int64_t rowBig = pos.line - model.firstLineNumber();
    if (rowBig < 0 || rowBig > model.lastUsedRow())
        return std::nullopt;
    const int row = int(rowBig);
    // positionAt() gives the nearest cell; past the end of the text is no link.
    if (pos.col >= model.line(row).size())
        return std::nullopt;
    QStringList lines;
    for (int r = row; r <= std::min(model.lastUsedRow(), row + kContextRows); ++r)
        lines << rowText(model, r);
    auto location = ErrorLocation::parseAt(lines, 0);
    if (!location)
        return std::nullopt;
    const int offset = textOffsetOfCell(model, row, pos.col);
    if (offset < location->from || offset >= location->to)
        return std::nullopt;
    return location;
}

void ConsoleLinks::hover(const std::optional<ErrorLocation>& location, std::int64_t)
{
    const bool over = location.has_value();
    if (over == m_overLink)
        return;
    m_overLink = over;
    m_console->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool ConsoleLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_console->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() == Qt::NoButton)
            hover(locationAt(e->position().toPoint()), 0);
        break;
    }
    case QEvent::Leave:
        hover(std::nullopt, 0);
        break;
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        m_pressed = e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier;
        m_pressAt = e->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        const bool click = m_pressed && e->button() == Qt::LeftButton &&
                           (e->position().toPoint() - m_pressAt).manhattanLength() < 4;
        m_pressed = false;
        if (click) {
            if (const auto location = locationAt(e->position().toPoint()))
                emit activated(*location);
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
