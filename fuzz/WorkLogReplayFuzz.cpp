// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the index of a telemetry recording and its replay on
// arbitrary bytes. The index must account for every byte of the file (its
// records and damaged stretches lie in order, without overlap, and cover the
// file up to a cut last record), and the replay, on its injected clock,
// must hand on what it can and come to the end in a bounded number of
// rounds, never crash and never allocate beyond what the input's own size
// allows (run with -malloc_limit_mb).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HardwareLayerCore/HardwareController.h"
#include "core/GlobalVars.h"
#include "core/ReadOnlyFileStream.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"

namespace {

void Expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "recording fuzz: %s\n", what);
  std::abort();
}

// The pre-flight data go nowhere; reading them is what is tried.
struct TNoCollector : TStartDataLink {
  bool GetStartData(TStartDataStruct&) override { return false; }
  void ApplyStartData(const TStartDataStruct&, bool) override {}
};

struct TReplayBench {
  uint64_t now = 0;
  int fd = -1;
  std::string path;
  TWorkLogger log{[this] { return now; }};
  THardwareController hw{""};
  TNoCollector collector;
  uint64_t telemetryBytes = 0;

  TReplayBench() {
    fd = ::memfd_create("zmsl", 0);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
    log.SetReplayTarget(&hw);
    log.SetStartDataLink(&collector);
    hw.SetOnTelemetryReceived([this](const int8_t*, int32_t n) { telemetryBytes += n; });
  }
  void Load(const uint8_t* data, std::size_t size) {
    if (::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
};

void CheckIndex(const TWorkLogIndexResult& idx, int64_t size) {
  if (idx.Rejected) Expect(idx.Records.empty() && idx.Damage.empty(), "rejected with records");
  // Records and damage in file order, each after the last.
  int64_t end = 0;
  std::size_t d = 0;
  int damagedTimes = 0;
  auto take = [&](int64_t offset, int64_t length) {
    Expect(offset == end, "a gap or an overlap in the index");
    Expect(length > 0, "an empty stretch");
    end = offset + length;
  };
  for (const TSimulRecord& r : idx.Records) {
    while (d < idx.Damage.size() && idx.Damage[d].Offset < r.offset) {
      take(idx.Damage[d].Offset, idx.Damage[d].Length);
      ++d;
    }
    Expect(r.hdr.magic == wlMagic && r.hdr.zipLen > 0 && r.hdr.unzipLen >= 0, "a bad header kept");
    take(r.offset, static_cast<int64_t>(kWorkLogHeaderSize) + r.hdr.zipLen);
    Expect(r.timeDamaged || r.time == r.hdr.time, "a sound time changed");
    damagedTimes += r.timeDamaged ? 1 : 0;
  }
  for (; d < idx.Damage.size(); ++d) take(idx.Damage[d].Offset, idx.Damage[d].Length);
  Expect(end <= size, "the index runs past the end of the file");
  int64_t damaged = 0;
  for (const TWorkLogDamage& x : idx.Damage) damaged += x.Length;
  Expect(damaged == idx.DamagedBytes, "damaged bytes miscounted");
  Expect(damagedTimes == idx.DamagedTimes, "damaged times miscounted");
  if (!idx.Rejected && !idx.Truncated) Expect(end == size, "bytes left unaccounted for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The logs of the replay go nowhere: a station folder that does not exist
  // makes the working log skip its lines instead of growing, and the error
  // lines that would be shown instead are dropped.
  static TReplayBench* bench = [] {
    SetStationRoot("/nonexistent/zm-fuzz-station");
    SetErrorLogFallback([](const std::string&) {});
    return new TReplayBench;
  }();
  bench->Load(data, size);

  TCachedFileStream stream(bench->path, 0);
  const TWorkLogIndexResult idx = BuildWorkLogIndex(stream);
  CheckIndex(idx, static_cast<int64_t>(size));

  // As fast as it goes, in real time and at 50 times, by the input's size.
  static constexpr double kSpeeds[] = {kSimSpeedUnlimited, 1.0, 50.0};
  TWorkLogger& log = bench->log;
  log.SetSimSpeed(kSpeeds[size % 3]);
  bench->now = 0;
  log.SelectSimulatorFile(bench->path);
  const TSimStatus status = log.SimStatus();
  Expect(status.Count == static_cast<int>(idx.Records.size()), "the replay's index differs");
  std::string problem;
  log.SimLoadStartParamsData(&problem);
  // A record is due at once, after one wait, or after a wait that rounding
  // left a little short.
  const int64_t rounds = 3 * static_cast<int64_t>(status.Count) + 10;
  bool ended = false;
  for (int64_t i = 0; i < rounds && !ended; ++i) {
    const int64_t wait = log.SimulateStep(bench->now);
    if (wait < 0) {
      ended = true;
    } else {
      bench->now += static_cast<uint64_t>(wait);
    }
  }
  Expect(ended, "the replay does not come to its end");
  log.SelectSimulatorFile("");
  return 0;
}
