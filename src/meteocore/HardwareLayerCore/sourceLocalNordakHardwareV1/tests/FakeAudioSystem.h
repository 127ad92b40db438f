// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sound system for tests: a capture device that plays a given stream of
// interleaved 16-bit frames in the period it grants, with scripted
// overruns, and a device list.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sourceLocalNordakHardwareV1/AudioCapture.h"

struct FakeAudioScript {
  std::vector<std::int16_t> stream;  // interleaved frames
  std::uint32_t grantPeriod = 0;     // 0: as asked
  std::set<int> overrunAtRead;       // reads (0-based) that report an overrun
  bool missing = false;              // no such device
  bool refuse = false;               // the device refuses the format
  std::vector<TCaptureDeviceInfo> devices;

  std::mutex m;
  std::condition_variable cv;
  bool playing = false;  // the stream plays once the test has its receiver in place
  std::size_t pos = 0;   // frames played
  int reads = 0;
  std::vector<std::string> opened;  // names opened, in order
  void Play() {
    std::lock_guard l(m);
    playing = true;
    cv.notify_all();
  }
  bool exhausted() {
    std::lock_guard l(m);
    return pos * 2 >= stream.size();
  }
};

class FakeCapture final : public TAudioCapture {
 public:
  FakeCapture(std::shared_ptr<FakeAudioScript> s, std::uint32_t channels)
      : s_(std::move(s)), channels_(channels) {}
  long Read(std::int16_t* buf, std::uint32_t frames, std::chrono::milliseconds timeout) override {
    std::unique_lock l(s_->m);
    if (s_->playing) {
      const int read = s_->reads++;
      if (s_->overrunAtRead.count(read)) return kCaptureOverrun;
    }
    const std::size_t total = s_->stream.size() / channels_;
    if (!s_->playing || s_->pos >= total) {
      // Nothing more to play: the stream is silent, as a device without a
      // signal would wait.
      s_->cv.wait_for(l, timeout);
      return kCaptureTimeout;
    }
    const std::size_t n = std::min<std::size_t>(frames, total - s_->pos);
    std::copy_n(s_->stream.begin() + static_cast<std::ptrdiff_t>(s_->pos * channels_),
                n * channels_, buf);
    s_->pos += n;
    return static_cast<long>(n);
  }

 private:
  std::shared_ptr<FakeAudioScript> s_;
  std::uint32_t channels_;
};

class FakeAudioSystem final : public TAudioSystem {
 public:
  explicit FakeAudioSystem(std::shared_ptr<FakeAudioScript> s) : s_(std::move(s)) {}
  std::vector<TCaptureDeviceInfo> CaptureDevices() override { return s_->devices; }
  std::unique_ptr<TAudioCapture> OpenCapture(const std::string& name, const TCaptureFormat& want,
                                             TCaptureFormat& granted, std::string& why,
                                             bool& missing) override {
    {
      std::lock_guard l(s_->m);
      s_->opened.push_back(name);
    }
    missing = s_->missing;
    if (s_->missing || s_->refuse) {
      why = s_->missing ? "no such device" : "format refused";
      return nullptr;
    }
    granted = want;
    if (s_->grantPeriod) granted.periodFrames = s_->grantPeriod;
    return std::make_unique<FakeCapture>(s_, want.channels);
  }

 private:
  std::shared_ptr<FakeAudioScript> s_;
};
