// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A data source for tests: holds its tuner values in plain fields, emits the
// four events on request (on the calling thread), and can hold a caller
// inside TunerGetFreq until released, to test source exchange.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HardwareLayerCore/HWEventRecorder.h"
#include "HardwareLayerCore/HardwareCtrlBase.h"

class FakeHWSource : public THardwareCtrlBaseClass {
 public:
  explicit FakeHWSource(std::string name = "Fake") : name_(std::move(name)) {
    // An integer parameter bounded 0 to 100.
    auto* p = FParams.AddParam(hcpbtInteger, "Порт", "Связь");
    p->MinOrdinal = 0;
    p->MaxOrdinal = 100;
    // Alive is raised here and lowered in the destructor. Tests can read it to see how many
    // sources are still alive.
    ++Alive();
  }
  ~FakeHWSource() override { --Alive(); }
  // A single function-local atomic shared by every instance.
  static std::atomic<int>& Alive() {
    static std::atomic<int> n{0};
    return n;
  }

  // Tuner values the getters answer with.
  THardwareSSTunerState tuner;
  bool attenuator = false;
  int64_t lastSetFreq = 0;
  int telemetryReceivedCalls = 0;

  // While set, TunerGetFreq waits (after raising entered) until released.
  void HoldInsideTunerGetFreq() {
    std::lock_guard l(m_);
    hold_ = true;
  }
  void WaitUntilEntered() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return entered_; });
  }
  void Release() {
    std::lock_guard l(m_);
    hold_ = false;
    cv_.notify_all();
  }

  // Each Emit calls the stored callback on the caller's thread, and does nothing when none is set.
  void EmitTelemetry(const std::vector<int8_t>& bytes) {
    if (telem_) telem_(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  void EmitTunerChange() {
    if (tunerEv_) tunerEv_(this);
  }
  void EmitFFT(THWFFTDataRecord* rec) {
    if (fft_) fft_(rec);
  }
  void EmitPSU(THWVOLT_CTRL_LINE_RECORD* rec) {
    if (psu_) psu_(rec);
  }

  // m_ stays locked through the return. While held, cv_.wait releases m_, so Release can take it
  // and wake the caller.
  int64_t TunerGetFreq() override {
    std::unique_lock l(m_);
    if (hold_) {
      entered_ = true;
      cv_.notify_all();
      cv_.wait(l, [&] { return !hold_; });
    }
    return tuner.TunerFrequency;
  }
  // This only records the request. TunerGetFreq still answers with tuner.TunerFrequency.
  void TunerSetFreq(int64_t hz) override { lastSetFreq = hz; }
  int32_t TunerGetRSSI() override { return tuner.TunerRSSILevel; }
  int32_t TunerGetAFCLevel() override { return tuner.TunerAFCLevel; }
  void SetTunerConnected(bool v) override { tuner.TunerConnected = v; }
  void SetTunerFarFieldMode(bool v) override { tuner.TunerFarFieldMode = v; }
  void SetTunerSyncState(bool v) override { tuner.TunerSyncState = v; }
  bool GetTunerConnected() override { return tuner.TunerConnected; }
  bool GetTunerFarFieldMode() override { return tuner.TunerFarFieldMode; }
  bool GetTunerSyncState() override { return tuner.TunerSyncState; }
  bool GetTunerAFCEnabled() override { return tuner.TunerAFCEnabled; }
  void SetTunerAFCEnabled(bool v) override { tuner.TunerAFCEnabled = v; }
  TNotifyEvent GetTunerOnChangeState() override { return tunerEv_; }
  void SetTunerOnChangeState(TNotifyEvent ev) override { tunerEv_ = std::move(ev); }
  double TunerGetDBM() override { return tuner.TunerDBMLevel; }
  THWStreamDataEvent GetTelemOnReceived() override { return telem_; }
  void SetTelemOnReceived(THWStreamDataEvent ev) override { telem_ = std::move(ev); }
  TDSFFTCallback GetFFTCallBack() override { return fft_; }
  void SetFFTCallBack(TDSFFTCallback ev) override { fft_ = std::move(ev); }
  std::string GetOscInitString() override { return "osc ok"; }
  THWPSUINFCBLineCallback GetPSULineCllBack() override { return psu_; }
  void SetPSULineCllBack(THWPSUINFCBLineCallback ev) override { psu_ = std::move(ev); }
  // Fixed answers: backup power true, alert false.
  bool GetPSUisBackupPower() override { return true; }
  bool GetPSUisAlertPower() override { return false; }
  bool GetTunerFFModeAuto() override { return tuner.TunerFFModeAuto; }
  void SetTunerFFModeAuto(bool v) override { tuner.TunerFFModeAuto = v; }
  THWOscParamsRecord GetOSCParams() override { return osc_; }
  void SetOSCParams(const THWOscParamsRecord& p) override { osc_ = p; }
  bool GetTunerAttState() override { return attenuator; }
  std::string HwCtrlName() const override { return name_; }
  // Counts the calls, so tests can check how often the controller reported telemetry.
  void TelemetryReceived() override { ++telemetryReceivedCalls; }

 private:
  std::string name_;
  THWStreamDataEvent telem_;
  TDSFFTCallback fft_;
  THWPSUINFCBLineCallback psu_;
  TNotifyEvent tunerEv_;
  THWOscParamsRecord osc_;
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool entered_ = false;
};

// Registers a FakeHWSource class under each name, in order. When lastBuilt
// is given, it receives each source the controller constructs.
inline void RegisterFakeSources(const std::vector<std::string>& names,
                                FakeHWSource** lastBuilt = nullptr) {
  for (const auto& n : names)
    RegisterDataSourceClass(THardwareCtrlClass{n, [n, lastBuilt] {
                                                 auto s = std::make_unique<FakeHWSource>(n);
                                                 if (lastBuilt) *lastBuilt = s.get();
                                                 return std::unique_ptr<THardwareCtrlBaseClass>(
                                                     std::move(s));
                                               }});
}

// A recorder that keeps every queued record.
struct FakeRecorder : THWEventRecorder {
  struct Rec {
    uint8_t type;
    std::vector<uint8_t> bytes;
  };
  std::mutex m;
  std::vector<Rec> recs;
  // Appended under m, so the vector it points to must outlive the recorder's use.
  std::vector<std::string>* order = nullptr;  // when set, "log" is appended per record
  void LogData(const void* data, int32_t dlen, bool, uint8_t wlType) override {
    std::lock_guard l(m);
    const auto* p = static_cast<const uint8_t*>(data);
    // Copies dlen bytes with the record type. The boolean argument is ignored.
    recs.push_back({wlType, std::vector<uint8_t>(p, p + dlen)});
    if (order) order->push_back("log");
  }
};
