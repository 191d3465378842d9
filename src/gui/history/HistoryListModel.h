#pragma once

#include "history/HistoryModel.h"

#include <QAbstractListModel>
#include <QString>
#include <vector>

// The rows LBHistory shows: the window's HistoryModel up to the entries shown so far, or those of
// them that pass the filter. A row is made into text only when it is drawn, and costs its index
// only while a filter is set.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit HistoryListModel(HistoryModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The model's entry shown in a row; -1 for none.
    qsizetype entryAt(int row) const;
    // The row that shows an entry; -1 when it is filtered out or not shown yet.
    int rowOf(qsizetype entry) const;
    // Shows the entries the model took since the last time; false when there were none.
    bool catchUp();
    // Shows the model's list as it is now, from the start.
    void showAll();
    // Shows only the entries that contain the text (letters without case); empty shows all.
    void setFilter(const QString& text);
    QString filter() const { return m_filterText; }

private:
    HistoryModel* m_model;
    qsizetype m_shown = 0; // the model's first m_shown entries are shown
    QString m_filterText;
    HistoryModel::Filter m_filter{QString()};
    // While a filter is set: the entries that pass it, in order.
    std::vector<int> m_rows;
};
