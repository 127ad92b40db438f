// SPDX-License-Identifier: GPL-3.0-or-later
// The sound interface on ALSA: capture devices from the name hints, and a
// capture stream with explicit hardware parameters.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sourceLocalNordakHardwareV1/AudioCapture.h"

namespace {

// alsa-lib writes its own complaints to stderr; the line input reports
// failures itself.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Owns the array filled by snd_device_name_hint and frees it on every return path of
// CaptureDevices.
struct THintList {
  void** hints = nullptr;
  ~THintList() {
    if (hints) snd_device_name_free_hint(hints);
  }
};

// Copies one hint field into a std::string and frees the C string alsa-lib allocated. A missing
// field becomes an empty string.
std::string TakeHint(void* hint, const char* id) {
  char* v = snd_device_name_get_hint(hint, id);
  std::string s = v ? v : "";
  std::free(v);
  return s;
}

// Owns the pcm handle from OpenCapture and closes it when destroyed.
class TAlsaCapture final : public TAudioCapture {
 public:
  explicit TAlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~TAlsaCapture() override { snd_pcm_close(pcm_); }

  long Read(std::int16_t* buf, std::uint32_t frames, std::chrono::milliseconds timeout) override {
    // snd_pcm_wait is negative on an error, 0 when the timeout passed and positive when data is
    // ready.
    const int w = snd_pcm_wait(pcm_, static_cast<int>(timeout.count()));
    if (w < 0) return Recover(w);
    if (w == 0) return kCaptureTimeout;
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buf, frames);
    // -EAGAIN means the stream was ready but no frames could be taken, so it is reported like a
    // timeout.
    if (n == -EAGAIN) return kCaptureTimeout;
    if (n < 0) return Recover(static_cast<int>(n));
    return static_cast<long>(n);
  }

 private:
  // Turns an ALSA error into a Read result. -EPIPE (overrun) and -ESTRPIPE (suspend) restart the
  // stream and report kCaptureOverrun. Any other error, or a failed restart, gives kCaptureFailed.
  long Recover(int err) {
    if (err == -EPIPE) {
      // Overrun: the period that did not fit is gone; the stream restarts.
      if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) return kCaptureFailed;
      return kCaptureOverrun;
    }
    if (err == -ESTRPIPE) {
      // The system was suspended.
      int r;
      // Resume answers -EAGAIN while it is still in progress, so it is polled every 10 ms. If it
      // fails in another way, the stream is prepared and started anew instead.
      while ((r = snd_pcm_resume(pcm_)) == -EAGAIN)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (r < 0 && (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0)) return kCaptureFailed;
      return kCaptureOverrun;
    }
    return kCaptureFailed;
  }

  snd_pcm_t* pcm_;
};

class TAlsaAudioSystem final : public TAudioSystem {
 public:
  // The handler is set for the whole alsa-lib in the process, not only for this object.
  TAlsaAudioSystem() { snd_lib_error_set_handler(QuietAlsaErrors); }

  std::vector<TCaptureDeviceInfo> CaptureDevices() override {
    std::vector<TCaptureDeviceInfo> out;
    THintList list;
    if (snd_device_name_hint(-1, "pcm", &list.hints) < 0) return out;
    // The hint array ends with a null entry.
    for (void** h = list.hints; *h; ++h) {
      const std::string io = TakeHint(*h, "IOID");
      // A hint without IOID serves both directions and is kept. Only output-only devices are
      // skipped.
      if (!io.empty() && io != "Input") continue;
      TCaptureDeviceInfo d;
      d.name = TakeHint(*h, "NAME");
      d.description = TakeHint(*h, "DESC");
      // Nameless entries and the "null" device are left out of the list.
      if (d.name.empty() || d.name == "null") continue;
      out.push_back(std::move(d));
    }
    return out;
  }

  std::unique_ptr<TAudioCapture> OpenCapture(const std::string& name, const TCaptureFormat& want,
                                             TCaptureFormat& granted, std::string& why,
                                             bool& missing) override {
    missing = false;
    snd_pcm_t* pcm = nullptr;
    int r = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (r < 0) {
      why = std::string("cannot open: ") + snd_strerror(r);
      // Only a failed open sets missing. A failure in a later step means the device exists but
      // refused the format.
      missing = true;
      return nullptr;
    }
    // Every later failure goes through here, so the opened pcm is closed and never leaked.
    auto fail = [&](const char* step, int err) -> std::unique_ptr<TAudioCapture> {
      why = std::string(step) + ": " + snd_strerror(err);
      snd_pcm_close(pcm);
      return nullptr;
    };
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if ((r = snd_pcm_hw_params_any(pcm, hw)) < 0) return fail("hardware parameters", r);
    if ((r = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
      return fail("interleaved access", r);
    if ((r = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0)
      return fail("16-bit samples", r);
    if ((r = snd_pcm_hw_params_set_channels(pcm, hw, want.channels)) < 0)
      return fail("channels", r);
    unsigned rate = want.rate;
    // Direction 0 asks for exactly this rate; a device that cannot give it is refused. That is why
    // granted.rate is simply want.rate.
    if ((r = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) return fail("sample rate", r);
    snd_pcm_uframes_t period = want.periodFrames;
    int dir = 0;
    // The _near setters may change period and periods. The values actually installed are read back
    // after snd_pcm_hw_params.
    if ((r = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0)
      return fail("period", r);
    unsigned periods = want.periods;
    dir = 0;
    if ((r = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir)) < 0)
      return fail("periods", r);
    if ((r = snd_pcm_hw_params(pcm, hw)) < 0) return fail("hardware parameters", r);
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_periods(hw, &periods, &dir);
    if ((r = snd_pcm_prepare(pcm)) < 0) return fail("prepare", r);
    // The stream is started here, so frames collect before the first Read.
    if ((r = snd_pcm_start(pcm)) < 0) return fail("start", r);
    granted.rate = rate;
    granted.channels = want.channels;
    granted.periodFrames = static_cast<std::uint32_t>(period);
    granted.periods = periods;
    return std::make_unique<TAlsaCapture>(pcm);
  }
};

}  // namespace

std::unique_ptr<TAudioSystem> MakeAlsaAudioSystem() {
  return std::make_unique<TAlsaAudioSystem>();
}
