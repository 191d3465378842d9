#pragma once

#include "workspace/WorkspaceListing.h"

#include <QTreeView>

class WorkspaceModel;

// The Workspace pane's list: one row per variable of Octave's workspace (name, class, size and a
// short value), in name order, in the plain style of the history list.
class TWorkspaceView : public QTreeView {
    Q_OBJECT
public:
    explicit TWorkspaceView(QWidget* parent = nullptr);

    // Returns false when nothing changed (then nothing was touched).
    bool setVariables(const QList<WorkspaceVariable>& variables, qlonglong more = 0);
    // Lays out and paints what changed now, not with the window's next frame.
    void paintNow();
    WorkspaceModel* workspaceModel() const { return m_model; }
    // The name of the current row; empty when there is none.
    QString currentName() const;
    // The first row on the screen and how many fit (also while there are none yet).
    int firstShownRow() const;
    int shownRowCount() const;

    // The height the pane asks for; it gives way (down to a few rows) when the column is short.
    void setPaneHeight(int height);
    int paneHeight() const { return m_paneHeight; }
    QSize sizeHint() const override;

signals:
    // A double-click on a variable, or Enter on the current one.
    void VariableDblClick(const QString& name);
    // Other rows may be on the screen: scrolled, resized or changed.
    void shownRowsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WorkspaceModel* m_model = nullptr;
    int m_paneHeight = 100;
};
