// SPDX-License-Identifier: GPL-3.0-or-later
// The profile part of one collection step: the height grid rebuilt from its
// start (with its tropopauses and special points) and the tropopauses of the
// flight refound, on flights of 100, 1 000 and 7 200 packets (a 2-hour
// ascent at 5 m/s, one packet a second). Each step first moves the last 54
// records a little, as the track smoothing does, so that the rebuild with
// reuse redoes what it would redo in flight. The flight benchmarks collect a
// whole 2-hour flight packet by packet and report the total.

#include <benchmark/benchmark.h>

#include <cmath>

#include "flight/ProfileGrid.h"
#include "flight/ProfileGridCache.h"
#include "flight/ProfileHeightSteps.h"
#include "flight/ProfileTropopause.h"
#include "flight/WindLayerPerformer.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

constexpr int kSplineLength = 54;
constexpr int kSplineNCW = 27;

struct TProfileRun {
  synth::TFlightShape shape;
  TMeteoDataRecords data, grid;
  THdataParamsRecords steps;
  TWindLayerPerformer wind{nullptr};
  THDataSettings settings;
  TProfileGridCache cache;
  int tick = 0;

  TProfileRun() {
    steps.SetSteps(DefaultHeightSteps());
    settings.SettledOnly = true;
    settings.SplineNCW = kSplineNCW;
    settings.Wind = &wind;
    settings.Tolerances = {0.3, 3, 0.5, 4};
    shape.temperature = [](double h) {
      return synth::StandardTemperature(h) + 0.8 * std::sin(h / 700);
    };
    synth::SetStation(data, shape);
  }
  void Add() {
    const int i = data.Count();
    synth::Append(data, shape, shape.ground + shape.climb * i, i);
  }
  // What the smoothing does to the last records between two packets.
  void Settle() {
    const int n = data.Count();
    const double d = (++tick % 2 == 0 ? 1 : -1) * 0.002;
    for (int k = std::max(0, n - kSplineLength); k < n; ++k) data.Data[k].filtECEF_X_m += d;
  }
  void Step(bool reuse) {
    RecalcHData(data, grid, steps, true, settings, reuse ? &cache : nullptr);
    RefindTropopauses(data, data.Count() - kSplineNCW - 1);
  }
};

void BM_ProfileStep(benchmark::State& state, bool reuse) {
  TProfileRun run;
  const int packets = static_cast<int>(state.range(0));
  for (int i = 0; i < packets; ++i) run.Add();
  run.Step(reuse);
  for (auto _ : state) {
    run.Settle();
    run.Step(reuse);
  }
  state.counters["levels"] = run.grid.Count();
  if (reuse) state.counters["made"] = run.cache.MadeLevels();
}

void BM_ProfileFlight(benchmark::State& state, bool reuse) {
  const int packets = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TProfileRun run;
    for (int i = 0; i < packets; ++i) {
      run.Add();
      run.Settle();
      run.Step(reuse);
    }
    state.counters["levels"] = run.grid.Count();
    benchmark::DoNotOptimize(run.grid.Data.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_ProfileStep, plain, false)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(7200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProfileStep, reuse, true)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(7200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProfileFlight, plain, false)
    ->Arg(7200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProfileFlight, reuse, true)
    ->Arg(7200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
