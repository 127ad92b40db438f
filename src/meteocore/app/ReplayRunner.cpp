// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplayRunner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "DataCollector.h"
#include "DataDecoderLinein.h"
#include "FlightFile.h"
#include "GlobalVars.h"
#include "TextOut.h"
#include "WorkLogger.h"
#include "WorkingLog.h"

namespace {
constexpr int kPollMs = 200;
constexpr int kLogEveryTicks = 50;  // progress line every 10 s
}  // namespace

double ParseReplaySpeed(const std::string& text) {
  std::string t = text;
  for (char& c : t) {
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v) || v < 0) return 1.0;
  return v;
}

TReplayRunner::TReplayRunner(std::string file, double speed, bool exitOnEnd,
                             std::function<void()> closeProgram, QObject* parent)
    : QObject(parent),
      file_(std::move(file)),
      speed_(speed),
      exitOnEnd_(exitOnEnd),
      closeProgram_(std::move(closeProgram)) {
  flightFile_ = std::filesystem::path(file_).replace_extension(".zmdf").string();
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

bool TReplayRunner::Start() {
  if (!WorkLog || !DataCollector || !ActiveDecode) return false;
  WorkLog->SetSimSpeed(speed_);
  // At full speed the decoder need not pause between its rounds, and decodes
  // as a file is decoded: the same recording gives the same flight.
  if (speed_ == 0) {
    ActiveDecode->SetRoundPause(std::chrono::milliseconds(0));
    ActiveDecode->SetBatchMode(true);
  }
  DataCollector->SetStartRequired(true);
  // Held until the recording's pre-flight data apply, so that its first
  // packets are decoded with the probe coefficients of the recording.
  WorkLog->SetSimPaused(true);
  WorkLog->SelectSimulatorFile(file_);
  if (!isSimulating.load()) {
    WorkLog->SetSimPaused(false);
    LogMsg("Replay: " + file_ + " cannot be replayed");
    return false;
  }
  // The operator asked for this recording: its pre-flight data apply.
  if (WorkLog->HaveStartParamsSavedData()) WorkLog->SimLoadStartParamsData();
  WorkLog->SetSimPaused(false);
  LogMsg("Replay started: " + file_);
  // The flight is dated by the recording's clock, or without one by the sonde's.
  if (const std::optional<TRecordingDate> date = WorkLog->ReplayTimeline().Date()) {
    LogMsg("Replay: the recording was made on " + FormatDayMonthYearTime(date->DateTime, true));
  } else {
    LogMsg("Replay: the recording carries no date; the flight takes the sonde's time (UTC)");
  }
  timer_.start(kPollMs);
  return true;
}

void TReplayRunner::Poll() {
  const TSimStatus s = WorkLog ? WorkLog->SimStatus() : TSimStatus{};
  if (++ticks_ % kLogEveryTicks == 0 && s.Position != lastLoggedPosition_) {
    lastLoggedPosition_ = s.Position;
    LogMsg("Replay: record " + std::to_string(s.Position) + " of " + std::to_string(s.Count) +
           ", packets " + std::to_string(DataCollector ? DataCollector->dlen() : 0));
  }
  // Done once the last record has been handed on (or the replay stopped).
  if (!WorkLog->WaitForSimulationEnd(std::chrono::milliseconds(0))) return;
  timer_.stop();
  Finish();
}

void TReplayRunner::Finish() {
  if (ActiveDecode) {
    ActiveDecode->EndOfInput();
    ActiveDecode->WaitDrained(std::chrono::seconds(60));
    ActiveDecode->SetBatchMode(false);
  }
  const TDataCollectorState state = DataCollector->State();
  if (state == dcsFly || state == dcsFalling) DataCollector->SetStateEx(dcsCompleted);
  LogMsg("Replay finished: " + std::to_string(DataCollector->dlen()) + " packets" +
         (state == dcsPrepare ? ", no launch detected" : ""));
  std::string error;
  if (DataCollector->dlen() > 0) {
    if (FileExportMDRtoZMDF(DataCollector->Data, flightFile_, &error)) {
      LogMsg("Flight saved: " + flightFile_);
    } else {
      LogMsg("Flight not saved: " + flightFile_ + ": " + error);
    }
  }
  if (exitOnEnd_ && closeProgram_) closeProgram_();
}
