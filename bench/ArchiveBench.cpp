// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one listing of the flight archive with 100 and 1 000 archived
// flights spread over month folders: the folder scan, the descriptive data
// of every file (read without its packets), the list and its sort, and the
// working-log lines a listing writes. Each flight has 600 packets (a ten-
// minute sounding), so every file is larger than one read block of the
// flight file reader. The files are written once before the timing; the
// listing then runs on the calling thread with the files in the page cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/ArchiveNames.h"
#include "archive/FlyArchive.h"
#include "bench/BenchStation.h"
#include "files/FlightFile.h"

namespace {

constexpr int kPacketsPerFlight = 600;
constexpr double kFirstStart = 45000.25;  // 15.03.2023 06:00

// Files `count` flights into the archive of `archive`, two a day. Returns
// the bytes written.
std::uintmax_t FillArchive(TFlyArchiveClass& archive, int count) {
  TMeteoDataRecords mdr;
  mdr.SynoptIndex = "27612";
  mdr.StatDescript = "Bench station";
  mdr.SetCountZeroed(kPacketsPerFlight);
  for (int i = 0; i < kPacketsPerFlight; ++i) {
    zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    p.SRC.SpecTime = 36000 + i;
    p.SRC.flytime = i;
    p.HeightGeoid = p.HeightWgs84 = 150 + 5.0 * i;
    p.SRC.valTEMPgrad_radc = p.SRC.valTEMPgrad_src = 15 - 0.0325 * i;
    p.SRC.valHUMpers = 70;
  }
  std::uintmax_t bytes = 0;
  for (int k = 0; k < count; ++k) {
    mdr.FCollectStartTime = kFirstStart + 0.5 * k;
    mdr.FCollectStopTime = mdr.FCollectStartTime + kPacketsPerFlight / 86400.0;
    const std::string name =
        archive.ArchiveDir() +
        ArchiveRelativeFileName(mdr.FCollectStartTime, RussianArchiveDateNames());
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    if (!FileExportMDRtoZMDF(mdr, name)) return 0;
    bytes += std::filesystem::file_size(name);
  }
  return bytes;
}

void BM_ArchiveListing(benchmark::State& state) {
  BenchStation station;
  const int flights = static_cast<int>(state.range(0));
  TFlyArchiveClass archive;
  const std::uintmax_t bytes = FillArchive(archive, flights);
  if (bytes == 0) {
    state.SkipWithError("the archive could not be written");
    return;
  }
  for (auto _ : state) {
    if (!archive.DoLoadArchiveThreaded()) {
      state.SkipWithError("the listing failed");
      break;
    }
  }
  TSafeLock lock(archive.Data.ListLock());
  if (archive.Data.Count() != flights) state.SkipWithError("flights missing from the list");
  state.counters["flights/s"] = benchmark::Counter(static_cast<double>(flights),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_kB"] = static_cast<double>(bytes) / flights / 1000.0;
}

BENCHMARK(BM_ArchiveListing)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
