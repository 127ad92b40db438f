// SPDX-License-Identifier: GPL-3.0-or-later
#include "HardwareLayerCore/HardwareController.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/WorkingLog.h"

namespace {

// Formats an address for the log lines as "0x" followed by lowercase hex digits, so the create and
// select messages of one controller can be matched by its address.
std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

// The display name of a replayed power line: its nominal voltage, shortest
// exact decimal form, and the unit.
std::string NominalName(float nominal) {
  char buf[32];
  // std::to_chars without a format gives the shortest text that reads back to the same float; for
  // example 12.0f gives "12" and 3.3f gives "3.3", so the name becomes "12 В" or "3.3 В".
  auto res = std::to_chars(buf, buf + sizeof buf, nominal);
  return std::string(buf, res.ptr) + " В";
}

}  // namespace

// Keeps the source alive while one pass-through call is inside it: counts
// the call, and while an exchange is pending waits for it to finish first.
class THardwareController::TCallGuard {
 public:
  // The call is counted before Pending is checked. If an exchange is pending, the count is dropped
  // again so the exchange's wait loop can see zero. The guard then blocks on ChangeBaseCS until
  // the exchange releases it, and counts again. ChangeBaseCS is recursive, so a thread that
  // already holds it passes straight through.
  explicit TCallGuard(THardwareController& c) : c_(c) {
    c_.BaseMethBisyCnt.fetch_add(1);
    if (c_.ChangeBasePending.load()) {
      c_.BaseMethBisyCnt.fetch_sub(1);
      { std::lock_guard wait(c_.ChangeBaseCS); }
      c_.BaseMethBisyCnt.fetch_add(1);
    }
  }
  ~TCallGuard() { c_.BaseMethBisyCnt.fetch_sub(1); }
  TCallGuard(const TCallGuard&) = delete;
  TCallGuard& operator=(const TCallGuard&) = delete;

 private:
  THardwareController& c_;
};

template <typename F, typename R>
R THardwareController::Guarded(F&& f, R fallback) {
  // The guard stays alive for the whole call of f, so the source cannot be freed between the null
  // check and the return. Without a source, the typed fallback is returned, which gives the
  // documented 0, false or "".
  TCallGuard guard(*this);
  if (!Ctrl) return fallback;
  return f(*Ctrl);
}

THardwareController::THardwareController(const std::string& ControllerClassName,
                                         THWEventRecorder* recorder)
    : FRecorder(recorder) {
  LogMsg("HAL.Create " + Hex(this), ptflLog);
  SelectHardwareSourceClass(ControllerClassName);
  LogMsg("HAL created " + Hex(this), ptflLog);
}

THardwareController::~THardwareController() {
  // Holding ChangeBaseCS makes any guard that finds Pending set wait here. Moving the source out
  // first leaves Ctrl empty while its destructor runs, so a guarded call that checks Ctrl then
  // gets its fallback.
  std::lock_guard lock(ChangeBaseCS);
  std::unique_ptr<THardwareCtrlBaseClass> old = std::move(Ctrl);
  old.reset();
}

void THardwareController::SetExchangeWait(int polls, std::chrono::milliseconds pause) {
  exchangePolls = polls;
  exchangePause = pause;
}

bool THardwareController::SelectHardwareSourceClass(const std::string& ControllerClassName) {
  LogMsg("HAL.SelectHardwareSource " + Hex(this) + " " + ControllerClassName, ptflLog);
  const std::vector<THardwareCtrlClass> classes = THWCtrlClassesList();
  // The first registered class is the default. The search starts at index 1 because a match on
  // index 0 picks the same entry. For example, with classes A, B, C: "C" picks C, while "" or "X"
  // picks A.
  const THardwareCtrlClass* chosen = classes.empty() ? nullptr : &classes.front();
  for (std::size_t i = 1; i < classes.size(); ++i) {
    if (classes[i].Name == ControllerClassName) {
      chosen = &classes[i];
      break;
    }
  }

  std::lock_guard lock(ChangeBaseCS);
  // From here on, new guarded calls step aside and wait on ChangeBaseCS. This loop only has to
  // outlast the calls that are already inside, for at most polls × pause (1000 × 1 ms by default).
  ChangeBasePending.store(true);
  int polls = 0;
  while (BaseMethBisyCnt.load() > 0 && polls < exchangePolls) {
    std::this_thread::sleep_for(exchangePause);
    ++polls;
  }
  if (BaseMethBisyCnt.load() > 0) {
    // A call is stuck inside the source: leave it in place.
    ChangeBasePending.store(false);
    return false;
  }

  if (Ctrl) {
    const std::string oldName = Ctrl->HwCtrlName();
    // The old source is freed before the new one is built, so two sources never exist at the same
    // time.
    std::unique_ptr<THardwareCtrlBaseClass> old = std::move(Ctrl);
    try {
      old.reset();
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG("Error on destroynig Hardware set class: " + oldName + "Error: " + e.what());
    }
  }

  if (chosen) {
    try {
      Ctrl = chosen->Create();
    } catch (const std::exception& e) {
      // A source that cannot be built must not leave the controller locked:
      // it goes on without a source and every pass-through answers empty.
      ZM_ASSERT_MSG("Error on creating Hardware set class: " + chosen->Name + "Error: " + e.what());
      Ctrl.reset();
    }
    // The new source gets the controller's forwarders, so the handlers stored earlier keep
    // receiving events after an exchange without the program setting them again.
    if (Ctrl) InstallForwarders(Ctrl.get());
  }

  ChangeBasePending.store(false);
  LogMsg("HAL selectHardwareSource successfully " + Hex(this) + " " + ControllerClassName, ptflLog);
  return true;
}

void THardwareController::InstallForwarders(THardwareCtrlBaseClass* src) {
  src->SetPSULineCllBack([this](THWVOLT_CTRL_LINE_RECORD* r) { ForwardPSULine(r); });
  src->SetFFTCallBack([this](THWFFTDataRecord* r) { ForwardFFT(r); });
  src->SetTelemOnReceived([this](const int8_t* b, int32_t n) { ForwardTelemetry(b, n); });
  // The source that fires the event is captured, so ForwardTunerState queries that object directly
  // instead of going through Ctrl.
  src->SetTunerOnChangeState([this, src](void* sender) { ForwardTunerState(src, sender); });
}

std::string THardwareController::HardwareSource() {
  return Guarded([](THardwareCtrlBaseClass& s) { return s.HwCtrlName(); }, std::string());
}

// ---- pass-through ----------------------------------------------------------

int64_t THardwareController::TunerFrequency() {
  if (isSimulating) return SimTunerState().TunerFrequency;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.TunerGetFreq(); }, int64_t{0});
}

void THardwareController::SetTunerFrequency(int64_t hz) {
  // Clamps to the limits: 399'000'000 becomes 400'000'000, and 410'000'000 becomes 406'000'000. A
  // value equal to the minimum is also assigned the minimum, which leaves it unchanged.
  if (hz > kTunerMaxFrequency) hz = kTunerMaxFrequency;
  if (hz <= kTunerMinFrequency) hz = kTunerMinFrequency;
  // The comma expression turns the void setter into a bool result, so Guarded can deduce R. The
  // result itself is discarded.
  Guarded([hz](THardwareCtrlBaseClass& s) { return s.TunerSetFreq(hz), true; }, false);
}

int32_t THardwareController::TunerRSSILevel() {
  if (isSimulating) return SimTunerState().TunerRSSILevel;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.TunerGetRSSI(); }, int32_t{0});
}

double THardwareController::TunerDBMLevel() {
  if (isSimulating) return SimTunerState().TunerDBMLevel;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.TunerGetDBM(); }, 0.0);
}

int32_t THardwareController::TunerAFCLevel() {
  if (isSimulating) return SimTunerState().TunerAFCLevel;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.TunerGetAFCLevel(); }, int32_t{0});
}

bool THardwareController::TunerSyncState() {
  if (isSimulating) return SimTunerState().TunerSyncState;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerSyncState(); }, false);
}

bool THardwareController::TunerAttenuatorEn() {
  // The replayed snapshot has no attenuator field, so replay answers with the AFC-enabled flag
  // instead.
  if (isSimulating) return SimTunerState().TunerAFCEnabled;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerAttState(); }, false);
}

bool THardwareController::TunerConnected() {
  if (isSimulating) return SimTunerState().TunerConnected;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerConnected(); }, false);
}

void THardwareController::SetTunerConnected(bool v) {
  Guarded([v](THardwareCtrlBaseClass& s) { return s.SetTunerConnected(v), true; }, false);
}

bool THardwareController::TunerFarFieldMode() {
  if (isSimulating) return SimTunerState().TunerFarFieldMode;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerFarFieldMode(); }, false);
}

void THardwareController::SetTunerFarFieldMode(bool v) {
  Guarded([v](THardwareCtrlBaseClass& s) { return s.SetTunerFarFieldMode(v), true; }, false);
}

bool THardwareController::TunerAFCEnabled() {
  if (isSimulating) return SimTunerState().TunerAFCEnabled;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerAFCEnabled(); }, false);
}

void THardwareController::SetTunerAFCEnabled(bool v) {
  Guarded([v](THardwareCtrlBaseClass& s) { return s.SetTunerAFCEnabled(v), true; }, false);
}

bool THardwareController::TunerFFModeAuto() {
  if (isSimulating) return SimTunerState().TunerFFModeAuto;
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetTunerFFModeAuto(); }, false);
}

void THardwareController::SetTunerFFModeAuto(bool v) {
  Guarded([v](THardwareCtrlBaseClass& s) { return s.SetTunerFFModeAuto(v), true; }, false);
}

std::string THardwareController::OSCInitialized() {
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetOscInitString(); }, std::string());
}

bool THardwareController::PSUisBackupPower() {
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetPSUisBackupPower(); }, false);
}

bool THardwareController::PSUisAlertPower() {
  return Guarded([](THardwareCtrlBaseClass& s) { return s.GetPSUisAlertPower(); }, false);
}

int32_t THardwareController::ParamsCount() {
  return Guarded([](THardwareCtrlBaseClass& s) { return s.ParamsCount(); }, int32_t{0});
}

THWSRCCFGParamRecord* THardwareController::GetpParamByIndex(int32_t index) {
  return Guarded([index](THardwareCtrlBaseClass& s) { return s.GetpParamByIndex(index); },
                 static_cast<THWSRCCFGParamRecord*>(nullptr));
}

bool THardwareController::SetParamValue(int32_t index, const THWParamValueArg& value) {
  return Guarded([&](THardwareCtrlBaseClass& s) { return s.SetParamValue(index, value); }, false);
}

void THardwareController::TelemetryReceived() {
  Guarded([](THardwareCtrlBaseClass& s) { return s.TelemetryReceived(), true; }, false);
}

// ---- handlers and forwarding -------------------------------------------------

template <typename T>
std::shared_ptr<const T> THardwareController::Handler(const std::shared_ptr<const T>& slot) {
  // A copy of the pointer is taken under the mutex. This keeps the handler alive until its call
  // ends, even if a setter replaces it at the same time on another thread.
  std::lock_guard lock(handlersMutex);
  return slot;
}

namespace {
template <typename T>
std::shared_ptr<const T> MakeHandler(T handler) {
  // An empty std::function is stored as nullptr, so the forwarders skip the call instead of
  // invoking an empty function.
  return handler ? std::make_shared<const T>(std::move(handler)) : nullptr;
}
}  // namespace

void THardwareController::SetOnTelemetryReceived(THWStreamDataEvent handler) {
  {
    std::lock_guard lock(handlersMutex);
    FOnTelemetryReceived = MakeHandler(std::move(handler));
  }
  // The forwarder is reinstalled on the current source. Without a source, the handler is only
  // stored, and InstallForwarders hands it on at the next exchange.
  Guarded(
      [this](THardwareCtrlBaseClass& s) {
        s.SetTelemOnReceived([this](const int8_t* b, int32_t n) { ForwardTelemetry(b, n); });
        return true;
      },
      false);
}

void THardwareController::SetOnTunerChangeState(TNotifyEvent handler) {
  {
    std::lock_guard lock(handlersMutex);
    FOnTunerChangeState = MakeHandler(std::move(handler));
  }
  Guarded(
      [this](THardwareCtrlBaseClass& s) {
        THardwareCtrlBaseClass* src = &s;
        s.SetTunerOnChangeState([this, src](void* sender) { ForwardTunerState(src, sender); });
        return true;
      },
      false);
}

void THardwareController::SetFFTCallBack(TDSFFTCallback handler) {
  {
    std::lock_guard lock(handlersMutex);
    FFFTCallBack = MakeHandler(std::move(handler));
  }
  Guarded(
      [this](THardwareCtrlBaseClass& s) {
        s.SetFFTCallBack([this](THWFFTDataRecord* r) { ForwardFFT(r); });
        return true;
      },
      false);
}

void THardwareController::SetPSULineCllBack(THWPSUINFCBLineCallback handler) {
  {
    std::lock_guard lock(handlersMutex);
    FPSULineCllBack = MakeHandler(std::move(handler));
  }
  Guarded(
      [this](THardwareCtrlBaseClass& s) {
        s.SetPSULineCllBack([this](THWVOLT_CTRL_LINE_RECORD* r) { ForwardPSULine(r); });
        return true;
      },
      false);
}

void THardwareController::Record(const void* data, int32_t dlen, TWorkLogType type) {
  THWEventRecorder* rec = FRecorder.load();
  // A controller without its own recorder looks up the process-wide one at each event, so setting
  // it later still takes effect.
  if (!rec) rec = GetHardwareEventRecorder();
  if (rec) rec->LogData(data, dlen, true, type);
}

void THardwareController::ReportHandlerException(const char* eventLabel, const char* what) {
  ZM_ASSERT_MSG(std::string("Exception in THardwareController") + eventLabel + what);
}

void THardwareController::ForwardTelemetry(const int8_t* buf, int32_t dLen) {
  if (isSimulating) return;  // a replay owns the program's input
  // A negative length, or a null buffer with a nonzero length, is dropped unrecorded. A zero
  // length passes even with a null buffer.
  if (dLen < 0 || (dLen > 0 && !buf)) return;
  // The event is recorded before the handler runs, so the recording keeps it even when the handler
  // throws.
  Record(buf, dLen, wl_HAL_TELEMETRY);
  if (auto h = Handler(FOnTelemetryReceived)) {
    try {
      (*h)(buf, dLen);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event OnTelemetryReceived: ", e.what());
    }
  }
}

void THardwareController::ForwardTunerState(THardwareCtrlBaseClass* src, void* sender) {
  if (isSimulating) return;
  // The source calls this on its own thread and lives until that thread has
  // ended, so it is asked directly, not through the call guard (an exchange
  // in progress waits for this thread while freeing the source).
  THardwareSSTunerState st;
  // A full tuner snapshot is read from the source and serialized for the recording. The handler
  // itself only receives the sender.
  st.TunerFrequency = src->TunerGetFreq();
  st.TunerRSSILevel = src->TunerGetRSSI();
  st.TunerDBMLevel = src->TunerGetDBM();
  st.TunerAFCLevel = src->TunerGetAFCLevel();
  st.TunerSyncState = src->GetTunerSyncState();
  st.TunerConnected = src->GetTunerConnected();
  st.TunerFarFieldMode = src->GetTunerFarFieldMode();
  st.TunerAFCEnabled = src->GetTunerAFCEnabled();
  st.TunerFFModeAuto = src->GetTunerFFModeAuto();
  std::vector<uint8_t> bytes;
  WriteTunerState(st, bytes);
  Record(bytes.data(), static_cast<int32_t>(bytes.size()), wl_HAL_TUNER_STATE);
  if (auto h = Handler(FOnTunerChangeState)) {
    try {
      (*h)(sender);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event OnTunerChangeState: ", e.what());
    }
  }
}

void THardwareController::ForwardFFT(THWFFTDataRecord* rec) {
  if (isSimulating || !rec) return;
  std::vector<uint8_t> bytes;
  // A frame that WriteFFTRecord refuses is neither recorded nor passed to the handler.
  if (!WriteFFTRecord(*rec, bytes)) {
    ZM_ASSERT_MSG("Spectrum frame with a bad count dropped: " +
                  std::to_string(rec->FFTHDR.FFTCount));
    return;
  }
  Record(bytes.data(), static_cast<int32_t>(bytes.size()), wl_HAL_FFT);
  if (auto h = Handler(FFFTCallBack)) {
    try {
      (*h)(rec);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event FFTCallBack: ", e.what());
    }
  }
}

void THardwareController::ForwardPSULine(THWVOLT_CTRL_LINE_RECORD* rec) {
  if (isSimulating || !rec) return;
  std::vector<uint8_t> bytes;
  WriteVoltLineRecord(*rec, bytes);
  Record(bytes.data(), static_cast<int32_t>(bytes.size()), wl_HAL_PSULINES);
  if (auto h = Handler(FPSULineCllBack)) {
    try {
      (*h)(rec);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event PSULineCllBack: ", e.what());
    }
  }
}

// ---- replay ------------------------------------------------------------------

void THardwareController::sim_TelemetryReceived(const int8_t* buf, int32_t dLen) {
  // Replayed telemetry is not recorded again and is delivered regardless of isSimulating.
  if (dLen < 0 || (dLen > 0 && !buf)) return;
  if (auto h = Handler(FOnTelemetryReceived)) {
    try {
      (*h)(buf, dLen);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event OnTelemetryReceived: ", e.what());
    }
  }
}

void THardwareController::sim_TunerChangeState(const THardwareSSTunerState* state) {
  if (!state) return;
  // The whole snapshot is replaced under simMutex, so SimTunerState never returns a half-written
  // copy.
  std::lock_guard lock(simMutex);
  simtunerstate = *state;
}

void THardwareController::sim_FFTCallBack(THWFFTDataRecord* FFTData) {
  // A frame whose ValidCount is negative is dropped.
  if (!FFTData || FFTData->ValidCount() < 0) return;
  if (auto h = Handler(FFFTCallBack)) {
    try {
      (*h)(FFTData);
    } catch (const std::exception& e) {
      ReportHandlerException(" on event FFTCallBack: ", e.what());
    }
  }
}

void THardwareController::sim_PSULineCllBack(THWVOLT_CTRL_LINE_RECORD* LineInfo) {
  if (!LineInfo) return;
  auto h = Handler(FPSULineCllBack);
  if (!h) return;
  // The name is set only when a handler exists.
  LineInfo->Name = NominalName(LineInfo->Nominal);
  try {
    (*h)(LineInfo);
  } catch (const std::exception& e) {
    ReportHandlerException(" on event PSULineCllBack: ", e.what());
  }
  // The name is cleared after the call, so it lasts only for the handler call, even when the
  // handler threw a std::exception.
  LineInfo->Name.clear();
}

THardwareSSTunerState THardwareController::SimTunerState() {
  // Returns a copy taken under simMutex, so the caller reads it without holding the lock.
  std::lock_guard lock(simMutex);
  return simtunerstate;
}
