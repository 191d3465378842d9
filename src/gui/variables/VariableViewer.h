#pragma once

#include "variables/VariableBlock.h"
#include "variables/VariablePath.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class OctaveSession;
class QDockWidget;
class QMainWindow;
class QTabWidget;
class VariableTab;

// The variable viewer: a dock below the window's panes with a tab per variable, field or element
// (`A`, `s(2).name`, `c{3}`), opened by a double-click in the Workspace pane or by `openvar` at
// the prompt. Only the blocks the tab's view shows are fetched, by hidden queries, one at a time;
// after each command the current tab's visible blocks are fetched again, once, and the others
// when they come forward. An edited cell is written back as a line the console shows.
class VariableViewer : public QObject {
    Q_OBJECT

public:
    using EnterLine = std::function<void(const QByteArray& line)>;

    VariableViewer(OctaveSession* session, QMainWindow* window);

    // Shows the tab of path (made when there is none) and brings the dock forward.
    VariableTab* open(const VariablePath& path);
    // The text of `openvar`: refused (false, with the reason in *error) unless it is a path.
    bool openText(const QString& text, QString* error = nullptr);
    // The line that writes an edited cell, entered as if typed.
    void setEnterLine(EnterLine enterLine) { m_enterLine = std::move(enterLine); }

    QDockWidget* dock() const { return m_dock; }
    QTabWidget* tabs() const { return m_tabs; }
    VariableTab* currentTab() const;
    VariableTab* tabFor(const QString& text) const;
    bool isFetching() const { return m_fetching; }

    // The session is free again after another hidden question: a fetch owed goes now.
    void resume();
    // Copies the current tab's selection (its values in full, tab-separated) to the clipboard.
    void copySelection();

signals:
    // A fetch's answer came or was given up: the session can take another question.
    void fetchFinished();
    // Blocks came into a tab (for the tests and the benchmark).
    void fetched(VariableTab* tab);
    // Copy put this text on the clipboard.
    void copied(const QString& text);

private:
    // A Ctrl+C that waits for another pane's hidden question to end.
    struct WaitingCopy {
        QPointer<VariableTab> tab;
        BlockRange range;
    };
    bool sendCopy(VariableTab* tab, const BlockRange& range);
    void fetch();
    void scheduleFetch();
    void cellActivated(VariableTab* tab, const QModelIndex& index);
    void writeBack(VariableTab* tab, qlonglong row, qlonglong column, const QString& text);
    bool canAsk() const;

    OctaveSession* m_session;
    QDockWidget* m_dock;
    QTabWidget* m_tabs;
    EnterLine m_enterLine;
    QTimer m_refresh;
    QTimer m_soon;
    bool m_fetching = false;
    std::optional<WaitingCopy> m_copyWaiting;
};
