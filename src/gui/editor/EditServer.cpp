#include "editor/EditServer.h"

#include "editor/EditForwarding.h"
#include "leftovers/Leftovers.h"

#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

constexpr int kForwardTimeoutMs = 5000;

void complain(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("vantrel: ") + text + QLatin1Char('\n')), stderr);
}

} // namespace

EditServer::EditServer(QObject* parent) : QObject(parent) {}

EditServer::~EditServer()
{
    if (m_server)
        m_server->close();
}

void EditServer::reserveName()
{
    static int windows = 0;
    if (m_name.isEmpty())
        m_name = edit_forwarding::serverName(edit_forwarding::userTag(),
                                             QCoreApplication::applicationPid(), ++windows);
}

bool EditServer::listen()
{
    reserveName();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run of the same name would block the name; those of other
    // windows of this user that were killed would pile up.
    QLocalServer::removeServer(m_name);
    // The name without its process id and window number: "vantrel-edit-USER-".
    const QString ours = edit_forwarding::serverName(edit_forwarding::userTag(), 0, 0).chopped(3);
    leftovers::removeOfEndedProcesses(QDir::tempPath(), ours, QStringLiteral("-"));
    if (!m_server->listen(m_name)) {
        m_name.clear();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &EditServer::acceptConnection);
    return true;
}

QStringList EditServer::octaveEnvironment(const QString& exePath) const
{
    return edit_forwarding::octaveEnvironment(exePath, m_name);
}

void EditServer::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto reader = std::make_shared<edit_forwarding::RequestReader>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request is dropped.
        QTimer::singleShot(kForwardTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            if (!reader->feed(socket->readAll())) {
                socket->abort();
                return;
            }
            edit_forwarding::Kind kind = edit_forwarding::Kind::Edit;
            while (const auto file = reader->take(&kind)) {
                // The answer goes first: opening may ask the user something, and Octave's
                // edit should not wait for that.
                socket->write(edit_forwarding::kReply);
                socket->flush();
                QTimer::singleShot(0, this, [this, kind, name = *file] {
                    if (kind == edit_forwarding::Kind::OpenVariable)
                        emit variableRequested(name);
                    else if (kind == edit_forwarding::Kind::Doc)
                        emit docRequested(name);
                    else
                        emit openRequested(name);
                });
            }
        });
    }
}

int EditServer::forward(const QStringList& arguments)
{
    if (const std::optional<int> code =
            edit_forwarding::forwardDirectly(arguments, kForwardTimeoutMs))
        return *code;
    const auto request = edit_forwarding::parseArguments(arguments);
    if (!request)
        return 2;
    QString server = request->server;
    if (server.isEmpty())
        server = qEnvironmentVariable(edit_forwarding::kServerVariable);
    if (server.isEmpty()) {
        complain(edit_forwarding::noWindowNamedMessage());
        return 1;
    }
    // The name is taken as it arrived; a relative file is relative to where Octave is.
    const QString file = request->file.isEmpty() || request->kind != edit_forwarding::Kind::Edit
                             ? request->file
                             : QFileInfo(request->file).absoluteFilePath();
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(kForwardTimeoutMs)) {
        complain(edit_forwarding::windowGoneMessage(socket.errorString()));
        return 1;
    }
    socket.write(edit_forwarding::encodeRequest(file, request->kind));
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(kForwardTimeoutMs))
        reply += socket.readAll();
    if (reply != edit_forwarding::kReply) {
        complain(edit_forwarding::notTakenMessage(request->kind));
        return 1;
    }
    socket.disconnectFromServer();
    return 0;
}
