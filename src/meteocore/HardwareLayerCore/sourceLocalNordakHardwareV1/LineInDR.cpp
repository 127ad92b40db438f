// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/LineInDR.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/WorkingLog.h"

using namespace std::chrono_literals;

namespace {

// Used when neither the option nor SetDeviceInId names a PCM.
constexpr const char* kDefaultPcm = "default";
// A read gives up after this long, so the capture loop rechecks its stop flags at least this
// often.
constexpr auto kReadTimeout = 100ms;
// A stop waits this many times this long for the capture thread.
constexpr int kStopPolls = 50;
constexpr auto kStopPoll = 10ms;
// Overruns are logged at most this often, with the count since the last line.
constexpr auto kOverrunLogInterval = 10s;

// A whole decimal number, else nothing.
bool ParseInt(const std::string& text, int& value) {
  // On any failure value is left as it was, so "-channel 3x" keeps the channel taken from the
  // option.
  int v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end) return false;
  value = v;
  return true;
}

// Accepts only a whole finite positive number, e.g. "2.5"; "0", "-1", "inf" and "2x" are refused
// and pace keeps its earlier value.
bool ParsePace(const std::string& text, double& pace) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v <= 0) return false;
  pace = v;
  return true;
}

// A device's name as the list shows it: the first line of its description,
// cut before a "(" that stands after the third character.
std::string ListName(const TCaptureDeviceInfo& d) {
  // Example: a description "Line In (card 1)" lists as "Line In ", space kept, while "(x) In"
  // stays whole because its "(" stands before the third character.
  std::string s = d.description.empty() ? d.name : d.description;
  s = s.substr(0, s.find('\n'));
  const std::size_t paren = s.find('(');
  if (paren != std::string::npos && paren >= 3) s.resize(paren);
  return s;
}

}  // namespace

// When the ALSA factory throws, audio_ stays empty: the failure is reported and Start then returns
// false, so the object still exists but does not record.
TLineInDR::TLineInDR(std::unique_ptr<TAudioSystem> audio, TDeviceClock& clock) : clock_(clock) {
  try {
    audio_ = audio ? std::move(audio) : MakeAlsaAudioSystem();
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("audio interface fail: ") + e.what());
  }
  settings_.channels = static_cast<int>(format_.channels);
  // Inversion: the option, "-p", and "-np" over both.
  settings_.invert = Options && Options->getint(kOptInverseInput) != 0;
  // "-np" is checked last, so it wins when both switches are given.
  if (GetParamStrIndex("-p") > 0) settings_.invert = true;
  if (GetParamStrIndex("-np") > 0) settings_.invert = false;
  int channel = Options ? Options->getint(kOptLineInChannel) : 0;
  if (GetParamStrIndex("-channel") > 0) ParseInt(GetParamValue("-channel"), channel);
  // Example: channel 3 with 2 channels becomes 1.
  settings_.channel = std::clamp(channel, 0, settings_.channels - 1);
  settings_.ffl = 7;
  settings_.deadBand = true;
  settings_.dcOffset = false;
  settings_.agc = false;
  settings_.filter = false;
  pcm_ = Options ? Options->getstr(kOptLineInDevice) : std::string();
  if (pcm_.empty()) pcm_ = kDefaultPcm;
  // A negative option becomes 0, which leaves the input unpaced.
  if (Options) pace_ = std::max(0.0, Options->getflo(kOptLineInPace));
  if (GetParamStrIndex("-lineinpace") > 0) ParsePace(GetParamValue("-lineinpace"), pace_);
  Start();
}

TLineInDR::~TLineInDR() {
  Stop();
}

// runMutex_ keeps Start and Stop from overlapping; a joinable thread means recording already runs,
// which counts as success.
bool TLineInDR::Start() {
  std::lock_guard run(runMutex_);
  if (thread_.joinable()) return true;
  if (!audio_) return false;
  TCaptureFormat want;
  std::string pcm;
  {
    std::lock_guard lock(m_);
    want.rate = format_.rate;
    want.channels = format_.channels;
    pcm = pcm_;
  }
  // At 48 000 samples per second this asks for 4 800 frames; a rate below 10 still asks for 1.
  want.periodFrames = std::max<std::uint32_t>(want.rate / 10, 1);  // 100 ms
  want.periods = 2;
  TCaptureFormat granted;
  std::string why;
  bool missing = false;
  // missing tells an absent device, logged only once until SetDeviceInId picks another, from any
  // other failure, which is reported as a fault every time.
  capture_ = audio_->OpenCapture(pcm, want, granted, why, missing);
  if (!capture_) {
    if (!missing) {
      ZM_ASSERT_MSG("audio interface fail: " + pcm + ": " + why);
    } else {
      std::lock_guard lock(m_);
      if (!missingLogged_)
        LogMsg(std::string("Work::") + kClassName + ": no capture device \"" + pcm + "\" (" + why +
               "); the line input does not record");
      missingLogged_ = true;
    }
    return false;
  }
  // granted_ is written before the thread exists; Run reads it without a lock, relying on the
  // thread's start to order the two.
  granted_ = granted;
  {
    std::lock_guard c(countersMutex_);
    counters_.grantedPeriod = granted.periodFrames;
  }
  // The flags are reset before the thread starts, so a stop_ left from the last Stop cannot end
  // the new loop at once.
  stop_ = false;
  finished_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TLineInDR::Stop() {
  std::lock_guard run(runMutex_);
  if (!thread_.joinable()) return;
  stop_ = true;
  // The poll gives the loop up to 500 ms to notice stop_; join then waits for it in any case.
  for (int i = 0; i < kStopPolls && !finished_.load(); ++i) std::this_thread::sleep_for(kStopPoll);
  thread_.join();
  // The capture is closed only after the join, since Run reads from it until it returns.
  capture_.reset();
  running_ = false;
}

void TLineInDR::Run() {
  SetCurrentThreadName(kClassName);
  const TCaptureFormat f = granted_;
  const std::uint32_t period = std::max<std::uint32_t>(f.periodFrames, 1);
  std::vector<std::int16_t> in(static_cast<std::size_t>(period) * f.channels);
  // Sized from the period the device gave, not from the one asked for.
  std::vector<std::int8_t> out(period);
  // The state lives only as long as this thread: each Start begins with an empty DC window, and
  // only the gain level carries over, through agcLevelShown_.
  TLineInState state(f.rate);
  {
    std::lock_guard lock(m_);
    state.agcLevel = agcLevelShown_.load();
  }
  double pace;
  {
    std::lock_guard lock(m_);
    pace = pace_;
  }
  const auto start = clock_.Now();
  std::uint64_t frames = 0;
  std::uint64_t overrunsUnlogged = 0;
  // Starting one interval back lets the first overrun be logged at once.
  auto lastOverrunLog = start - kOverrunLogInterval;

  while (!stop_.load() && !isStopping.load()) {
    // A file-backed PCM leaves the buffer alone past the file's end: what
    // is not read stays silence.
    std::fill(in.begin(), in.end(), std::int16_t{0});
    const long r = capture_->Read(in.data(), period, kReadTimeout);
    // Nothing was read: loop again so a stop is noticed.
    if (r == kCaptureTimeout) continue;
    if (r == kCaptureOverrun) {
      {
        std::lock_guard c(countersMutex_);
        ++counters_.overruns;
      }
      ++overrunsUnlogged;
      const auto now = clock_.Now();
      // Example: overruns at 0 s, 3 s and 12 s log "1" at 0 s and "2" at 12 s; the one at 3 s is
      // only counted.
      if (now - lastOverrunLog >= kOverrunLogInterval) {
        LogMsg(std::string("Work::") + kClassName + ": input overrun, " +
               std::to_string(overrunsUnlogged) + " period(s) of samples lost; recording goes on");
        overrunsUnlogged = 0;
        lastOverrunLog = now;
      }
      continue;
    }
    if (r < 0) {
      ZM_ASSERT_MSG(std::string(kClassName) + ": the capture stream failed; recording stopped");
      break;
    }
    // out holds only period samples, so a longer answer is cut to the period.
    const auto n = static_cast<std::uint32_t>(std::min<long>(r, period));
    frames += n;
    // Sleeps until the block's due time, start + frames / (rate × pace); e.g. at 48 000 Hz and
    // pace 2, frame 96 000 is due 1 s after start, rounded up to whole milliseconds.
    if (pace > 0) {
      const auto due =
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(frames) / (f.rate * pace)));
      const auto now = clock_.Now();
      if (due > now) clock_.Sleep(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
    // Pacing runs before this check, so input dropped during a replay still keeps to time.
    if (isSimulating.load()) {
      // A replay owns the program's input.
      std::lock_guard c(countersMutex_);
      counters_.droppedInReplay += n;
      continue;
    }
    TLineInSettings s;
    std::shared_ptr<const THWStreamDataEvent> handler;
    {
      std::lock_guard lock(m_);
      s = settings_;
      // The channel count comes from the granted format, since the device may give a different
      // count than was asked for.
      s.channels = static_cast<int>(f.channels);
      handler = handler_;
      // clearDC_ and setAgc_ are one-shot requests from the setters, applied here to the thread's
      // own state and then cleared under the same lock.
      if (clearDC_) state.ClearDC();
      if (setAgc_) state.agcLevel = newAgc_;
      clearDC_ = setAgc_ = false;
    }
    // Runs outside m_, so the setters never wait for a block to be processed.
    ProcessLineInBlock(in.data(), n, s, state, out.data());
    // handler is a copied shared_ptr, so a SetOnDataRcv during the call cannot destroy the
    // function being run.
    if (handler) {
      try {
        (*handler)(out.data(), static_cast<std::int32_t>(n));
      } catch (...) {
        // The owner's failure stays with the owner.
      }
    }
    // Published after each block for AGCLevel and DCOffsetValue, which read them without m_.
    agcLevelShown_ = state.agcLevel;
    dcOffsetShown_ = state.dcOffsetVal;
    std::lock_guard c(countersMutex_);
    ++counters_.blocks;
    counters_.samples += n;
  }
  // Lets Stop's poll end early.
  finished_ = true;
}

void TLineInDR::SetPCMFormat(const TPCMFormat& format, bool startRecording) {
  // Stopping first means a running thread never sees a half-changed format; the next Run builds
  // its buffers from the new one.
  Stop();
  {
    std::lock_guard lock(m_);
    format_ = format;
    // At least one channel, so the clamp below has a range, e.g. 0 channels becomes 1 and the
    // channel 0.
    format_.channels = std::max<std::uint32_t>(format_.channels, 1);
    settings_.channels = static_cast<int>(format_.channels);
    settings_.channel = std::clamp(settings_.channel, 0, settings_.channels - 1);
  }
  if (startRecording) Start();
}

void TLineInDR::SetLineinActive(bool active) {
  if (active) {
    Start();
  } else {
    Stop();
  }
}

int TLineInDR::DeviceInId() const {
  std::lock_guard lock(m_);
  return deviceId_;
}

void TLineInDR::SetDeviceInId(int id) {
  if (!audio_) return;
  // Indexes into the same device list GetDevicesInComma builds; an id outside it changes nothing.
  const std::vector<TCaptureDeviceInfo> devices = audio_->CaptureDevices();
  if (id < 0 || id >= static_cast<int>(devices.size())) return;
  const bool wasRunning = LineinActive();
  Stop();
  {
    std::lock_guard lock(m_);
    deviceId_ = id;
    // The PCM is the device's name, not the shortened description the list shows.
    pcm_ = devices[static_cast<std::size_t>(id)].name;
    // A newly chosen device that is missing is logged once again.
    missingLogged_ = false;
  }
  if (wasRunning) Start();
}

std::string TLineInDR::GetDevicesInComma() {
  if (!audio_) return {};
  std::string list;
  for (const TCaptureDeviceInfo& d : audio_->CaptureDevices()) {
    if (!list.empty()) list += ",";
    list += ListName(d);
  }
  return list;
}

std::string TLineInDR::PCMName() const {
  std::lock_guard lock(m_);
  return pcm_;
}

int TLineInDR::Channel() const {
  std::lock_guard lock(m_);
  return settings_.channel;
}

void TLineInDR::SetChannel(int channel) {
  std::lock_guard lock(m_);
  settings_.channel = std::clamp(channel, 0, settings_.channels - 1);
}

bool TLineInDR::InverseInputSignal() const {
  std::lock_guard lock(m_);
  return settings_.invert;
}

void TLineInDR::SetInverseInputSignal(bool v) {
  std::lock_guard lock(m_);
  settings_.invert = v;
}

// This pair reads and sets the dead-band hold; DC removal is CorrectDCOffset.
bool TLineInDR::CorrectDC() const {
  std::lock_guard lock(m_);
  return settings_.deadBand;
}

void TLineInDR::SetCorrectDC(bool v) {
  std::lock_guard lock(m_);
  settings_.deadBand = v;
}

bool TLineInDR::CorrectDCOffset() const {
  std::lock_guard lock(m_);
  return settings_.dcOffset;
}

void TLineInDR::SetCorrectDCOffset(bool v) {
  std::lock_guard lock(m_);
  settings_.dcOffset = v;
  // Switching on asks the capture thread to empty the window before its next block; switching off
  // leaves the window as it is.
  if (v) clearDC_ = true;
}

bool TLineInDR::isAGCUse() const {
  std::lock_guard lock(m_);
  return settings_.agc;
}

void TLineInDR::SetisAGCUse(bool v) {
  std::lock_guard lock(m_);
  settings_.agc = v;
}

bool TLineInDR::isFilterUse() const {
  std::lock_guard lock(m_);
  return settings_.filter;
}

void TLineInDR::SetisFilterUse(bool v) {
  std::lock_guard lock(m_);
  settings_.filter = v;
}

int TLineInDR::FilterLevel() const {
  std::lock_guard lock(m_);
  return settings_.ffl;
}

void TLineInDR::SetFilterLevel(int ffl) {
  std::lock_guard lock(m_);
  // With 0 the slicer's divisor is 1, so its output follows the sign of each sample.
  settings_.ffl = std::max(ffl, 0);
}

// agcLevelShown_ changes at once so AGCLevel reads the new level before the thread applies it; a
// Start that follows takes it from there as well.
void TLineInDR::SetAGCLevel(double level) {
  std::lock_guard lock(m_);
  newAgc_ = level;
  setAgc_ = true;
  agcLevelShown_ = level;
}

std::uint32_t TLineInDR::SampleSpeed() const {
  std::lock_guard lock(m_);
  return format_.rate;
}

void TLineInDR::SetOnDataRcv(THWStreamDataEvent handler) {
  std::lock_guard lock(m_);
  // Held by shared_ptr so Run's copy outlives a replacement.
  handler_ = handler ? std::make_shared<const THWStreamDataEvent>(std::move(handler)) : nullptr;
}

TLineInCounters TLineInDR::Counters() const {
  std::lock_guard c(countersMutex_);
  return counters_;
}
