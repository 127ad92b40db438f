// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TWorkLogger: records everything the hardware layer delivers into a
// protocol file (".zmsl"), and plays such a file back into the hardware
// controller at adjustable speed. One instance per program: the global
// `WorkLog`.
//
// Recording: producers (the controller's event routines on the source
// threads, the collector at flight start) copy a record into a 16 MiB ring
// buffer and return; a lowest-priority writer thread compresses each record
// (zlib, best compression) and appends it to the file. A record that does
// not fit whole is dropped and reported; it never leaves a partial record.
//
// Replay: SelectSimulatorFile indexes a file; with more than one record it
// sets `isSimulating` and the simulator thread dispatches the records on the
// file's own time axis scaled by the speed. The controller then drops live
// events. A speed of 0 (kSimSpeedUnlimited) dispatches as fast as the
// consumer takes the records: each dispatch is a plain call, so a consumer
// that blocks until it has room holds the replay back and nothing is lost.
//
// The replay lock (`sim`, identifier 23) also guards the protocol file and
// WrittenSet, so writing, closing, re-creating and replay control are
// serialised. Public methods are thread-safe unless told otherwise.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HardwareLayerCore/HWEventRecorder.h"
#include "HardwareLayerCore/HardwareRecords.h"
#include "core/ReadOnlyFileStream.h"
#include "core/SimpleThread.h"
#include "core/ThreadWatch.h"
#include "core/UBuffer.h"
#include "recording/ReplayTimeline.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogRecords.h"

class THardwareController;

// Milliseconds of a monotonic clock; tests inject their own.
using TWLTickSource = std::function<uint64_t()>;

inline constexpr uint32_t kWorkLogBufferSize = 0x1000000;  // 16 MiB
inline constexpr int32_t kSimDataBufSize = 3'000'001;      // largest replayed payload
inline constexpr int kSimLockId = 23;
inline constexpr double kSimSpeedUnlimited = 0.0;

// Where the pre-flight record comes from and goes back to: the data
// collector implements it.
class TStartDataLink {
 public:
  virtual ~TStartDataLink() = default;
  // Fills data with the probe parameters and the station's ground data.
  // False when there is nothing to record.
  virtual bool GetStartData(TStartDataStruct& data) = 0;
  // Applies replayed pre-flight data; the ground pressure only when
  // applyPressure. The collector then recomputes its ground wind.
  virtual void ApplyStartData(const TStartDataStruct& data, bool applyPressure) = 0;
};

// Replay state, guarded by cs.
struct TSimulCtrlrec {
  std::recursive_mutex cs;
  std::unique_ptr<TCachedFileStream> Stream;
  int Count = 0;
  int Position = 0;
  double Clock = 0;       // ms on the file's time axis
  uint64_t LastTisk = 0;  // tick when Clock was last advanced
  double speed = 1.0;
  std::vector<TSimulRecord> Records;
  bool HaveStartParamsSavedData();
};

// What the status line of the replay shows.
struct TSimStatus {
  bool Active = false;
  int Position = 0;
  int Count = 0;
  double Speed = 1.0;
  int RemainingSeconds = 0;  // file time from the current to the last record
  int Skipped = 0;           // records whose payload could not be read (damaged)
};

class TWorkLogger : public THWEventRecorder {
 public:
  // Notes the start tick and, when the options store exists, opens the
  // first protocol file in "WorkLog.RootDir" (queueing the system
  // information) and reads "wlogging" and "WorkLog.DeleteIfnoStart".
  explicit TWorkLogger(TWLTickSource tick = {});
  // Stops the threads, writes what is still queued, closes the file (with
  // the deletion rule).
  ~TWorkLogger() override;
  TWorkLogger(const TWorkLogger&) = delete;
  TWorkLogger& operator=(const TWorkLogger&) = delete;

  // Starts (or wakes) the writer, watch and simulator threads and lists the
  // calling (main) thread in the thread watch as "Main process thread".
  void BeginWork();

  // Queues one record. Returns at once when no protocol file is open. A
  // record that does not fit in the queue whole is dropped with "Logging
  // buffer overflow". lock: take the replay lock (producers pass true).
  void LogData(const void* data, int32_t dlen, bool lock, uint8_t wlType) override;
  // Builds the pre-flight record from the start-data link and queues it.
  void WriteStartData();
  void WriteStartData(const TStartDataStruct& data);

  // Settings, each stored in its option at once.
  void SetDir(const std::string& folder);  // "WorkLog.RootDir"; starts a new file
  void SetDeleteFileIfNoFlyed(bool v);     // "WorkLog.DeleteIfnoStart"
  void SetLogSet(TWorkLogTypeSet set);     // "wlogging"
  bool DeleteFileIfNoFlyed() const { return FDeleteFileIfNoFlyed.load(); }
  TWorkLogTypeSet LogSet() const { return FLogSet.load(); }
  std::string Dir();
  // The open protocol file, empty when none.
  std::string LogFileName();
  TWorkLogTypeSet WrittenTypes();

  // Starts replaying fileName, or stops replaying with an empty or missing
  // name. The replay is active (isSimulating) when the file's index holds
  // more than one record. Damage skipped by the index is logged once.
  void SelectSimulatorFile(const std::string& fileName);
  // Applies the file's first readable pre-flight record through the
  // start-data link. False when there is none (or no link). A damaged one
  // is logged and, when problem is given, named there ("the pre-flight
  // record (record N at offset X) is damaged: reason").
  bool SimLoadStartParamsData(std::string* problem = nullptr);
  bool HaveStartParamsSavedData() { return sim.HaveStartParamsSavedData(); }
  // Reads and inflates index entry `index`. lock: take the replay lock.
  bool GetSimData(int index, TWorkerLogRecordHeader& header, bool lock, std::vector<uint8_t>& dest);

  // Replay controls.
  // Holds the replay where it is (nothing is dispatched) until released, e.g.
  // while the pre-flight data of a newly selected file are applied first.
  void SetSimPaused(bool paused);
  bool SimPaused() const { return simPaused.load(); }
  void SetSimSpeed(double speed);  // negative values are refused
  double SimSpeed();
  void SimSeek(int index);  // position, clock and LastTisk to that entry
  TSimStatus SimStatus();
  // Waits until the replay has dispatched its last record or stopped.
  bool WaitForSimulationEnd(std::chrono::milliseconds timeout);

  // One round of the simulator at tick `now`: dispatches at most one due
  // record. Returns the milliseconds to wait before the next round (0 = go
  // on at once), or -1 when there is nothing to do until woken (no replay,
  // or the end of the file). The simulator thread calls it; a caller that
  // drives a replay itself (without BeginWork) may call it from one thread.
  int64_t SimulateStep(uint64_t now);

  // Where replayed records go; nullptr = the global `Hardware`.
  void SetReplayTarget(THardwareController* target) { FReplayTarget.store(target); }
  // The stream position, in the decoder's numbering of its input (the
  // SRC.Ticks of its packets), that the next telemetry sample handed on
  // will get. With it set, every replayed telemetry record is noted in the
  // replay's timeline before it is handed on. Empty removes it.
  void SetReplayStreamPosition(std::function<int64_t()> position);
  // The replayed recording's clock: its date (from its system-information
  // record) and the records whose samples were handed on so far. Started
  // afresh by SelectSimulatorFile.
  const TReplayTimeline& ReplayTimeline() const { return FReplayTimeline; }
  void SetStartDataLink(TStartDataLink* link) { FStartDataLink.store(link); }

  // The thread watch list, sampled by the watch thread every
  // kThreadWatchSampleIntervalMs. Installed as the process's list while the
  // logger exists, so worker threads register themselves in it.
  void BeginWathThread(TThreadHandle handle, std::string_view description) {
    ThreadWatch.AddThread(handle, description);
  }
  void EndWathThread(TThreadHandle handle) { ThreadWatch.DelThread(handle); }
  TThreadWatchArray ThreadWatch;

  const TWLRecordSysInfo& SystemInfo() const { return FSystemInfo; }
  static std::string WorkLogTypeAsString(uint8_t type) { return ::WorkLogTypeAsString(type); }

  // Writes out everything queued so far (waits for the writer, or writes on
  // the calling thread when the writer does not run). For shutdown and tests.
  void Flush();

 private:
  uint64_t Tick() const { return tick_(); }
  void QueueRecord(const void* data, int32_t dlen, uint8_t wlType);
  uint32_t WriterLoop(std::atomic<bool>& running);
  uint32_t WatchLoop(std::atomic<bool>& running);
  uint32_t SimulatorLoop(std::atomic<bool>& running);
  // Wakes a worker thread that waits for work (nothing before BeginWork).
  void WakeWriter();
  void WakeSimulator();
  void StopThreads();
  // Takes one queued record and writes it; false when the queue holds none.
  bool WriteOneRecord();
  void RecreateLogFile();
  void FinalizeHDDStream();
  void CloseFileLocked();
  void DispatchRecord(const TWorkerLogRecordHeader& h, const std::vector<uint8_t>& payload);
  // Logs what the index of a file to replay skipped or repaired.
  static void ReportIndexDamage(const std::string& fileName, const TWorkLogIndexResult& index);
  void NoteSimProgress();

  TWLTickSource tick_;
  uint64_t FStartTick = 0;
  TWLRecordSysInfo FSystemInfo;

  TSimulCtrlrec sim;   // its cs also guards the fields below up to WrittenSet
  int HDDStream = -1;  // the open protocol file
  std::string FFileName;
  std::string FDir;  // protocol folder with a trailing "/"
  TWorkLogTypeSet WrittenSet = 0;

  TUBuffer Writebuffer{kWorkLogBufferSize, false};
  std::mutex writerMutex;  // one record taken and written at a time
  std::atomic<TWorkLogTypeSet> FLogSet{0};
  std::atomic<bool> FDeleteFileIfNoFlyed{false};

  std::atomic<THardwareController*> FReplayTarget{nullptr};
  std::atomic<bool> simPaused{false};
  std::atomic<TStartDataLink*> FStartDataLink{nullptr};
  std::unique_ptr<THWFFTDataRecord> simFFT;  // used by the one replaying thread
  TReplayTimeline FReplayTimeline;
  std::mutex positionMutex;  // streamPosition_; a leaf lock
  std::function<int64_t()> streamPosition_;
  // The date of the recording being opened: its first system-information
  // record, none when it has none with a date. Caller holds the sim lock.
  std::optional<TRecordingDate> ReadRecordingDateLocked();

  std::mutex progressMutex;
  std::condition_variable progressCv;
  int simDone = 0;  // records finished (dispatched or skipped)
  int simTotal = 0;
  int simSkipped = 0;  // records whose payload could not be read

  // The worker threads, created by BeginWork. threadsMutex guards the
  // pointers, so a wake never reaches a thread being freed.
  std::mutex threadsMutex;
  std::unique_ptr<TSimpleThread> writer;
  std::unique_ptr<TSimpleThread> watch;
  std::unique_ptr<TSimpleThread> simulator;
};

// Creates the global `WorkLog`, installs it as the hardware controller's
// recorder and starts its threads / undoes that and frees it.
void InitializeWorkLog();
void FinalizeWorkLog();
