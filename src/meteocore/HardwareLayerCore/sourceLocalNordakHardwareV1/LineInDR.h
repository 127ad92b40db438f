// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TLineInDR: the demodulated signal on the sound card's line input. It
// captures 16-bit stereo at 48 000 samples per second in 100 ms periods,
// reduces each period to one channel of signed 8-bit samples with the
// optional conditioning steps (LineInConvert.h) and hands the block to its
// owner (OnDataRcv) on its capture thread. While a recording is replayed
// the captured input is dropped.
//
// Settings: option "inverse_input" (non-zero inverts) with the switches
// "-p" (invert) and "-np" (do not; wins over "-p"); option "linein channel"
// with the switch "-channel N" (an unparsable N keeps the option), clamped
// to the channels there are; option "linein.device" names the capture PCM
// ("default"); option "linein.pace" or the switch "-lineinpace X" paces the
// input to X × real time (for a file-backed PCM, which is not paced).
//
// Members are safe from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardwareLayerCore/HardwareCtrlBase.h"
#include "sourceLocalNordakHardwareV1/AudioCapture.h"
#include "sourceLocalNordakHardwareV1/DeviceClock.h"
#include "sourceLocalNordakHardwareV1/LineInConvert.h"

// The recording format.
struct TPCMFormat {
  std::uint32_t rate = 48000;
  std::uint32_t channels = 2;
};

struct TLineInCounters {
  std::uint64_t blocks = 0;           // blocks delivered
  std::uint64_t samples = 0;          // samples delivered
  std::uint64_t droppedInReplay = 0;  // samples dropped while a replay ran
  std::uint64_t overruns = 0;         // periods lost by the sound system
  std::uint32_t grantedPeriod = 0;    // frames per period the device gave
};

class TLineInDR {
 public:
  static constexpr const char* kClassName = "TLineInDR";

  // Reads the settings and starts recording from the configured PCM when it
  // can be opened. audio: the sound system (nullptr: ALSA). clock paces a
  // paced input.
  explicit TLineInDR(std::unique_ptr<TAudioSystem> audio = nullptr,
                     TDeviceClock& clock = SystemDeviceClock());
  // Stops recording.
  ~TLineInDR();
  TLineInDR(const TLineInDR&) = delete;
  TLineInDR& operator=(const TLineInDR&) = delete;

  // Stops, takes rate and channels, and starts again when asked to.
  void SetPCMFormat(const TPCMFormat& format, bool startRecording);
  bool LineinActive() const { return running_.load(); }
  // Starts or stops recording. Starting does nothing when the PCM cannot
  // be opened.
  void SetLineinActive(bool active);
  // Index into GetDevicesInComma's list; -1 is the PCM named by the option.
  int DeviceInId() const;
  // Numbers outside the list are ignored; a running recording is stopped,
  // switched and started again.
  void SetDeviceInId(int id);
  // The capture devices, comma-separated, each description cut before its
  // first "(" when that stands after the third character.
  std::string GetDevicesInComma();
  // The PCM recorded from.
  std::string PCMName() const;

  int Channel() const;
  void SetChannel(int channel);  // clamped to the channels there are
  bool InverseInputSignal() const;
  void SetInverseInputSignal(bool v);
  bool CorrectDC() const;
  void SetCorrectDC(bool v);
  bool CorrectDCOffset() const;
  void SetCorrectDCOffset(bool v);  // switching it on empties the DC window
  bool isAGCUse() const;
  void SetisAGCUse(bool v);
  bool isFilterUse() const;
  void SetisFilterUse(bool v);
  int FilterLevel() const;
  void SetFilterLevel(int ffl);  // at least 0
  double AGCLevel() const { return agcLevelShown_.load(); }
  void SetAGCLevel(double level);
  std::int16_t DCOffsetValue() const { return dcOffsetShown_.load(); }
  std::uint32_t SampleSpeed() const;
  void SetOnDataRcv(THWStreamDataEvent handler);
  TLineInCounters Counters() const;

 private:
  bool Start();
  void Stop();
  void Run();

  std::unique_ptr<TAudioSystem> audio_;
  TDeviceClock& clock_;
  mutable std::mutex m_;  // settings, device choice, the handler
  TLineInSettings settings_;
  TPCMFormat format_;
  std::string pcm_;
  int deviceId_ = -1;
  double pace_ = 0;  // × real time; 0: as the device delivers
  std::shared_ptr<const THWStreamDataEvent> handler_;
  bool clearDC_ = false;
  bool setAgc_ = false;
  double newAgc_ = 1;
  bool missingLogged_ = false;

  std::mutex runMutex_;  // start and stop
  std::unique_ptr<TAudioCapture> capture_;
  TCaptureFormat granted_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{true};
  std::atomic<double> agcLevelShown_{1.0};
  std::atomic<std::int16_t> dcOffsetShown_{0};
  mutable std::mutex countersMutex_;
  TLineInCounters counters_;
};

// The settings' options and switches.
inline constexpr const char* kOptInverseInput = "inverse_input";
inline constexpr const char* kOptLineInChannel = "linein channel";
inline constexpr const char* kOptLineInDevice = "linein.device";
inline constexpr const char* kOptLineInPace = "linein.pace";
