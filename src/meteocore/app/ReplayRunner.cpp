// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReplayRunner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/GlobalVars.h"
#include "core/WorkingLog.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/Engine.h"
#include "files/FlightFile.h"
#include "files/TextOut.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "recording/WorkLogger.h"

namespace {
constexpr int kPollMs = 200;
constexpr int kLogEveryTicks = 50;  // progress line every 10 s

// The decoder was handed recorded samples but its sonde type takes whole
// packets from another station and throws samples away: nothing can come
// of the recording.
bool SamplesReachANetworkSonde() {
  TDataDecoderLinein* decoder = ActiveDecode;
  return decoder && decoder->Sondetype() == ddtNetworkTCPIP && decoder->DataReceiverDivider() > 0;
}
}  // namespace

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
  filingFailuresAtStart_ = ArchiveFilingFailures();
  WorkLog->SetSimSpeed(speed_);
  // At full speed the decoder need not pause between its rounds, and decodes
  // as a file is decoded: the same recording gives the same flight.
  if (speed_ == 0) {
    ActiveDecode->SetRoundPause(std::chrono::milliseconds(0));
    ActiveDecode->SetBatchMode(true);
    if (wgscorrector != nullptr) wgscorrector->SetReadInCallingThread(true);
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

void TReplayRunner::Fail(const std::string& reason) {
  failed_ = true;
  LogMsg("Replay: " + reason);
  std::fprintf(stderr, "ZaldekMeteo: %s\n", reason.c_str());
}

void TReplayRunner::StopReplay() {
  done_ = true;
  timer_.stop();
}

void TReplayRunner::Poll() {
  if (done_) return;
  if (SamplesReachANetworkSonde()) {
    // Played on, the recording would only be thrown away record by record.
    StopReplay();
    WorkLog->SelectSimulatorFile({});
    Fail(file_ +
         ": the sonde type is the network sonde, which takes packets from another station "
         "and does not decode recorded samples; choose the sonde with -decoderK7-Neo or "
         "-decoderK7-Navis (option \"decoder\": 1 or 2)");
    if (exitOnEnd_ && closeProgram_) closeProgram_();
    return;
  }
  const TSimStatus s = WorkLog ? WorkLog->SimStatus() : TSimStatus{};
  if (++ticks_ % kLogEveryTicks == 0 && s.Position != lastLoggedPosition_) {
    lastLoggedPosition_ = s.Position;
    LogMsg("Replay: record " + std::to_string(s.Position) + " of " + std::to_string(s.Count) +
           ", packets " + std::to_string(DataCollector ? DataCollector->dlen() : 0));
  }
  // Done once the last record has been handed on (or the replay stopped).
  if (!WorkLog->WaitForSimulationEnd(std::chrono::milliseconds(0))) return;
  Finish();
}

void TReplayRunner::Finish() {
  StopReplay();
  if (ActiveDecode) {
    ActiveDecode->EndOfInput();
    ActiveDecode->WaitDrained(std::chrono::seconds(60));
    ActiveDecode->SetBatchMode(false);
  }
  const TDataCollectorState state = DataCollector->State();
  if (state == dcsFly || state == dcsFalling) DataCollector->SetStateEx(dcsCompleted);
  // Live input after the replay waits for no grid row.
  if (wgscorrector != nullptr) wgscorrector->SetReadInCallingThread(false);
  const int packets = DataCollector->dlen();
  LogMsg("Replay finished: " + std::to_string(packets) + " packets" +
         (state == dcsPrepare ? ", no launch detected" : ""));
  if (state == dcsPrepare) {
    Fail(file_ + ": no launch detected (" + std::to_string(packets) +
         " packets decoded); no flight was completed");
  }
  if (packets > 0) SaveFlight();
  if (exitOnEnd_ && closeProgram_) closeProgram_();
}

bool TReplayRunner::StopForShutdown() {
  if (done_) return true;
  StopReplay();
  // Held where it is: the replay's clock still dates what is completed now.
  if (WorkLog) WorkLog->SetSimPaused(true);
  if (!CompleteFlightInProgress()) return true;
  const bool failedBefore = failed_;
  failed_ = false;
  SaveFlight();
  const bool kept = !failed_;
  failed_ = failed_ || failedBefore;
  return kept;
}

void TReplayRunner::SaveFlight() {
  std::string error;
  if (FileExportMDRtoZMDF(DataCollector->Data, flightFile_, &error)) {
    LogMsg("Flight saved: " + flightFile_);
  } else {
    Fail("flight not saved: " + flightFile_ + ": " + error);
  }
  if (ArchiveFilingFailures() > filingFailuresAtStart_) {
    filingFailuresAtStart_ = ArchiveFilingFailures();
    Fail("the flight could not be filed in the archive (see zmetsysdata/Error.log)");
  }
}
