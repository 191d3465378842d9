#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

// The list of the script files in one folder: names only, the folder kept beside them.
class TFileListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(QString Mask READ Mask WRITE setMask)
    Q_PROPERTY(bool AutoRefresh READ AutoRefresh WRITE setAutoRefresh)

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

private:
    void fill();
    QStringList readEntries() const;
    QStringList shownEntries() const;
    void showEntries(const QStringList& names);
    void watch();

    QString m_directory;
    QString m_mask;
    bool m_autoRefresh = false;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_refreshDelay = nullptr;
};
