// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one collection step of the data collector with 100, 1 000 and
// 7 200 packets already in the flight (7 200 = a two-hour sounding), for a
// sonde with navigation: append, dew point, track smoothing over the last 54
// records, navigation of the last 28, spike repairs, state checks. Each
// iteration collects one packet and removes it again, so the flight keeps
// its length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchStation.h"
#include "flight/DataCollector.h"
#include "flight/Navigation.h"
#include "flight/ZMetMathBinding.h"

namespace {

// Packet k of a steady ascent: 5 m/s up, drifting east, cooling with height.
zpUniPacket AscentPacket(int k) {
  zpUniPacket p{};
  p.SRC.SpecTime = 30000.0 + k;
  const double h = 150 + 5.0 * k;
  latlontoXYZ(55.75, 37.6 + k * 2e-5, h, p.SRC.srcECEF_X_m, p.SRC.srcECEF_Y_m, p.SRC.srcECEF_Z_m);
  p.filtECEF_X_m = p.SRC.srcECEF_X_m;
  p.filtECEF_Y_m = p.SRC.srcECEF_Y_m;
  p.filtECEF_Z_m = p.SRC.srcECEF_Z_m;
  p.HeightWgs84 = h;
  p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 15 - 0.0065 * (h - 150);
  p.SRC.valHUMpers = 70 - 0.002 * k;
  return p;
}

void BM_CollectionStep(benchmark::State& state) {
  BenchStation station;
  const int n = static_cast<int>(state.range(0));
  auto dc = std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{});
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 150, X, Y, Z);
  dc->SetStationCoordinatesECEF(X, Y, Z);
  {
    TSafeLock lock(dc->Data.RecordLock());
    dc->Data.FStation.HeightGeoid = 150;
  }
  dc->SetStateEx(dcsFly);
  for (int k = 0; k < n; ++k) dc->CollectDataPuni(AscentPacket(k), true);
  const zpUniPacket next = AscentPacket(n);
  for (auto _ : state) {
    dc->CollectDataPuni(next, true);
    dc->DeleteitemIndex(n);
  }
  state.SetLabel(ZMetMathLib().IsBound() ? "smoothing library" : "smoothing by copy");
  if (dc->dlen() != n || dc->State() != dcsFly)
    state.SkipWithError("flight changed its length or state");
}
BENCHMARK(BM_CollectionStep)->Arg(100)->Arg(1000)->Arg(7200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
