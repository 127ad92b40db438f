// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// THWCtrlNordak1HardWare: the data source for the receiver hardware on this
// computer: the tuner and the power-supply unit on serial ports and the
// demodulated signal on the sound card's line input. It composes the
// device objects, maps the hardware layer's operations onto them and
// relays their events (line input blocks, power-line reports) on the
// devices' threads. It never raises the tuner-state event: its tuner is
// read through the getters.
//
// Parameters: 1 the power supply's port ("$psu.com"), 2 the tuner's port
// ("$tcu.com"); changing one reopens only that device.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HardwareLayerCore/HardwareCtrlBase.h"
#include "sourceLocalNordakHardwareV1/AudioCapture.h"
#include "sourceLocalNordakHardwareV1/LineInDR.h"
#include "sourceLocalNordakHardwareV1/PSUControl.h"
#include "sourceLocalNordakHardwareV1/ShutdownActuator.h"
#include "sourceLocalNordakHardwareV1/TunerControl.h"

// What the source builds its devices with; empty members take the real
// ones (ALSA, logind as the options say).
struct TNordakDeviceParts {
  std::function<std::unique_ptr<TAudioSystem>()> audio;
  std::function<std::unique_ptr<TShutdownActuator>()> actuator;
};

inline constexpr const char* kOptPSUPort = "$psu.com";
inline constexpr const char* kOptTunerPort = "$tcu.com";

class THWCtrlNordak1HardWare final : public THardwareCtrlBaseClass {
 public:
  // The display name, also the registry key.
  static std::string ClassHwCtrlName();

  THWCtrlNordak1HardWare() : THWCtrlNordak1HardWare(TNordakDeviceParts{}) {}
  explicit THWCtrlNordak1HardWare(const TNordakDeviceParts& parts);
  // Frees the line input, the tuner and the power supply, in that order.
  ~THWCtrlNordak1HardWare() override;

  // Re-read a device's port name from its option and reopen it.
  void ReloadFromOptions_TCU();
  void ReloadFromOptions_PSU();

  TTunerControl& Tuner() { return *Tuner_; }
  TLineInDR& LineIn() { return *LineIn_; }
  TPSUControl& PSU() { return *PSU_; }

  int64_t TunerGetFreq() override;
  void TunerSetFreq(int64_t hz) override;
  int32_t TunerGetRSSI() override;
  int32_t TunerGetAFCLevel() override;
  void SetTunerConnected(bool) override {}
  void SetTunerFarFieldMode(bool v) override;
  void SetTunerSyncState(bool) override {}
  bool GetTunerConnected() override;
  bool GetTunerFarFieldMode() override;
  bool GetTunerSyncState() override;
  bool GetTunerAFCEnabled() override;
  void SetTunerAFCEnabled(bool v) override;
  TNotifyEvent GetTunerOnChangeState() override;
  void SetTunerOnChangeState(TNotifyEvent ev) override;
  // This hardware has no level in dBm.
  double TunerGetDBM() override { return -120.0; }
  THWStreamDataEvent GetTelemOnReceived() override;
  void SetTelemOnReceived(THWStreamDataEvent ev) override;
  TDSFFTCallback GetFFTCallBack() override;
  void SetFFTCallBack(TDSFFTCallback ev) override;
  std::string GetOscInitString() override;
  THWPSUINFCBLineCallback GetPSULineCllBack() override;
  void SetPSULineCllBack(THWPSUINFCBLineCallback ev) override;
  bool GetPSUisBackupPower() override;
  bool GetPSUisAlertPower() override;
  bool GetTunerFFModeAuto() override;
  void SetTunerFFModeAuto(bool v) override;
  THWOscParamsRecord GetOSCParams() override;
  void SetOSCParams(const THWOscParamsRecord&) override {}
  bool GetTunerAttState() override { return false; }
  std::string HwCtrlName() const override { return ClassHwCtrlName(); }
  void TelemetryReceived() override {}

 private:
  void RelayLineIn(const int8_t* buf, int32_t len);
  void RelayPSULine(int index, float nominal, float value, float last, float maxWarn, float minWarn,
                    float maxFault, float minFault, const std::string& name);

  std::unique_ptr<TPSUControl> PSU_;
  std::unique_ptr<TTunerControl> Tuner_;
  // TODO(spectrum): the spectrum controller (OscillController) and its
  // frame event come here, between the tuner and the line input.
  std::unique_ptr<TLineInDR> LineIn_;

  // The handlers the controller installs; read on the devices' threads.
  std::mutex handlersMutex_;
  TNotifyEvent FOnTunerOnChangeState;
  std::shared_ptr<const THWStreamDataEvent> FOnTelemetryReceived;
  TDSFFTCallback FOnFFTDataReady;
  std::shared_ptr<const THWPSUINFCBLineCallback> FOnPsuLineInfoRcv;
};
