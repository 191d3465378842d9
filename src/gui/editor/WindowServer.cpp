#include "editor/WindowServer.h"

#include "launch/WindowForwarding.h"

#include <memory>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

constexpr int kRequestTimeoutMs = 5000;
constexpr int kProbeTimeoutMs = 500;

} // namespace

WindowServer::WindowServer(QObject* parent) : QObject(parent) {}

WindowServer::~WindowServer()
{
    // Closing removes the socket file, so that the next start finds the name free at once.
    if (m_server)
        m_server->close();
}

bool WindowServer::listen(const QString& path)
{
    if (path.isEmpty())
        return false;
    {
        // Another window answers there: it keeps the name.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeTimeoutMs)) {
            probe.abort();
            return false;
        }
    }
    // Left by a window that ended without closing it.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &WindowServer::acceptConnection);
    return true;
}

bool WindowServer::isListening() const
{
    return m_server && m_server->isListening();
}

void WindowServer::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto reader = std::make_shared<window_forwarding::RequestReader>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request is dropped.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            if (!reader->feed(socket->readAll())) {
                socket->abort();
                return;
            }
            if (const auto files = reader->take()) {
                // The answer goes first: opening may ask the user something, and the later
                // start should end meanwhile.
                socket->write(window_forwarding::kReply);
                socket->flush();
                QTimer::singleShot(0, this, [this, list = *files] { emit requested(list); });
            }
        });
    }
}
