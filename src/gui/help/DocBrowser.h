#pragma once

#include <functional>
#include <optional>
#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>

class HelpBrowser;
class OctaveManual;
class OctaveSession;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QStringListModel;
class QToolButton;

// The documentation pane: a dock beside the console and the editor with Octave's manual, an
// index search box that completes the manual's keywords, Back, Forward and the start page. A
// name the manual lacks (a user's or a package's function) shows its own help text, asked of
// Octave through a hidden query; a name that is no name never reaches Octave.
class DocBrowser : public QObject {
    Q_OBJECT

public:
    DocBrowser(QMainWindow* window, OctaveSession* session);
    ~DocBrowser() override;

    // Where the manual is; asked at the first use (the window: beside its Octave program).
    void setManualLocator(std::function<QString()> locate) { m_locate = std::move(locate); }

    // The page for name: the manual's when its index has it, else the help text Octave gives;
    // an empty name shows the manual's start page. Shows the pane.
    void showTopic(const QString& name);
    // The manual's start page, or why there is none.
    void showStart();
    // Shows the pane at the page it has (the start page the first time).
    void showPane();
    bool isPaneVisible() const;

    QDockWidget* dock() const { return m_dock; }
    HelpBrowser* browser() const { return m_browser; }
    OctaveManual* manual() const { return m_manual; }
    // The lookup that waits for Octave's prompt, if any.
    std::optional<QString> pendingLookup() const { return m_pending; }
    // A help text asked of Octave and not answered yet.
    bool isAsking() const { return m_asking; }
    // Another pane's hidden question ended: a waiting help text may go now.
    void resume() { sendLookup(); }

signals:
    // A page is on show (the manual's, a help text or a message).
    void pageShown();

private:
    void placePane();
    // Where the pane goes as a window of its own: to the right of the main window, on its
    // screen.
    QRect floatingPlace() const;
    bool openManual();
    void lookUpHelpText(const QString& name);
    void sendLookup();
    void scrollToAnchorLater(const QUrl& page);
    void showMessage(const QString& title, const QStringList& paragraphs);
    void setStatus(const QString& text);
    void takeIndexEntry();
    void updateButtons();

    QMainWindow* m_window;
    OctaveSession* m_session;
    std::function<QString()> m_locate;
    OctaveManual* m_manual = nullptr;
    QString m_manualError;

    QDockWidget* m_dock = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_home = nullptr;
    QLineEdit* m_index = nullptr;
    QStringListModel* m_keywords = nullptr;
    QLabel* m_status = nullptr;
    HelpBrowser* m_browser = nullptr;
    bool m_placed = false;

    std::optional<QString> m_pending;
    bool m_asking = false;
    quint64 m_lookupSerial = 0;
    // For the vantrel.help log: from a request to its page.
    QElapsedTimer m_sinceRequest;
};
