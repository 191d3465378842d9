#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

// The list of the files in one folder that pass the mask, optionally after its folders: names
// only, the folder kept beside them.
class TFileListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(QString Mask READ Mask WRITE setMask)
    Q_PROPERTY(bool AutoRefresh READ AutoRefresh WRITE setAutoRefresh)
    Q_PROPERTY(bool ShowFolders READ ShowFolders WRITE setShowFolders)

public:
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    // One or more wildcard patterns separated by ';', such as "*.m" or "*.m;*.txt".
    QString Mask() const { return m_mask; }
    void setMask(const QString& mask);

    // A different folder clears the list and the selection and reads the folder; the folder the
    // list already shows is not read again. An empty or missing folder gives an empty list.
    QString Directory() const { return m_directory; }
    void setDirectory(const QString& directory);

    // The selected entry's path inside Directory; empty while nothing is selected.
    QString FileName() const;
    // The path of an entry inside Directory.
    QString pathOf(const QListWidgetItem* entry) const;
    static bool isFolder(const QListWidgetItem* entry);

    // The folders of Directory (not hidden ones) first, whatever the mask; files with the
    // extension ".m" get a script's icon and bold names.
    bool ShowFolders() const { return m_showFolders; }
    void setShowFolders(bool on);

    // A bar (the pane's Up button and filter) inside the list's frame above the entries, so the
    // list's height still is all the pane takes.
    void setTopBar(QWidget* bar);

    // How the platform compares file names: masks, sorting and completion follow it.
    static Qt::CaseSensitivity fileNameCase();

    // Follow files appearing in and vanishing from the folder while it is shown.
    bool AutoRefresh() const { return m_autoRefresh; }
    void setAutoRefresh(bool on);

public slots:
    // Reads the same folder again, keeping the selected entry when it is still there; changes
    // nothing when the names are the same.
    void refresh();

signals:
    // A double-click of the mouse anywhere in the list, on an entry or beside the entries.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill();
    QStringList readEntries() const;
    QStringList shownEntries() const;
    void showEntries(const QStringList& names);
    void watch();

    QString m_directory;
    QString m_mask;
    bool m_autoRefresh = false;
    bool m_showFolders = false;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_refreshDelay = nullptr;
    QWidget* m_topBar = nullptr;
};
