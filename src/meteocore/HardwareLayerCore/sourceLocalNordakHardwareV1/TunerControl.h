// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTunerControl: the radio tuner of the local receiver on its serial port
// (115 200 baud, 8N1). Its worker thread "TTunerControl" polls the tuner
// about a hundred times a second through the protocol core (TunerProtocol.h),
// resends a setting until the tuner reports it back, and switches the
// low-noise amplifier from the sonde's position when asked to.
//
// Options: "TTunerControl.com" (port name), "Tuner.AFC", "Tuner.LNA",
// "Tuner.LNAAuto", "Tuner.AutoLNAangle", "Tuner.AutoLNADistance".
//
// All members are safe from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sourceLocalNordakHardwareV1/ComPort.h"
#include "sourceLocalNordakHardwareV1/DeviceClock.h"
#include "sourceLocalNordakHardwareV1/DevicePort.h"
#include "sourceLocalNordakHardwareV1/TunerProtocol.h"

class TSimpleThread;
class TUBuffer;

class TTunerControl {
 public:
  static constexpr const char* kClassName = "TTunerControl";

  // Opens the port named by the option, loads the automatic amplifier
  // settings, starts the worker and requests the stored flags. clock paces
  // the worker (tests inject theirs).
  explicit TTunerControl(TDeviceClock& clock = SystemDeviceClock());
  // Stops the worker, then closes the port.
  ~TTunerControl();
  TTunerControl(const TTunerControl&) = delete;
  TTunerControl& operator=(const TTunerControl&) = delete;

  TComPortParams Com() const;
  // Copies the settings, stores the port name under "TTunerControl.com" and
  // reopens the port.
  void SetCom(const TComPortParams& params);

  std::uint32_t tunerFreq() const;
  // Clamped to 400 .. 406 MHz and truncated to 100 Hz; sent once the tuner
  // answers.
  void SettunerFreq(std::uint32_t hz);
  // Requests frequency control and the amplifier (the amplifier follows the
  // automatic rule while that is on) and stores both options.
  void SetFlags(bool isAFC, bool isLNA);
  void SetATTS(bool isAuto1, bool isEn1, bool isAuto2, bool isEn2);

  bool isLnaAuto() const { return FisLnaAuto.load(); }
  void SetisLnaAuto(bool v);
  double AutoLnaAngle() const { return FAutoLnaAngle.load(); }
  void SetAutoLnaAngle(double degrees);
  double AutoLnaDownrange() const { return FAutoLnaDownrange.load(); }
  void SetAutoLnaDownrange(double metres);
  // Applies the automatic amplifier rule to the current flight.
  void SetAutoLna();

  TTunerParams TunerState() const { return core_.State(); }
  std::uint16_t AFCLEVEL() const { return core_.State().AFCLEVEL; }
  // As reported while the tuner answers, else as requested.
  bool isAFC() const;
  bool isComOpened() const;
  bool isTunerAnswer() const { return core_.Available(); }
  TTunerCounters Counters() const { return core_.Counters(); }
  TDevicePortStats PortStats() const;

 private:
  std::uint32_t Worker(std::atomic<bool>& running);
  void ReopenPort();
  void AutoLnaCheck();

  TDeviceClock& clock_;
  std::unique_ptr<TUBuffer> simbuf;       // read instead of the port during a replay
  mutable std::recursive_mutex threadcs;  // the tuner's state (lock 14)
  TTunerCore core_;
  mutable std::mutex portMutex_;  // the port and its settings
  TComPortParams FComParams;
  TDevicePort port_;
  std::atomic<bool> FisLnaAuto{false};
  std::atomic<double> FAutoLnaAngle{0};
  std::atomic<double> FAutoLnaDownrange{0};
  int FAUTODCCNTR = -1;  // flight records when the automatic rule last ran (worker)
  std::unique_ptr<TSimpleThread> Thread;
};
