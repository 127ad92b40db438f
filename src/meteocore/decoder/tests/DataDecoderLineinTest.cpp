// SPDX-License-Identifier: GPL-3.0-or-later
// The threaded decoder object: samples through DataReceive and the worker
// thread, overflow, sonde type changes, the monitor and the preview.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/GlobalVars.h"
#include "core/tests/TestSupport.h"
#include "decoder/DataDecoderLinein.h"
#include "decoder/MonitorConvert.h"
#include "decoder/tests/FakeCollector.h"
#include "decoder/tests/PackedValue.h"
#include "sondesim/SondeSimulator.h"

namespace {

// Longest wait for the worker thread to deliver; never reached when it works.
constexpr auto kDeliveryTimeout = std::chrono::seconds(60);

// The collector stand-in, safe to read from the test thread while the
// decoder thread writes.
class TLockedCollector : public TFakeCollector {
 public:
  TDataDecoderLinein* decoder = nullptr;
  void CollectDataPuni(const zpUniPacket& puni, bool nav) override {
    std::lock_guard lock(m);
    TFakeCollector::CollectDataPuni(puni, nav);
    if (decoder != nullptr) decoder->ResetShownFrameCounter();
    cv.notify_all();
  }
  bool WaitForCollected(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kDeliveryTimeout, [&] { return collected.size() >= n; });
  }
  std::size_t Count() {
    std::lock_guard lock(m);
    return collected.size();
  }
  std::mutex m;
  std::condition_variable cv;
};

TEST(DataDecoderLinein, DecodesSamplesDeliveredInBlocksOnItsOwnThread) {
  TempStationRoot root;
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_NV08C;
  sim.seconds = 12;
  sim.tailSeconds = 1;
  const TSondeSimResult signal = SimulateSonde(sim);
  TLockedCollector collector;
  std::atomic<int> recognised{0};
  TDecoderHooks hooks;
  hooks.TelemetryReceived = [&recognised] { ++recognised; };
  TDataDecoderLinein decoder(ddtTZKK7_NV08C, &collector, hooks);
  collector.decoder = &decoder;
  EXPECT_TRUE(isNaviProbe.load());
  for (std::size_t at = 0; at < signal.samples.size(); at += 4800) {
    const int n = static_cast<int>(std::min<std::size_t>(4800, signal.samples.size() - at));
    decoder.DataReceive(signal.samples.data() + at, n);
  }
  ASSERT_TRUE(collector.WaitForCollected(signal.truth.size() - 1));
  const TDecoderCounters c = decoder.Counters();
  EXPECT_EQ(c.bytesDropped, 0u);
  EXPECT_EQ(c.checkFailures, 0u);
  EXPECT_GE(recognised.load(), 5 * static_cast<int>(signal.truth.size()) - 6);
  std::lock_guard lock(collector.m);
  for (std::size_t i = 0; i < collector.collected.size(); ++i) {
    EXPECT_DOUBLE_EQ(Unpacked(collector.collected[i].SRC.SpecTime), signal.truth[i].reportedTime);
  }
}

TEST(DataDecoderLinein, BatchFeedingWithBackPressureDecodesEverythingOnce) {
  TempStationRoot root;
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_Neo;
  sim.seconds = 40;
  const TSondeSimResult signal = SimulateSonde(sim);
  TLockedCollector collector;
  TDataDecoderLinein decoder(ddtTZKK7_Neo, &collector);
  collector.decoder = &decoder;
  decoder.SetRoundPause(std::chrono::milliseconds(0));
  // Far larger blocks than the queue can take at once: the feeder waits for
  // room instead of losing samples.
  constexpr std::size_t kBlock = 1 << 20;
  for (std::size_t at = 0; at < signal.samples.size(); at += kBlock) {
    const auto n = static_cast<std::uint32_t>(std::min(kBlock, signal.samples.size() - at));
    ASSERT_TRUE(decoder.WaitForQueueSpace(n, kDeliveryTimeout));
    decoder.DataReceive(signal.samples.data() + at, static_cast<int>(n));
  }
  ASSERT_TRUE(decoder.WaitDrained(kDeliveryTimeout));
  EXPECT_EQ(decoder.Counters().bytesDropped, 0u);
  // Drained means decoded: every second but possibly the one cut by the end.
  EXPECT_GE(collector.Count(), signal.truth.size() - 1);
  EXPECT_LE(collector.Count(), signal.truth.size());
}

// Holds the worker at the end of its rounds (in the frame-recognised hook)
// until the test lets it on, so that the queue stays as the test left it.
class TWorkerGate {
 public:
  // Decoder thread: the n-th frame waits until n frames are let through.
  void Hold() {
    std::unique_lock lock(m_);
    const int n = ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [this, n] { return passed_ >= n; });
  }
  // Waits until the worker holds at the n-th frame.
  bool WaitUntilHeld(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kDeliveryTimeout, [this, n] { return arrived_ >= n; });
  }
  void LetThrough(int frames) {
    std::lock_guard lock(m_);
    passed_ = frames;
    cv_.notify_all();
  }
  void Open() { LetThrough(std::numeric_limits<int>::max()); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int passed_ = 0;
};

// The outcome of a wait on another thread.
class TWaitResult {
 public:
  void Set(bool value) {
    std::lock_guard lock(m_);
    value_ = value;
    cv_.notify_all();
  }
  std::optional<bool> Get() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, kDeliveryTimeout, [this] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<bool> value_;
};

// Sets isStopping for one test and restores it, also when an assertion
// fails.
class TStoppingScope {
 public:
  TStoppingScope() : was_(isStopping.load()) {}
  ~TStoppingScope() { isStopping.store(was_); }
  void Stop() { isStopping.store(true); }

 private:
  const bool was_;
};

// A decoder whose worker is held at the end of its first round with the
// queue full: 30 seconds of a sonde's signal, then silence.
class TFullQueue {
 public:
  TFullQueue() {
    TSondeSimParams sim;
    sim.sondeType = ddtTZKK7_Neo;
    sim.seconds = 30;
    signal_ = SimulateSonde(sim);
    TDecoderHooks hooks;
    hooks.TelemetryReceived = [this] { gate.Hold(); };
    decoder = std::make_unique<TDataDecoderLinein>(ddtTZKK7_Neo, &collector_, hooks);
    decoder->SetRoundPause(std::chrono::milliseconds(0));
    decoder->DataReceive(signal_.samples.data(), static_cast<int>(signal_.samples.size()));
  }
  ~TFullQueue() {
    gate.Open();      // the worker must be able to end
    decoder.reset();  // before the collector it hands packets to
  }
  // Fills what room is left; the held worker takes nothing meanwhile.
  bool Fill() {
    if (!gate.WaitUntilHeld(1)) return false;
    const std::vector<std::int8_t> rest(decoder->QueueFreeSpace(), 0);
    decoder->DataReceive(rest.data(), static_cast<int>(rest.size()));
    return decoder->QueueFreeSpace() == 0;
  }
  TWorkerGate gate;
  std::unique_ptr<TDataDecoderLinein> decoder;

 private:
  TSondeSimResult signal_;
  TFakeCollector collector_;
};

TEST(DataDecoderLinein, AWaitingSourceIsWokenWhileTheQueueIsStillWellFilled) {
  TempStationRoot root;
  TFullQueue full;
  ASSERT_TRUE(full.Fill());
  // The worker is held: no room comes within the time given.
  EXPECT_FALSE(full.decoder->WaitForQueueSpace(4800, std::chrono::milliseconds(0)));
  EXPECT_FALSE(full.decoder->WaitForQueueSpace(1, std::chrono::milliseconds(1)));
  TWaitResult gotRoom;
  std::thread feeder([&] {
    gotRoom.Set(full.decoder->WaitForQueueSpace(4800, std::chrono::milliseconds::max()));
  });
  // A hundred frames (about 25 s of signal, more than a quarter of the
  // queue) go through; the worker holds at the next one with the rest of
  // the queue still to decode: the rounds, not an empty queue, woke the
  // source.
  full.gate.LetThrough(100);
  ASSERT_TRUE(full.gate.WaitUntilHeld(101));
  EXPECT_EQ(gotRoom.Get(), std::optional<bool>(true));
  EXPECT_GE(full.decoder->QueueFreeSpace(), TDataDecoderLinein::kBufferSize / 4);
  EXPECT_GT(full.decoder->QueuedSamples(), TDataDecoderLinein::kBufferSize / 2);
  full.gate.Open();
  feeder.join();
  EXPECT_EQ(full.decoder->Counters().bytesDropped, 0u);
}

TEST(DataDecoderLinein, AWaitForRoomEndsWhenTheDecoderStops) {
  TempStationRoot root;
  TStoppingScope stopping;
  TFullQueue full;
  ASSERT_TRUE(full.Fill());
  // Half the queue is not free before the worker, let go, sees the stop
  // and ends: its end wakes the source.
  bool gotRoom = true;
  std::thread feeder([&] {
    gotRoom = full.decoder->WaitForQueueSpace(TDataDecoderLinein::kBufferSize / 2,
                                              std::chrono::milliseconds::max());
  });
  stopping.Stop();
  full.gate.Open();
  feeder.join();
  EXPECT_FALSE(gotRoom);
  EXPECT_FALSE(full.decoder->WaitDrained(kDeliveryTimeout));  // nothing more is decoded
}

TEST(DataDecoderLinein, RoomThatCannotComeIsNotWaitedFor) {
  TempStationRoot root;
  TDataDecoderLinein decoder(ddtTZKK7_Neo);
  const auto forever = std::chrono::milliseconds::max();
  EXPECT_TRUE(decoder.WaitForQueueSpace(TDataDecoderLinein::kBufferSize, forever));
  EXPECT_FALSE(decoder.WaitForQueueSpace(TDataDecoderLinein::kBufferSize + 1, forever));
  // Fewer samples than the worker looks at stay queued: it waits for more
  // input, which only the caller could send.
  const std::vector<std::int8_t> few(100, 5);
  decoder.DataReceive(few.data(), static_cast<int>(few.size()));
  EXPECT_FALSE(decoder.WaitForQueueSpace(TDataDecoderLinein::kBufferSize, forever));
  EXPECT_TRUE(decoder.WaitForQueueSpace(TDataDecoderLinein::kBufferSize - 100, forever));
  EXPECT_TRUE(decoder.WaitDrained(kDeliveryTimeout));
}

// Throws from the first hand-over, then takes packets normally.
class TFailingOnceCollector : public TLockedCollector {
 public:
  bool failed = false;
  void CollectDataPuni(const zpUniPacket& puni, bool nav) override {
    if (!failed) {
      failed = true;
      throw std::runtime_error("collector refused");
    }
    TLockedCollector::CollectDataPuni(puni, nav);
  }
};

TEST(DataDecoderLinein, AFailureInsideTheLoopIsReportedAndDecodingGoesOn) {
  TempStationRoot root;
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_Neo;
  sim.seconds = 8;
  const TSondeSimResult signal = SimulateSonde(sim);
  TFailingOnceCollector collector;
  TDataDecoderLinein decoder(ddtTZKK7_Neo, &collector);
  collector.decoder = &decoder;
  for (std::size_t at = 0; at < signal.samples.size(); at += 4800) {
    const int n = static_cast<int>(std::min<std::size_t>(4800, signal.samples.size() - at));
    decoder.DataReceive(signal.samples.data() + at, n);
  }
  // The first second is lost with the failure, the others arrive.
  ASSERT_TRUE(collector.WaitForCollected(signal.truth.size() - 2));
  const std::string errors = ReadUtf16File(root.sysdata("Error.log"));
  EXPECT_NE(errors.find("Part process error in Base decoder class: collector refused"),
            std::string::npos)
      << errors;
}

TEST(DataDecoderLinein, InputBeyondTheQueueIsDroppedAndCounted) {
  TempStationRoot root;
  TDataDecoderLinein decoder(ddtTZKK7_Neo);
  std::vector<std::int8_t> block(TDataDecoderLinein::kBufferSize + 123456, -3);
  decoder.DataReceive(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(decoder.Counters().bytesDropped, 123456u);
  EXPECT_NE(FormatDecoderCounters(decoder.Counters()).find(" bytesDropped=123456"),
            std::string::npos);
  decoder.DataReceive(nullptr, 10);
  decoder.DataReceive(block.data(), 0);
  EXPECT_EQ(decoder.DataReceiverDivider(), 1);
}

TEST(DataDecoderLinein, SondeTypeChangesAreRefusedInFlightAndOtherwiseRestart) {
  TempStationRoot root;
  TFakeCollector collector;
  std::vector<bool> networkClient;
  TDecoderHooks hooks;
  hooks.SetNetworkClientActive = [&networkClient](bool on) { networkClient.push_back(on); };
  TDataDecoderLinein decoder(ddtTZKK7_Neo, &collector, hooks);
  ASSERT_EQ(collector.clears, 1);  // creation applies the type
  ASSERT_EQ(networkClient, std::vector<bool>{false});

  collector.collecting = true;
  EXPECT_FALSE(decoder.SetSondeType(ddtTZKK7_NV08C));
  EXPECT_EQ(decoder.Sondetype(), ddtTZKK7_Neo);
  EXPECT_EQ(collector.clears, 1);

  collector.collecting = false;
  EXPECT_FALSE(decoder.SetSondeType(static_cast<TSondeType>(5)));
  EXPECT_EQ(decoder.Sondetype(), ddtTZKK7_Neo);

  EXPECT_TRUE(decoder.SetSondeType(ddtNetworkTCPIP));
  EXPECT_FALSE(isNaviProbe.load());
  EXPECT_TRUE(decoder.SetSondeType(ddtTZKK7_NV08C));
  EXPECT_TRUE(isNaviProbe.load());
  EXPECT_EQ(decoder.Sondetype(), ddtTZKK7_NV08C);
  EXPECT_EQ(decoder.FrameTicks(), 20.0);
  EXPECT_EQ(collector.clears, 3);
  EXPECT_EQ(networkClient, (std::vector<bool>{false, true, false}));
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("Set sonde type: ТЗК-К7 Navis"), std::string::npos);
  EXPECT_NE(log.find("Set sonde type: Tcp/Ip sonde"), std::string::npos);
  EXPECT_NE(log.find("DataDecoder.Create done 0x"), std::string::npos);
}

TEST(DataDecoderLinein, MonitorPreviewAndNoiseGate) {
  TempStationRoot root;
  std::vector<std::vector<std::uint8_t>> heard;
  int cleared = 0;
  double level = -60;
  TDecoderHooks hooks;
  hooks.MonitorWrite = [&heard](const std::uint8_t* d, int n) { heard.emplace_back(d, d + n); };
  hooks.MonitorClear = [&cleared] { ++cleared; };
  hooks.TunerGetDBM = [&level] { return level; };
  TDataDecoderLinein decoder(ddtNetworkTCPIP, nullptr, hooks);
  std::vector<std::int8_t> block(500);
  for (int i = 0; i < 500; ++i)
    block[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(i % 7 - 3);
  for (int n = 0; n < 3; ++n) decoder.DataReceive(block.data(), 100);
  EXPECT_TRUE(decoder.CopyPreview().empty());  // every fourth block only
  decoder.DataReceive(block.data(), 500);
  EXPECT_EQ(decoder.CopyPreview(), std::vector<std::int8_t>(block.begin(), block.begin() + 300));
  ASSERT_EQ(heard.size(), 4u);
  std::vector<std::uint8_t> expected(500);
  MonitorConvert(block.data(), 500, expected.data());
  EXPECT_EQ(heard.back(), expected);
  EXPECT_EQ(decoder.globaldcounter(), 800);

  ScopedGlobal gate(InPlayNSEn, true);
  level = InPlayNSLevel - 1;
  decoder.DataReceive(block.data(), 100);
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(cleared, 1);
  level = InPlayNSLevel + 1;
  decoder.DataReceive(block.data(), 100);
  EXPECT_EQ(heard.size(), 5u);
}

TEST(MonitorConvert, SmoothsAndShiftsToUnsignedAudio) {
  struct TCase {
    std::vector<std::int8_t> in;
    std::vector<std::uint8_t> out;
  };
  const TCase cases[] = {
      {{5}, {132}},
      {{0, 0}, {127, 127}},
      // middle: (10 / 2 + 20 + 30 / 2) / 2 + 127 = 147
      {{10, 20, 30}, {137, 147, 157}},
      // ties go to the even neighbour: (1 / 2 + 0 + 0) / 2 + 127 = 127.25 -> 127;
      // (2 / 2 + 1 + 0) / 2 + 127 = 128
      {{1, 0, 0}, {128, 127, 127}},
      {{2, 1, 0}, {129, 128, 127}},
      {{1, 1, 0}, {128, 128, 127}},  // 127.75 -> 128
      {{0, 1, 0}, {127, 128, 127}},  // 127.5 -> 128 (even)
      {{0, 3, 0}, {127, 128, 127}},  // 128.5 -> 128 (even)
      // full scale: -128 would give -1; kept at 0
      {{-128, -128, -128}, {0, 0, 0}},
      {{127, 127, 127}, {254, 254, 254}},
  };
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> out(c.in.size());
    MonitorConvert(c.in.data(), static_cast<int>(c.in.size()), out.data());
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
    // In place gives the same.
    std::vector<std::int8_t> same = c.in;
    MonitorConvert(same.data(), static_cast<int>(same.size()),
                   reinterpret_cast<std::uint8_t*>(same.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(same.begin(), same.end()), c.out);
  }
}

}  // namespace
