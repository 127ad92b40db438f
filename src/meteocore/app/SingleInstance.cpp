// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

TSingleInstanceLock::TSingleInstanceLock(std::filesystem::path lockFile, QObject* parent)
    : QObject(parent), lockFile_(std::move(lockFile)) {}

TSingleInstanceLock::~TSingleInstanceLock() {
  // Closing the descriptor releases the flock, so the lock lasts as long as this object or the
  // process.
  if (fd_ >= 0) ::close(fd_);
}

bool TSingleInstanceLock::Acquire() {
  // Calling Acquire again while the lock is held succeeds without reopening the file.
  if (fd_ >= 0) return true;
  heldElsewhere_ = false;
  error_.clear();
  // O_CREAT with mode 0600 creates the file for the owner only; an existing file is opened as it
  // is, with no truncation here.
  int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = lockFile_.string() + ": " + std::strerror(errno);
    return false;
  }
  // LOCK_NB makes the call fail at once. Only EWOULDBLOCK counts as "held elsewhere"; any other
  // errno leaves heldElsewhere_ false.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    heldElsewhere_ = errno == EWOULDBLOCK;
    error_ = lockFile_.string() + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The file carries no content; truncating only after the lock is ours keeps
  // a second start from touching the running instance's file.
  if (::ftruncate(fd, 0) != 0) {
    // An unwritable content does not matter: the lock itself is what counts.
  }
  fd_ = fd;
  return true;
}

QString TSingleInstanceLock::ChannelName() const {
  // The name is the user id plus the first 16 hex digits of the SHA-1 of the lock file path. Each
  // user and station folder therefore gets its own channel, and the same path always gives the
  // same name.
  auto digest = QCryptographicHash::hash(QByteArray::fromStdString(lockFile_.string()),
                                         QCryptographicHash::Sha1)
                    .toHex()
                    .left(16);
  return QStringLiteral("ZaldekMeteo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

void TSingleInstanceLock::ListenForRestore(const std::function<void()>& onRestore) {
  if (server_) return;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(ChannelName());  // a stale socket of a killed run
  // When listen fails, no restore requests are served, and a later start's
  // AskRunningInstanceToRestore returns false.
  if (!server_->listen(ChannelName())) return;
  connect(server_, &QLocalServer::newConnection, this, [this, onRestore] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, s, [s, onRestore] {
        // Any message beginning with "restore" runs onRestore. Every message gets "ok" and is then
        // disconnected, and the socket deletes itself on disconnect.
        if (s->readAll().startsWith("restore") && onRestore) onRestore();
        s->write("ok\n");
        s->flush();
        s->disconnectFromServer();
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

bool TSingleInstanceLock::AskRunningInstanceToRestore() {
  QLocalSocket s;
  s.connectToServer(ChannelName());
  // Waits at most about 4 s in all: 1 s to connect, 1 s to write and 2 s for a reply that must
  // begin with "ok".
  if (!s.waitForConnected(1000)) return false;
  s.write("restore\n");
  if (!s.waitForBytesWritten(1000)) return false;
  return s.waitForReadyRead(2000) && s.readAll().startsWith("ok");
}
