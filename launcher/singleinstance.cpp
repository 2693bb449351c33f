#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {

QString BaseName(const QString& Key, const QString& Folder) {
  // The key may hold any characters; the file names take a digest of it, per user.
  QString digest = QString::fromLatin1(
      QCryptographicHash::hash(Key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
  QString dir = Folder.isEmpty() ? QDir::tempPath() : Folder;
  return QDir(dir).filePath(QStringLiteral("sdxlaunch-%1-%2").arg(getuid()).arg(digest));
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& Key, const QString& Folder)
    : Base(BaseName(Key, Folder)), Lock(BaseName(Key, Folder) + QStringLiteral(".lock")) {
  Lock.setStaleLockTime(0);  // a lock left by a dead process is taken over at once
}

TSingleInstance::~TSingleInstance() {
  if (Server) Server->close();
}

bool TSingleInstance::Claim() {
  if (!Lock.tryLock(0)) return false;
  // Holding the lock, any socket file left from an earlier run is stale.
  QLocalServer::removeServer(SocketPath());
  Server = std::make_unique<QLocalServer>();
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(Server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = Server->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains("raise")) emit RaiseRequested();
      });
    }
  });
  // Without the socket the rule still holds; only the raising is lost.
  Server->listen(SocketPath());
  return true;
}

bool TSingleInstance::NotifyFirst(int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(TimeoutMs)) return false;
  socket.write("raise\n");
  bool ok = socket.waitForBytesWritten(TimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(TimeoutMs);
  return ok;
}
