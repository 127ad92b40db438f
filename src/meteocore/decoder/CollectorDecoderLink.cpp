// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/CollectorDecoderLink.h"

#include <algorithm>

#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoDataRecords.h"
#include "flight/Navigation.h"

// Connects the decoder to the station's data collector and an optional geoid corrector. Most calls
// forward to the collector unchanged, while a few read its state, its probe and fly settings, or
// its flight record. FlightTimeReference and RecalcNaviInfoSingle hold the record lock only while
// copying records out. Geoid heights fall back to 0 when no corrector was given.
TCollectorDecoderLink::TCollectorDecoderLink(TMeteoDataCollector& collector,
                                             TWGS84EGMCorrector* geoid)
    : collector_(collector), geoid_(geoid) {}

TProbeCoefficients TCollectorDecoderLink::ProbeCoefficients() {
  const TProbeParams probe = collector_.GetProbe();
  return {probe.A, probe.B, probe.C};
}

namespace {
// The velocity of the sonde is taken over about this many records.
constexpr int kVelocitySpan = 10;

void CopyEcef(const zpUniPacket& p, double out[3]) {
  out[0] = p.filtECEF_X_m;
  out[1] = p.filtECEF_Y_m;
  out[2] = p.filtECEF_Z_m;
}
}  // namespace

TDecoderTimeReference TCollectorDecoderLink::FlightTimeReference() {
  TDecoderTimeReference ref;
  TSafeLock lock(collector_.Data.RecordLock());
  const auto& d = collector_.Data.Data;
  const int n = collector_.Data.Count();
  ref.records = n;
  if (n <= 0) return ref;
  // With fewer than three records, deltaTimes stays zero. With n=5, indices 2, 3 and 4 are copied,
  // oldest first.
  if (n >= 3) {
    for (int i = 0; i < 3; ++i)
      ref.deltaTimes[i] = d[static_cast<std::size_t>(n - 3 + i)].DeltaTimeAtTicks;
  }
  const zpUniPacket& last = d[static_cast<std::size_t>(n - 1)];
  ref.lastSpecTime = last.SRC.SpecTime;
  CopyEcef(last, ref.lastEcef);
  // The index is clamped at 0. With n=5 the earlier record is index 0; with n=20 it is index 9,
  // ten records before the last at 19.
  const zpUniPacket& earlier = d[static_cast<std::size_t>(std::max(0, n - 1 - kVelocitySpan))];
  ref.earlierSpecTime = earlier.SRC.SpecTime;
  CopyEcef(earlier, ref.earlierEcef);
  return ref;
}

void TCollectorDecoderLink::RecalcNaviInfoSingle(zpUniPacket& puni) {
  const zpUniPacket station = collector_.GetStationpuni();
  zpUniPacket first{};
  bool haveFirst = false;
  {
    // The first record is copied under the lock, and the lock is released before the navigation
    // call. That call gets null when the record is empty.
    TSafeLock lock(collector_.Data.RecordLock());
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
  // Armed only while falling, and only for the two auto-complete events checked next. Otherwise
  // teleLostSeconds is left untouched.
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
  // Only flying and falling count as collecting; SetSondeType refuses a change while this is true.
  const TDataCollectorState s = collector_.State();
  return s == dcsFly || s == dcsFalling;
}

void TCollectorDecoderLink::ClearData() {
  collector_.ClearData();
}
