#pragma once

#include "variables/VariableCache.h"
#include "variables/VariablePath.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>

class QLabel;

// The table of one variable over its cache: the short forms, a placeholder where a block has not
// come yet, the whole value as the tooltip and the text an edit starts from.
class VariableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit VariableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    VariableCache& cache() { return m_cache; }
    const VariableCache& cache() const { return m_cache; }
    // An answer came: the table follows a new shape, or repaints what came.
    void take(const VariableBlock& block, bool fresh);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    static inline const QString kPlaceholder = QStringLiteral("\u2026");

signals:
    // A value typed into the cell (1-based row and column).
    void edited(qlonglong row, qlonglong column, const QString& text);

private:
    VariableCache m_cache;
    int m_rows = 0;
    int m_columns = 0;
};

// The table widget: Ctrl+C asks for the selection's values.
class VariableTable : public QTableView {
    Q_OBJECT

public:
    explicit VariableTable(QWidget* parent = nullptr);
    // The selection's bounding rectangle, 1-based; empty without one.
    BlockRange selectedRange() const;
    // The cells the viewport shows, 1-based.
    BlockRange visibleRange() const;

signals:
    void copyRequested();
    void viewportMoved();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
};

// One tab of the viewer: a variable's (or field's, element's) table and a status line below it
// with its class and size, the current cell's whole value, or why nothing shows.
class VariableTab : public QWidget {
    Q_OBJECT

public:
    VariableTab(const VariablePath& path, QWidget* parent = nullptr);

    const VariablePath& path() const { return m_path; }
    VariableModel* model() const { return m_model; }
    VariableTable* table() const { return m_table; }
    QLabel* statusLine() const { return m_status; }
    // What Octave said last: the variable is not there (cleared, or its field or element gone).
    bool isGone() const { return m_model->cache().hasShape() && m_model->cache().shape().isGone(); }

    // A command ran: the values shown may be old, the next fetch replaces them all.
    bool isStale() const { return m_stale; }
    void setStale(bool stale)
    {
        m_stale = stale;
        m_failed = m_failed && !stale;
    }
    // The last answer was not understood: nothing more is asked until the next command.
    void setFailed()
    {
        m_failed = true;
        m_stale = false;
    }
    // What to fetch now: when stale the visible blocks, else those the view lacks; empty: none.
    BlockRange wanted() const;
    void take(const VariableBlock& block, bool fresh);
    // A message instead of the current cell's value until the next move; error shows in red.
    void showMessage(const QString& text, bool error = false);
    void showCurrent();

private:
    VariablePath m_path;
    VariableModel* m_model;
    VariableTable* m_table;
    QLabel* m_status;
    bool m_stale = true;
    bool m_failed = false;
};
