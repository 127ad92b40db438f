// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The synchronous heart of the sonde telemetry decoder: samples in, frames
// and packets out. It finds the sync pattern, slices and checks the frame,
// keeps the history of frames (acquisition, then tracking), combines the
// copies of a frame bit by bit, decodes the combined frame and hands the
// packet to the collector link. No thread, no lock, no wall clock of its own:
// the clock for the telemetry-loss check is injected.
//
// Not thread-safe, except where a method says otherwise: one thread drives
// it (the decoder thread, a tool or a test).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "decoder/DecoderCounters.h"
#include "decoder/DecoderLink.h"
#include "decoder/K7Frames.h"
#include "decoder/K7PacketStack.h"
#include "decoder/K7SondeClock.h"
#include "decoder/SampleQueue.h"
#include "flight/UniPacket.h"

enum class TK7PartResult {
  FrameTaken,    // a frame was sliced and consumed
  NoSync,        // no sync pattern: the searched samples were consumed
  NeedMoreData,  // wait for more samples
};

// What became of a decoded packet.
enum class TK7PacketFate {
  Collected,  // handed to the collector
  Shown,      // passed to the display only
};

class TK7DecoderCore {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  using TPacketObserver = std::function<void(const zpUniPacket&, TK7PacketFate)>;

  static constexpr int kWindowSamples = 16001;     // work window k7buf
  static constexpr std::size_t kMinQueued = 1025;  // nothing is searched below this
  static constexpr int kSavedPacketDataSize = 24003;

  // clock defaults to std::chrono::steady_clock::now.
  explicit TK7DecoderCore(TSondeType sondeType, TClock clock = {});

  // The collector side; null leaves every collector step out.
  void SetLink(TDecoderCollectorLink* link) { link_ = link; }
  // Called after every frame with a valid check (the hardware controller's
  // TelemetryReceived in the program).
  void SetOnFrameRecognised(std::function<void()> cb) { onFrameRecognised_ = std::move(cb); }
  // Called with every decoded packet after its hand-over.
  void SetOnPacketDecoded(TPacketObserver cb) { onPacket_ = std::move(cb); }
  // Minutes west of UTC used for the local hour. Until set, the computer's
  // current value is read for every packet (so a change of daylight saving
  // time during a flight is followed).
  void SetTimeZoneBiasMinutes(int bias) { timeZoneBias_ = bias; }
  // Samples left out at each end of a bit period when slicing; 0.
  void SetFrameMargin(int margin) { k7_frame_margin = margin; }

  // Batch decoding (a file, as fast as the machine allows): a window is
  // searched only when it is full, so that the result does not depend on how
  // the input happens to arrive in blocks; once the input has ended, the
  // rest is searched as it is. The live path searches whatever has arrived.
  // Any thread.
  void SetBatchMode(bool on) { batch_.store(on); }
  bool BatchMode() const { return batch_.load(); }
  void SetInputEnded(bool ended) { inputEnded_.store(ended); }

  // Stores the type; for the frame types the bit period returns to 20
  // samples. Synchronisation starts again (StackedPckts 0).
  void SetSondeType(TSondeType sondeType);
  TSondeType Sondetype() const { return sondetype_.load(); }

  // One search step over the queue's first window (NordakProcessNextPart).
  TK7PartResult NordakProcessNextPart(TSampleQueue& queue);
  // Runs steps while more than 1024 samples wait and progress is possible.
  // A network sonde (type 0) empties the queue. Returns the frames taken.
  int ProcessAvailable(TSampleQueue& queue);
  // Takes one sliced frame (L bytes) at stream position ticks: bit-rate
  // tracking, acquisition, tracking, combining, decoding.
  void NordakPacketStack(std::int64_t ticks, bool crcValid, const std::uint8_t* frame);

  // Readable from any thread.
  double FrameTicks() const { return frameTicks_.load(); }
  int StackedPckts() const { return stackedPckts_.load(); }
  int ShownFrameCounter() const { return guizeroecefcntr.load(); }
  // The collector calls this when it has taken a packet. Any thread.
  void ResetShownFrameCounter() { guizeroecefcntr.store(0); }
  TDecoderCounters Counters() const { return counters_.Snapshot(); }
  TDecoderCounterSet& CounterSet() { return counters_; }

  // Frame samples for the user interface. Any thread.
  void SetSavePacketData(bool on) { savePacketData_.store(on); }
  bool SavePacketFlag() const { return savePacketFlag_.load(); }
  // Copies the samples of the last frame and clears the flag; false when no
  // new frame was saved.
  bool TakeSavedPacketData(std::vector<std::int8_t>& out);

  // The last packet taken for decoding (lastpuni).
  const zpUniPacket& LastDecoded() const { return lastpuni_; }

 private:
  void CheckTelemetryLoss();
  void StackPacket(const zpUniPacket& puni);
  void DecodeCombined(zpUniPacket& puni);
  void UpdateDisplay(const zpUniPacket& puni);

  TClock clock_;
  TDecoderCollectorLink* link_ = nullptr;
  std::function<void()> onFrameRecognised_;
  TPacketObserver onPacket_;
  std::optional<int> timeZoneBias_;

  std::atomic<TSondeType> sondetype_;
  std::atomic<bool> batch_{false};
  std::atomic<bool> inputEnded_{false};
  int k7_frame_margin = 0;
  std::atomic<double> frameTicks_{kK7NominalTicks};
  std::atomic<int> stackedPckts_{0};
  std::vector<std::int8_t> k7buf_;
  std::array<std::uint8_t, kK7FieldSize> frame_{};
  std::array<std::uint8_t, kK7FieldSize> voted_{};
  zpUniPacket lastpuni_{};
  zpUniPacket work_{};
  TK7PacketStack stack_;
  TK7SondeClock sondeClock_;
  std::chrono::steady_clock::time_point LastStackedTime;
  std::atomic<int> guizeroecefcntr{100};
  std::int64_t LastTicks = 0;
  TDecoderCounterSet counters_;

  std::atomic<bool> savePacketData_{false};
  std::atomic<bool> savePacketFlag_{true};
  std::mutex savedMutex_;
  std::vector<std::int8_t> SavedPacketData;
  int SavedPacketDataLen = 0;
};
