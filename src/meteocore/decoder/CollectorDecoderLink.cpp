// SPDX-License-Identifier: GPL-3.0-or-later
#include "CollectorDecoderLink.h"

#include "DataCollector.h"
#include "GeoidCorrector.h"
#include "MeteoDataRecords.h"
#include "Navigation.h"

TCollectorDecoderLink::TCollectorDecoderLink(TMeteoDataCollector& collector,
                                             TWGS84EGMCorrector* geoid)
    : collector_(collector), geoid_(geoid) {}

TProbeCoefficients TCollectorDecoderLink::ProbeCoefficients() {
  const TProbeParams probe = collector_.GetProbe();
  return {probe.A, probe.B, probe.C};
}

bool TCollectorDecoderLink::LastThreeDeltaTimes(double out[3]) {
  TMeteoDataRecordsLock lock(collector_.Data);
  const int n = collector_.Data.Count();
  if (n < 3) return false;
  for (int i = 0; i < 3; ++i) {
    out[i] = collector_.Data.Data[static_cast<std::size_t>(n - 3 + i)].DeltaTimeAtTicks;
  }
  return true;
}

void TCollectorDecoderLink::RecalcNaviInfoSingle(zpUniPacket& puni) {
  const zpUniPacket station = collector_.GetStationpuni();
  zpUniPacket first{};
  bool haveFirst = false;
  {
    TMeteoDataRecordsLock lock(collector_.Data);
    if (collector_.Data.Count() > 0) {
      first = collector_.Data.Data.front();
      haveFirst = true;
    }
  }
  ::RecalcNaviInfoSingle(puni, station, haveFirst ? &first : nullptr);
}

double TCollectorDecoderLink::GeoidHeight(double latitude, double longitude) {
  if (geoid_ == nullptr) return 0;
  return geoid_->GetHeightCorrection(latitude, longitude, -1, false);
}

bool TCollectorDecoderLink::LogicFilterForNewIsOk(const zpUniPacket& puni) {
  return collector_.LogicFilterForNewIsOk(puni);
}

void TCollectorDecoderLink::CollectDataPuni(const zpUniPacket& puni, bool isNavigationProbe) {
  collector_.CollectDataPuni(puni, isNavigationProbe);
}

zpUniPacket TCollectorDecoderLink::GetLastForGui() {
  return collector_.GetLastForGui();
}

void TCollectorDecoderLink::SetLastForGui(const zpUniPacket& puni) {
  collector_.SetLastForGui(puni);
}

bool TCollectorDecoderLink::TelemetryLossArmed(std::int32_t& teleLostSeconds) {
  if (collector_.State() != dcsFalling) return false;
  const TFlyAutoCompleteOptions fly = collector_.GetFly();
  if (fly.Event != facoOnTelemetryLost && fly.Event != facoAskUserWhenFallStart) return false;
  teleLostSeconds = fly.TeleLostSeconds;
  return true;
}

void TCollectorDecoderLink::CompleteOnTelemetryLoss() {
  collector_.SetStateEx(dcsCompleted);
}

bool TCollectorDecoderLink::IsCollecting() {
  const TDataCollectorState s = collector_.State();
  return s == dcsFly || s == dcsFalling;
}

void TCollectorDecoderLink::ClearData() {
  collector_.ClearData();
}
