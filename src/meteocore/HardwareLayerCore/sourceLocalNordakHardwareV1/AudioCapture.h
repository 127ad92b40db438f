// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the line input needs of the sound system: the list of capture
// devices and a capture stream of interleaved 16-bit frames. ALSA stands
// behind it in the program (AlsaCapture.h); tests put their own in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TCaptureFormat {
  std::uint32_t rate = 48000;
  std::uint32_t channels = 2;
  std::uint32_t periodFrames = 4800;  // one delivery: 100 ms
  std::uint32_t periods = 2;
};

struct TCaptureDeviceInfo {
  std::string name;         // what opens it ("default", "hw:CARD=PCH,DEV=0")
  std::string description;  // what a person reads
};

// Results of TAudioCapture::Read besides a frame count.
inline constexpr long kCaptureTimeout = 0;
inline constexpr long kCaptureOverrun = -1;  // frames were lost; the stream goes on
inline constexpr long kCaptureFailed = -2;   // the stream cannot go on

class TAudioCapture {
 public:
  virtual ~TAudioCapture() = default;
  // Waits up to timeout for data and reads up to frames frames into buf
  // (interleaved, signed 16-bit, native order). Returns the frames read, or
  // one of the results above.
  virtual long Read(std::int16_t* buf, std::uint32_t frames, std::chrono::milliseconds timeout) = 0;
};

class TAudioSystem {
 public:
  virtual ~TAudioSystem() = default;
  // Devices that can capture, in the system's order.
  virtual std::vector<TCaptureDeviceInfo> CaptureDevices() = 0;
  // Opens name for capture with the format asked for; granted receives what
  // the device gave. On failure nullptr, with why telling the reason and
  // missing set when there is no such device at all.
  virtual std::unique_ptr<TAudioCapture> OpenCapture(const std::string& name,
                                                     const TCaptureFormat& want,
                                                     TCaptureFormat& granted, std::string& why,
                                                     bool& missing) = 0;
};

// The system's sound interface (ALSA).
std::unique_ptr<TAudioSystem> MakeAlsaAudioSystem();
