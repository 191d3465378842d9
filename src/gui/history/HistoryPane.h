#pragma once

#include <functional>
#include <QByteArray>
#include <QList>
#include <QObject>

class HistoryListModel;
class HistoryModel;
class QHeaderView;
class QListView;
class QVBoxLayout;
class QWidget;
class THistoryFilter;

// The History pane of the window's left column: its caption (HCHistory), the filter box
// (EDHistoryFilter) and the list of commands (LBHistory), a view of the window's HistoryModel
// (through a HistoryListModel, so that an entry costs the list nothing until it is drawn).
// New entries show when the window says the moment has come (flush), so that laying out the
// list never slows a command down; a double-click sends an entry to Octave again.
class HistoryPane : public QObject {
    Q_OBJECT

public:
    using SendLine = std::function<void(const QByteArray& line)>;

    // The widgets are made in column, the panel that holds the left column.
    HistoryPane(HistoryModel* model, QWidget* column);

    void install(QVBoxLayout* column);
    void setSendLine(SendLine sendLine) { m_sendLine = std::move(sendLine); }

    // Shows the entries the model took since the last time.
    void flush();
    // What a double-click does: the current entry goes to the callback.
    void sendCurrent();

    int listHeight() const;
    void setColumnWidth(int width);
    // The pane's widgets in the window's tab order.
    QList<QWidget*> focusChain() const;

signals:
    // An entry was double-clicked (and sent when Octave could take it).
    void doubleClicked();

private:
    void showAll();

    HistoryModel* m_model;
    QHeaderView* m_header;
    THistoryFilter* m_filter;
    QListView* m_list;
    HistoryListModel* m_rows;
    SendLine m_sendLine;
};
