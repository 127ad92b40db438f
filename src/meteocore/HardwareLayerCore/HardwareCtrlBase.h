// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// THardwareCtrlBaseClass: the abstract hardware data source (the local
// receiver hardware, the remote receiver station), and the process-wide
// registry of source classes the controller chooses from.
//
// A source answers with plain results and never throws to its caller; its
// events are delivered on the source's own threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HardwareLayerCore/HWSourceParams.h"
#include "HardwareLayerCore/HardwareRecords.h"

// Event types of a source.
using THWStreamDataEvent = std::function<void(const int8_t* buf, int32_t dLen)>;
using TDSFFTCallback = std::function<void(THWFFTDataRecord* FFTData)>;
using THWPSUINFCBLineCallback = std::function<void(THWVOLT_CTRL_LINE_RECORD* LineInfo)>;
using TNotifyEvent = std::function<void(void* Sender)>;

class THardwareCtrlBaseClass {
 public:
  THardwareCtrlBaseClass() = default;
  virtual ~THardwareCtrlBaseClass() = default;
  THardwareCtrlBaseClass(const THardwareCtrlBaseClass&) = delete;
  THardwareCtrlBaseClass& operator=(const THardwareCtrlBaseClass&) = delete;

  virtual int64_t TunerGetFreq() = 0;
  virtual void TunerSetFreq(int64_t hz) = 0;
  virtual int32_t TunerGetRSSI() = 0;
  virtual int32_t TunerGetAFCLevel() = 0;
  virtual void SetTunerConnected(bool v) = 0;
  virtual void SetTunerFarFieldMode(bool v) = 0;
  virtual void SetTunerSyncState(bool v) = 0;
  virtual bool GetTunerConnected() = 0;
  virtual bool GetTunerFarFieldMode() = 0;
  virtual bool GetTunerSyncState() = 0;
  virtual bool GetTunerAFCEnabled() = 0;
  virtual void SetTunerAFCEnabled(bool v) = 0;
  virtual TNotifyEvent GetTunerOnChangeState() = 0;
  virtual void SetTunerOnChangeState(TNotifyEvent ev) = 0;
  virtual double TunerGetDBM() = 0;
  virtual THWStreamDataEvent GetTelemOnReceived() = 0;
  virtual void SetTelemOnReceived(THWStreamDataEvent ev) = 0;
  virtual TDSFFTCallback GetFFTCallBack() = 0;
  virtual void SetFFTCallBack(TDSFFTCallback ev) = 0;
  virtual std::string GetOscInitString() = 0;  // spectrum initialisation status text
  virtual THWPSUINFCBLineCallback GetPSULineCllBack() = 0;
  virtual void SetPSULineCllBack(THWPSUINFCBLineCallback ev) = 0;
  virtual bool GetPSUisBackupPower() = 0;
  virtual bool GetPSUisAlertPower() = 0;
  virtual bool GetTunerFFModeAuto() = 0;
  virtual void SetTunerFFModeAuto(bool v) = 0;
  virtual THWOscParamsRecord GetOSCParams() = 0;
  virtual void SetOSCParams(const THWOscParamsRecord& p) = 0;
  virtual bool GetTunerAttState() = 0;  // attenuator on
  // The source's display name, also its registry key (the class's own
  // static HwCtrlName(), answered through the object).
  virtual std::string HwCtrlName() const = 0;
  // The decoder recognised a telemetry frame. The base does nothing.
  virtual void TelemetryReceived() {}

  // The source's configuration parameters.
  THWSRCCFGParamRecords& Params() { return FParams; }
  int32_t ParamsCount() { return FParams.Count(); }
  THWSRCCFGParamRecord* GetpParamByIndex(int32_t index) { return FParams.GetpParamByIndex(index); }
  bool SetParamValue(int32_t index, const THWParamValueArg& value) {
    return FParams.SetParamValue(index, value);
  }

 protected:
  THWSRCCFGParamRecords FParams;
};

// A registered source class: its display name and its constructor.
struct THardwareCtrlClass {
  std::string Name;
  std::function<std::unique_ptr<THardwareCtrlBaseClass>()> Create;
};

// Appends a class to the registry. Called once per source class at program
// start, before the controller is created; the first entry is the default.
void RegisterDataSourceClass(THardwareCtrlClass cls);
// Registers T by its static HwCtrlName() and default constructor.
template <typename T>
void RegisterDataSourceClass() {
  RegisterDataSourceClass(THardwareCtrlClass{
      T::ClassHwCtrlName(),
      [] { return std::unique_ptr<THardwareCtrlBaseClass>(std::make_unique<T>()); }});
}
// A copy of the registry, in registration order.
std::vector<THardwareCtrlClass> THWCtrlClassesList();
// Empties the registry (program end; tests).
void ClearDataSourceClasses();
