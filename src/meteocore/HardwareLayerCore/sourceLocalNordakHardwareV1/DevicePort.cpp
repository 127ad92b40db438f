// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/DevicePort.h"

#include "core/WorkingLog.h"

TDevicePort::TDevicePort(std::string owner, TDeviceClock& clock)
    : owner_(std::move(owner)), clock_(clock) {}

TDevicePort::~TDevicePort() {
  Close();
}

// Clears lost_, which ends any loss, and keeps params for RetryIfDue.
bool TDevicePort::Open(const TComPortParams& params, bool quiet) {
  Close();
  params_ = params;
  lost_ = false;
  std::string why;
  if (OpenPortWS(h_, params, &why)) {
    lastFailure_.clear();
    return true;
  }
  const std::string failure = params.ComName + ": " + why;
  // The same name and reason are logged only once. Success clears lastFailure_, so the next
  // failure is logged again.
  if (!quiet && failure != lastFailure_)
    LogMsg("Work::" + owner_ + " cannot open the port " + failure);
  lastFailure_ = failure;
  return false;
}

void TDevicePort::Close() {
  ClosePort(h_);
}

void TDevicePort::Lost() {
  ClosePort(h_);
  // Later calls while lost only close the port. The loss is counted and logged once, and the first
  // retry comes one interval later.
  if (lost_) return;
  lost_ = true;
  ++stats_.losses;
  nextTry_ = clock_.Now() + kPortRetryInterval;
  LogMsg("Work::" + owner_ + " lost the port " + params_.ComName +
         " (hang-up); trying it again about once a second");
}

bool TDevicePort::RetryIfDue() {
  if (!lost_) return IsOpen();
  const auto now = clock_.Now();
  // No try before nextTry_. A failed try stays silent and waits another interval.
  if (now < nextTry_) return false;
  nextTry_ = now + kPortRetryInterval;
  ++stats_.retries;
  std::string why;
  if (!OpenPortWS(h_, params_, &why)) return false;
  lost_ = false;
  ++stats_.recoveries;
  LogMsg("Work::" + owner_ + " has the port " + params_.ComName + " again");
  return true;
}
