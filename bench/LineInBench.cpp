// SPDX-License-Identifier: GPL-3.0-or-later
// The local receiver's hot paths: the line input's block function on one
// 100 ms block (4 800 stereo frames) with each step alone and all of them
// on (aim: at most 100 µs per block, 1 000 × real time), the tuner's poll
// round against an answering tuner, and the power-supply parser.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/StationPaths.h"
#include "sourceLocalNordakHardwareV1/LineInConvert.h"
#include "sourceLocalNordakHardwareV1/PSUControl.h"
#include "sourceLocalNordakHardwareV1/TunerProtocol.h"

namespace {

constexpr std::size_t kFrames = 4800;

// A demodulated signal as the card would give it: 1 200 Hz-ish square
// waves through a soft edge, an offset and noise, on both channels.
std::vector<std::int16_t> SoundCardBlock() {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 900);
  std::vector<std::int16_t> f(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double v = 18000 * std::tanh(3 * std::sin(i * 2 * 3.14159265 / 40)) + 1500 + noise(rng);
    f[2 * i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    f[2 * i + 1] = static_cast<std::int16_t>(-f[2 * i] / 2);
  }
  return f;
}

enum Step : int { kInvert = 1, kDC = 2, kDeadBand = 4, kAgc = 8, kSlicer = 16, kAll = 31 };

void BM_LineInBlock(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  const std::vector<std::int16_t> in = SoundCardBlock();
  std::vector<std::int8_t> out(kFrames);
  TLineInSettings s;
  s.channel = 0;
  s.invert = steps & kInvert;
  s.dcOffset = steps & kDC;
  s.deadBand = steps & kDeadBand;
  s.agc = steps & kAgc;
  s.filter = steps & kSlicer;
  TLineInState st(48000);
  for (auto _ : state) {
    ProcessLineInBlock(in.data(), kFrames, s, st, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
  // Seconds of signal per second of work.
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.1,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineInBlock)
    ->ArgName("steps")
    ->Arg(0)
    ->Arg(kInvert)
    ->Arg(kDC)
    ->Arg(kDeadBand)
    ->Arg(kAgc)
    ->Arg(kSlicer)
    ->Arg(kAll)
    ->Unit(benchmark::kMicrosecond);

// A tuner that answers every state request with its 15-byte burst, on the
// next read; nothing waits.
class AnsweringTuner final : public TTunerIo {
 public:
  int Read(std::uint8_t* buf, int size) override {
    if (!pending_) return 0;
    pending_ = false;
    const int n = std::min<int>(size, 15);
    std::copy_n(kAnswer, n, buf);
    return n;
  }
  int Write(const std::uint8_t* buf, int size) override {
    for (int i = 0; i < size; ++i) {
      if (last_ == 0x6F && buf[i] == 0x7C) pending_ = true;
      last_ = buf[i];
    }
    return size;
  }
  void Pause(std::chrono::milliseconds) override {}

 private:
  static constexpr std::uint8_t kAnswer[15] = {0x07, 0x15, 0x23, 0x30, 0x4B, 0x50, 0x6A, 0x75,
                                               0x80, 0x91, 0xA2, 0xB3, 0xC8, 0xD0, 0xE0};
  bool pending_ = false;
  std::uint8_t last_ = 0;
};

void BM_TunerRound(benchmark::State& state) {
  std::recursive_mutex cs;
  TTunerCore core(cs);
  AnsweringTuner io;
  core.SetFlags(false, false);
  for (auto _ : state) benchmark::DoNotOptimize(core.Round(io, false));
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(core.Counters().bytesRead),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TunerRound);

void BM_PSUParser(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "zm-bench-psu";
  std::filesystem::create_directories(root / "zmetsysdata");
  SetStationRoot(root);
  TPSUControl psu(std::make_unique<TDryRunShutdownActuator>());
  // One report of the unit with some noise between messages.
  std::string block;
  while (block.size() < 4096) block += "S1A050B121C149\r\nD120E135xx";
  for (auto _ : state) {
    psu.AddDataToinputBuffer(block.data(), static_cast<std::uint32_t>(block.size()));
    psu.ProcessReadBuf();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PSUParser);

}  // namespace

BENCHMARK_MAIN();
