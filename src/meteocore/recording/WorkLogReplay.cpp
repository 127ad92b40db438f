// SPDX-License-Identifier: GPL-3.0-or-later
// Replay side of the working logger: opening and indexing a protocol file,
// the simulator rounds, dispatch into the hardware controller, the replay
// controls and the pre-flight data of a recording.
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

#include "HardwareLayerCore/HardwareController.h"
#include "core/GlobalVars.h"
#include "core/SafeLocks.h"
#include "core/WorkingLog.h"
#include "recording/WorkLogger.h"

bool TSimulCtrlrec::HaveStartParamsSavedData() {
  TSafeLock guard(cs, kSimLockId);
  for (int i = 0; i < Count; ++i)
    if (Records[static_cast<std::size_t>(i)].hdr.wlType == wlStartData) return true;
  return false;
}

void TWorkLogger::SelectSimulatorFile(const std::string& fileName) {
  isSimulating = false;
  {
    TSafeLock guard(sim.cs, kSimLockId);
    sim.Stream.reset();
    sim.Records.clear();
    sim.Count = 0;
    sim.Position = 0;
    try {
      std::error_code ec;
      if (!fileName.empty() && std::filesystem::is_regular_file(fileName, ec)) {
        sim.Stream = std::make_unique<TCachedFileStream>(fileName, 0);
        TWorkLogIndexResult index = BuildWorkLogIndex(*sim.Stream);
        if (index.Rejected) {
          ZM_ASSERT_MSG("SSF ERROR: no telemetry record near the start of " + fileName);
        }
        ReportIndexDamage(fileName, index);
        sim.Records = std::move(index.Records);
        sim.Count = static_cast<int>(sim.Records.size());
        if (sim.Count == 0) sim.Stream.reset();
        sim.LastTisk = Tick();
        // The file's clock starts at its first record: a file started while
        // the program had run for hours begins with its first record, not
        // after hours of waiting.
        sim.Clock = sim.Count > 0 ? sim.Records.front().time : 0;
        if (sim.Count > 1) isSimulating = true;
      }
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG(std::string("SSF ERROR: ") + e.what());
      sim.Stream.reset();
      sim.Records.clear();
      sim.Count = 0;
    }
    FReplayTimeline.Start(ReadRecordingDateLocked());
    std::lock_guard p(progressMutex);
    simDone = 0;
    simTotal = sim.Count;
    simSkipped = 0;
  }
  progressCv.notify_all();
  WakeSimulator();
}

void TWorkLogger::ReportIndexDamage(const std::string& fileName, const TWorkLogIndexResult& index) {
  const std::string damage = DescribeWorkLogDamage(index);
  if (!damage.empty()) LogMsg("Replay: " + fileName + ": " + damage);
  if (index.Truncated) {
    LogMsg("Replay: " + fileName + " ends inside a record; the complete records are replayed");
  }
  if (index.Damage.empty()) return;
  for (const TSimulRecord& e : index.Records)
    if (e.hdr.wlType == wlStartData) return;
  LogMsg("Replay: " + fileName +
         ": no pre-flight record among the undamaged records; the pre-flight data in use are kept");
}

std::optional<TRecordingDate> TWorkLogger::ReadRecordingDateLocked() {
  for (int i = 0; i < sim.Count; ++i) {
    if (sim.Records[static_cast<std::size_t>(i)].hdr.wlType != wlSystemInfo) continue;
    TWorkerLogRecordHeader h;
    std::vector<uint8_t> payload;
    TWLRecordSysInfo info;
    // Only the first one counts: a damaged one leaves the recording undated.
    if (!GetSimData(i, h, false, payload) || !ReadSysInfo(payload, info)) return std::nullopt;
    if (!std::isfinite(info.DateTime) || info.DateTime <= 0) return std::nullopt;
    // The record's replay time: a damaged time field must not date the flight.
    return TRecordingDate{info.DateTime, sim.Records[static_cast<std::size_t>(i)].time};
  }
  return std::nullopt;
}

void TWorkLogger::SetReplayStreamPosition(std::function<int64_t()> position) {
  std::lock_guard lock(positionMutex);
  streamPosition_ = std::move(position);
}

bool TWorkLogger::GetSimData(int index, TWorkerLogRecordHeader& header, bool lock,
                             std::vector<uint8_t>& dest) {
  std::optional<TSafeLock> guard;
  if (lock) guard.emplace(sim.cs, kSimLockId);
  if (!sim.Stream || index < 0 || index >= sim.Count) return false;
  const TSimulRecord& entry = sim.Records[static_cast<std::size_t>(index)];
  header = entry.hdr;
  std::string error;
  if (!ReadWorkLogPayload(*sim.Stream, entry, kSimDataBufSize, dest, error)) {
    ZM_ASSERT_MSG("Simulator format error: " + error);
    return false;
  }
  return true;
}

namespace {

// A pre-flight record whose numbers are not numbers was damaged.
bool StartDataIsFinite(const TStartDataStruct& d) {
  for (double v : {d.CoefA, d.CoefB, d.CoefC, d.StatX, d.StatY, d.StatZ, d.StatWind, d.StatDir,
                   d.pressure, d.GroundTemperature, d.GroundHumidity})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

bool TWorkLogger::SimLoadStartParamsData(std::string* problem) {
  TStartDataStruct data;
  bool found = false;
  std::string damaged;  // the first damaged pre-flight record, named
  {
    TSafeLock guard(sim.cs, kSimLockId);
    for (int i = 0; i < sim.Count && !found; ++i) {
      const TSimulRecord& e = sim.Records[static_cast<std::size_t>(i)];
      if (e.hdr.wlType != wlStartData) continue;
      std::vector<uint8_t> payload;
      std::string error;
      if (ReadWorkLogPayload(*sim.Stream, e, kSimDataBufSize, payload, error)) {
        if (!ReadStartDataRecord(payload, data)) {
          error = "empty payload";
        } else if (!StartDataIsFinite(data)) {
          error = "values that are not numbers";
        } else {
          found = true;
          break;
        }
      }
      if (damaged.empty()) {
        damaged = "the pre-flight record (record " + std::to_string(i + 1) + " at offset " +
                  std::to_string(e.offset) + ") is damaged: " + error;
      }
    }
  }
  if (!damaged.empty()) {
    LogMsg("Replay: " + damaged +
           (found ? "; a later pre-flight record of the file is applied instead"
                  : "; the pre-flight data in use are kept"));
    if (problem) *problem = damaged;
  }
  TStartDataLink* link = FStartDataLink.load();
  if (!found || !link) return false;
  link->ApplyStartData(data, data.pressure > 0);
  return true;
}

// ---- controls ------------------------------------------------------------------

void TWorkLogger::SetSimPaused(bool paused) {
  {
    TSafeLock guard(sim.cs, kSimLockId);
    simPaused.store(paused);
    // The file's clock does not run while the replay is held.
    sim.LastTisk = Tick();
  }
  if (!paused) WakeSimulator();
}

void TWorkLogger::SetSimSpeed(double speed) {
  if (!(speed >= 0)) return;  // negative or NaN
  {
    TSafeLock guard(sim.cs, kSimLockId);
    // Advance the clock at the old speed up to now, so the change does not
    // rescale time that has already passed.
    const uint64_t now = Tick();
    if (sim.speed > 0 && now > sim.LastTisk)
      sim.Clock += static_cast<double>(now - sim.LastTisk) * sim.speed;
    sim.LastTisk = now;
    sim.speed = speed;
  }
  WakeSimulator();
}

double TWorkLogger::SimSpeed() {
  TSafeLock guard(sim.cs, kSimLockId);
  return sim.speed;
}

void TWorkLogger::SimSeek(int index) {
  {
    TSafeLock guard(sim.cs, kSimLockId);
    if (index < 0 || index >= sim.Count) return;
    sim.Position = index;
    sim.Clock = sim.Records[static_cast<std::size_t>(index)].time;
    sim.LastTisk = Tick();
    std::lock_guard p(progressMutex);
    simDone = index;
  }
  WakeSimulator();
}

TSimStatus TWorkLogger::SimStatus() {
  TSafeLock guard(sim.cs, kSimLockId);
  TSimStatus s;
  s.Active = isSimulating;
  s.Position = sim.Position;
  s.Count = sim.Count;
  s.Speed = sim.speed;
  {
    std::lock_guard p(progressMutex);
    s.Skipped = simSkipped;
  }
  if (sim.Position < sim.Count && sim.Count > 0) {
    const uint32_t last = sim.Records.back().time;
    const uint32_t cur = sim.Records[static_cast<std::size_t>(sim.Position)].time;
    s.RemainingSeconds = last > cur ? static_cast<int>((last - cur) / 1000) : 0;
  }
  return s;
}

bool TWorkLogger::WaitForSimulationEnd(std::chrono::milliseconds timeout) {
  std::unique_lock l(progressMutex);
  return progressCv.wait_for(l, timeout, [&] { return simDone >= simTotal || !isSimulating; });
}

void TWorkLogger::NoteSimProgress() {
  {
    TSafeLock guard(sim.cs, kSimLockId);
    std::lock_guard p(progressMutex);
    simDone = sim.Position;
  }
  progressCv.notify_all();
}

// ---- simulator rounds ------------------------------------------------------------

namespace {

// The record types the replay hands on (DispatchRecord).
bool IsDispatchedType(uint8_t type) {
  return type == wl_OLD_Telemetry || type == wl_HAL_TELEMETRY || type == wl_HAL_TUNER_STATE ||
         type == wl_HAL_PSULINES || type == wl_HAL_FFT;
}

}  // namespace

int64_t TWorkLogger::SimulateStep(uint64_t now) {
  TWorkerLogRecordHeader h;
  std::vector<uint8_t> payload;
  {
    TSafeLock guard(sim.cs, kSimLockId);
    if (!isSimulating || !sim.Stream || simPaused.load()) return -1;
    if (sim.Position >= sim.Count) return -1;  // at the end: idle until a seek or a new file
    const TSimulRecord& e = sim.Records[static_cast<std::size_t>(sim.Position)];
    if (e.hdr.unzipLen < 0 || e.hdr.unzipLen > kSimDataBufSize) {
      ++sim.Position;
      NoteSimProgress();
      return 0;
    }
    const bool unlimited = sim.speed <= 0;
    if (!unlimited && static_cast<double>(e.time) > sim.Clock) {
      if (now > sim.LastTisk) sim.Clock += static_cast<double>(now - sim.LastTisk) * sim.speed;
      sim.LastTisk = now;
      const double ahead = static_cast<double>(e.time) - sim.Clock;
      if (ahead <= 0) return 0;
      // File time ahead, in real milliseconds at this speed.
      return static_cast<int64_t>(std::ceil(ahead / sim.speed));
    }
    ++sim.Position;
    if (unlimited) {
      sim.Clock = e.time;
      sim.LastTisk = now;
    }
    if (!IsDispatchedType(e.hdr.wlType)) {
      // Nothing to hand on: its payload is not even read.
      NoteSimProgress();
      return 0;
    }
    std::string error;
    if (!ReadWorkLogPayload(*sim.Stream, e, kSimDataBufSize, payload, error)) {
      ZM_ASSERT_MSG("Simulator format error: " + error);
      {
        std::lock_guard p(progressMutex);
        ++simSkipped;
      }
      NoteSimProgress();
      return 0;
    }
    h = e.hdr;
    h.time = e.time;  // the time the replay gives it, for dating its samples
  }
  // Handed on without the replay lock: a consumer that blocks until it has
  // room (or that records pre-flight data meanwhile) must not stall the
  // recorder or the controls.
  DispatchRecord(h, payload);
  NoteSimProgress();
  return 0;
}

void TWorkLogger::DispatchRecord(const TWorkerLogRecordHeader& h,
                                 const std::vector<uint8_t>& payload) {
  THardwareController* target = FReplayTarget.load();
  if (!target) target = Hardware;
  if (!target) return;
  const char* step = "";
  try {
    switch (h.wlType) {
      case wl_OLD_Telemetry:
      case wl_HAL_TELEMETRY:
        step = h.wlType == wl_OLD_Telemetry ? "Data segment: old telemetry record"
                                            : "Data segment: hal telemetry";
        {
          std::function<int64_t()> position;
          {
            std::lock_guard lock(positionMutex);
            position = streamPosition_;
          }
          if (position) FReplayTimeline.NoteBlock(position(), h.time);
        }
        target->sim_TelemetryReceived(reinterpret_cast<const int8_t*>(payload.data()),
                                      static_cast<int32_t>(payload.size()));
        break;
      case wl_HAL_TUNER_STATE: {
        step = "Data segment: hal tuner state";
        THardwareSSTunerState st;
        if (ReadTunerState(payload, st)) target->sim_TunerChangeState(&st);
        break;
      }
      case wl_HAL_PSULINES: {
        step = "Data segment: hal psu lines";
        THWVOLT_CTRL_LINE_RECORD line;
        if (ReadVoltLineRecord(payload, line)) target->sim_PSULineCllBack(&line);
        break;
      }
      case wl_HAL_FFT:
        step = "Data segment: hal fft";
        // A frame shorter than its header plus its own count is skipped.
        if (ReadFFTRecord(payload, *simFFT)) target->sim_FFTCallBack(simFFT.get());
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Exception while simulating. Info: ") + step + ", " + e.what());
  }
}

uint32_t TWorkLogger::SimulatorLoop(std::atomic<bool>& running) {
  running = true;
  while (running && !isStopping) {
    int64_t wait = 0;
    try {
      wait = SimulateStep(Tick());
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG(std::string("simulator error: ") + e.what());
      wait = 40;
    }
    if (wait < 0) {
      TThread::CurrentThread()->Suspend();
    } else if (wait > 0) {
      TThread::CurrentThread()->Suspend(std::chrono::milliseconds(wait));
    }
  }
  return kWorkerThreadDone;
}
