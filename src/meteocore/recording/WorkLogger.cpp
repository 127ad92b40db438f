// SPDX-License-Identifier: GPL-3.0-or-later
// Recording side of the working logger: the queue, the writer thread, the
// protocol file and the watch thread.
#include "recording/WorkLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/FolderHelpers.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/ProcessorLoad.h"
#include "core/SafeLocks.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"

namespace {

// "yyyy.mm.dd_hh-nn-ss" of the local time.
std::string LocalTimeFileStem() {
  // The stem has one-second resolution. RecreateLogFile adds a counter suffix when two files share
  // it.
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y.%m.%d_%H-%M-%S", &t);
  return buf;
}

std::string DefaultLogDir() {
  // RecreateLogFile builds names as FDir + stem, so the folder must end in a separator.
  return CheckSlash((GetStationRoot() / "systemlogs").string());
}

// write may store fewer bytes than asked or be interrupted by a signal. The loop goes on after a
// partial write, retries on EINTR and fails only on other errors.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

TWorkLogger::TWorkLogger(TWLTickSource tick)
    : tick_(tick ? std::move(tick) : TWLTickSource(SystemTickCount)),
      simFFT(std::make_unique<THWFFTDataRecord>()) {
  // FStartTick is the zero point of every record's time: QueueRecord stores Tick() - FStartTick.
  FStartTick = Tick();
  SetThreadWatchTarget(&ThreadWatch);
  // Without Options, the log set, the delete flag and the folder keep their defaults, and no
  // protocol file is created here.
  if (Options) {
    FLogSet = static_cast<TWorkLogTypeSet>(Options->getint("wlogging"));
    FDeleteFileIfNoFlyed = Options->getBoolean("WorkLog.DeleteIfnoStart");
    SetDir(Options->getstr("WorkLog.RootDir"));
  }
}

TWorkLogger::~TWorkLogger() {
  // The threads are stopped first and the watch target is cleared. Only then are the queued
  // records flushed and the file closed.
  StopThreads();
  SetThreadWatchTarget(nullptr);
  // Records still queued belong to this run: write them before closing.
  try {
    FinalizeHDDStream();
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Logger free exception: Finalize hdd stream: ") + e.what());
  }
}

void TWorkLogger::BeginWork() {
  {
    std::lock_guard l(threadsMutex);
    // Each thread is created only once, so a repeated BeginWork only resumes the existing ones.
    if (!writer)
      writer = TSimpleThread::CreateWT([this](std::atomic<bool>& r) { return WriterLoop(r); },
                                       "TWorkLogger.WorkLogWriter");
    if (!watch)
      watch = TSimpleThread::CreateWT([this](std::atomic<bool>& r) { return WatchLoop(r); },
                                      "TWorkLogger.ThreadWatch");
    if (!simulator)
      simulator = TSimpleThread::CreateWT([this](std::atomic<bool>& r) { return SimulatorLoop(r); },
                                          "TWorkLogger.SimulatorThread");
    for (auto* t : {writer.get(), watch.get(), simulator.get()}) t->Resume();
  }
  ThreadWatch.AddThread(pthread_self(), "Main process thread");
}

void TWorkLogger::StopThreads() {
  // Simulator, watch, writer: each freed outside threadsMutex (freeing waits
  // for the thread), after it can no longer be woken.
  for (std::unique_ptr<TSimpleThread>* slot : {&simulator, &watch, &writer}) {
    // The thread is moved out under threadsMutex, so WakeWriter and WakeSimulator find null and
    // stop resuming it. It is destroyed after the lock is released, because destruction waits for
    // the thread to end.
    std::unique_ptr<TSimpleThread> t;
    {
      std::lock_guard l(threadsMutex);
      t = std::move(*slot);
    }
    t.reset();
  }
}

void TWorkLogger::WakeWriter() {
  std::lock_guard l(threadsMutex);
  if (writer) writer->Resume();
}

void TWorkLogger::WakeSimulator() {
  std::lock_guard l(threadsMutex);
  if (simulator) simulator->Resume();
}

// ---- queueing --------------------------------------------------------------

void TWorkLogger::LogData(const void* data, int32_t dlen, bool lock, uint8_t wlType) {
  // A negative length, or a null pointer with a nonzero length, is dropped without a message. dlen
  // 0 with null data queues a header-only record.
  if (dlen < 0 || (dlen > 0 && !data)) return;
  if (lock) {
    TSafeLock guard(sim.cs, kSimLockId);
    QueueRecord(data, dlen, wlType);
  } else {
    QueueRecord(data, dlen, wlType);
  }
  WakeWriter();
}

void TWorkLogger::QueueRecord(const void* data, int32_t dlen, uint8_t wlType) {
  // Nothing is queued while no file is open, such as before the first SetDir or after a failed
  // open.
  if (HDDStream < 0) return;
  TWorkerLogRecordHeader h;
  // The time is kept modulo 2^32 ms, about 49.7 days, since construction.
  h.time = static_cast<uint32_t>(Tick() - FStartTick);
  h.wlType = wlType;
  // unzipLen carries the raw payload length. zipLen stays 0 in the queue until the writer
  // compresses the payload.
  h.unzipLen = dlen;
  std::vector<uint8_t> hdr;
  WriteRecordHeader(h, hdr);
  bool stored = false;
  {
    // Header and payload go in together or not at all: half a record would
    // make the writer read the next record's bytes as this one's payload.
    std::lock_guard bufLock(Writebuffer);
    // The sum is computed in 64 bits, so adding the 17 header bytes to dlen cannot overflow.
    const uint64_t need = kWorkLogHeaderSize + static_cast<uint64_t>(dlen);
    if (Writebuffer.FreeSpace() >= need) {
      Writebuffer.WriteData(hdr.data(), static_cast<uint32_t>(hdr.size()));
      if (dlen > 0) Writebuffer.WriteData(data, static_cast<uint32_t>(dlen));
      stored = true;
    }
  }
  // A record that does not fit is dropped whole and reported, and the queue is left as it was.
  if (!stored) ZM_ASSERT_MSG("Logging buffer overflow");
}

void TWorkLogger::WriteStartData() {
  TStartDataLink* link = FStartDataLink.load();
  if (!link) return;
  TStartDataStruct data;
  if (link->GetStartData(data)) WriteStartData(data);
}

void TWorkLogger::WriteStartData(const TStartDataStruct& data) {
  std::vector<uint8_t> bytes;
  WriteStartDataRecord(data, bytes);
  LogData(bytes.data(), static_cast<int32_t>(bytes.size()), true, wlStartData);
}

// ---- writer ----------------------------------------------------------------

uint32_t TWorkLogger::WriterLoop(std::atomic<bool>& running) {
  running = true;
  SetCurrentThreadPriority(tpLowest);
  while (running && !isStopping) {
    // Writes records until fewer than a header's worth of bytes are queued, then sleeps until
    // WakeWriter resumes it.
    if (!WriteOneRecord()) TThread::CurrentThread()->Suspend();
  }
  return kWorkerThreadDone;
}

bool TWorkLogger::WriteOneRecord() {
  // writerMutex keeps Flush and the writer thread from interleaving. Compression runs outside the
  // sim lock, so without it two records could be taken in one order and appended in the other.
  std::lock_guard one(writerMutex);
  TWorkerLogRecordHeader h;
  std::vector<uint8_t> payload;
  {
    TSafeLock guard(sim.cs, kSimLockId);
    if (Writebuffer.DataSize() < kWorkLogHeaderSize) return false;
    uint8_t raw[kWorkLogHeaderSize];
    Writebuffer.ReadData(raw, kWorkLogHeaderSize, true);
    ReadRecordHeader(raw, h);
    // A bad magic, or a length that cannot be in the buffer, means the queue no longer starts at a
    // record boundary. The buffer's markers are reset instead of reading on.
    if (h.magic != wlMagic || h.unzipLen < 0 ||
        static_cast<uint32_t>(h.unzipLen) > Writebuffer.BuferSize() ||
        Writebuffer.DataSize() < static_cast<uint32_t>(h.unzipLen)) {
      Writebuffer.ResetMarkers();
      ZM_ASSERT_MSG("Worker log magic error");
      // Returning true makes the caller try again at once.
      return true;
    }
    payload.resize(static_cast<std::size_t>(h.unzipLen));
    if (h.unzipLen > 0)
      Writebuffer.ReadData(payload.data(), static_cast<uint32_t>(h.unzipLen), true);
  }
  // Compression is the slow part: done without the lock, so producers are
  // never held up by it.
  std::vector<uint8_t> zipped;
  if (!CompressWorkLogPayload(payload.data(), payload.size(), zipped)) {
    ZM_ASSERT_MSG("Worker log write error compression failed");
    return true;
  }
  // The header keeps the queue time, the type and unzipLen; only zipLen is filled in. The file
  // record is therefore the header followed by zipLen compressed bytes.
  h.zipLen = static_cast<int32_t>(zipped.size());
  std::vector<uint8_t> out;
  WriteRecordHeader(h, out);
  out.insert(out.end(), zipped.begin(), zipped.end());

  TSafeLock guard(sim.cs, kSimLockId);
  // A record still on its way when the folder changed goes to the new file:
  // a record is never thrown away for that.
  if (HDDStream < 0) return true;
  // Seeking to the end before each write makes every record an append, wherever the descriptor's
  // offset was left.
  if (::lseek(HDDStream, 0, SEEK_END) < 0 || !WriteAll(HDDStream, out.data(), out.size())) {
    ZM_ASSERT_MSG(std::string("Worker log write error ") + std::strerror(errno));
    return true;
  }
  // Only types that reached the file are recorded here. CloseFileLocked uses the pre-flight bit to
  // decide whether to delete the file.
  WrittenSet |= WorkLogTypeBit(h.wlType);
  return true;
}

void TWorkLogger::Flush() {
  // Returns when WriteOneRecord finds fewer than 17 queued bytes.
  while (WriteOneRecord()) {
  }
}

// ---- protocol file ------------------------------------------------------------

void TWorkLogger::SetDir(const std::string& folder) {
  std::string dir = CheckSlash(folder);
  // An empty or unusable folder falls back to the default. If that also fails, the current folder
  // and file are left as they are.
  if (dir.empty() || !ValidateDir(dir)) dir = DefaultLogDir();
  if (!ValidateDir(dir)) {
    ZM_ASSERT_MSG("Can't validate system log dir: " + dir);
    return;
  }
  {
    TSafeLock guard(sim.cs, kSimLockId);
    FDir = dir;
  }
  if (Options) Options->setstr("WorkLog.RootDir", dir);
  // Every successful SetDir closes the current file and starts a new one, even when the folder is
  // the same.
  RecreateLogFile();
}

void TWorkLogger::SetDeleteFileIfNoFlyed(bool v) {
  FDeleteFileIfNoFlyed = v;
  if (Options) Options->setBoolean("WorkLog.DeleteIfnoStart", v);
}

void TWorkLogger::SetLogSet(TWorkLogTypeSet set) {
  FLogSet = set;
  if (Options) Options->setint("wlogging", static_cast<int32_t>(set));
}

std::string TWorkLogger::Dir() {
  TSafeLock guard(sim.cs, kSimLockId);
  return FDir;
}

std::string TWorkLogger::LogFileName() {
  TSafeLock guard(sim.cs, kSimLockId);
  return HDDStream >= 0 ? FFileName : std::string();
}

TWorkLogTypeSet TWorkLogger::WrittenTypes() {
  TSafeLock guard(sim.cs, kSimLockId);
  return WrittenSet;
}

void TWorkLogger::RecreateLogFile() {
  // The flush runs before the lock is taken here, because WriteOneRecord takes the sim lock for
  // each record itself.
  FinalizeHDDStream();
  TSafeLock guard(sim.cs, kSimLockId);
  // Reset for each file, because a new file has no pre-flight record yet.
  WrittenSet = 0;
  const std::string stem = FDir + LocalTimeFileStem();
  std::string name = stem + ".zmsl";
  // Two files started within one second must not overwrite each other.
  for (int n = 2; std::filesystem::exists(name) && n < 1000; ++n)
    name = stem + "_" + std::to_string(n) + ".zmsl";
  // O_EXCL makes the open fail rather than truncate an existing file. That happens if the name
  // appeared after the exists check, or if all 998 suffixes from _2 to _999 were taken.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    ZM_ASSERT_MSG(std::string("Working log file stream not assigned. Error: ") +
                  std::strerror(errno) + " (" + name + ")");
    return;
  }
  HDDStream = fd;
  FFileName = name;
  // The system-information record is queued right after the descriptor is set, under the same
  // lock, so it comes before the records that LogData queues with its lock taken.
  FSystemInfo = GatherSystemInfo();
  std::vector<uint8_t> bytes;
  WriteSysInfo(FSystemInfo, bytes);
  QueueRecord(bytes.data(), static_cast<int32_t>(bytes.size()), wlSystemInfo);
  WakeWriter();
}

void TWorkLogger::FinalizeHDDStream() {
  // Everything queued so far belongs to the file being closed.
  Flush();
  TSafeLock guard(sim.cs, kSimLockId);
  CloseFileLocked();
}

void TWorkLogger::CloseFileLocked() {
  // A second close finds HDDStream at -1 and does nothing.
  if (HDDStream < 0) return;
  ::close(HDDStream);
  HDDStream = -1;
  // With the delete option on, a file that never received a pre-flight record is removed. Errors
  // from remove are ignored.
  if (FDeleteFileIfNoFlyed && !(WrittenSet & WorkLogTypeBit(wlStartData))) {
    LogMsg("Sonde not flown. Log file will be deleted");
    std::error_code ec;
    std::filesystem::remove(FFileName, ec);
  }
}

// ---- watch thread ------------------------------------------------------------------

uint32_t TWorkLogger::WatchLoop(std::atomic<bool>& running) {
  running = true;
  while (running && !isStopping) {
    ThreadWatch.SampleLoads();
    TThread::CurrentThread()->Suspend(std::chrono::milliseconds(kThreadWatchSampleIntervalMs));
  }
  return kWorkerThreadDone;
}

// ---- global instance ------------------------------------------------------------------

void InitializeWorkLog() {
  // Only one global logger is created; a second call returns at once.
  if (WorkLog) return;
  auto* logger = new TWorkLogger();
  WorkLog = logger;
  // The logger is registered as the hardware event recorder before its threads start.
  SetHardwareEventRecorder(logger);
  logger->BeginWork();
}

void FinalizeWorkLog() {
  TWorkLogger* logger = WorkLog;
  if (!logger) return;
  // The logger is unregistered and the global cleared before deletion, so no new recording reaches
  // a logger being destroyed. The destructor then stops the threads and closes the file.
  SetHardwareEventRecorder(nullptr);
  WorkLog = nullptr;
  delete logger;
}
