#pragma once

#include "editor/ErrorLocation.h"

#include <optional>
#include <QObject>
#include <QPoint>

class TCmdBox;

// Turns the places named in Octave's error output into links on the console: the pointer
// becomes a hand over one, and a click (not a drag) asks for it to be opened. The console is only
// watched, through its viewport's events, its model and positionAt().
class ConsoleLinks : public QObject {
    Q_OBJECT

public:
    explicit ConsoleLinks(TCmdBox* console);

    // The link under a point of the console's viewport, or nullopt.
    std::optional<ErrorLocation> locationAt(QPoint viewportPoint) const;

signals:
    void activated(const ErrorLocation& location);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(const std::optional<ErrorLocation>& location, std::int64_t line);

    TCmdBox* m_console;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_overLink = false;
};
