#include "ConsoleScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <utility>

ConsoleScrollBar::ConsoleScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    // Its own ground makes it opaque: a repaint of the bar no longer paints the window, the
    // splitter and the console's frame behind it first, in the very frame of the prompt.
    setAutoFillBackground(true);
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(16);
    connect(&m_fallback, &QTimer::timeout, this, &ConsoleScrollBar::updateIfMoved);
}

ConsoleScrollBar::Look ConsoleScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look l;
    l.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Styles may draw the arrow buttons differently at the ends of the range.
    l.atMinimum = value() <= minimum();
    l.atMaximum = value() >= maximum();
    return l;
}

void ConsoleScrollBar::sliderChange(SliderChange change)
{
    const bool moves =
        change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (moves && m_changing) {
        m_changed = true;
        return;
    }
    if (moves && m_hasPainted && isVisible()) {
        // Whether the slider moved on the screen is asked later too: the style's geometry is
        // no work for the prompt's frame either.
        postUpdate();
        return;
    }
    QScrollBar::sliderChange(change);
}

void ConsoleScrollBar::postUpdate()
{
    if (std::exchange(m_updatePosted, true))
        return;
    m_fallback.start();
}

void ConsoleScrollBar::viewPainted()
{
    // Queued: it runs once the frame being painted has gone to the screen.
    if (m_updatePosted)
        QMetaObject::invokeMethod(this, &ConsoleScrollBar::updateIfMoved, Qt::QueuedConnection);
}

void ConsoleScrollBar::updateIfMoved()
{
    if (!std::exchange(m_updatePosted, false))
        return;
    m_fallback.stop();
    if (look() != m_painted)
        QScrollBar::sliderChange(SliderValueChange);
}

void ConsoleScrollBar::endChange()
{
    m_changing = false;
    if (std::exchange(m_changed, false))
        sliderChange(SliderValueChange);
}

void ConsoleScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    m_painted = look();
    m_hasPainted = true;
}
