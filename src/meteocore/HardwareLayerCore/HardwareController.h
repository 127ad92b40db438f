// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// THardwareController: the one door to the receiver. Owns the current data
// source, switches sources by name at run time, records every source event
// in the telemetry recording before handing it on to the program's handler,
// and, while a recording is replayed (isSimulating), drops live events and
// answers the tuner queries from the replayed tuner state.
//
// Every call into the source runs inside a call guard, so that a source
// exchange never frees a source while another thread is inside it.
// Pass-through calls are safe from any thread; they answer 0 / false / ""
// while no source exists.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "HardwareLayerCore/HWEventRecorder.h"
#include "HardwareLayerCore/HardwareCtrlBase.h"

// Frequency limits applied to every tuner frequency the program sets.
inline constexpr int64_t kTunerMinFrequency = 400'000'000;
inline constexpr int64_t kTunerMaxFrequency = 406'000'000;

class THardwareController {
 public:
  // Logs "HAL.Create 0x…", selects the named source (see
  // SelectHardwareSourceClass) and logs "HAL created 0x…". recorder receives
  // the events to record; nullptr uses GetHardwareEventRecorder() at each
  // event.
  explicit THardwareController(const std::string& ControllerClassName,
                               THWEventRecorder* recorder = nullptr);
  ~THardwareController();  // detaches and frees the source
  THardwareController(const THardwareController&) = delete;
  THardwareController& operator=(const THardwareController&) = delete;

  // Switches to the registered source whose name equals ControllerClassName
  // exactly; an empty or unknown name takes the first registered class.
  // Waits for calls inside the old source to leave (at most about one
  // second); if one is still inside, gives up, keeps the old source and
  // returns false. Returns true once the new source is installed (or when
  // no class is registered, with no source).
  bool SelectHardwareSourceClass(const std::string& ControllerClassName);
  // The current source's name, empty without a source.
  std::string HardwareSource();

  // Pass-through to the source. While a replay runs the tuner getters answer
  // from the replayed tuner state.
  int64_t TunerFrequency();
  // Clamped to kTunerMinFrequency..kTunerMaxFrequency before it reaches the source.
  void SetTunerFrequency(int64_t hz);
  int32_t TunerRSSILevel();
  double TunerDBMLevel();
  int32_t TunerAFCLevel();
  bool TunerSyncState();
  bool TunerAttenuatorEn();  // replay: the AFC flag (the snapshot has no attenuator flag)
  bool TunerConnected();
  void SetTunerConnected(bool v);
  bool TunerFarFieldMode();
  void SetTunerFarFieldMode(bool v);
  bool TunerAFCEnabled();
  void SetTunerAFCEnabled(bool v);
  bool TunerFFModeAuto();
  void SetTunerFFModeAuto(bool v);
  std::string OSCInitialized();
  bool PSUisBackupPower();
  bool PSUisAlertPower();
  int32_t ParamsCount();
  // nullptr without a source or for an index out of range. The record stays
  // valid while the source lives (until the next exchange).
  THWSRCCFGParamRecord* GetpParamByIndex(int32_t index);
  bool SetParamValue(int32_t index, const THWParamValueArg& value);

  // The program's handlers. Each setter stores the handler and hands the
  // source the controller's forwarding routine for that event. A handler is
  // called on the source's thread and must be thread-safe.
  void SetOnTelemetryReceived(THWStreamDataEvent handler);
  void SetOnTunerChangeState(TNotifyEvent handler);
  void SetFFTCallBack(TDSFFTCallback handler);
  void SetPSULineCllBack(THWPSUINFCBLineCallback handler);

  // The decoder recognised a telemetry frame: tells the source.
  void TelemetryReceived();

  // Replay entry points, called by the recording's replayer. Telemetry and
  // spectrum frames go straight to the handler; a tuner state only replaces
  // the replayed state; a power line gets its display name rebuilt from its
  // nominal voltage (e.g. "12 В") for the duration of the handler call.
  void sim_TelemetryReceived(const int8_t* buf, int32_t dLen);
  void sim_TunerChangeState(const THardwareSSTunerState* state);
  void sim_FFTCallBack(THWFFTDataRecord* FFTData);
  void sim_PSULineCllBack(THWVOLT_CTRL_LINE_RECORD* LineInfo);
  // The tuner state most recently replayed.
  THardwareSSTunerState SimTunerState();

  // Replaces the recorder (nullptr: the process-wide one).
  void SetEventRecorder(THWEventRecorder* recorder) { FRecorder.store(recorder); }
  // How long an exchange waits for busy calls: polls × pause (1000 × 1 ms).
  void SetExchangeWait(int polls, std::chrono::milliseconds pause);

 private:
  class TCallGuard;
  template <typename F, typename R>
  R Guarded(F&& f, R fallback);

  void InstallForwarders(THardwareCtrlBaseClass* src);
  void ForwardTelemetry(const int8_t* buf, int32_t dLen);
  void ForwardTunerState(THardwareCtrlBaseClass* src, void* sender);
  void ForwardFFT(THWFFTDataRecord* rec);
  void ForwardPSULine(THWVOLT_CTRL_LINE_RECORD* rec);
  void Record(const void* data, int32_t dlen, TWorkLogType type);
  void ReportHandlerException(const char* eventLabel, const char* what);

  // The program's handlers, swapped as a whole under handlersMutex and
  // called through a copy of the pointer.
  std::mutex handlersMutex;
  std::shared_ptr<const THWPSUINFCBLineCallback> FPSULineCllBack;
  std::shared_ptr<const TDSFFTCallback> FFFTCallBack;
  std::shared_ptr<const THWStreamDataEvent> FOnTelemetryReceived;
  std::shared_ptr<const TNotifyEvent> FOnTunerChangeState;
  template <typename T>
  std::shared_ptr<const T> Handler(const std::shared_ptr<const T>& slot);

  std::unique_ptr<THardwareCtrlBaseClass> Ctrl;
  std::recursive_mutex ChangeBaseCS;
  std::atomic<bool> ChangeBasePending{false};
  std::atomic<int32_t> BaseMethBisyCnt{0};

  std::mutex simMutex;
  THardwareSSTunerState simtunerstate;

  std::atomic<THWEventRecorder*> FRecorder{nullptr};
  int exchangePolls = 1000;
  std::chrono::milliseconds exchangePause{1};
};
