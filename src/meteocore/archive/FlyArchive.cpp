// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/FlyArchive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "archive/ArchiveScan.h"
#include "core/FolderHelpers.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/SafeLocks.h"
#include "core/SimpleThread.h"
#include "core/StationPaths.h"
#include "core/TextCodec.h"
#include "core/WorkingLog.h"
#include "files/FlightFile.h"
#include "files/Tae3Export.h"
#include "flight/DataCollector.h"

namespace {

constexpr const char* kOptRootDir = "Archive.RootDir";
constexpr const char* kOptTae3Path = "Archive.tae3aep";
constexpr const char* kOptTae3Enabled = "Archive.tae3ae";
constexpr const char* kFlightFileMask = "*.zmdf";
constexpr const char* kDefaultRootName = "archivefly";
// The root and its month folders; deeper folders are not listed.
constexpr int kScanDepth = 2;
constexpr std::size_t kErrorMessageUnits = 512;

std::string HexIdentity(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
  return buf;
}

// A folder text as the archive keeps it: "/" at the end, a relative folder
// taken inside the station folder (the station program's folder is where
// relative paths have always pointed). Empty stays empty.
std::string StationFolder(const std::string& dir) {
  std::string folder = CheckSlash(dir);
  if (!folder.empty() && folder.front() != '/')
    folder = CheckSlash((GetStationRoot() / folder).string());
  return folder;
}

std::string DefaultArchiveRoot() {
  return CheckSlash((GetStationRoot() / kDefaultRootName).string());
}

std::string OptionString(const char* key) {
  return Options != nullptr ? Options->getstr(key) : std::string();
}

void WriteOptionString(const char* key, const std::string& value) {
  if (Options != nullptr) Options->setstr(key, value);
}

}  // namespace

// ------------------------------------------------------------ TArchiveRecords

int TArchiveRecords::Add(std::unique_ptr<TArchiveRecord> rec) {
  TSafeLock lock(Archivecs);
  // A flight filed while a listing runs may be found by the scan as well,
  // and a flight filed again replaces its file: the entry takes what was
  // read last.
  if (!names_.insert(rec->Filename).second) {
    for (std::size_t i = 0; i < Records.size(); ++i) {
      if (Records[i]->Filename != rec->Filename) continue;
      Records[i] = std::move(rec);
      return static_cast<int>(i);
    }
  }
  if (Records.size() == Records.capacity())
    Records.reserve(Records.size() / 3 + Records.size() + 10);
  Records.push_back(std::move(rec));
  return Count() - 1;
}

void TArchiveRecords::Clear() {
  TSafeLock lock(Archivecs);
  Records.clear();
  names_.clear();
}

void TArchiveRecords::SortNewestFirst() {
  TSafeLock lock(Archivecs);
  std::stable_sort(Records.begin(), Records.end(), [](const auto& a, const auto& b) {
    return a->MDR.FCollectStartTime > b->MDR.FCollectStartTime;
  });
}

// ----------------------------------------------------------- TFlyArchiveClass

TFlyArchiveClass::TFlyArchiveClass() : FDateNames(SystemArchiveDateNames()) {
  LogMsg("FlyArchive.Create " + HexIdentity(this));
  Thread = TSimpleThread::CreateWT(
      [this](std::atomic<bool>& running) { return WorkerLoop(running); }, "TFlyArchiveClass");
  // Without a usable TAE-3 folder no automatic report is written until the
  // operator sets one.
  std::string tae3 = StationFolder(OptionString(kOptTae3Path));
  if (tae3.empty() || !ValidateDirWithSlash(tae3)) tae3.clear();
  FAutoExportTae3.store(Options != nullptr && Options->getBoolean(kOptTae3Enabled));
  // The root is taken as stored; it is created when the first flight is
  // filed. Without a stored root the archive lives in the station folder.
  std::string root = StationFolder(OptionString(kOptRootDir));
  if (root.empty()) root = DefaultArchiveRoot();
  {
    std::lock_guard lock(settingscs_);
    FAutoExportTae3Path = tae3;
    FDir = root;
  }
  LogMsg("FlyArchive created " + HexIdentity(this));
}

TFlyArchiveClass::~TFlyArchiveClass() {
  Thread.reset();  // ends the worker (running flag cleared, woken) and waits
  Data.Clear();
}

std::string TFlyArchiveClass::ArchiveDir() const {
  std::lock_guard lock(settingscs_);
  return FDir;
}

bool TFlyArchiveClass::SetArchiveDirectory(const std::string& dir) {
  try {
    std::string folder = StationFolder(dir);
    if (folder.empty() || !ValidateDirWithSlash(folder)) {
      folder = DefaultArchiveRoot();
      if (!ValidateDirWithSlash(folder)) {
        ZM_ASSERT_MSG("Can't validate archive dir: " + folder);
        return false;
      }
    }
    {
      std::lock_guard lock(settingscs_);
      FDir = folder;
    }
    WriteOptionString(kOptRootDir, folder);
    ReloadArchive();
    return true;
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Error ") + e.what());
    return false;
  }
}

void TFlyArchiveClass::SetAutoExportTae3(bool value) {
  FAutoExportTae3.store(value);
  if (Options != nullptr) Options->setBoolean(kOptTae3Enabled, value);
}

std::string TFlyArchiveClass::AutoExportTae3Path() const {
  std::lock_guard lock(settingscs_);
  return FAutoExportTae3Path;
}

bool TFlyArchiveClass::SetAutoExportTae3Path(const std::string& p) {
  std::string folder = StationFolder(p);
  const bool taken = !folder.empty() && ValidateDirWithSlash(folder);
  std::string result;
  {
    std::lock_guard lock(settingscs_);
    if (taken) FAutoExportTae3Path = folder;
    result = FAutoExportTae3Path;
  }
  WriteOptionString(kOptTae3Path, result);
  return taken;
}

std::string TFlyArchiveClass::ErrorMessage() const {
  std::lock_guard lock(settingscs_);
  return FErrorMessage;
}

void TFlyArchiveClass::SetErrorMessage(const std::string& text) {
  std::lock_guard lock(settingscs_);
  FErrorMessage = CutToUtf16Units(text, kErrorMessageUnits);
}

// ------------------------------------------------------------------ listing

void TFlyArchiveClass::ReloadArchive() {
  {
    std::lock_guard lock(statecs_);
    ++FRequests;
    FLoaded.store(alsLoading);
  }
  stateChanged_.notify_all();
  if (Thread) Thread->Resume();
}

TArchiveLoadState TFlyArchiveClass::WaitForListing(std::chrono::milliseconds timeout) {
  std::unique_lock lock(statecs_);
  stateChanged_.wait_for(lock, timeout, [this] { return FLoaded.load() != alsLoading; });
  return FLoaded.load();
}

bool TFlyArchiveClass::WaitForLoadState(TArchiveLoadState wanted,
                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(statecs_);
  return stateChanged_.wait_for(lock, timeout, [&] { return FLoaded.load() == wanted; });
}

void TFlyArchiveClass::SetRetryPause(std::chrono::milliseconds pause) {
  {
    std::lock_guard lock(statecs_);
    FRetryPause = pause;
  }
  if (Thread) Thread->Resume();  // a waiting retry takes the new pause
}

void TFlyArchiveClass::FinishListing(std::uint64_t request, TArchiveLoadState result) {
  {
    std::lock_guard lock(statecs_);
    // A listing asked for while this one ran (a new root, say) runs next;
    // its request keeps alsLoading.
    if (FRequests == request) FLoaded.store(result);
  }
  stateChanged_.notify_all();
}

std::uint32_t TFlyArchiveClass::WorkerLoop(std::atomic<bool>& running) {
  running.store(true);
  TThread* self = TThread::CurrentThread();
  const auto stopRequested = [&running] { return !running.load() || isStopping.load(); };
  // A root that stays unreadable is reported when its error first shows or
  // changes, not at every retry.
  std::string lastReported;
  while (!stopRequested()) {
    TArchiveLoadState state;
    std::chrono::milliseconds pause;
    {
      std::lock_guard lock(statecs_);
      state = FLoaded.load();
      pause = FRetryPause;
    }
    if (state == alsError) {
      // A failed listing is tried again after the pause, not at once.
      const bool woken = self->Suspend(pause);
      if (stopRequested()) break;
      if (woken && LoadState() != alsLoading) continue;
    } else if (state != alsLoading) {
      self->Suspend();
      continue;
    }
    std::uint64_t request;
    {
      std::lock_guard lock(statecs_);
      request = FRequests;
    }
    std::string why;
    bool ok = false;
    try {
      ok = DoLoadArchiveThreaded(stopRequested, &why);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (stopRequested()) break;
    if (ok) {
      int count;
      {
        TSafeLock lock(Data.ListLock());
        count = Data.Count();
      }
      LogMsg("Archive loaded: " + std::to_string(count) + " records");
      lastReported.clear();
      FinishListing(request, alsLoaded);
    } else {
      const std::string report = "Archive read error ((" + ErrorMessage() + ")) " + why;
      if (report != lastReported) ZM_ASSERT_MSG(report);
      lastReported = report;
      FinishListing(request, alsError);
    }
  }
  return kWorkerThreadDone;
}

bool TFlyArchiveClass::DoLoadArchiveThreaded(const std::function<bool()>& stopRequested,
                                             std::string* error) {
  const auto stop = [&] { return isStopping.load() || (stopRequested && stopRequested()); };
  LogMsg("Archive reload initializing...");
  SetErrorMessage({});
  try {
    Data.Clear();
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Ошибка высвобождения памяти данных: ") + e.what());
  }

  LogMsg("Archive directory scanning...");
  SetCurrentDebugString("Archive: scanning");
  std::vector<std::string> files;
  std::string why;
  const auto skippedFolder = [this](const std::string& dir, const std::string& reason) {
    const std::string text = "Ошибка чтения директории архива " + dir + ": " + reason;
    SetErrorMessage(text);
    ZM_ASSERT_MSG(text);
  };
  if (!ScanFilesInDirectory(ArchiveDir(), kFlightFileMask, files, kScanDepth, &why,
                            skippedFolder)) {
    SetErrorMessage("Ошибка чтения директории архива " + why);
    if (error != nullptr) *error = why;
    return false;
  }

  for (const std::string& file : files) {
    if (stop()) {
      if (error != nullptr) *error = "stopped";
      return false;
    }
    SetCurrentDebugString("Archive: reading " + file);
    std::string reason;
    if (!AddFileToArchive(file, &reason)) {
      // One unreadable file is left out; the rest of the archive is listed.
      const std::string text = "Ошибка чтения файла: " + file + ": " + reason;
      SetErrorMessage(text);
      ZM_ASSERT_MSG(text);
    }
  }
  SetCurrentDebugString({});
  Data.SortNewestFirst();
  return true;
}

bool TFlyArchiveClass::AddFileToArchive(const std::string& fileName, std::string* error) {
  LogMsg("Archive adding file " + fileName + "...");
  try {
    auto rec = std::make_unique<TArchiveRecord>();
    if (!FileImportMDRfromZMDF(rec->MDR, fileName, true, error)) return false;
    rec->Filename = fileName;
    Data.Add(std::move(rec));
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

// ------------------------------------------------------------------ flights

namespace {

// The archive file fileName holds the flight of `flight` already: the same
// start time (to the millisecond and beyond: only decoding the same
// reception again gives the very same value), probe and station. A flight
// decoded again from its recording then replaces its earlier copy instead
// of being filed twice. A file that cannot be read holds no flight.
bool HoldsSameFlight(const std::string& fileName, TMeteoDataRecords& flight) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  TMeteoDataRecords filed;
  if (!FileImportMDRfromZMDF(filed, fileName, true, nullptr)) return false;
  TSafeLock lock(flight.RecordLock());
  const TSrcUniData& a = filed.FStation.SRC;
  const TSrcUniData& b = flight.FStation.SRC;
  return flight.FCollectStartTime > 0 && filed.FCollectStartTime == flight.FCollectStartTime &&
         filed.FProbe.Serial == flight.FProbe.Serial &&
         filed.FProbe.SensorSerial == flight.FProbe.SensorSerial &&
         filed.SynoptIndex == flight.SynoptIndex && a.srcECEF_X_m == b.srcECEF_X_m &&
         a.srcECEF_Y_m == b.srcECEF_Y_m && a.srcECEF_Z_m == b.srcECEF_Z_m;
}

}  // namespace

bool TFlyArchiveClass::DoCompleteArchive(TMeteoDataCollector& collector) {
  TDebugStep step("Archive: filing the completed flight");
  double start;
  {
    TSafeLock lock(collector.Data.RecordLock());
    start = collector.Data.GetCollectStartTime();
  }
  const std::string relative = ArchiveRelativeFileName(start, FDateNames);
  bool listed = false;
  if (relative.empty()) {
    ZM_ASSERT_MSG("Archive: the flight's start time is not a date");
  } else {
    std::string fileName = ArchiveDir() + relative;
    const std::string folder = fileName.substr(0, fileName.rfind('/') + 1);
    if (!ValidateDir(fileName)) {
      ZM_ASSERT_MSG("Can't validate archive dir: " + folder);
    } else {
      if (!HoldsSameFlight(fileName, collector.Data)) fileName = FreeArchiveFileName(fileName);
      std::string why;
      if (!FileExportMDRtoZMDF(collector.Data, fileName, &why))
        ZM_ASSERT_MSG("Archive file write error: " + fileName + ": " + why);
      else if (!AddFileToArchive(fileName, &why))
        ZM_ASSERT_MSG("Ошибка чтения файла: " + fileName + ": " + why);
      else
        listed = true;
    }
  }

  if (AutoExportTae3() && !relative.empty()) {
    std::string path = AutoExportTae3Path();
    if (!path.empty() && ValidateDirWithSlash(path)) {
      const std::string report = path + ArchiveTae3FileName(start);
      std::string why;
      if (!FileExportMDRtoTAE3(collector.HData, report, &why))
        LogMsg("Archive: TAE-3 report not written: " + report + " " + why);
    }
  }
  return listed;
}

bool TFlyArchiveClass::DoCompleteArchive() {
  TMeteoDataCollector* collector = DataCollector;
  return collector != nullptr && DoCompleteArchive(*collector);
}

bool TFlyArchiveClass::LoadActiveDataFromArchiveByIndex(int Index, TMeteoDataCollector& collector) {
  const std::string fileName = GetFileName(Index);
  if (fileName.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) {
    LogMsg("Archive: file not found " + fileName);
    return false;
  }
  // The state lock keeps a launch from slipping in between the check and
  // the load (the collector takes it before the record lock, as here).
  struct TStateGuard {
    TMeteoDataCollector& c;
    explicit TStateGuard(TMeteoDataCollector& collector) : c(collector) { c.StateLock(); }
    ~TStateGuard() { c.StateunLock(); }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;
  } guard(collector);
  bool loaded = false;
  try {
    const TDataCollectorState state = collector.State();
    if (state == dcsFly || state == dcsFalling) {
      LogMsg("Archive: a flight is in progress, " + fileName + " is not loaded");
    } else {
      loaded = FileImportMDRfromZMDF(collector.Data, fileName, false);
    }
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG("Ошибка чтения файла: " + fileName + ": " + e.what());
  }
  return loaded;
}

bool TFlyArchiveClass::LoadActiveDataFromArchiveByIndex(int Index) {
  TMeteoDataCollector* collector = DataCollector;
  return collector != nullptr && LoadActiveDataFromArchiveByIndex(Index, *collector);
}

std::string TFlyArchiveClass::GetFileName(int Index) {
  TSafeLock lock(Data.ListLock());
  if (Index < 0 || Index >= Data.Count()) return {};
  return Data.Records[static_cast<std::size_t>(Index)]->Filename;
}

TMeteoDataRecords* TFlyArchiveClass::GetPMDR(int Index) {
  TSafeLock lock(Data.ListLock());
  if (Index < 0 || Index >= Data.Count()) return nullptr;
  return &Data.Records[static_cast<std::size_t>(Index)]->MDR;
}
