#pragma once

#include "debug/CallStack.h"

#include <functional>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class OctaveSession;
class QHeaderView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

// The Call stack pane of the window's left column, shown only while a program is stopped: its
// caption (HCCallStack) and the frames (LVCallStack), innermost first and the top level last,
// the one `debug>` is in marked, asked of Octave by a hidden query at each `debug>`. A click on
// another frame moves there with dbup or dbdown, entered as if typed.
class CallStackPane : public QObject {
    Q_OBJECT

public:
    using EnterLine = std::function<void(const QByteArray& line)>;
    using Busy = std::function<bool()>;

    // The widgets are made in column, the panel that holds the left column.
    CallStackPane(OctaveSession* session, QWidget* column);

    void install(QVBoxLayout* column);
    void setEnterLine(EnterLine enterLine) { m_enterLine = std::move(enterLine); }
    // Another hidden question of the window is under way: the stack waits for it.
    void setOtherQueryBusy(Busy busy) { m_otherQueryBusy = std::move(busy); }
    // The session is free again after another hidden question: a stack owed is asked now.
    void resume();
    bool isAsking() const { return m_asking; }

    // What the pane shows; empty when no program is stopped.
    const CallStack& stack() const { return m_stack; }
    bool isPaneVisible() const;
    // Moves `debug>` to the frame at row (frames().size(): the top level).
    void moveTo(int row);

    void setColumnWidth(int width);
    // The pane's widgets in the window's tab order.
    QList<QWidget*> focusChain() const;

private:
    bool sendQuery();
    void show(const CallStack& stack);
    void debugChanged();

    OctaveSession* m_session;
    QHeaderView* m_header;
    QTreeWidget* m_list;
    EnterLine m_enterLine;
    Busy m_otherQueryBusy;
    CallStack m_stack;
    QTimer m_refresh;
    // A line went out since the stack was asked for.
    bool m_stale = true;
    bool m_asking = false;
};
