#pragma once

#include "console/ConsoleModel.h"
#include "editor/ErrorLocation.h"

#include <optional>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;
class TCmdBox;

// Turns the places named in Octave's error output and its debugger's stops into links on the
// console: the pointer becomes a hand over one and the link is underlined, and a click (not a drag)
// asks for it to be opened. The console is only watched, through its viewport's events, its model
// and positionAt(); the underline is drawn on a see-through layer above the text.
class ConsoleLinks : public QObject {
    Q_OBJECT

public:
    explicit ConsoleLinks(TCmdBox* console);

    // The link under a point of the console's viewport, or nullopt.
    std::optional<ErrorLocation> locationAt(QPoint viewportPoint) const;
    // The underline shown now, in viewport coordinates; empty when none is.
    QRect underline() const;

signals:
    void activated(const ErrorLocation& location);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hit {
        ErrorLocation location;
        int fromCell = 0;
        int toCell = 0;
    };
    std::optional<Hit> hitAt(QPoint viewportPoint) const;
    ConsolePos cellUnder(QPointF viewportPoint) const;
    void hover(QPoint viewportPoint);
    void clearHover();

    TCmdBox* m_console;
    // Events reach the filter while the console is being destroyed; only this is used then.
    QPointer<QWidget> m_viewport;
    QWidget* m_layer = nullptr;
    QPoint m_pressAt;
    QPoint m_mouseAt;
    bool m_mouseInside = false;
    bool m_pressed = false;
    bool m_overLink = false;
    // The link the underline is drawn for, so moving along it measures nothing again.
    std::int64_t m_hitLine = -1;
    int m_hitFrom = -1;
    int m_hitTop = -1;
};
