#pragma once

#include "workspace/WorkspaceListing.h"

#include <QAbstractTableModel>
#include <QList>

// The variables the Workspace pane shows, one row each in name order. A new listing changes only
// the rows that differ, so a view keeps its selection and scroll position, and an unchanged
// listing changes nothing at all.
class WorkspaceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Class, Size, Value, ColumnCount };
    // The variable's name, whatever the column.
    static constexpr int NameRole = Qt::UserRole + 1;

    explicit WorkspaceModel(QObject* parent = nullptr);

    // Takes a listing sorted by workspace_listing::compareNames (as parse() returns it) and the
    // number of variables it left out, shown as a last row; returns false when it shows what the
    // model shows. A variable without details keeps those of the row of its name, marked not
    // detailed (they may be out of date).
    bool setVariables(const QList<WorkspaceVariable>& variables, qlonglong more = 0);
    // The names of the rows first to last (clipped) whose details did not come with the last
    // listing: what a listing for the rows on the screen must ask for.
    QStringList undetailedNames(int first, int last) const;
    qlonglong more() const { return m_more; }
    const QList<WorkspaceVariable>& variables() const { return m_vars; }
    // Row of a name, -1 when there is none.
    int rowOf(const QString& name) const;

    // What the Class column shows: the class and, in brackets, complex, sparse, global and
    // persistent.
    static QString classText(const WorkspaceVariable& v);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void setMore(qlonglong more);

    QList<WorkspaceVariable> m_vars;
    qlonglong m_more = 0;
};
