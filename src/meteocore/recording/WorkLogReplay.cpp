// SPDX-License-Identifier: GPL-3.0-or-later
// Replay side of the working logger: opening and indexing a protocol file,
// the simulator rounds, dispatch into the hardware controller, the replay
// controls and the pre-flight data of a recording.
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

#include "GlobalVars.h"
#include "HardwareController.h"
#include "SafeLocks.h"
#include "WorkLogger.h"
#include "WorkingLog.h"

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
        if (index.Rejected) ZM_ASSERT_MSG("SSF ERROR: too many bad record headers in " + fileName);
        sim.Records = std::move(index.Records);
        sim.Count = static_cast<int>(sim.Records.size());
        if (sim.Count == 0) sim.Stream.reset();
        sim.LastTisk = Tick();
        sim.Clock = 0;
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
  }
  progressCv.notify_all();
  WakeSimulator();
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
    return TRecordingDate{info.DateTime, h.time};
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

bool TWorkLogger::SimLoadStartParamsData() {
  TStartDataStruct data;
  {
    TSafeLock guard(sim.cs, kSimLockId);
    int found = -1;
    for (int i = 0; i < sim.Count && found < 0; ++i)
      if (sim.Records[static_cast<std::size_t>(i)].hdr.wlType == wlStartData) found = i;
    if (found < 0) return false;
    TWorkerLogRecordHeader h;
    std::vector<uint8_t> payload;
    if (!GetSimData(found, h, false, payload)) return false;
    if (!ReadStartDataRecord(payload, data)) return false;
  }
  TStartDataLink* link = FStartDataLink.load();
  if (!link) return false;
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
    sim.Clock = sim.Records[static_cast<std::size_t>(index)].hdr.time;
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
  if (sim.Position < sim.Count && sim.Count > 0) {
    const uint32_t last = sim.Records.back().hdr.time;
    const uint32_t cur = sim.Records[static_cast<std::size_t>(sim.Position)].hdr.time;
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
    if (!unlimited && static_cast<double>(e.hdr.time) > sim.Clock) {
      if (now > sim.LastTisk) sim.Clock += static_cast<double>(now - sim.LastTisk) * sim.speed;
      sim.LastTisk = now;
      const double ahead = static_cast<double>(e.hdr.time) - sim.Clock;
      if (ahead <= 0) return 0;
      // File time ahead, in real milliseconds at this speed.
      return static_cast<int64_t>(std::ceil(ahead / sim.speed));
    }
    ++sim.Position;
    if (unlimited) {
      sim.Clock = e.hdr.time;
      sim.LastTisk = now;
    }
    std::string error;
    if (!ReadWorkLogPayload(*sim.Stream, e, kSimDataBufSize, payload, error)) {
      ZM_ASSERT_MSG("Simulator format error: " + error);
      NoteSimProgress();
      return 0;
    }
    h = e.hdr;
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
