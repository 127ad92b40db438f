// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/DataDecoderLinein.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include "core/GlobalVars.h"
#include "core/SimpleThread.h"
#include "core/WorkingLog.h"
#include "decoder/MonitorConvert.h"

namespace {

// The core reads the ring buffer through this view: peek, then consume.
class TUBufferSampleQueue final : public TSampleQueue {
 public:
  explicit TUBufferSampleQueue(TUBuffer& b) : b_(b) {}
  std::size_t DataSize() override { return b_.DataSize(); }
  std::size_t Peek(std::int8_t* dst, std::size_t n) override {
    return b_.ReadData(dst, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)),
                       false);
  }
  std::size_t Consume(std::size_t n) override {
    return b_.ReadMarkermove(static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
  }
  std::int64_t ConsumedTotal() override { return b_.ReadedData(); }
  void Clear() override { b_.ResetMarkers(); }

 private:
  TUBuffer& b_;
};

std::string Identity(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

// Input queued before the worker looks at it, and the pauses of its loop.
constexpr std::uint32_t kMinQueued = 1024;
constexpr auto kNetworkPause = std::chrono::milliseconds(100);
// A source waiting for room is woken once this much is free (or what it
// asked for, if more): it then refills the queue in a burst instead of
// waking after every frame the worker takes.
constexpr std::uint32_t kWakeRoom = TDataDecoderLinein::kBufferSize / 4;

using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The moment a wait of timeout ends; none for a timeout too long to add to
// the clock (milliseconds::max() stands for "no timeout").
TDeadline DeadlineAfter(std::chrono::milliseconds timeout) {
  constexpr auto kForever = std::chrono::hours(24 * 365 * 100);
  if (timeout >= kForever) return std::nullopt;
  return std::chrono::steady_clock::now() + timeout;
}

bool Passed(const TDeadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// Waits for a signal (or a spurious wake) until the deadline.
void WaitForSignal(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   const TDeadline& deadline) {
  if (deadline) {
    cv.wait_until(lock, *deadline);
  } else {
    cv.wait(lock);
  }
}

}  // namespace

TDataDecoderLinein::TDataDecoderLinein(TSondeType sondeType, TDecoderCollectorLink* link,
                                       TDecoderHooks hooks, TK7DecoderCore::TClock clock)
    : link_(link),
      hooks_(std::move(hooks)),
      Buffer(kBufferSize, false),
      core_(ddtNetworkTCPIP, std::move(clock)) {
  LogMsg("DataDecoder.Create " + Identity(this));
  core_.SetLink(link_);
  if (hooks_.TelemetryReceived) core_.SetOnFrameRecognised(hooks_.TelemetryReceived);
  SetSondeType(sondeType);
  Thread = TSimpleThread::CreateWT(
      [this](std::atomic<bool>& running) { return DataDecodeThread(running); },
      "TDataDecoderLinein");
  LogMsg("DataDecoder.Create done " + Identity(this));
}

TDataDecoderLinein::~TDataDecoderLinein() {
  stop_.store(true);
  SignalProgress();
  Thread.reset();  // ends the loop (running flag, terminate, wake) and waits
}

void TDataDecoderLinein::DataReceive(const std::int8_t* buf, int dLen) {
  if (isStopping.load() || buf == nullptr || dLen <= 0) return;
  const std::uint32_t stored = Buffer.WriteData(buf, static_cast<std::uint32_t>(dLen));
  if (stored < static_cast<std::uint32_t>(dLen)) {
    TDecoderCounterSet::Add(core_.CounterSet().bytesDropped,
                            static_cast<std::uint64_t>(dLen) - stored);
  }
  if (Thread) Thread->Resume();

  if (dataReceiverDivider_.fetch_add(1) % 4 == 3) {
    std::lock_guard lock(previewMutex_);
    ControlInBufLen = std::min(dLen, kPreviewSamples);
    std::copy(buf, buf + ControlInBufLen, ControlInBuf.begin());
  }

  // Noise gate of the monitor: below the level the player goes quiet.
  if (InPlayNSEn && hooks_.TunerGetDBM && hooks_.TunerGetDBM() < InPlayNSLevel) {
    if (hooks_.MonitorClear) hooks_.MonitorClear();
    return;
  }
  if (!hooks_.MonitorWrite) return;
  // The queued samples stay as received; the monitor gets its own copy.
  if (monitor_.size() < static_cast<std::size_t>(dLen))
    monitor_.resize(static_cast<std::size_t>(dLen));
  MonitorConvert(buf, dLen, monitor_.data());
  globaldcounter_.fetch_add(dLen);
  hooks_.MonitorWrite(monitor_.data(), dLen);
}

std::int64_t TDataDecoderLinein::StreamPosition() {
  // One step under the queue's lock, so that no read falls between the two.
  std::lock_guard lock(Buffer);
  TUBufferSampleQueue queue(Buffer);
  return queue.ConsumedTotal() + static_cast<std::int64_t>(queue.DataSize());
}

bool TDataDecoderLinein::SetSondeType(TSondeType sondeType) {
  if (sondeType != ddtNetworkTCPIP && sondeType != ddtTZKK7_Neo && sondeType != ddtTZKK7_NV08C) {
    LogMsg("Work::Unknown sonde type: " + std::to_string(static_cast<int>(sondeType)));
    return false;
  }
  if (link_ != nullptr && link_->IsCollecting()) return false;
  {
    std::lock_guard lock(coreMutex_);
    core_.SetSondeType(sondeType);
  }
  LogMsg("Set sonde type: " + FormatSondeTypeName(sondeType));
  const bool network = sondeType == ddtNetworkTCPIP;
  if (hooks_.SetNetworkClientActive) hooks_.SetNetworkClientActive(network);
  isNaviProbe.store(!network);
  if (link_ != nullptr) link_->ClearData();
  return true;
}

void TDataDecoderLinein::SetSavePacketData(bool on) {
  core_.SetSavePacketData(on && !isNotGui.load());
}

std::vector<std::int8_t> TDataDecoderLinein::CopyPreview() const {
  std::lock_guard lock(previewMutex_);
  return {ControlInBuf.begin(), ControlInBuf.begin() + ControlInBufLen};
}

void TDataDecoderLinein::SetBatchMode(bool on) {
  core_.SetBatchMode(on);
  if (!on) core_.SetInputEnded(false);
  if (Thread) Thread->Resume();
}

void TDataDecoderLinein::EndOfInput() {
  // The core sees the end before the count moves: a round that began after
  // the count moved has searched the last partial window.
  core_.SetInputEnded(true);
  endCount_.fetch_add(1);
  if (Thread) Thread->Resume();
}

void TDataDecoderLinein::SignalProgress() {
  // Taken and released before the signal: a waiter that found the state
  // unchanged is then already waiting, so the signal cannot fall between
  // its check and its wait.
  { std::lock_guard lock(progressMutex_); }
  progress_.notify_all();
}

bool TDataDecoderLinein::IdleWithNothingNew() {
  return idle_.load() && idleWritten_.load() == Buffer.WrittenData() &&
         idleEndCount_.load() == endCount_.load();
}

bool TDataDecoderLinein::Stopped() const {
  return stop_.load() || workerEnded_.load() || isStopping.load();
}

bool TDataDecoderLinein::WaitForQueueSpace(std::uint32_t n, std::chrono::milliseconds timeout) {
  if (n > Buffer.BuferSize()) return false;
  const TDeadline deadline = DeadlineAfter(timeout);
  std::unique_lock lock(progressMutex_);
  while (Buffer.FreeSpace() < n) {
    // An idle worker that has seen all input consumes nothing more until
    // more arrives; the caller is the one that would send it.
    if (Stopped() || IdleWithNothingNew() || Passed(deadline)) return false;
    // An idle worker whose last round searched in vain looks again, then
    // either consumes or finds it has seen everything.
    if (idle_.load() && Thread) Thread->Resume();
    wakeRoom_.store(std::max(n, kWakeRoom));
    WaitForSignal(progress_, lock, deadline);
    wakeRoom_.store(0);
  }
  return true;
}

bool TDataDecoderLinein::WaitDrained(std::chrono::milliseconds timeout) {
  const TDeadline deadline = DeadlineAfter(timeout);
  std::unique_lock lock(progressMutex_);
  while (!stop_.load()) {
    if (idle_.load()) {
      // The core lock waits for a round in progress; the worker is idle when
      // it last found it could not go on without more input, and nothing
      // has been queued since that round began.
      std::lock_guard core(coreMutex_);
      if (IdleWithNothingNew()) return true;
    }
    // A worker that has ended decodes nothing more.
    if (workerEnded_.load() || Passed(deadline)) return false;
    // An idle worker whose last round predates new input or the end of
    // input must look again; a busy one will, and signals after its round.
    if (idle_.load() && Thread) Thread->Resume();
    WaitForSignal(progress_, lock, deadline);
  }
  return true;
}

void TDataDecoderLinein::SuspendUntilInput(TThread* self, std::int64_t seen, int endCount) {
  idleWritten_.store(seen);
  idleEndCount_.store(endCount);
  idle_.store(true);
  SignalProgress();
  self->Suspend();
  idle_.store(false);
}

std::uint32_t TDataDecoderLinein::DataDecodeThread(std::atomic<bool>& running) {
  SetCurrentThreadPriority(tpHighest);  // best effort: needs the right to raise it
  running = true;
  TUBufferSampleQueue queue(Buffer);
  TThread* self = TThread::CurrentThread();
  auto keepGoing = [&] { return running.load() && !isStopping.load() && !stop_.load(); };
  while (keepGoing()) {
    // What has been written before this round looks at the queue; input
    // arriving later is not covered by the round's outcome.
    const int ends = endCount_.load();
    const std::int64_t seen = Buffer.WrittenData();
    if (Buffer.DataSize() <= kMinQueued) {
      if (self != nullptr) SuspendUntilInput(self, seen, ends);
      continue;
    }
    if (const auto pause = roundPause_.load(); pause > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    if (!keepGoing()) break;
    bool network = false;
    bool found = false;
    bool stuck = false;  // no step is possible without more input
    const std::int64_t readBefore = Buffer.ReadedData();
    try {
      std::lock_guard lock(coreMutex_);
      network = core_.Sondetype() == ddtNetworkTCPIP;
      if (network) {
        Buffer.ResetMarkers();
      } else {
        const TK7PartResult r = core_.NordakProcessNextPart(queue);
        found = r == TK7PartResult::FrameTaken;
        stuck = r == TK7PartResult::NeedMoreData;
      }
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG("Part process error in " + Name() + ": " + e.what());
      // A round that moved through the input before it failed goes on at
      // once; one that could not move waits for new input, so that a
      // lasting failure is not reported a hundred times a second.
      found = Buffer.ReadedData() != readBefore;
      stuck = !found;
    } catch (...) {
      ZM_ASSERT_MSG("Part process error in " + Name() + ": unknown exception");
      found = Buffer.ReadedData() != readBefore;
      stuck = !found;
    }
    // Room in the queue for a source that waits for it, once there is
    // enough of it (at once when none waits: WaitDrained).
    if (Buffer.FreeSpace() >= wakeRoom_.load()) SignalProgress();
    if (network) {
      std::this_thread::sleep_for(kNetworkPause);
    } else if (!found && self != nullptr &&
               (stuck ||
                Buffer.DataSize() < static_cast<std::uint32_t>(TK7DecoderCore::kWindowSamples))) {
      // Nothing more to do until new input arrives. A round that searched a
      // window in vain goes on while a whole window is queued: a source that
      // stops sending must not leave its last seconds undecoded.
      SuspendUntilInput(self, stuck ? seen : -1, ends);
    }
  }
  workerEnded_.store(true);
  SignalProgress();
  return kWorkerThreadDone;
}
