// SPDX-License-Identifier: GPL-3.0-or-later
// The thread watch: registration by handle, friendly names, the sampling
// round with its history, and the load arithmetic it relies on (driven by
// injected clocks, no sleeping).

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <regex>
#include <thread>

#include "core/ProcessorLoad.h"
#include "core/ThreadWatch.h"

namespace {

// A manual millisecond clock and per-thread CPU times for the watch.
struct FakeClocks {
  std::uint64_t tick = 100000;
  // A handle missing from the map and one mapped to nullopt both read as "no CPU time" through
  // Reader.
  std::map<pthread_t, std::optional<std::uint64_t>> cpu;

  // The returned lambdas capture this, so the FakeClocks object must outlive any watch built from
  // them.
  TTickSource Tick() {
    return [this] { return tick; };
  }
  TThreadCpuReader Reader() {
    return [this](TThreadHandle handle, clockid_t) -> std::optional<std::uint64_t> {
      auto it = cpu.find(handle);
      return it == cpu.end() ? std::nullopt : it->second;
    };
  }
};

// A second real thread that stays alive until the object is destroyed.
class ParkedThread {
 public:
  // The thread blocks on the promise's future until the destructor releases it, so its handle
  // stays valid for the whole test.
  ParkedThread() : thread_([this] { release_.get_future().wait(); }) {}
  ~ParkedThread() {
    // set_value must come before join: joining first would wait forever on the parked thread.
    release_.set_value();
    thread_.join();
  }
  pthread_t handle() { return thread_.native_handle(); }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

// The pthread handle alone is the key. Adding self a second time, under another name, returns the
// existing index 0 and keeps the first description.
TEST(ThreadWatchTest, HandleIsTheKey) {
  TThreadWatchArray watch;
  ParkedThread other;
  pthread_t self = ::pthread_self();

  EXPECT_EQ(watch.IndexOfThreadHandle(self), -1);
  EXPECT_EQ(watch.AddThread(self, "Main process thread"), 0);
  EXPECT_EQ(watch.AddThread(other.handle(), "TDataDecoderLinein"), 1);
  EXPECT_EQ(watch.AddThread(self, "another name"), 0) << "a listed handle is not added twice";
  ASSERT_EQ(watch.Count(), 2);
  EXPECT_EQ(watch.Elements[0].Description, "Main process thread");
  EXPECT_EQ(watch.Elements[0].FriendlyName, "Интерфейс ПО");
  EXPECT_TRUE(watch.Elements[0].HasCpuClock);
  EXPECT_EQ(watch.IndexOfThreadHandle(other.handle()), 1);

  // Deleting index 0 shifts later entries down, so the decoder moves from index 1 to 0.
  watch.DelThread(self);
  ASSERT_EQ(watch.Count(), 1);
  EXPECT_EQ(watch.Elements[0].Description, "TDataDecoderLinein");
  EXPECT_EQ(watch.IndexOfThreadHandle(self), -1);
  watch.DelThread(self);  // unknown handle: nothing happens
  EXPECT_EQ(watch.Count(), 1);
}

// Matching is exact and case-sensitive: an unknown description and a lowercased known one both
// give "".
TEST(ThreadWatchTest, FriendlyNames) {
  struct Case {
    const char* description;
    const char* friendly;
  } cases[] = {
      {"TWorkLogger.WorkLogWriter", "Протоколирование"},
      {"TWorkLogger.ThreadWatch", "Самодиагностика"},
      {"TWorkLogger.SimulatorThread", "Симулятор"},
      {"Main process thread", "Интерфейс ПО"},
      {"TOscillController", "Спектроанализ"},
      {"TSoundController", "Воспр. звука"},
      {"TWGS84EGMCorrector", "Корректор EGM"},
      {"TTunerControl", "Приемник УКВ"},
      {"TFlyArchiveClass", "Архивирование"},
      {"TPSUControl", "Контроллер БП"},
      {"TDataDecoderLinein", "Декодер ТМ"},
      {"MapRenderer.TilesCacher", ""},
      {"tdatadecoderlinein", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThreadFriendlyName(c.description), c.friendly) << c.description;
}

TEST(ThreadWatchTest, SamplingBuildsTheHistoryNewestFirst) {
  FakeClocks clocks;
  TThreadWatchArray watch(clocks.Tick(), clocks.Reader());
  ParkedThread spectrum, gone;
  pthread_t decoder = ::pthread_self();
  watch.AddThread(decoder, "TDataDecoderLinein");
  watch.AddThread(spectrum.handle(), "TOscillController");
  watch.AddThread(gone.handle(), "TTunerControl");
  clocks.cpu[decoder] = 5000;
  clocks.cpu[spectrum.handle()] = 0;
  // gone.handle(): no CPU time readable

  oscloadcpuL = 90.0;
  // The library load stays at 90 % only for these two samples. It is added to the spectrum
  // thread's own share even on that thread's first, zero reading.
  watch.SampleLoads();  // first sample of each thread reads 0
  clocks.tick += kThreadWatchSampleIntervalMs;
  // With the interval of 2000 ms named in this comment, the decoder's 1000 ms gives 50 %.
  clocks.cpu[decoder] = 6000;           // 1000 ms of 2000: 50 %
  clocks.cpu[spectrum.handle()] = 500;  // 25 % + 90 % of the library, capped
  watch.SampleLoads();
  oscloadcpuL = 0.0;

  const auto& d = watch.Elements[0];
  EXPECT_EQ(d.ProcLoadHistL, 2);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[0], 50.0);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[1], 0.0);
  const auto& s = watch.Elements[1];
  // 500 ms of 2000 is 25 %; adding 90 % gives 115, which is capped at 100. The older entry, 90, is
  // the first sample's 0 plus the library share.
  EXPECT_DOUBLE_EQ(s.ProcLoadHist[0], 100.0);
  EXPECT_DOUBLE_EQ(s.ProcLoadHist[1], 90.0);
  // A thread whose CPU time cannot be read still gets one entry per round, at 0.
  const auto& g = watch.Elements[2];
  EXPECT_EQ(g.ProcLoadHistL, 2);
  EXPECT_DOUBLE_EQ(g.ProcLoadHist[0], 0.0);

  // The count stops at 1023 while the history keeps shifting.
  for (int round = 0; round < 1100; ++round) {
    clocks.tick += kThreadWatchSampleIntervalMs;
    *clocks.cpu[decoder] += round % 2 ? 2000 : 0;  // alternately 100 % and 0 %
    watch.SampleLoads();
  }
  // 1102 samples were taken, but the count saturates at the maximum while entries keep moving
  // down. The two oldest slots below still alternate, which shows the shifting went on.
  EXPECT_EQ(d.ProcLoadHistL, kThreadLoadHistoryMax);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[0], 100.0);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[1], 0.0);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[kThreadLoadHistorySize - 2], 100.0);
  EXPECT_DOUBLE_EQ(d.ProcLoadHist[kThreadLoadHistorySize - 1], 0.0);
}

// With no target installed, registration returns -1 and unregistering does nothing. The target is
// a single process-wide pointer.
TEST(ThreadWatchTest, RegistrationGoesToTheInstalledList) {
  pthread_t self = ::pthread_self();
  EXPECT_FALSE(HasThreadWatchTarget());
  EXPECT_EQ(RegisterWatchedThread(self, "TPSUControl"), -1);
  UnregisterWatchedThread(self);  // nothing installed: no effect

  TThreadWatchArray watch;
  SetThreadWatchTarget(&watch);
  EXPECT_EQ(RegisterWatchedThread(self, "TPSUControl"), 0);
  EXPECT_EQ(watch.Elements.at(0).FriendlyName, "Контроллер БП");
  UnregisterWatchedThread(self);
  EXPECT_EQ(watch.Count(), 0);
  // The target is cleared before watch is destroyed, so the process-wide pointer never refers to a
  // freed list.
  SetThreadWatchTarget(nullptr);
  EXPECT_FALSE(HasThreadWatchTarget());
}

TEST(ProcessorLoadTest, LoadFromCpuTimeAndWallTime) {
  std::uint64_t tick = 5000;
  TProcessorLoadInfo load([&tick] { return tick; });
  // The first call only stores the tick (5000) and the CPU time (1000) as the baseline.
  EXPECT_EQ(load.CalcLoad(1000), 0.0) << "the first query only starts the measurement";

  struct Step {
    std::uint64_t advanceMs, cpuMs;
    double expected;
  } steps[] = {
      {1000, 1500, 50.0},   // 500 of 1000 ms
      {999, 9999, 50.0},    // less than a second later: the last value again
      {1, 1500, 0.0},       // the 999 ms above count with this sample; cpu did not advance
      {2000, 9500, 100.0},  // several cores' worth clamps to 100
      {1000, 9000, 0.0},    // a clock going backwards reads 0
      {1000, 9250, 25.0},
  };
  // Steps traced: 500/1000 gives 50. The +999 step is under a second, so 50 is repeated and the
  // baseline is kept. +1 completes the second with no CPU advance, giving 0. 8000/2000 gives 400,
  // clamped to 100. 9000 < 9500 gives 0. 250/1000 gives 25.
  for (const auto& s : steps) {
    tick += s.advanceMs;
    EXPECT_DOUBLE_EQ(load.CalcLoad(s.cpuMs), s.expected) << "after +" << s.advanceMs << " ms";
  }
  EXPECT_EQ(load.lastTick, tick);
  // CurrFlash holds the last CPU delta, 9250 - 9000 = 250. This shows the backwards step still
  // moved the baseline to 9000.
  EXPECT_EQ(load.CurrFlash, 250u);
}

TEST(ProcessorLoadTest, RealClocksAndProcessorFacts) {
  EXPECT_GE(GetCPUCount(), 1);
  EXPECT_EQ(GetCPUCores(), GetCPUCount());
  double process = GetCPULoadbyThisProcess();
  EXPECT_GE(process, 0.0);
  EXPECT_LE(process, 100.0);

  TProcessorLoadInfo thread;
  // A first query only starts the measurement, returns 0 and sets isNotFirstTime.
  EXPECT_EQ(thread.GetThreadLoad(::pthread_self()), 0.0);
  EXPECT_TRUE(thread.isNotFirstTime);
  EXPECT_TRUE(ReadProcessCpuMs(0).has_value());
  EXPECT_TRUE(ReadProcessCpuMs(::getppid()).has_value()) << "another process through /proc";
  // A negative process id yields no value, while 0 and the parent's id both give one.
  EXPECT_FALSE(ReadProcessCpuMs(-7).has_value());

  // The id is four groups of 8 uppercase hex digits joined by dashes, on any architecture.
  EXPECT_TRUE(std::regex_match(GetCPUID(), std::regex("[0-9A-F]{8}(-[0-9A-F]{8}){3}")));
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(GetCPUVendor().size(), 12u);
  EXPECT_NE(GetCPUID(), "00000000-00000000-00000000-00000000");
#endif
}

}  // namespace
