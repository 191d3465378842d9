#pragma once

#include <QObject>
#include <QStringList>

class IDialogs;
class QMenu;
class QWidget;
class TIniPropStorage;

// The scripts opened last in the editor, newest first: the File menu's Recent files, which it
// fills, and their section of the settings file.
class RecentFiles : public QObject {
    Q_OBJECT

public:
    static constexpr int kMax = 10;

    // menu: the submenu it fills; window: the parent of its message when a file has gone.
    RecentFiles(QMenu* menu, IDialogs* dialogs, QWidget* window);

    QStringList files() const { return m_files; }
    // The editor's files now: those that were not open before go to the top.
    void noteOpen(const QStringList& open);

    void restoreSettings(TIniPropStorage& store);
    void saveSettings(TIniPropStorage& store);

signals:
    void openRequested(const QString& path);

private:
    void fillMenu();

    QMenu* m_menu;
    IDialogs* m_dialogs;
    QWidget* m_window;
    QStringList m_files;
    QStringList m_open;
};
