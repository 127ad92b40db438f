// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running station program per station folder. The lock is an flock() on
// zmetsysdata/LockFile.zlf held for the life of the process, so it dies with
// the process however it ends. A local socket named after the station folder
// lets a second start ask the running one to bring its window to the front.

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

class QLocalServer;

class TSingleInstanceLock : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstanceLock(std::filesystem::path lockFile, QObject* parent = nullptr);
  ~TSingleInstanceLock() override;

  // Creates (or truncates) the lock file and takes the exclusive lock without
  // waiting. Returns false when another process holds it or the file cannot
  // be created.
  bool Acquire();
  // After a failed Acquire: true when another process holds the lock, false
  // when the file itself could not be used (Error() tells why).
  bool HeldElsewhere() const { return heldElsewhere_; }
  const std::string& Error() const { return error_; }

  // After a successful Acquire: listen for restore requests of later starts.
  // onRestore runs on the owning thread.
  void ListenForRestore(const std::function<void()>& onRestore);

  // After a failed Acquire: ask the running instance to restore its window.
  // Returns true when it answered.
  bool AskRunningInstanceToRestore();

  // Name of the restore channel for this station folder.
  QString ChannelName() const;

 private:
  std::filesystem::path lockFile_;
  int fd_ = -1;
  bool heldElsewhere_ = false;
  std::string error_;
  QLocalServer* server_ = nullptr;
};
