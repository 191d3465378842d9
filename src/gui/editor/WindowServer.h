#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// The socket a later `vantrel FILE...` of the same user finds the open window by
// (window_forwarding::socketPath()): it hands over files to open, or asks the window to come
// forward. One window of the user holds it; the others started with --new-window go without.
class WindowServer : public QObject {
    Q_OBJECT

public:
    explicit WindowServer(QObject* parent = nullptr);
    ~WindowServer() override;

    // Takes the name unless a live window holds it; false when this window goes without.
    bool listen(const QString& path);
    bool isListening() const;

signals:
    // Files to open (absolute paths; none: only come forward).
    void requested(const QStringList& files);

private:
    void acceptConnection();

    QLocalServer* m_server = nullptr;
};
