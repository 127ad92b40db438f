// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignalBridge.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {
// Shared by every TSignalBridge: the constructor creates the pipe only while the read end is still
// -1.
int signalPipe[2] = {-1, -1};

// Runs in signal context. It only writes the signal number as one byte, and it saves and restores
// errno so that the interrupted code sees its own value.
void OnSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  // The write end is non-blocking, so when the pipe is full the byte is dropped and the handler
  // does not block.
  if (signalPipe[1] >= 0) (void)!::write(signalPipe[1], &b, 1);
  errno = saved;
}
}  // namespace

TSignalBridge::TSignalBridge(QObject* parent) : QObject(parent) {
  // If pipe2 fails, nothing is installed: there is no notifier and the signals keep their previous
  // actions.
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  // A closed reader of a pipe or socket must not end the program.
  signal(SIGPIPE, SIG_IGN);
}

// Puts back the default actions for the three signals; SIGPIPE stays ignored.
TSignalBridge::~TSignalBridge() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
}

void TSignalBridge::Drain() {
  unsigned char buf[64];
  ssize_t n;
  // Reads until the non-blocking pipe is empty, so one notifier activation delivers every pending
  // signal in arrival order.
  while ((n = ::read(signalPipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      // Any byte other than SIGUSR1 (SIGINT or SIGTERM) goes to onTerminate_ with its signal
      // number; a byte with no callback set is dropped.
      if (buf[i] == SIGUSR1) {
        if (onDumpLocks_) onDumpLocks_();
      } else if (onTerminate_) {
        onTerminate_(buf[i]);
      }
    }
  }
}
