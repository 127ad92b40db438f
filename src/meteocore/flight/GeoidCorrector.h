// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TWGS84EGMCorrector: the geoid model. Turns ellipsoidal heights into heights
// above mean sea level from the grid file egm2008wgs84.dat, loading grid rows
// on demand on a thread of its own. The grid is part of the installation: it
// is taken from the station folder's zmetsysdata/ when the station has its
// own, else from the program data folder (StationPaths.h). Without any grid
// the model answers 0 everywhere, so heights above sea level are the
// ellipsoidal heights; one warning says so.
//
// Grid file layout: 4321 rows of 34 568 bytes; row r is latitude
// 90 - r/24 degrees (row 0 at the north pole); its first 8641 little-endian
// float32 values are the geoid heights (metres above the WGS 84 ellipsoid)
// for longitude index / 24 degrees east, index 0..8640. The remaining 4
// bytes of a row are padding.
//
// A query never waits for the file unless asked to: without the two rows it
// needs it answers 0 ("not known yet"), queues the row loads, and the loader
// later corrects the flight record through the installed correction sink.
// A caller that must have the value at once reads the rows in its own
// thread. Rows are kept for the life of the object (a flight needs a few
// dozen of them). All public methods are thread-safe.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TSimpleThread;

// Layout of the grid file.
inline constexpr std::int32_t kGeoidRowCount = 4321;
inline constexpr std::int32_t kGeoidRowValues = 8641;
inline constexpr std::int32_t kGeoidRowBytes = 34568;
inline constexpr std::int32_t kGeoidRowsPerDegree = 24;
inline constexpr const char* kGeoidFileName = "egm2008wgs84.dat";

// Lock identifiers of the corrector's two locks at their call sites.
inline constexpr int kLockIdGeoidQueuePush = 4;
inline constexpr int kLockIdGeoidQueuePop = 8;
inline constexpr int kLockIdGeoidCacheLoader = 9;
inline constexpr int kLockIdGeoidCacheQuery = 10;

using TwgsCorreectionLine = std::array<float, kGeoidRowValues>;

// One loaded grid row.
struct TwgsCorreectionRec {
  std::int32_t LatitudeRowId = 0;
  TwgsCorreectionLine line{};
};

// The loaded rows: in order of loading, plus a direct index by row id.
struct TwgsCorreectionRecords {
  std::int32_t Count = 0;
  std::vector<std::unique_ptr<TwgsCorreectionRec>> Items;
  std::vector<TwgsCorreectionRec*> ByRow = std::vector<TwgsCorreectionRec*>(kGeoidRowCount);
};

// One pending request: correct record puniid (or -1: only load the row) at
// Lat/Lon degrees.
struct TNEEDFIXREC {
  std::int32_t puniid = -1;
  double Lat = 0;
  double Lon = 0;
};

struct TNEEDFixRecord {
  std::vector<TNEEDFIXREC> Records;  // served last in, first out
  std::int32_t Count = 0;
};

// Where grid rows come from. ReadRow fills kGeoidRowValues values of row id
// (0..kGeoidRowCount-1) and returns false when the row cannot be read.
// Called from the loader thread and from callers that read in their own
// thread, possibly at the same time: implementations are thread-safe.
class TGeoidRowSource {
 public:
  virtual ~TGeoidRowSource() = default;
  virtual bool ReadRow(std::int32_t id, float* values) = 0;
};

// Rows from a grid file in the layout above. Throws std::system_error when
// the file cannot be opened.
std::unique_ptr<TGeoidRowSource> OpenGeoidGridFile(const std::filesystem::path& fileName);

// Receives a late correction: the flight record puniid gets
// HeightGeoid := HeightWgs84 - correction (the data collector's
// CorrectPuniHeight). Called on the loader thread.
using TPuniHeightCorrection = std::function<void(std::int32_t puniid, double correction)>;

// The warning of a station without any geoid grid: names the places looked
// at and what heights above sea level become.
std::string MissingGeoidGridWarning();

class TWGS84EGMCorrector {
 public:
  // Opens the first grid of the lookup (station folder, then program data
  // folder). A grid that is there but cannot be opened is reported ("Cant
  // open wgs84 correction file!") and the next place is tried. When no grid
  // is found, MissingGeoidGridWarning goes to the working log once and
  // every query answers 0.
  TWGS84EGMCorrector();
  // Opens the given grid file. When it cannot be opened the failure is
  // reported ("Cant open wgs84 correction file!") and every query answers 0.
  explicit TWGS84EGMCorrector(const std::filesystem::path& fileName);
  // Reads rows from source (null: no grid, every query answers 0).
  explicit TWGS84EGMCorrector(std::unique_ptr<TGeoidRowSource> source);
  // Stops the loader thread and closes the file.
  virtual ~TWGS84EGMCorrector();
  TWGS84EGMCorrector(const TWGS84EGMCorrector&) = delete;
  TWGS84EGMCorrector& operator=(const TWGS84EGMCorrector&) = delete;

  // Geoid height N in metres at lat/lon (degrees; longitude -360..720 is
  // brought into 0..360), or 0 when not available: no grid, a place outside
  // the earth, or rows not loaded yet. A true height of exactly 0 is
  // answered as 0.0000001. When the rows are missing, a request to correct
  // record puniindex (-1: none) is queued. With readinthisthread the
  // missing rows are read in the calling thread instead and the value is
  // answered at once (0 only when the rows cannot be read).
  double GetHeightCorrection(double lat, double lon, std::int32_t puniindex, bool readinthisthread);

  // Decoding a file: every query reads the missing rows in the calling
  // thread, as with readinthisthread, so that no correction arrives late
  // from the loader thread at a moment that depends on the machine's load
  // and the same input gives the same flight. Any thread.
  void SetReadInCallingThread(bool on) { readInCallingThread_.store(on); }

  // Installs the receiver of late corrections (empty: none). Waits for a
  // correction being delivered; do not call while holding a lock the sink
  // takes.
  void SetHeightCorrectionSink(TPuniHeightCorrection sink);

  // Queues a request (see TNEEDFIXREC) and ResumeFixThread wakes the loader.
  void AddNeedFixrec(std::int32_t puniid, double lat, double lon);
  void ResumeFixThread();

  // Waits until every queued request has been served; false on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

  bool HasGrid() const { return Stream != nullptr; }
  // The grid file in use; empty without one or with a row source.
  const std::filesystem::path& GridFile() const { return FGridFile; }
  // The warning given when the lookup found no grid; empty otherwise.
  const std::string& GridWarning() const { return FGridWarning; }
  bool IsRowLoaded(std::int32_t id);
  std::int32_t LoadedRowCount();

  // trunc((90 - Lat) / LatStep), and trunc(Lon / LonStep) with 0 for exactly 360.
  static std::int32_t LatitudeToId(double Lat);
  static std::int32_t LongitudeToIndex(double Lon);

  static constexpr double LatStep = 1.0 / kGeoidRowsPerDegree;
  static constexpr double LonStep = 1.0 / kGeoidRowsPerDegree;

 private:
  std::atomic<bool> readInCallingThread_{false};
  void Start();
  std::uint32_t CacherThread(std::atomic<bool>& running);
  void ServeRequest(const TNEEDFIXREC& req);
  // Loads row id unless it is loaded or known to be unreadable; lockId
  // names the call site. Returns true when the row is loaded afterwards.
  bool EnsureRowLoaded(std::int32_t id, const TNEEDFIXREC& forReport, int lockId);
  // Bilinear value at lon between row cd (at dlat 0) and row cd2 (at dlat
  // LatStep).
  double interpolate(double lat, double lon, const TwgsCorreectionRec& cd,
                     const TwgsCorreectionRec& cd2, double dlat) const;
  // Caller holds cs.
  bool RowsReadyLocked(std::int32_t id) const;
  bool RowsFailedLocked(std::int32_t id) const;
  double InterpolateLocked(double lat, double lon, std::int32_t id) const;
  // Queues a load of row id unless loaded, failed or queued; true when queued.
  bool QueueRowLoadLocked(std::int32_t id);
  void PushRequest(const TNEEDFIXREC& rec);

  // Opens fileName into Stream; reports and returns false when it cannot.
  bool OpenGrid(const std::filesystem::path& fileName);

  std::unique_ptr<TGeoidRowSource> Stream;
  std::filesystem::path FGridFile;
  std::string FGridWarning;
  std::recursive_mutex cs;    // the row cache
  std::recursive_mutex csfq;  // the request queue
  TwgsCorreectionRecords WGSCache;
  std::vector<std::uint8_t> FailedRows = std::vector<std::uint8_t>(kGeoidRowCount);
  std::vector<std::uint8_t> RequestedRows = std::vector<std::uint8_t>(kGeoidRowCount);
  TNEEDFixRecord FixQueue;

  // Requests queued or in service, for WaitIdle.
  std::mutex FSignalLock;
  std::condition_variable FSignal;
  std::int64_t FPending = 0;  // under FSignalLock

  std::mutex FSinkLock;
  TPuniHeightCorrection FSink;

  std::unique_ptr<TSimpleThread> Thread;  // last: ends before the rest goes
};
