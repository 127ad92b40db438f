// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMeteoDataCollector: the owner of the current flight. It receives every
// decoded packet, filters it, appends it, runs the derived computations in a
// fixed order, detects the launch, the start of the fall and the end of the
// flight, and tells the window what changed. One instance exists, the global
// `DataCollector`.
//
// Threads and locks. Packets arrive on the decoder's thread (or the station
// data client's); the window reads and edits from its own thread. Two engine
// locks are involved: the state lock (identifier 33) and the flight record
// lock of `Data` (identifier 36). Whoever needs both takes the state lock
// first: the collection step and SetState both do, so a step that changes the
// state and a state change that trims the record can never wait for each
// other. Callers that lock `Data` themselves must not call StateLock or
// SetStateEx while holding it. Every other accessor below uses only the
// record lock or a small private lock that is never held while another lock
// is taken, so it is safe from any thread in any context.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "flight/DataCollectorSettings.h"
#include "flight/MeteoDataRecords.h"
#include "flight/MultiMeteoData.h"
#include "flight/Navigation.h"
#include "flight/ProfileRecordValues.h"
#include "flight/UniFields.h"
#include "flight/UniPacket.h"

class TOptions;
class TWGS84EGMCorrector;
class TWindLayerPerformer;
class TProfileGridCache;

// Lock identifier of the state lock.
inline constexpr int kLockIdCollectorState = 33;

// Window messages of the collector (the window system's user base 1024 + 10
// and + 11); the window side maps them onto its own queued events.
inline constexpr int kMsgCollectorRecordChanged = 1034;
inline constexpr int kMsgCollectorFallStarted = 1035;

enum TDataCollectorState : std::uint8_t {
  dcsPrepare = 0,    // preparation before the launch
  dcsFly = 1,        // ascent
  dcsFalling = 2,    // the sonde falls after the balloon burst
  dcsCompleted = 3,  // the flight is over
};

// Receiver values stamped on every collected packet.
struct TReceiverReading {
  std::uint32_t Freq = 0;  // Hz
  std::uint16_t RSSI1 = 0;
  std::uint16_t RSSI2 = 0;
  double RSSIDBM = 0;
};

class TMeteoDataCollector;

// What the collector works with besides its own flight. The program's
// start-up passes its global objects; a test passes its own. Each object
// must outlive the collector. Null means without it: no options store (the
// settings are the defaults and nothing is written), no geoid model
// (heights above sea level are the ellipsoidal heights), no wind limiter
// (no wind limits, shears or gradients).
struct TDataCollectorLinks {
  TOptions* Options = nullptr;
  TWGS84EGMCorrector* Geoid = nullptr;
  TWindLayerPerformer* Wind = nullptr;
};

// The window's side of the collector's notifications. Methods are called on
// the collecting thread (or the geoid loader's) with the collector's locks
// held: an implementation only queues the event for its own thread and
// returns; it must not wait for another thread.
class TCollectorObserver {
 public:
  virtual ~TCollectorObserver() = default;
  // Message 1034: the derived values of record `index` changed.
  virtual void OnRecordChanged(int index) = 0;
  // Message 1035: the sonde began to fall (the flight goes on).
  virtual void OnFallStarted(TMeteoDataCollector* sender) = 0;
  // The compass wind (lastcompasangle, lastcompasspeed) was updated.
  virtual void OnCompassChanged() {}
};

// The packet in the collection step (or the last one that entered it): its
// stream position in the decoder's input (SRC.Ticks) and its sonde time
// (SRC.SpecTime, UTC seconds of the day, carried on past 86 400 after
// midnight). A clock that replays a recording tells the flight's "now" from
// it.
struct TCollectingMoment {
  bool Valid = false;  // false until a packet entered the collection step
  std::int64_t Ticks = 0;
  double SpecTime = 0;
};

// A station at ECEF X, Y, Z (metres): latitude, longitude and ellipsoidal
// height (all 0 for the zero position), and the height above sea level:
// the ellipsoidal height minus the geoid height where the geoid model
// (which may be null) knows it, read at once, else the ellipsoidal height
// itself (no grid installed), as for the flight's records; 0 (unknown) only
// for the zero position.
zpUniPacket StationPlaceFromECEF(double X, double Y, double Z, TWGS84EGMCorrector* geoid);

class TMeteoDataCollector {
 public:
  // Reads its settings from the options store of links (defaults without
  // one) and the probe switches of the command line. With a geoid model,
  // installs CorrectPuniHeight as its receiver of late corrections; the
  // destructor removes it again.
  explicit TMeteoDataCollector(const TDataCollectorLinks& links);
  virtual ~TMeteoDataCollector();
  TMeteoDataCollector(const TMeteoDataCollector&) = delete;
  TMeteoDataCollector& operator=(const TMeteoDataCollector&) = delete;

  // ------------------------------------------------------------ collection
  // One collection step for a decoded packet. Nothing happens after the
  // flight completed; a packet older than the first one of the flight is
  // dropped. isNavigationProbe: the packet carries a satellite position.
  void CollectDataPuni(const zpUniPacket& puni, bool isNavigationProbe);
  // The plausibility filter the decoder asks before collecting.
  bool LogicFilterForNewIsOk(const zpUniPacket& puni);

  // Copies taken under the record lock; zeros when there is no such packet.
  zpUniPacket GetLast();
  zpUniPacket GetLastNoZeroECEF();
  zpUniPacket dataget(int index);
  int dlen();
  void DeleteitemIndex(int index);
  // HeightGeoid := HeightWgs84 - correction for a record in range, then
  // PuniChanged. Called by the geoid loader.
  void CorrectPuniHeight(int id, double correction);
  // Recomputes the dew point of record id and notifies the window (1034).
  void PuniChanged(int id);
  // Empties Data and HData.
  void ClearData();
  // The catalogue field IndexOfField of record Dataindex; 0 outside range.
  double GetDataFieldAsDouble(int IndexOfField, int Dataindex);
  // Seconds from the first to the last record while flying or falling.
  double FlyTime();

  // ---------------------------------------------- window flags (any thread)
  void SetLastForGui(const zpUniPacket& Value);
  zpUniPacket GetLastForGui() const;  // a consistent copy
  // True when a packet was collected since the last call; clears the flag.
  bool isNewCollected() { return FNewCollected.exchange(false); }
  bool NeedRefreshAllGui() const { return FNeedRefreshAllGui.load(); }
  void SetNeedRefreshAllGui(bool v) { FNeedRefreshAllGui.store(v); }
  // The window installs itself; nullptr removes it. Notifications go out
  // only while an observer is installed and isNotGui is false.
  void SetObserver(TCollectorObserver* observer);

  // Connections to the receiver and the decoder, installed by the program's
  // wiring (the flight library does not link those layers). Both may be
  // empty: the reading is then all zeros, the reset does nothing.
  void SetReceiverReader(std::function<TReceiverReading()> reader);
  void SetShownFrameReset(std::function<void()> reset);
  // Called once a flight has completed, after its height grid reached the
  // last record: the flight archive files the flight there. It runs on the
  // thread that completed the flight, with the state lock and (from a
  // collection step) the lock of Data held, so it must not wait for another
  // thread that takes them. An exception it throws is reported and the
  // collection goes on. Empty removes it.
  void SetOnFlightCompleted(std::function<void(TMeteoDataCollector& sender)> handler);
  // Called once per real launch (the state went from prepare to flight),
  // after the flight start time was set: the telemetry recording writes its
  // start data record there. Same thread and locks as the completion hook
  // above; an exception it throws is reported and the launch stands. Empty
  // removes it.
  void SetOnFlightStarted(std::function<void(TMeteoDataCollector& sender)> handler);
  // The packet in the collection step, or the last one that entered it.
  // Any thread; takes no lock but a private one of its own.
  TCollectingMoment CollectingMoment() const;
  // The track smoother; empty (the default) means the smoothing library
  // bound at start-up, with its copy fallback.
  void SetTrackSmoother(TNaviSmoother smoother);

  // ------------------------------------------------------- station, probe
  // The station's position in ECEF metres (source and smoothed); raises
  // gmapstationchanged.
  void SetStationCoordinatesECEF(double X, double Y, double Z);
  // The smoothed position of the record 3 from the end becomes the station
  // position. False (nothing changes) with fewer than 4 records.
  bool SetStationCoordinatesByCurrentProbe();
  zpUniPacket GetStationpuni();
  // Station wind components from its speed and direction.
  void SetOnEarthWindParams();

  double GetOnEarthPressure();
  void SetOnEarthPressure(double v);
  double GetOnEarthWindSpeed();
  void SetOnEarthWindSpeed(double v);
  double GetOnEarthWindDirection();  // radians
  void SetOnEarthWindDirection(double v);
  std::string GetStationSynIndex();
  void SetStationSynIndex(const std::string& v);  // cut to 10 characters
  std::string GetStationDescription();
  void SetStationDescription(const std::string& v);  // cut to 31 characters
  TProbeParams GetProbe();
  void FSetProbe(const TProbeParams& Value);
  double GetStartTime();

  // --------------------------------------------------------------- settings
  // All settings at once, a consistent copy: the station and the
  // pre-flight data from the station packet and texts of Data, the rest
  // from the collector.
  TDataCollectorSettings Settings();
  // Takes every setting as the operator's setters would: the station and
  // the pre-flight data into Data (written to the options store only by the
  // two Resave calls below), the tolerances clamped, the fall switch, the
  // export folder checked; those three write their options at once.
  void ApplySettings(const TDataCollectorSettings& settings);

  // ---------------------------------------------------------------- options
  // The station, pre-flight data and completion settings from the options
  // store, then the height-grid steps.
  void OptionsReload();
  // Writes the pre-flight data; only in the prepare state.
  void OptionsResavePreFlyInfo();
  // True when the options hold the station's position, index and
  // description already; otherwise writes them when HighRights and returns
  // the comparison made again, or returns false.
  bool OptionsResaveStationinfo(bool HighRights);

  // Special-point tolerances: each setter clamps and writes its option.
  void SetSpecPointTempMaxError(double v);           // 0.1 .. 10 °C
  void SetSpecPointHymiMaxError(double v);           // 1 .. 50 %
  void SetSpecPointWindSpeedMaxError(double v);      // 0.1 .. 20 m/s
  void SetSpecPointWindDirectionMaxError(double v);  // 0.1 .. 90 °
  double SpecPointTempMaxError() const;
  double SpecPointHymiMaxError() const;
  double SpecPointWindSpeedMaxError() const;
  double SpecPointWindDirectionMaxError() const;

  // Telegram export folder. An empty or unusable folder is replaced by
  // "eolexport/" in the station folder; a relative one is taken inside the
  // station folder. When even that cannot be had, the failure is reported
  // and the previous folder is kept. Returns true when a folder was stored.
  bool SetEOLExportPath(const std::string& Value);
  std::string GetEOLExportPath() const;
  // Creates every missing folder along Dir (each prefix up to a "/"). On the
  // first failure reports "Work::Checking dir: <Dir>" and returns false.
  static bool CheckDir(const std::string& Dir);

  void SetStartRequired(bool Value) { FStartRequired.store(Value); }
  bool StartRequired() const { return FStartRequired.load(); }
  // Also writes "use.fall.data".
  void SetUseFallData(bool Value);
  bool UseFallData() const;

  TFlyAutoCompleteOptions GetFly() const;
  void SetFly(const TFlyAutoCompleteOptions& Value);

  // ------------------------------------------------------------------ state
  TDataCollectorState State() const { return FState.load(); }
  // The state change of the window and the decoder (with record locks).
  void SetStateEx(TDataCollectorState Value) { SetState(Value, true); }
  // Runs under the state lock; transitions not in the table are ignored.
  void SetState(TDataCollectorState Value, bool uselocks);
  void StateLock();
  void StateunLock();
  // Data was just replaced by a flight read from a file: the state becomes
  // completed (without the completion's actions: the flight is archived
  // already), the height grid is emptied for rebuilding, the last packet is
  // shown and the new-data flag raised.
  void AcceptLoadedFlight();

  // ---------------------------------------------------------------- profile
  // The meteorological profile of the flight (ProfileCollector.cpp): the
  // computations of the Profile* units over Data and HData with the
  // collector's settings. Each takes the record locks it needs itself.
  void DewPointsRecalc(int FromIndex, int count, bool uselocks);
  void CorrentTempRadioactive(int index);
  void RecalculatePressure(int puniindex, bool needlock);
  // Rebuilds (true) or continues (false) the height grid HData.
  void RecalcHData(bool FullRecalc);
  void RefindTropopauses(int maxi);          // of Data; -1: all records
  void CheckForAutoSpecPoint(int maxindex);  // of Data
  VectorDouble get1kmWind();
  double GetSunAngleGrad();
  void CalcResultsInfoForData();
  void ReloadHSelectionParams();  // HDataParams from the options
  void ResaveHSelectionParams();  // HDataParams to the options

  // ----------------------------------------------------------------- fields
  TMeteoDataRecords Data;   // the current flight
  TMeteoDataRecords HData;  // the flight on the height grid
  THdataParamsRecords HDataParams;
  TMultiMeteoData MultiData;
  TUniFieldRecords UniFields;  // filled once by the constructor
  double ECEFSplineCoeff = 3.4;
  std::int32_t ECEFSplineLength = 54;
  std::int32_t SplineNCW = 27;  // ECEFSplineLength div 2
  double Tust = 5.0;
  std::atomic<bool> isGuiMeteoPoaramsNeedChange{false};

  // Text of the option keys (also used by the tests).
  static constexpr const char* kOptEolExportPath = kOptCollectorEolExportPath;
  static constexpr const char* kOptUseFallData = kOptCollectorUseFallData;
  static constexpr const char* kOptFlyComplete = kOptCollectorFlyComplete;

 private:
  // Steps of the collection, caller holds the state and record locks.
  void RepairPositionSpike(int i);
  // Smooths the track and recomputes the navigation values up to record i.
  void RecalcNavigation(int i);
  TNaviHooks MakeNaviHooks();
  void RepairTempHumSpike(int i);
  void DetectLaunchFallCompletion();
  void UpdateCompass();
  // State changes, caller holds the state lock.
  void StartFlight(bool uselocks);
  void StartFalling(bool uselocks);
  void CompleteFlight(bool uselocks);
  void BackToPrepare();
  void RecalcAllAfrerFlyComplete();
  void ApplyProbeSwitches();
  // The station and pre-flight part of settings into Data, and Fly;
  // nothing is written to the options store.
  void ApplyStationAndPreFlight(const TDataCollectorSettings& settings);
  // Stores the clamped value in field and writes its option.
  void SetTolerance(double TCollectorTolerances::*field, const char* key, double v, double lo,
                    double hi);
  // The station place at X, Y, Z with this collector's geoid model.
  zpUniPacket StationPlace(double X, double Y, double Z) const;
  double StationGeoidHeight(const zpUniPacket& station) const;
  // The four special-point tolerances, one consistent copy.
  TCollectorTolerances Tolerances() const;
  TReceiverReading ReadReceiver();
  TCollectorObserver* ActiveObserver() const;
  void RecalcDewPoint(zpUniPacket& p) const;

  mutable std::recursive_mutex statecs;  // the state lock (id 33)
  std::atomic<TDataCollectorState> FState{dcsPrepare};
  std::atomic<bool> FStartRequired{false};
  std::atomic<bool> FNewCollected{false};
  std::atomic<bool> FNeedRefreshAllGui{false};

  // What the collector works with; fixed at construction.
  const TDataCollectorLinks links_;

  // Small leaf locks: held only for a copy, never while taking another.
  mutable std::mutex guics_;  // FLastForGui
  zpUniPacket FLastForGui{};
  // The settings the collector keeps itself (the station and the rest of
  // the pre-flight data live in Data).
  mutable std::mutex settingscs_;
  TFlyAutoCompleteOptions Fly{};
  TCollectorTolerances FTolerances;
  bool FUseFallData = false;
  std::string FEOLExportPath;
  // What the grid rebuild after every packet reuses of the one before; used
  // under the locks of Data and HData.
  std::unique_ptr<TProfileGridCache> hdataCache_;
  mutable std::mutex linkcs_;  // observer and the two connections
  TCollectorObserver* observer_ = nullptr;
  std::function<TReceiverReading()> receiverReader_;
  std::function<void()> shownFrameReset_;
  std::function<void(TMeteoDataCollector&)> flightCompleted_;
  std::function<void(TMeteoDataCollector&)> flightStarted_;
  // Notes puni as the packet in the collection step.
  void NoteCollectingMoment(const zpUniPacket& puni);
  // Runs a copy (taken under linkcs_) of the launch or completion hook,
  // reporting what it throws after the text given.
  void RunFlightHook(const std::function<void(TMeteoDataCollector&)>& slot, const char* errorText);
  // The packet in the collection step (leaf lock, held only for a copy).
  mutable std::mutex momentcs_;
  TCollectingMoment collecting_;
  // The launch was refused for want of a station height and that was logged;
  // cleared by a real launch and by the return to the preparation state.
  std::atomic<bool> launchRefusalLogged_{false};
  TNaviSmoother trackSmoother_;
};
