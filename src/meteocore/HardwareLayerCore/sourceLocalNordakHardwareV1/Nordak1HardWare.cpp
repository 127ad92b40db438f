// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/Nordak1HardWare.h"

#include <algorithm>

#include "core/Options.h"

namespace {

// Editor caption and category of the power supply's port parameter.
constexpr const char* kPSUPortCaption = "Последовательный порт блока питания:";
constexpr const char* kPSUPortCategory = "Последовательный порт блока питания";
// Editor caption and category of the tuner's port parameter.
constexpr const char* kTunerPortCaption = "Последовательный порт приемника:";
constexpr const char* kTunerPortCategory = "Последовательный порт приемника";

}  // namespace

std::string THWCtrlNordak1HardWare::ClassHwCtrlName() {
  return "Локальный аппаратный комплекс БС СР \"Нордак\" версия 1";
}

// The devices are built power supply, tuner, line input; the line input may start recording in its
// constructor, so blocks can reach RelayLineIn before any handler is set, and RelayLineIn then
// drops them.
THWCtrlNordak1HardWare::THWCtrlNordak1HardWare(const TNordakDeviceParts& parts) {
  // An empty actuator function passes nullptr.
  PSU_ = std::make_unique<TPSUControl>(parts.actuator ? parts.actuator() : nullptr);
  PSU_->SetOnDataReceive(
      [this](int i, float n, float v, float l, float a, float b, float c, float d,
             const std::string& name) { RelayPSULine(i, n, v, l, a, b, c, d, name); });
  Tuner_ = std::make_unique<TTunerControl>();
  // An empty audio function passes nullptr, and TLineInDR then uses ALSA.
  LineIn_ = std::make_unique<TLineInDR>(parts.audio ? parts.audio() : nullptr);
  LineIn_->SetOnDataRcv([this](const int8_t* buf, int32_t len) { RelayLineIn(buf, len); });

  // A port named in the parameter editor is stored under the parameter's
  // key and given to its device at once, whether the editor or the program
  // set it.
  const auto portParam = [this](const char* caption, const char* category, const char* key,
                                void (THWCtrlNordak1HardWare::*reload)()) {
    // Each port is a string parameter of at most 127 characters stored under its option key; key
    // points at a static constant, so the lambdas can keep it.
    THWSRCCFGParamRecord* p = FParams.AddParam(hcpbtString, caption, category);
    p->OptionsKeyName = key;
    p->StrMaxLen = 127;
    // An edit is written to the option first, so the reload below reads the new name.
    p->OnValueChanged = [this, key, reload](THWSRCCFGParamRecord* rec) {
      if (Options) Options->setstr(key, rec->Value.strval);
      (this->*reload)();
    };
    // A value the program set is reloaded without writing the option.
    p->OnSetValue = [this, reload](void*, THWSRCCFGParamRecord*) { (this->*reload)(); };
    p->endparam();
  };
  portParam(kPSUPortCaption, kPSUPortCategory, kOptPSUPort,
            &THWCtrlNordak1HardWare::ReloadFromOptions_PSU);
  portParam(kTunerPortCaption, kTunerPortCategory, kOptTunerPort,
            &THWCtrlNordak1HardWare::ReloadFromOptions_TCU);
  // Opens both ports from the options as they stand at construction.
  ReloadFromOptions_PSU();
  ReloadFromOptions_TCU();
}

THWCtrlNordak1HardWare::~THWCtrlNordak1HardWare() {
  // Members would be destroyed in reverse order, handlersMutex_ and the handlers before the
  // devices; resetting the devices first ends their threads while the relays' mutex and handlers
  // still exist.
  LineIn_.reset();
  Tuner_.reset();
  PSU_.reset();
}

void THWCtrlNordak1HardWare::ReloadFromOptions_TCU() {
  // Only the port name changes; the other port settings are kept from the device.
  TComPortParams p = Tuner_->Com();
  p.ComName = Options ? Options->getstr(kOptTunerPort) : std::string();
  Tuner_->SetCom(p);
}

void THWCtrlNordak1HardWare::ReloadFromOptions_PSU() {
  TComPortParams p = PSU_->Com();
  p.ComName = Options ? Options->getstr(kOptPSUPort) : std::string();
  PSU_->SetCom(p);
}

void THWCtrlNordak1HardWare::RelayLineIn(const int8_t* buf, int32_t len) {
  // The handler is copied under the lock and called outside it, so a handler that sets handlers
  // does not deadlock and a replaced one stays alive for the call.
  std::shared_ptr<const THWStreamDataEvent> h;
  {
    std::lock_guard lock(handlersMutex_);
    h = FOnTelemetryReceived;
  }
  if (h) (*h)(buf, len);
}

void THWCtrlNordak1HardWare::RelayPSULine(int index, float nominal, float value, float last,
                                          float maxWarn, float minWarn, float maxFault,
                                          float minFault, const std::string& name) {
  std::shared_ptr<const THWPSUINFCBLineCallback> h;
  {
    std::lock_guard lock(handlersMutex_);
    h = FOnPsuLineInfoRcv;
  }
  // With no handler no record is built.
  if (!h) return;
  THWVOLT_CTRL_LINE_RECORD rec;
  rec.Nominal = nominal;
  rec.Value = value;
  rec.Lastvalue = last;
  rec.MaxWarnDelta = maxWarn;
  rec.MinWarnDelta = minWarn;
  rec.MaxFaultDelta = maxFault;
  rec.MinFaultDelta = minFault;
  rec.Name = name;
  // The index is cut to 8 bits, e.g. 257 becomes 1.
  rec.index = static_cast<uint8_t>(index);
  (*h)(&rec);
}

int64_t THWCtrlNordak1HardWare::TunerGetFreq() {
  return Tuner_->tunerFreq();
}

void THWCtrlNordak1HardWare::TunerSetFreq(int64_t hz) {
  // Clamped into 32 bits: −5 Hz becomes 0 and 5 000 000 000 Hz becomes 4 294 967 295.
  Tuner_->SettunerFreq(static_cast<uint32_t>(std::clamp<int64_t>(hz, 0, UINT32_MAX)));
}

int32_t THWCtrlNordak1HardWare::TunerGetRSSI() {
  return Tuner_->TunerState().RRSSI1;
}

int32_t THWCtrlNordak1HardWare::TunerGetAFCLevel() {
  return Tuner_->AFCLEVEL();
}

void THWCtrlNordak1HardWare::SetTunerFarFieldMode(bool v) {
  // SetFlags takes AFC and far-field together, so the AFC flag is read back from the tuner's state
  // to keep it unchanged.
  Tuner_->SetFlags(Tuner_->TunerState().isAFCset, v);
}

bool THWCtrlNordak1HardWare::GetTunerConnected() {
  return Tuner_->isTunerAnswer();
}

bool THWCtrlNordak1HardWare::GetTunerFarFieldMode() {
  return Tuner_->TunerState().isLNAset;
}

bool THWCtrlNordak1HardWare::GetTunerSyncState() {
  return Tuner_->TunerState().SYN1;
}

bool THWCtrlNordak1HardWare::GetTunerAFCEnabled() {
  return Tuner_->isAFC();
}

void THWCtrlNordak1HardWare::SetTunerAFCEnabled(bool v) {
  // Likewise keeps the far-field (LNA) flag as the tuner reports it.
  Tuner_->SetFlags(v, Tuner_->TunerState().isLNAset);
}

TNotifyEvent THWCtrlNordak1HardWare::GetTunerOnChangeState() {
  std::lock_guard lock(handlersMutex_);
  return FOnTunerOnChangeState;
}

void THWCtrlNordak1HardWare::SetTunerOnChangeState(TNotifyEvent ev) {
  std::lock_guard lock(handlersMutex_);
  FOnTunerOnChangeState = std::move(ev);
}

THWStreamDataEvent THWCtrlNordak1HardWare::GetTelemOnReceived() {
  std::lock_guard lock(handlersMutex_);
  // A copy of the installed handler, or an empty one when none is set.
  return FOnTelemetryReceived ? *FOnTelemetryReceived : THWStreamDataEvent();
}

void THWCtrlNordak1HardWare::SetTelemOnReceived(THWStreamDataEvent ev) {
  std::lock_guard lock(handlersMutex_);
  FOnTelemetryReceived = ev ? std::make_shared<const THWStreamDataEvent>(std::move(ev)) : nullptr;
}

TDSFFTCallback THWCtrlNordak1HardWare::GetFFTCallBack() {
  std::lock_guard lock(handlersMutex_);
  return FOnFFTDataReady;
}

void THWCtrlNordak1HardWare::SetFFTCallBack(TDSFFTCallback ev) {
  // TODO(spectrum): the spectrum controller's frames go to this handler.
  std::lock_guard lock(handlersMutex_);
  FOnFFTDataReady = std::move(ev);
}

std::string THWCtrlNordak1HardWare::GetOscInitString() {
  // TODO(spectrum): the spectrum device's name once its controller is
  // initialised.
  return {};
}

THWPSUINFCBLineCallback THWCtrlNordak1HardWare::GetPSULineCllBack() {
  std::lock_guard lock(handlersMutex_);
  return FOnPsuLineInfoRcv ? *FOnPsuLineInfoRcv : THWPSUINFCBLineCallback();
}

void THWCtrlNordak1HardWare::SetPSULineCllBack(THWPSUINFCBLineCallback ev) {
  std::lock_guard lock(handlersMutex_);
  // An empty handler is stored as nullptr, so RelayPSULine skips building records.
  FOnPsuLineInfoRcv = ev ? std::make_shared<const THWPSUINFCBLineCallback>(std::move(ev)) : nullptr;
}

bool THWCtrlNordak1HardWare::GetPSUisBackupPower() {
  return PSU_->isBackupPower();
}

bool THWCtrlNordak1HardWare::GetPSUisAlertPower() {
  return PSU_->isOnAlertState();
}

bool THWCtrlNordak1HardWare::GetTunerFFModeAuto() {
  return Tuner_->isLnaAuto();
}

void THWCtrlNordak1HardWare::SetTunerFFModeAuto(bool v) {
  Tuner_->SetisLnaAuto(v);
}

THWOscParamsRecord THWCtrlNordak1HardWare::GetOSCParams() {
  // TODO(spectrum): FFTCentralFreq, FFTWidth, FFT_FPS and FFTBlockSize of
  // the spectrum controller.
  return {};
}
