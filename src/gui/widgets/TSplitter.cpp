/*
 * Draws a thin bar and turns a left-button drag on it into a new fixed width or height for the
 * target widget. The press records the pointer's position and the target's size, and each move
 * works from those two values until a release ends the drag.
 */
#include "TSplitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    if (m_orientation == Qt::Vertical) {
        setCursor(Qt::SplitHCursor);
        setFixedWidth(5);
    } else {
        setCursor(Qt::SplitVCursor);
        setFixedHeight(5);
    }
}

void TSplitter::setBeveled(bool beveled)
{
    m_beveled = beveled;
    update();
}

QSize TSplitter::sizeHint() const
{
    return m_orientation == Qt::Vertical ? QSize(5, 10) : QSize(10, 5);
}

void TSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!m_beveled)
        return;
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().light().color());
    p.drawLine(r.topLeft(), m_orientation == Qt::Vertical ? r.bottomLeft() : r.topRight());
    p.setPen(palette().dark().color());
    p.drawLine(m_orientation == Qt::Vertical ? r.topRight() : r.bottomLeft(), r.bottomRight());
}

// Global positions are used because the bar itself moves as the target is resized, which would
// shift local ones under the pointer.
int TSplitter::along(const QPoint& globalPos) const
{
    return m_orientation == Qt::Vertical ? globalPos.x() : globalPos.y();
}

void TSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_target)
        return;
    m_dragging = true;
    m_pressPos = along(event->globalPosition().toPoint());
    m_pressSize = m_orientation == Qt::Vertical ? m_target->width() : m_target->height();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    int size = m_pressSize + along(event->globalPosition().toPoint()) - m_pressPos;
    // Keep the bar and something of the other side reachable.
    if (QWidget* host = parentWidget()) {
        const int room = m_orientation == Qt::Vertical ? host->width() : host->height();
        // Leaves twice the minimum free: in a host 400 wide with a minimum of 30, the target stops
        // at 340.
        size = std::min(size, room - 2 * m_minimum);
    }
    // Applied last so the minimum wins in a small host: 50 wide gives a limit of -10, and the
    // target still gets 30.
    size = std::max(size, m_minimum);
    if (m_orientation == Qt::Vertical)
        m_target->setFixedWidth(size);
    else
        m_target->setFixedHeight(size);
    emit moved(size);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}
