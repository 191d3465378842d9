#pragma once

#include <QWidget>

// A thin bar that resizes one neighbour by dragging, the way a docked pane splitter does: the
// target keeps an explicit width (or height), so the stored layout values mean exactly that size.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    TSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The widget whose width (vertical bar) or height (horizontal bar) the drag changes; it sits
    // before the bar (left of it, or above it).
    void setTarget(QWidget* target) { m_target = target; }
    QWidget* target() const { return m_target; }
    void setBeveled(bool beveled);
    void setMinimumTargetSize(int size) { m_minimum = size; }

    QSize sizeHint() const override;

signals:
    void moved(int newSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int along(const QPoint& globalPos) const;

    Qt::Orientation m_orientation;
    QWidget* m_target = nullptr;
    bool m_beveled = false;
    bool m_dragging = false;
    int m_pressPos = 0;
    int m_pressSize = 0;
    int m_minimum = 30;
};
