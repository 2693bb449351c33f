// One launcher at a time: the first start holds a lock file and listens on a local socket; a
// later start finds the lock taken, tells the first through the socket to come to the front,
// and ends.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  // Key names the rule; Folder holds the lock file and the socket (the temporary folder).
  explicit TSingleInstance(const QString& Key, const QString& Folder = QString());
  ~TSingleInstance() override;

  // True when this is the first instance; it then listens for later ones.
  bool Claim();
  // From a later instance: asks the first to come to the front. True when it was told.
  bool NotifyFirst(int TimeoutMs = 2000);

  QString LockPath() const { return Base + QStringLiteral(".lock"); }
  QString SocketPath() const { return Base + QStringLiteral(".socket"); }

signals:
  // A later instance asked this one to come to the front.
  void RaiseRequested();

private:
  QString Base;
  QLockFile Lock;
  std::unique_ptr<QLocalServer> Server;
};
