// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector's flight states and what each change does.
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "core/GlobalVars.h"
#include "core/SafeLocks.h"
#include "core/WorkingLog.h"
#include "flight/DataCollector.h"
#include "flight/MeteoMath.h"
#include "flight/ProfileSpecialPoints.h"
#include "flight/ProfileTropopause.h"
#include "flight/detail/CollectorProfileSettings.h"

namespace {
// Records kept at launch: the sonde's last moments on the ground.
constexpr int kKeptAtLaunch = 6;
}  // namespace

void TMeteoDataCollector::StateLock() {
  EnterSafeCriticalSection(statecs, kLockIdCollectorState);
}

void TMeteoDataCollector::StateunLock() {
  LeaveSafeCriticalSection(statecs, kLockIdCollectorState);
}

void TMeteoDataCollector::SetState(TDataCollectorState Value, bool uselocks) {
  TSafeLock guard(statecs, kLockIdCollectorState);
  const TDataCollectorState from = State();
  if (from == dcsPrepare && Value == dcsFly) {
    StartFlight(uselocks);
  } else if (from == dcsFly && Value == dcsFalling) {
    StartFalling(uselocks);
  } else if ((from == dcsFly || from == dcsFalling) && Value == dcsCompleted) {
    CompleteFlight(uselocks);
  } else if (from == dcsCompleted && Value == dcsPrepare) {
    BackToPrepare();
  }
}

void TMeteoDataCollector::SetOnFlightStarted(
    std::function<void(TMeteoDataCollector& sender)> handler) {
  std::lock_guard lock(linkcs_);
  flightStarted_ = std::move(handler);
}

TCollectingMoment TMeteoDataCollector::CollectingMoment() const {
  std::lock_guard lock(momentcs_);
  return collecting_;
}

void TMeteoDataCollector::NoteCollectingMoment(const zpUniPacket& puni) {
  std::lock_guard lock(momentcs_);
  collecting_.Valid = true;
  collecting_.Ticks = puni.SRC.Ticks;
  collecting_.SpecTime = puni.SRC.SpecTime;
}

void TMeteoDataCollector::RunFlightHook(const std::function<void(TMeteoDataCollector&)>& slot,
                                        const char* errorText) {
  std::function<void(TMeteoDataCollector&)> hook;
  {
    std::lock_guard lock(linkcs_);
    hook = slot;
  }
  if (!hook) return;
  try {
    hook(*this);
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string(errorText) + e.what());
  }
}

void TMeteoDataCollector::StartFlight(bool uselocks) {
  const TProbeParams probe = GetProbe();
  Data.Att_Str_Set(TMeteoDataRecords::kAttProbeSerial, probe.Serial);
  Data.Att_Str_Set(TMeteoDataRecords::kAttProbeSensorSerial, probe.SensorSerial);
  Data.Att_Str_Set(TMeteoDataRecords::kAttProbeDate, probe.Date);
  const std::int32_t gmt = StationUtcOffsetHours();
  Data.Att_Ptr_Set(TMeteoDataRecords::kAttGmt, &gmt, udtInt32, sizeof gmt);
  const double freq = ReadReceiver().Freq;

  {
    TSafeLock lock(Data.RecordLock(), uselocks);
    Data.FStartTunerFreq = freq;
    // A station height of exactly 0 means the station's place is not known
    // yet: the flight cannot start. Heights below sea level are real. Every
    // climbing packet asks again, so the reason is logged once.
    if (Data.FStation.HeightGeoid == 0) {
      if (!launchRefusalLogged_.exchange(true))
        LogMsg("Launch detected, but the flight cannot start: the station height is unknown (0 m)");
      return;
    }
    LogMsg("State changed: Prepare->fly");
    launchRefusalLogged_.store(false);
    FNeedRefreshAllGui.store(true);
    Data.FCollectStartTime = StationNow();
    Data.KeepLast(kKeptAtLaunch);
    // The flight now starts at the first kept record.
    if (Data.Count() > 0) {
      const double t0 = Data.Data.front().SRC.SpecTime;
      for (zpUniPacket& p : Data.Data) p.SRC.flytime = p.SRC.SpecTime - t0;
    }
    FState.store(dcsFly);
  }
  // TODO(sounds): sound event "flight start" (seid_FLY_START); no sound
  // controller is built yet.
  // The start data record of the telemetry recording, once per launch.
  RunFlightHook(flightStarted_, "Flight start handler error: ");
}

void TMeteoDataCollector::StartFalling(bool uselocks) {
  LogMsg("State changed: Fly->Falling");
  if (GetFly().Event == facoOnFallingStart) {
    CompleteFlight(uselocks);
    return;
  }
  FState.store(dcsFalling);
  // TODO(sounds): sound event seid_FLY_FALLING; no sound controller yet.
  if (TCollectorObserver* o = ActiveObserver()) o->OnFallStarted(this);
}

void TMeteoDataCollector::CompleteFlight(bool uselocks) {
  LogMsg("State changed: Fly->Completed");
  {
    TSafeLock lock(Data.RecordLock(), uselocks);
    CalcResultsInfoForData();
    Data.FCollectStopTime = StationNow();
    RecalcAllAfrerFlyComplete();
    FState.store(dcsCompleted);
  }
  // TODO(sounds): sound event seid_FLY_COMPLETE; no sound controller yet.
  RecalcHData(false);
  // The archive entry comes after the grid reached the last record, so that
  // the automatic TAE-3 report of the grid covers the whole ascent.
  RunFlightHook(flightCompleted_, "Flight completion handler error: ");
}

void TMeteoDataCollector::RecalcAllAfrerFlyComplete() {
  {
    TSafeLock lock(Data.RecordLock());
    for (zpUniPacket& p : Data.Data) RecalcDewPoint(p);
  }
  {
    TSafeLock lock(HData.RecordLock());
    for (zpUniPacket& p : HData.Data) RecalcDewPoint(p);
  }
  // The special points are found afresh over the whole flight, and the
  // tropopauses over all of it.
  for (TMeteoDataRecords* mdr : {&Data, &HData}) {
    TSafeLock lock(mdr->RecordLock());
    for (int g : {spgTemp, spgHumidity, spgWindSpeed, spgWindDir}) mdr->pSpRecs(g)->Zero();
    ::CheckForAutoSpecPoint(*mdr, mdr->Count() - 1, ProfileTolerances(Tolerances()));
    ::RefindTropopauses(*mdr, -1);
  }
}

void TMeteoDataCollector::BackToPrepare() {
  LogMsg("State changed: Completed->Prepare");
  launchRefusalLogged_.store(false);
  ClearData();
  FState.store(dcsPrepare);
  FStartRequired.store(false);
  OptionsReload();
  lastcompasangle.store(0);
  lastcompasspeed.store(0);
}

void TMeteoDataCollector::AcceptLoadedFlight() {
  TSafeLock guard(statecs, kLockIdCollectorState);
  const zpUniPacket last = Data.pLastRecord();
  HData.Zero(true);
  FState.store(dcsCompleted);
  RecalcHData(true);  // the whole flight: no record is still settling
  SetLastForGui(last);
  FNewCollected.store(true);
}
