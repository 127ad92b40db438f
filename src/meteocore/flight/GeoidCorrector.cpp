// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/GeoidCorrector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "core/GlobalVars.h"
#include "core/SafeLocks.h"
#include "core/SimpleThread.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "flight/MeteoMath.h"

namespace {

constexpr double kExactZeroAnswer = 0.0000001;  // 0 would read as "not known"
// The row's values without its padding: 4 × 8641 = 34 564 bytes, 4 fewer than kGeoidRowBytes.
constexpr std::size_t kRowPayloadBytes = sizeof(float) * kGeoidRowValues;

// Rows straight from the grid file with positioned reads, so that the loader
// and a caller reading in its own thread never share a file position.
class TGeoidFileRows final : public TGeoidRowSource {
 public:
  explicit TGeoidFileRows(int fd) : fd_(fd) {}
  ~TGeoidFileRows() override { ::close(fd_); }
  TGeoidFileRows(const TGeoidFileRows&) = delete;
  TGeoidFileRows& operator=(const TGeoidFileRows&) = delete;

  // Reads at offset id × kGeoidRowBytes (row 2 starts at byte 69 136) and loops because pread may
  // return fewer bytes than asked; a read interrupted by a signal is retried.
  bool ReadRow(std::int32_t id, float* values) override {
    if (id < 0 || id >= kGeoidRowCount) return false;
    unsigned char buf[kRowPayloadBytes];
    std::size_t done = 0;
    const off_t start = static_cast<off_t>(id) * kGeoidRowBytes;
    while (done < sizeof buf) {
      const ssize_t n =
          ::pread(fd_, buf + done, sizeof buf - done, start + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // read error or a file cut short
      done += static_cast<std::size_t>(n);
    }
    // The file holds little-endian floats: on a big-endian host each value is byte-swapped, and
    // memcpy moves the bits without alignment or aliasing trouble.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kGeoidRowValues); ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, buf + 4 * k, 4);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      std::memcpy(&values[k], &bits, 4);
    }
    return true;
  }

 private:
  int fd_;
};

// The id printed is the flight record's id from the request (-1 for a plain row load), not the
// grid row.
std::string FormatCacheFailure(double lat, double lon, std::int32_t id) {
  char text[128];
  std::snprintf(text, sizeof text, "Error cache wgs83 correction data on [%.2f %.2f id: %d]", lat,
                lon, static_cast<int>(id));
  return text;
}

// Latitude in the middle of a grid row: maps back to that row whatever the
// rounding of 1/24.
double RowCentreLatitude(std::int32_t id) {
  // Row 0 gives 90 - 0.5/24 ≈ 89.979, and LatitudeToId gives trunc(0.5) = 0, so the row maps back
  // to itself.
  return 90.0 - (id + 0.5) * TWGS84EGMCorrector::LatStep;
}

}  // namespace

std::unique_ptr<TGeoidRowSource> OpenGeoidGridFile(const std::filesystem::path& fileName) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + fileName.string());
  struct stat st {};
  // A directory can be opened read-only, so fstat rejects anything but a regular file; the
  // descriptor is closed here because nothing owns it yet.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::system_error(EINVAL, std::generic_category(),
                            "not a regular file: " + fileName.string());
  }
  // From here the row source owns the descriptor and closes it in its destructor.
  return std::make_unique<TGeoidFileRows>(fd);
}

std::string MissingGeoidGridWarning() {
  // Names the first two places of the lookup.
  const auto places = DataFileCandidates(kGeoidFileName);
  return "Warning: no geoid grid (looked for " + places[0].string() + " and " + places[1].string() +
         "): heights above sea level fall back to ellipsoidal heights (WGS 84)";
}

TWGS84EGMCorrector::TWGS84EGMCorrector() {
  // Places are tried in order; an existing file that fails to open is reported by OpenGrid and the
  // loop goes on; errors of exists are ignored through ec.
  for (const auto& candidate : DataFileCandidates(kGeoidFileName)) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec) && OpenGrid(candidate)) break;
  }
  if (Stream) {
    LogMsg("Geoid grid: " + FGridFile.string());
  } else {
    FGridWarning = MissingGeoidGridWarning();
    LogMsg(FGridWarning);
  }
  // The loader starts even without a grid; queries then return 0 before anything is queued.
  Start();
}

// Unlike the lookup constructor, a failed open leaves GridWarning empty and logs no warning.
TWGS84EGMCorrector::TWGS84EGMCorrector(const std::filesystem::path& fileName) {
  OpenGrid(fileName);
  Start();
}

bool TWGS84EGMCorrector::OpenGrid(const std::filesystem::path& fileName) {
  try {
    Stream = OpenGeoidGridFile(fileName);
    // Set only after a successful open, so the file name of a failed open is never kept.
    FGridFile = fileName;
    return true;
  } catch (const std::exception&) {
    ZM_ASSERT_MSG("Cant open wgs84 correction file!");
    return false;
  }
}

TWGS84EGMCorrector::TWGS84EGMCorrector(std::unique_ptr<TGeoidRowSource> source)
    : Stream(std::move(source)) {
  Start();
}

TWGS84EGMCorrector::~TWGS84EGMCorrector() {
  Thread.reset();  // ends the loader (running flag cleared, woken) and waits
  // Stream is released only after the loader has ended, because ServeRequest and EnsureRowLoaded
  // read rows through it on the loader thread.
  Stream.reset();
}

void TWGS84EGMCorrector::Start() {
  // The lambda captures this; the destructor resets Thread first, so the loader ends before the
  // members it uses are destroyed.
  Thread = TSimpleThread::CreateWT(
      [this](std::atomic<bool>& running) { return CacherThread(running); }, "TWGS84EGMCorrector");
}

std::int32_t TWGS84EGMCorrector::LatitudeToId(double Lat) {
  // The bound keeps the quotient within int32 and turns NaN or infinity into -1. Example: Lat 55.5
  // gives 34.5 × 24 = 828; Lat -90 gives 4320, the last row.
  if (!std::isfinite(Lat) || std::fabs(Lat) > 1000) return -1;
  return static_cast<std::int32_t>(std::trunc((90.0 - Lat) / LatStep));
}

std::int32_t TWGS84EGMCorrector::LongitudeToIndex(double Lon) {
  // Example: Lon 37.62 gives 902.88, so index 902. Negative longitudes give negative indices,
  // which callers clamp.
  if (Lon == 360.0) return 0;
  if (!std::isfinite(Lon) || std::fabs(Lon) > 1000) return -1;
  return static_cast<std::int32_t>(std::trunc(Lon / LonStep));
}

bool TWGS84EGMCorrector::RowsReadyLocked(std::int32_t id) const {
  // Needs both the row north of the place and the one south of it; callers cap id at
  // kGeoidRowCount - 2, so id + 1 stays in range.
  return WGSCache.ByRow[id] != nullptr && WGSCache.ByRow[id + 1] != nullptr;
}

bool TWGS84EGMCorrector::RowsFailedLocked(std::int32_t id) const {
  return FailedRows[id] != 0 || FailedRows[id + 1] != 0;
}

double TWGS84EGMCorrector::interpolate(double lat, double lon, const TwgsCorreectionRec& cd,
                                       const TwgsCorreectionRec& cd2, double dlat) const {
  (void)lat;
  // The cell west of lon; its east edge is the next index (8640 repeats 0).
  const std::int32_t k = std::clamp(LongitudeToIndex(lon), 0, kGeoidRowValues - 2);
  const std::int32_t k2 = k + 1;
  // b and c are the values at the cell's west and east edges at the query latitude, found between
  // the two rows.
  const double b = LinearInterpolation(0, LatStep, cd.line[k], cd2.line[k], dlat);
  const double c = LinearInterpolation(0, LatStep, cd.line[k2], cd2.line[k2], dlat);
  return LinearInterpolation(k * LonStep, k2 * LonStep, b, c, lon);
}

double TWGS84EGMCorrector::InterpolateLocked(double lat, double lon, std::int32_t id) const {
  // Distance south of row id. Example: lat 55.51 gives id 827 at 55.5417°, so dlat ≈ 0.0317.
  const double dlat = std::fabs(lat - (90.0 - id * LatStep));
  const double n = interpolate(lat, lon, *WGSCache.ByRow[id], *WGSCache.ByRow[id + 1], dlat);
  return n == 0 ? kExactZeroAnswer : n;
}

double TWGS84EGMCorrector::GetHeightCorrection(double lat, double lon, std::int32_t puniindex,
                                               bool readinthisthread) {
  // While decoding a file, every query reads its missing rows in this thread.
  readinthisthread = readinthisthread || readInCallingThread_.load();
  // Only one shift is made: 370 becomes 10, -10 becomes 350.
  if (lon > 360)
    lon -= 360;
  else if (lon < 0)
    lon += 360;
  // The negated comparisons reject NaN as well.
  if (!(lat >= -90 && lat <= 90) || !(lon >= 0 && lon <= 360)) return 0;
  if (!Stream) return 0;
  if (lon == 360) lon = 0;  // the same meridian; keeps the cell inside the row
  // The south pole row is the last one: interpolate towards it from the row
  // above.
  const std::int32_t id = std::min(LatitudeToId(lat), kGeoidRowCount - 2);

  double n = 0;
  bool missing = false;
  bool queued = false;
  {
    TSafeLock lock(cs, kLockIdGeoidCacheQuery);
    // Neighbouring rows are fetched ahead; a sonde drifts into them.
    for (std::int32_t nb : {id + 2, id - 2, id - 1}) queued |= QueueRowLoadLocked(nb);
    if (RowsReadyLocked(id)) {
      n = InterpolateLocked(lat, lon, id);
    } else if (!RowsFailedLocked(id)) {
      missing = true;
      if (!readinthisthread) {
        QueueRowLoadLocked(id + 1);
        // Queued last so that it is served first: the record's own row.
        if (puniindex >= 0 || WGSCache.ByRow[id] == nullptr) PushRequest({puniindex, lat, lon});
        queued = true;
      }
    }
  }
  // The loader is woken after cs is released.
  if (queued) ResumeFixThread();
  // Without in-thread reading a missing row answers 0 here; the loader corrects the record later
  // through the sink.
  if (!missing || !readinthisthread) return n;

  // The caller needs the value now. It reads the two rows itself rather than
  // wait for the loader, which may be busy handing a correction to a flight
  // record this caller holds.
  const TNEEDFIXREC report{puniindex, lat, lon};
  // Either row failing to load makes the answer 0.
  if (!EnsureRowLoaded(id, report, kLockIdGeoidCacheQuery) ||
      !EnsureRowLoaded(id + 1, report, kLockIdGeoidCacheQuery))
    return 0;
  TSafeLock lock(cs, kLockIdGeoidCacheQuery);
  return RowsReadyLocked(id) ? InterpolateLocked(lat, lon, id) : 0;
}

bool TWGS84EGMCorrector::QueueRowLoadLocked(std::int32_t id) {
  if (id < 0 || id >= kGeoidRowCount) return false;
  // Each row is queued at most once; EnsureRowLoaded clears the flag when the load ends either
  // way.
  if (WGSCache.ByRow[id] != nullptr || FailedRows[id] != 0 || RequestedRows[id] != 0) return false;
  RequestedRows[id] = 1;
  // Record -1 at the row's centre latitude: ServeRequest only loads that row.
  PushRequest({-1, RowCentreLatitude(id), 0});
  return true;
}

void TWGS84EGMCorrector::PushRequest(const TNEEDFIXREC& rec) {
  {
    std::lock_guard<std::mutex> lk(FSignalLock);
    // Counted before the push, so the loader cannot serve and decrement this request before it is
    // counted, and WaitIdle never sees a false zero.
    ++FPending;
  }
  TSafeLock q(csfq, kLockIdGeoidQueuePush);
  auto& recs = FixQueue.Records;
  // Capacity grows by about a third plus 10: at 30 requests it becomes 50.
  if (recs.size() == recs.capacity()) recs.reserve(recs.size() / 3 + recs.size() + 10);
  recs.push_back(rec);
  FixQueue.Count = static_cast<std::int32_t>(recs.size());
}

void TWGS84EGMCorrector::AddNeedFixrec(std::int32_t puniid, double lat, double lon) {
  PushRequest({puniid, lat, lon});
}

void TWGS84EGMCorrector::ResumeFixThread() {
  if (Thread) Thread->Resume();
}

bool TWGS84EGMCorrector::EnsureRowLoaded(std::int32_t id, const TNEEDFIXREC& forReport,
                                         int lockId) {
  if (id < 0 || id >= kGeoidRowCount || !Stream) return false;
  {
    TSafeLock lock(cs, lockId);
    // Loaded rows are never removed, so a row found here stays valid.
    if (WGSCache.ByRow[id] != nullptr) return true;
    if (FailedRows[id] != 0) return false;
  }
  // The file is read outside the cache lock: queries of loaded rows go on.
  auto rec = std::make_unique<TwgsCorreectionRec>();
  rec->LatitudeRowId = id;
  const bool ok = Stream->ReadRow(id, rec->line.data());
  if (ok) rec->line[kGeoidRowValues - 1] = rec->line[0];  // 360 degrees is 0 degrees
  {
    TSafeLock lock(cs, lockId);
    // The other thread's row is kept; this copy is dropped with rec.
    if (WGSCache.ByRow[id] != nullptr) return true;  // another thread was quicker
    RequestedRows[id] = 0;
    if (ok) {
      WGSCache.ByRow[id] = rec.get();
      // ByRow points into the owned object, whose address stays fixed when Items grows.
      WGSCache.Items.push_back(std::move(rec));
      WGSCache.Count = static_cast<std::int32_t>(WGSCache.Items.size());
    } else {
      FailedRows[id] = 1;  // a row that cannot be read is not tried again
    }
  }
  // Reported after cs is released.
  if (!ok) ZM_ASSERT_MSG(FormatCacheFailure(forReport.Lat, forReport.Lon, forReport.puniid));
  return ok;
}

void TWGS84EGMCorrector::ServeRequest(const TNEEDFIXREC& req) {
  const std::int32_t id = LatitudeToId(req.Lat);
  if (id < 0 || id >= kGeoidRowCount) return;
  // Plain loads (puniid -1) stop once the row is in the cache.
  if (!EnsureRowLoaded(id, req, kLockIdGeoidCacheLoader) || req.puniid < 0) return;
  double value = 0;
  {
    TSafeLock lock(cs, kLockIdGeoidCacheLoader);
    // No interpolation here: the nearest grid value at or west of the longitude, clamped to index
    // 8640.
    const std::int32_t k = std::clamp(LongitudeToIndex(req.Lon), 0, kGeoidRowValues - 1);
    value = WGSCache.ByRow[id]->line[k];  // the grid value at or west of the place
  }
  // Outside the cache lock: the collector takes the flight record's lock.
  std::lock_guard<std::mutex> sink(FSinkLock);
  if (FSink) FSink(req.puniid, value);
}

std::uint32_t TWGS84EGMCorrector::CacherThread(std::atomic<bool>& running) {
  running = true;
  while (running && !isStopping) {
    TNEEDFIXREC req;
    bool have = false;
    {
      TSafeLock q(csfq, kLockIdGeoidQueuePop);
      if (!FixQueue.Records.empty()) {
        req = FixQueue.Records.back();  // last in, first out: the newest place first
        FixQueue.Records.pop_back();
        FixQueue.Count = static_cast<std::int32_t>(FixQueue.Records.size());
        have = true;
      }
    }
    if (!have) {
      // An empty queue suspends the loader until ResumeFixThread wakes it.
      TThread::CurrentThread()->Suspend();
      continue;
    }
    // Any failure is reported and the loader goes on; the request still counts as served below.
    try {
      ServeRequest(req);
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG(FormatCacheFailure(req.Lat, req.Lon, req.puniid) + ": " + e.what());
    } catch (...) {
      ZM_ASSERT_MSG(FormatCacheFailure(req.Lat, req.Lon, req.puniid));
    }
    {
      std::lock_guard<std::mutex> lk(FSignalLock);
      --FPending;
    }
    // Wakes WaitIdle callers to recheck FPending.
    FSignal.notify_all();
  }
  return kWorkerThreadDone;
}

void TWGS84EGMCorrector::SetHeightCorrectionSink(TPuniHeightCorrection sink) {
  std::lock_guard<std::mutex> lk(FSinkLock);
  FSink = std::move(sink);
}

bool TWGS84EGMCorrector::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(FSignalLock);
  // Returns at once when nothing is pending; the predicate is checked under FSignalLock.
  return FSignal.wait_for(lk, timeout, [this] { return FPending == 0; });
}

bool TWGS84EGMCorrector::IsRowLoaded(std::int32_t id) {
  if (id < 0 || id >= kGeoidRowCount) return false;
  TSafeLock lock(cs, kLockIdGeoidCacheQuery);
  return WGSCache.ByRow[id] != nullptr;
}

std::int32_t TWGS84EGMCorrector::LoadedRowCount() {
  TSafeLock lock(cs, kLockIdGeoidCacheQuery);
  // Counts loaded rows only; rows that failed are not included.
  return WGSCache.Count;
}
