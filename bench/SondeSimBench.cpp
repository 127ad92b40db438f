// SPDX-License-Identifier: GPL-3.0-or-later
// Simulating a sounding in one streamed pass, as "zmeteo simulate -o
// FILE.zmsl --truth FILE.csv" does for scripts/run-station.sh: the u-blox
// sonde's signal (no noise added) through the channel model into a
// telemetry recording (zlib at best compression) and the truth table. Ten minutes, then the whole
// 2-hour sounding (ascent to 30 km, burst, descent). Besides the time, the counter peak_rss_MB
// gives the largest resident memory of the process so far (getrusage): it must not grow with the
// length of the sounding.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench/BenchStation.h"
#include "sondesim/SondeSimRun.h"

namespace {

void BM_SimulateSounding(benchmark::State& state) {
  BenchStation station;
  TSondeSimParams p;
  p.seconds = static_cast<double>(state.range(0));
  TSondeSimOutputs out;
  out.recording = station.Root() / "sim.zmsl";
  out.truth = station.Root() / "sim.csv";
  std::int64_t samples = 0;
  for (auto _ : state) {
    const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    samples = r.samples;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["recording_MB"] =
      static_cast<double>(std::filesystem::file_size(out.recording)) / 1e6;
}

}  // namespace

BENCHMARK(BM_SimulateSounding)
    ->Arg(600)
    ->Arg(7200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
