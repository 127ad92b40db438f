// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector's plausibility filter and its collection step.
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <span>

#include "core/DateTimeValue.h"
#include "core/GlobalVars.h"
#include "core/SafeLocks.h"
#include "core/WorkingLog.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"
#include "flight/WindLayerPerformer.h"

namespace {

// SpecTime counts the seconds of the sonde's (UTC) day and starts again at
// midnight. A flight launched before midnight goes on after it, so a time
// more than half a day before the last collected one belongs to the next
// day and is carried on past 86 400 s; without this every packet after
// midnight would look older than the flight and be dropped.
double ContinueDayTime(double t, double lastT) {
  if (lastT - t > kSecondsPerDay / 2)
    t += kSecondsPerDay * std::round((lastT - t) / kSecondsPerDay);
  return t;
}

// x lies within lo..hi (a value that is not a number never does).
bool Within(double x, double lo, double hi) {
  return x >= lo && x <= hi;
}

// Plausibility limits of a new packet against the last collected one.
constexpr double kMaxHeightWgs84 = 55000;         // m, any packet
constexpr double kMinPacketGap = 1.0;             // s
constexpr double kMaxWind = 130;                  // m/s
constexpr double kMaxClimb = 15;                  // m/s
constexpr double kMaxDescentLow = -65;            // m/s, while the last packet is low
constexpr double kLowHeight = 15000;              // m
constexpr double kMaxDescent = -115;              // m/s
constexpr double kMaxHumidityRate = 10;           // %/s
constexpr double kMaxTempRate = 15;               // °C/s
constexpr double kMaxHumidity = 155;              // %
constexpr double kMaxHeightAccepted = 45000;      // m
constexpr double kMinTemp = -89, kMaxTemp = 110;  // °C

// Spike thresholds.
constexpr double kPositionSpikeSpeed = 10;  // m/s
constexpr double kTempSpike = 1.5;          // °C
constexpr double kHumSpike = 1.5;           // %

// Launch: ascent speeds of the last four records, newest first.
constexpr double kLaunchVup[4] = {3.3, 2.2, 2.0, 1.5};
constexpr int kLaunchMinPackets = 6;
// Fall: the last three records sink faster than this above kFallMinHeight.
constexpr double kFallVup = -3;
constexpr double kFallMinHeight = 1000;
constexpr int kFallMinPackets = 10;
constexpr double kWind1kmHeight = 1000;

// Replaces the value of the middle record when it lies more than limit
// above both neighbours or more than limit below both.
bool IsSpike(double before, double mid, double after, double limit) {
  return (mid - before > limit && mid - after > limit) ||
         (before - mid > limit && after - mid > limit);
}

}  // namespace

bool TMeteoDataCollector::LogicFilterForNewIsOk(const zpUniPacket& puni) {
  if (!Within(puni.HeightWgs84, 0, kMaxHeightWgs84)) return false;
  zpUniPacket q;
  {
    TSafeLock lock(Data.RecordLock());
    if (Data.Count() <= 2) return true;
    q = Data.Data.back();
  }
  const double dt = ContinueDayTime(puni.SRC.SpecTime, q.SRC.SpecTime) - q.SRC.SpecTime;
  if (!(dt >= kMinPacketGap) || !(puni.Vwind <= kMaxWind)) return false;
  const double v = (puni.HeightWgs84 - q.HeightWgs84) / dt;
  if (!(v <= kMaxClimb)) return false;
  if (v < kMaxDescentLow && q.HeightWgs84 < kLowHeight) return false;
  if (v < kMaxDescent) return false;
  if (!(std::fabs(puni.SRC.valHUMpers - q.SRC.valHUMpers) / dt <= kMaxHumidityRate)) return false;
  return std::fabs(puni.SRC.valTEMPgrad_radc - q.SRC.valTEMPgrad_radc) / dt <= kMaxTempRate &&
         Within(puni.SRC.valHUMpers, 0, kMaxHumidity) &&
         Within(puni.HeightWgs84, 0, kMaxHeightAccepted) &&
         Within(puni.SRC.valTEMPgrad_radc, kMinTemp, kMaxTemp);
}

void TMeteoDataCollector::CollectDataPuni(const zpUniPacket& puniIn, bool isNavigationProbe) {
  // The state lock comes first, as in SetState: this step may change the
  // state, and a state change may trim the record.
  TSafeLock stateGuard(statecs, kLockIdCollectorState);
  if (State() == dcsCompleted) return;
  TSafeLock recordGuard(Data.RecordLock());
  TDebugStep debugStep("DataCollector: flight time");

  zpUniPacket puni = puniIn;
  if (!std::isfinite(puni.SRC.SpecTime)) return;  // no time, no place in the flight
  if (Data.Count() == 0) {
    puni.SRC.flytime = 0;
  } else {
    puni.SRC.SpecTime = ContinueDayTime(puni.SRC.SpecTime, Data.Data.back().SRC.SpecTime);
    puni.SRC.flytime = puni.SRC.SpecTime - Data.Data.front().SRC.SpecTime;
    if (puni.SRC.flytime < 0) return;
  }
  NoteCollectingMoment(puni);

  SetCurrentDebugString("DataCollector: receiver data");
  const TReceiverReading rx = ReadReceiver();
  puni.tunerFreq = rx.Freq;
  puni.tunerRSSI1 = rx.RSSI1;
  puni.tunerRSSIDBM = rx.RSSIDBM;
  puni.tunerRSSI2 = rx.RSSI2;

  // TODO(raw-telemetry-server): QTSSendPuni with the temperature 1 and
  // humidity 1 channels; no raw telemetry server is built yet.

  SetCurrentDebugString("DataCollector: append");
  const int i = Data.AddElemData(puni);

  SetCurrentDebugString("DataCollector: dew point");
  RecalcDewPoint(Data.Data[static_cast<std::size_t>(i)]);
  // The radiation correction grows with the record's height above sea
  // level. A packet with navigation gets that height from the navigation
  // below (the decoder leaves it 0), so it is corrected there; another
  // packet brings its height along.
  if (!isNavigationProbe) {
    SetCurrentDebugString("DataCollector: radiation correction");
    CorrentTempRadioactive(i);
  }

  if (isNavigationProbe) {
    SetCurrentDebugString("DataCollector: position spike");
    RepairPositionSpike(i);
    SetCurrentDebugString("DataCollector: navigation");
    RecalcNavigation(i);
    SetCurrentDebugString("DataCollector: radiation correction");
    CorrentTempRadioactive(i);

    SetCurrentDebugString("DataCollector: shown packet");
    const zpUniPacket& last = Data.Data[static_cast<std::size_t>(i)];
    SetLastForGui(last);
    {
      std::function<void()> reset;
      {
        std::lock_guard lock(linkcs_);
        reset = shownFrameReset_;
      }
      if (reset) reset();
    }
    FNewCollected.store(true);
    if (last.HeightGeoid <= kWind1kmHeight) Data.wind1km_iscalc = false;
    UpdateCompass();
    // TODO(station-data-server): SendNewTelemetry with the new record's
    // source part and index; no station data server is built yet.
  }

  SetCurrentDebugString("DataCollector: temperature and humidity spike");
  RepairTempHumSpike(i);

  SetCurrentDebugString("DataCollector: flight state");
  DetectLaunchFallCompletion();
}

TNaviHooks TMeteoDataCollector::MakeNaviHooks() {
  TNaviHooks hooks;
  if (links_.Geoid != nullptr) {
    // Never waits for the grid: a missing row is loaded by the geoid
    // model's own thread, which then corrects the record (CorrectPuniHeight).
    TWGS84EGMCorrector* geoid = links_.Geoid;
    hooks.GeoidHeight = [geoid](double lat, double lon, int index) {
      return geoid->GetHeightCorrection(lat, lon, index, false);
    };
  }
  hooks.RecalcPressure = [this](std::span<zpUniPacket> records, int index) {
    ::RecalculatePressure(records, index, Data.FStation);
  };
  if (links_.Wind != nullptr) {
    TWindLayerPerformer* wp = links_.Wind;
    hooks.RecalcWindLimit = [wp](zpUniPacket& p) { wp->RecalcWindLimit(p); };
    hooks.RecalcGradients = [wp](std::span<zpUniPacket> records, int index) {
      wp->RecalcGradientsForArray(records, index, 1);
    };
  }
  return hooks;
}

void TMeteoDataCollector::RecalcNavigation(int i) {
  const TNaviParams params{ECEFSplineCoeff, ECEFSplineLength, SplineNCW, Tust};
  const int n = Data.Count();
  if (n > 2) {
    TNaviSmoother smoother;
    {
      std::lock_guard lock(linkcs_);
      smoother = trackSmoother_;
    }
    DoFilterECEFsrc(Data, n - ECEFSplineLength, ECEFSplineLength, false, params, smoother);
  }
  const TNaviHooks hooks = MakeNaviHooks();
  for (int k = std::max(0, i + SplineNCW - ECEFSplineLength); k <= i; ++k)
    RecalcNaviInfo(Data, k, false, params, hooks);
}

void TMeteoDataCollector::RepairPositionSpike(int i) {
  if (i <= 1) return;
  zpUniPacket& a = Data.Data[static_cast<std::size_t>(i - 2)];
  zpUniPacket& b = Data.Data[static_cast<std::size_t>(i - 1)];
  const zpUniPacket& c = Data.Data[static_cast<std::size_t>(i)];
  const double g = b.SRC.SpecTime - a.SRC.SpecTime;
  if (!(g > 1 && c.SRC.SpecTime - b.SRC.SpecTime > 1)) return;
  // Packet fields are unaligned: worked on as copies and stored back.
  double mid[3] = {b.SRC.srcECEF_X_m, b.SRC.srcECEF_Y_m, b.SRC.srcECEF_Z_m};
  const double before[3] = {a.SRC.srcECEF_X_m, a.SRC.srcECEF_Y_m, a.SRC.srcECEF_Z_m};
  const double after[3] = {c.SRC.srcECEF_X_m, c.SRC.srcECEF_Y_m, c.SRC.srcECEF_Z_m};
  for (int k = 0; k < 3; ++k) {
    const double s1 = (mid[k] - before[k]) / g;
    const double s2 = (after[k] - mid[k]) / g;
    if ((s1 > kPositionSpikeSpeed && s2 < -kPositionSpikeSpeed) ||
        (s1 < -kPositionSpikeSpeed && s2 > kPositionSpikeSpeed))
      mid[k] =
          LinearInterpolation(a.SRC.SpecTime, c.SRC.SpecTime, before[k], after[k], b.SRC.SpecTime);
  }
  b.SRC.srcECEF_X_m = mid[0];
  b.SRC.srcECEF_Y_m = mid[1];
  b.SRC.srcECEF_Z_m = mid[2];
}

void TMeteoDataCollector::RepairTempHumSpike(int i) {
  if (i <= 2) return;
  const zpUniPacket& a = Data.Data[static_cast<std::size_t>(i - 2)];
  zpUniPacket& b = Data.Data[static_cast<std::size_t>(i - 1)];
  const zpUniPacket& c = Data.Data[static_cast<std::size_t>(i)];
  bool changed = false;
  if (IsSpike(a.SRC.valTEMPgrad_radc, b.SRC.valTEMPgrad_radc, c.SRC.valTEMPgrad_radc, kTempSpike)) {
    b.SRC.valTEMPgrad_radc = (a.SRC.valTEMPgrad_radc + c.SRC.valTEMPgrad_radc) / 2;
    b.SRC.valTEMPgrad_src = (a.SRC.valTEMPgrad_src + c.SRC.valTEMPgrad_src) / 2;
    changed = true;
  }
  if (IsSpike(a.SRC.valHUMpers, b.SRC.valHUMpers, c.SRC.valHUMpers, kHumSpike)) {
    b.SRC.valHUMpers = (a.SRC.valHUMpers + c.SRC.valHUMpers) / 2;
    changed = true;
  }
  // The repaired record's dew point must follow its new values, with or
  // without a window; the window is not told (it reads records only once
  // they are three from the end, after this repair).
  if (changed) RecalcDewPoint(b);
}

void TMeteoDataCollector::UpdateCompass() {
  TCollectorObserver* o = ActiveObserver();
  if (o == nullptr) return;
  const int n = Data.Count();
  const zpUniPacket& p = Data.Data[static_cast<std::size_t>(std::max(0, n - 3))];
  lastcompasangle.store(p.VaRad + kDesignPi);
  lastcompasspeed.store(p.Vwind);
  o->OnCompassChanged();
}

void TMeteoDataCollector::DetectLaunchFallCompletion() {
  const auto vup = [this](int back) {
    return Data.Data[Data.Data.size() - 1 - static_cast<std::size_t>(back)].Vup;
  };
  int n = Data.Count();
  if (StartRequired() && State() == dcsPrepare && n >= kLaunchMinPackets &&
      vup(0) > kLaunchVup[0] && vup(1) > kLaunchVup[1] && vup(2) > kLaunchVup[2] &&
      vup(3) > kLaunchVup[3])
    SetState(dcsFly, true);

  n = Data.Count();
  if (State() == dcsFly && n >= kFallMinPackets && Data.Data.back().HeightGeoid > kFallMinHeight &&
      vup(0) < kFallVup && vup(1) < kFallVup && vup(2) < kFallVup)
    SetState(dcsFalling, true);

  FNewCollected.store(true);
  SetCurrentDebugString("DataCollector: height grid");
  RecalcHData(true);
  // Up to the last record whose smoothing has settled. (Below SplineNCW + 1
  // records there is none; -1 would mean "all".)
  if (Data.Count() - SplineNCW - 1 >= 0) RefindTropopauses(Data.Count() - SplineNCW - 1);

  SetCurrentDebugString("DataCollector: completion by height");
  const TFlyAutoCompleteOptions fly = GetFly();
  n = Data.Count();
  if (State() == dcsFalling && fly.Event == facoOnFallToheight && n > 2 &&
      Data.Data.back().HeightGeoid < fly.FallHeight)
    SetState(dcsCompleted, true);
}
