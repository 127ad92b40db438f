// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/WaitUntil.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace guitest {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
  // If pred() already holds, no event loop is started.
  if (pred()) return true;
  QDeadlineTimer deadline(bound);
  QEventLoop loop;
  QTimer look;
  // The 2 ms timer keeps waking the loop, so both the predicate and the deadline are checked even
  // when no other event comes.
  look.setInterval(2);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (pred() || deadline.hasExpired()) loop.quit();
  });
  look.start();
  loop.exec();
  // pred() is asked once more after the loop, so a condition that came true just as the deadline
  // expired still counts.
  return pred();
}

}  // namespace guitest
