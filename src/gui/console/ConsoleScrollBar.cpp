#include "ConsoleScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

ConsoleScrollBar::ConsoleScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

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
    if (moves && m_hasPainted && isVisible() && look() == m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void ConsoleScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    m_painted = look();
    m_hasPainted = true;
}
