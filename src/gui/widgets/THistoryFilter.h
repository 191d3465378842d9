#pragma once

#include <QLineEdit>
#include <QPointer>

class QListView;

// The box above the history list: typing narrows the list to the entries that contain the text
// (letters compared without case), Esc clears it, Down goes into the list. The history keeps all
// of its entries; only what the list shows changes, so what is stored and sent stays the same.
class THistoryFilter : public QLineEdit {
    Q_OBJECT
public:
    explicit THistoryFilter(QWidget* parent = nullptr);

    // The list's model is the HistoryListModel it shows.
    void setList(QListView* list);
    QListView* list() const { return m_list; }
    // Whether an entry passes the filter text.
    static bool matches(const QString& entry, const QString& filter);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply();

    QPointer<QListView> m_list;
};
