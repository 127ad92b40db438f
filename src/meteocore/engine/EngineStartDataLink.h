// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pre-flight record of the telemetry recording, taken from and given
// back to the data collector: probe parameters and the station's ground data.

#include "recording/WorkLogger.h"

class TMeteoDataCollector;

class TCollectorStartDataLink final : public TStartDataLink {
 public:
  explicit TCollectorStartDataLink(TMeteoDataCollector& collector) : collector_(collector) {}
  bool GetStartData(TStartDataStruct& data) override;
  void ApplyStartData(const TStartDataStruct& data, bool applyPressure) override;

 private:
  TMeteoDataCollector& collector_;
};
