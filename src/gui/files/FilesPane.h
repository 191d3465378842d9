#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QString>

class QHeaderView;
class QVBoxLayout;
class QWidget;
class TFileListBox;
class TSplitter;

// The Files pane of the window's left column: its caption (HCFiles), the `*.m` scripts of the
// directory Octave is in, following files that come and go (FLBBrowser), and the bar that sizes
// the list (Splitter1). A double-click hands the script to the window's callback.
class FilesPane : public QObject {
    Q_OBJECT

public:
    using OpenFile = std::function<void(const QString& path)>;

    // The widgets are made in column, the panel that holds the left column.
    explicit FilesPane(QWidget* column);

    void install(QVBoxLayout* column);
    void setOpenFile(OpenFile openFile) { m_openFile = std::move(openFile); }

    // The folder the list shows; a different one is read at once.
    QString directory() const;
    void setDirectory(const QString& directory);
    // What a double-click does: the selected script goes to the callback.
    void openCurrent();

    int listHeight() const;
    void setListHeight(int height);
    void setColumnWidth(int width);
    // The pane's widgets in the window's tab order.
    QList<QWidget*> focusChain() const;

private:
    QHeaderView* m_header;
    TFileListBox* m_list;
    TSplitter* m_splitter;
    OpenFile m_openFile;
};
