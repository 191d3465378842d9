#pragma once

#include <QLineEdit>
#include <QPointer>

class QListWidget;

// The box above the history list: typing narrows the list to the entries that contain the text
// (letters compared without case), Esc clears it, Down goes into the list. The list keeps all of
// its entries; only their visibility changes, so what is stored and sent stays the same.
class THistoryFilter : public QLineEdit {
    Q_OBJECT
public:
    explicit THistoryFilter(QWidget* parent = nullptr);

    void setList(QListWidget* list);
    QListWidget* list() const { return m_list; }
    // Whether an entry passes the filter text.
    static bool matches(const QString& entry, const QString& filter);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply();
    void applyRows(int first, int last);

    QPointer<QListWidget> m_list;
    QString m_applied;
};
