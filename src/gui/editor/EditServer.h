#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// The window's end of `edit name`: a local socket, reachable only by this user, on which a
// second vantrel (Octave's EDITOR) hands over the files to open.
class EditServer : public QObject {
    Q_OBJECT

public:
    explicit EditServer(QObject* parent = nullptr);
    ~EditServer() override;

    // Chooses the name of this user, process and window that listen() will use, so that
    // Octave's environment can name it before the socket exists.
    void reserveName();
    // Listens under the reserved name (reserving one first); false when the socket cannot be
    // made, and the name is then given up.
    bool listen();
    QString serverName() const { return m_name; }
    // EDITOR for the window's Octave, as "EDITOR=..." together with the socket's name in
    // VANTREL_EDIT_SERVER; empty before a name is reserved or after listen() failed.
    QStringList octaveEnvironment(const QString& exePath) const;

    // The forwarder: `vantrel --edit FILE` (or `--doc NAME`) from Octave. Returns the process's
    // exit code; says on standard error what went wrong.
    static int forward(const QStringList& arguments);

signals:
    // A file to open; empty for a new script.
    void openRequested(const QString& file);
    // `openvar name` at Octave's prompt: the name as it came, to be checked by the taker.
    void variableRequested(const QString& name);
    // `doc name` at Octave's prompt: the name as doc.m passed it (unchecked), empty for `doc`.
    void docRequested(const QString& name);

private:
    void acceptConnection();

    QLocalServer* m_server = nullptr;
    QString m_name;
};
