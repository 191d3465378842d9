#pragma once

#include <functional>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class OctaveSession;
class QAction;
class QHeaderView;
class QMenu;
class QVBoxLayout;
class QWidget;
class TIniPropStorage;
class TSplitter;
class TWorkspaceView;

// The Workspace pane of the window's left column: its caption (HCWorkspace), the variables of
// Octave's workspace (LVWorkspace) and the bar that sizes it (Splitter2), kept up to date by a
// hidden query right after each prompt (at `debug>` the variables of the frame it is in), never
// ahead of the user's own lines: all names, the details of the rows on the screen (those scrolled
// to are asked for when they show). A double-click (or Enter) asks for the variable in the
// viewer; the context menu copies a name or value, clears a variable or shows it in the console.
// It keeps its visibility and height in [Workspace] Pane (a third of the column until one is
// stored or dragged).
class WorkspacePane : public QObject {
    Q_OBJECT

public:
    using EnterLine = std::function<void(const QByteArray& line)>;
    using Busy = std::function<bool()>;

    // The widgets are made in column, the panel that holds the left column.
    WorkspacePane(OctaveSession* session, QWidget* column);

    void install(QVBoxLayout* column);
    // The lines of Clear and Show in console, entered as if typed.
    void setEnterLine(EnterLine enterLine) { m_enterLine = std::move(enterLine); }
    // Another hidden question of the window is under way: the listing waits for it.
    void setOtherQueryBusy(Busy busy) { m_otherQueryBusy = std::move(busy); }

    bool isPaneVisible() const { return m_paneVisible; }
    void setPaneVisible(bool visible);
    // A key typed in the console: a listing about to go waits on.
    void postponeListing();
    // The session is free again after another hidden question: a listing owed goes now.
    void resumeListing();
    bool isListing() const { return m_listing; }
    // Octave's current folder holds files that a listing would run: the pane lists nothing and
    // says why, until a listing may go again.
    bool isPaused() const { return m_paused; }

    void setColumnWidth(int width);
    // The pane's widgets in the window's tab order.
    QList<QWidget*> focusChain() const;

    void restoreSettings(TIniPropStorage& store);
    void saveSettings(TIniPropStorage& store) const;

signals:
    // A listing came from Octave (changed or not).
    void listed();
    // A double-click or Enter on a variable: show it in the variable viewer.
    void openRequested(const QString& name);
    // Copy value put this text on the clipboard.
    void valueCopied(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool sendCopy();
    bool sendQuery();
    // The rows on the screen lack details that the last listing did not bring: a listing that
    // asks for them, once per listing or scroll.
    void detailShownRows();
    void buildMenu();
    void showMenu(const QPoint& at);
    void copyValue(const QString& name);
    void setPaused(const QStringList& files);

    OctaveSession* m_session;
    QHeaderView* m_header;
    TWorkspaceView* m_view;
    TSplitter* m_splitter;
    QWidget* m_column;
    QMenu* m_menu = nullptr;
    QAction* m_copyName = nullptr;
    QAction* m_copyValue = nullptr;
    QAction* m_clear = nullptr;
    QAction* m_show = nullptr;
    QTimer m_refresh;
    QTimer m_shownRows;
    // How many variables the last listing had: it chooses the next one's form.
    qlonglong m_listedTotal = 0;
    // Octave's number of the listing the pane shows: the next may give only what changed.
    qlonglong m_listedSerial = -1;
    bool m_shownRowsAsked = false;
    EnterLine m_enterLine;
    Busy m_otherQueryBusy;
    QString m_functions;
    // The last listing did not come: the next one brings our folder along.
    bool m_pathMissing = false;
    // The Octave the pane shows; a new one has a workspace of its own.
    qint64 m_listedFor = 0;
    // A Copy value that waits for the session's one hidden question.
    QString m_pendingCopy;
    // Which frame the rows are of: empty for the top level, else the stopped function and level.
    // Rows of another frame are never the base of a listing (a frame's x is not the top's x).
    QString m_listedFrame;
    // A command went out since the last listing.
    bool m_stale = true;
    bool m_listing = false;
    bool m_paused = false;
    bool m_paneVisible = true;
    int m_paneHeight;
    // Stored or dragged: else the pane follows the column's height.
    bool m_heightChosen = false;
};
