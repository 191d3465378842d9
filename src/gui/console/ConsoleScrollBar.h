#pragma once

#include <QRect>
#include <QScrollBar>
#include <QTimer>

// The console's vertical scroll bar. Every command moves the console's range by a row or two,
// which hardly ever moves the slider by a whole pixel once there is some output: the bar is
// repainted only when what it shows changes, and then in the frame after the one that is being
// made. The prompt's frame is painted at once (`TCmdBox::paintNow`), and a wheel notch's frame
// at the next event, and either would otherwise take the bar with it: its tall fills are split
// across Qt's painting threads, which wait for a core while Octave still holds one (a notch's
// frame took 4-5 ms on the screen with the bar, 1.6 ms without it).
class ConsoleScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit ConsoleScrollBar(QWidget* parent = nullptr);

    // Range, page and value set between these two count as one change: the range alone would
    // show a slider that the value then puts back.
    void beginChange() { m_changing = true; }
    void endChange();
    // The view it scrolls has been painted: a repaint the bar still owes comes now, in the next
    // frame.
    void viewPainted();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // What a paint of the bar depends on that a change of range or value can move.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    void postUpdate();
    void updateIfMoved();

    Look m_painted;
    bool m_hasPainted = false;
    bool m_updatePosted = false;
    // For a change the view does not paint: the bar follows a frame later.
    QTimer m_fallback;
    bool m_changing = false;
    bool m_changed = false;
};
