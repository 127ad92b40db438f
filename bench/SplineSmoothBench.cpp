// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the track filter's smoothing: SplineSmoothEx over the last 54
// packets, as the collector runs it three times after every packet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "flight/UniPacket.h"
#include "zmetmath/ZMetMathLib.h"

namespace {

std::vector<zpUniPacket> MakeTrack(int n) {
  std::vector<zpUniPacket> packets(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    zpUniPacket& p = packets[static_cast<std::size_t>(i)];
    p = zpUniPacket{};
    p.SRC.SpecTime = 36000.0 + i;
    p.SRC.srcECEF_X_m = 2.85e6 + 4.0 * i + 3.0 * std::sin(i * 1.7);
  }
  return packets;
}

void BM_SplineSmoothEx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int ncw = static_cast<int>(state.range(1));
  auto packets = MakeTrack(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SplineSmoothEx(
        packets.data(), offsetof(TSrcUniData, SpecTime), offsetof(TSrcUniData, srcECEF_X_m),
        offsetof(zpUniPacket, filtECEF_X_m), sizeof(zpUniPacket), 3.4, n, ncw));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// The collector's case (54 records, half-window 27), and shorter early flights.
BENCHMARK(BM_SplineSmoothEx)->Args({54, 27})->Args({40, 13})->Args({30, 3});

}  // namespace

BENCHMARK_MAIN();
