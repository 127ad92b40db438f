// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's tick source: a QTimer of the owning thread.

#include <QTimer>

#include "components/TickSource.h"

class TTimerTickSource : public TTickSource {
 public:
  TTimerTickSource();
  void Start(int intervalMs) override;
  void Stop() override { timer_.stop(); }
  bool Active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};
