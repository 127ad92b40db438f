// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGINT/SIGTERM (close the program through the normal shutdown path)
// and SIGUSR1 (dump the lock-debugging table) into queued calls on the main
// thread. The handler only writes one byte into a pipe.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TSignalBridge : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers at once; signals that arrive before the event loop
  // runs are delivered when it starts.
  explicit TSignalBridge(QObject* parent = nullptr);
  ~TSignalBridge() override;

  void SetOnTerminate(std::function<void(int signal)> f) { onTerminate_ = std::move(f); }
  void SetOnDumpLocks(std::function<void()> f) { onDumpLocks_ = std::move(f); }

 private:
  void Drain();
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(int)> onTerminate_;
  std::function<void()> onDumpLocks_;
};
