#include "platform/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {
constexpr int ConnectTimeoutMs = 1000;
constexpr int ReadTimeoutMs = 2000;
constexpr qsizetype MaxMessage = 8192;
const QByteArray RaiseMessage = "raise";
const QByteArray OpenPrefix = "open=";
}

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent)
{
    // The runtime folder belongs to the user alone (mode 0700), so no other
    // user can reach or replace the socket.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    FPath = dir + '/' + name;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Send(const QString &serverPath, const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(message);
    socket.write("\n");
    if (!socket.waitForBytesWritten(ConnectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ConnectTimeoutMs);
    return true;
}

SingleInstance::Role SingleInstance::Start(const QString &fileToOpen)
{
    QLockFile lock(FPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    // Whoever holds the lock decides alone; the other copy waits and then
    // finds the server the first one made.
    lock.tryLock(10000);

    QByteArray message = RaiseMessage;
    if (!fileToOpen.isEmpty())
        message = OpenPrefix + QFileInfo(fileToOpen).absoluteFilePath().toUtf8();
    if (Send(FPath, message))
        return Role::Secondary;

    // Nobody answers: a socket left by a crashed copy is removed.
    QLocalServer::removeServer(FPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    FServer->listen(FPath);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = FServer->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        }
    });
    return Role::Primary;
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > MaxMessage) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    QByteArray line = socket->readLine(MaxMessage);
    socket->disconnectFromServer();
    line = line.trimmed();
    if (line == RaiseMessage) {
        Q_EMIT activateRequested();
    } else if (line.startsWith(OpenPrefix)) {
        // The sender makes every name absolute, so a relative one is no
        // hand-over of ours and is ignored. A name that is no file is still
        // handed on: opening it tells the user it is not found.
        const QString path = QString::fromUtf8(line.mid(OpenPrefix.size()));
        const QFileInfo info(path);
        if (info.isAbsolute()) {
            Q_EMIT activateRequested();
            Q_EMIT commandReceived(QString::fromUtf8(OpenPrefix) + info.absoluteFilePath());
        }
    }
}
