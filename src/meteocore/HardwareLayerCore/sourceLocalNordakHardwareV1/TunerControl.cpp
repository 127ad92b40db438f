// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/TunerControl.h"

#include <optional>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/SimpleThread.h"
#include "core/UBuffer.h"
#include "flight/DataCollector.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kOptAFC = "Tuner.AFC";
constexpr const char* kOptLNA = "Tuner.LNA";
constexpr const char* kOptLNAAuto = "Tuner.LNAAuto";
constexpr const char* kOptAutoAngle = "Tuner.AutoLNAangle";
constexpr const char* kOptAutoDistance = "Tuner.AutoLNADistance";
// Pause before every worker round; since the stop check follows it, a stop is noticed within one
// pause.
constexpr auto kRoundPause = 10ms;
constexpr std::uint32_t kReplayBufferSize = 1024;

std::string PortOptionKey() {
  return std::string(TTunerControl::kClassName) + ".com";
}

// The serial port as the protocol core sees it.
class TPortIo final : public TTunerIo {
 public:
  // Holds the handle without owning it; the worker makes one per round under portMutex_, so the
  // handle stays valid while used.
  TPortIo(TComHandle h, TDeviceClock& clock) : h_(h), clock_(clock) {}
  int Read(std::uint8_t* buf, int size) override { return ::Read(h_, buf, size); }
  int Write(const std::uint8_t* buf, int size) override { return ::Write(h_, buf, size); }
  void Pause(std::chrono::milliseconds d) override { clock_.Sleep(d); }

 private:
  TComHandle h_;
  TDeviceClock& clock_;
};

// The replay buffer in place of the port: read, never written.
class TReplayIo final : public TTunerIo {
 public:
  explicit TReplayIo(TUBuffer& buf) : buf_(buf) {}
  int Read(std::uint8_t* buf, int size) override {
    return static_cast<int>(buf_.ReadData(buf, static_cast<std::uint32_t>(size), true));
  }
  // Claims every byte written, so the core's send path behaves as on a live port while nothing
  // leaves.
  int Write(const std::uint8_t*, int size) override { return size; }
  void Pause(std::chrono::milliseconds) override {}

 private:
  TUBuffer& buf_;
};

// The automatic rule's decision for the current flight; nothing when the
// rule cannot run (no flight collector).
std::optional<bool> AutoLnaDecision(double angle, double downrange) {
  TMeteoDataCollector* collector = DataCollector;
  if (!collector) return std::nullopt;
  // The records are read under the collector's record lock.
  TSafeLock lock(collector->Data.RecordLock());
  const int count = collector->Data.Count();
  // Too few records answer false rather than nothing, so the amplifier is requested off early in a
  // flight.
  if (count < 3) return false;
  const auto point = [&](int i) {
    const zpUniPacket& p = collector->Data.Data[static_cast<std::size_t>(i)];
    TAutoLnaPoint pt;
    pt.hasPosition = !p.isZeroECEF();
    pt.downRange = p.pdDownRange;
    pt.elevationAngle = p.pdElevationAngle;
    return pt;
  };
  // Only the last two records feed the rule, with the configured angle and downrange.
  return AutoLnaWanted(point(count - 2), point(count - 1), angle, downrange);
}

}  // namespace

// Settings come from the options before the worker starts, and the stored flags are requested only
// after it exists; core_ is given threadcs as its lock.
TTunerControl::TTunerControl(TDeviceClock& clock)
    : clock_(clock),
      simbuf(std::make_unique<TUBuffer>(kReplayBufferSize, false)),
      core_(threadcs),
      port_(kClassName, clock) {
  FComParams.baud = 115200;
  FComParams.ComName = Options ? Options->getstr(PortOptionKey()) : std::string();
  FComParams.parity = 0;
  FComParams.stop = 0;
  FComParams.data = 8;
  {
    std::lock_guard lock(portMutex_);
    // No port configured yet is no failure worth a log line.
    port_.Open(FComParams, FComParams.ComName.empty());
  }
  if (Options) {
    FAutoLnaAngle = Options->getflo(kOptAutoAngle);
    FAutoLnaDownrange = Options->getflo(kOptAutoDistance);
    FisLnaAuto = Options->getBoolean(kOptLNAAuto);
  }
  Thread = TSimpleThread::CreateWT([this](std::atomic<bool>& running) { return Worker(running); },
                                   kClassName);
  if (Options) SetFlags(Options->getBoolean(kOptAFC), Options->getBoolean(kOptLNA));
}

TTunerControl::~TTunerControl() {
  // The worker goes first: it holds portMutex_ and the handle during a round.
  Thread.reset();
  std::lock_guard lock(portMutex_);
  port_.Close();
}

TComPortParams TTunerControl::Com() const {
  std::lock_guard lock(portMutex_);
  return FComParams;
}

void TTunerControl::SetCom(const TComPortParams& params) {
  {
    std::lock_guard lock(portMutex_);
    FComParams = params;
  }
  if (Options) Options->setstr(PortOptionKey(), params.ComName);
  ReopenPort();
}

void TTunerControl::ReopenPort() {
  std::lock_guard lock(portMutex_);
  port_.Close();
  // Marking the tuner unavailable makes isAFC fall back to the requested flag until the new port
  // answers.
  core_.SetUnavailable();
  port_.Open(FComParams, FComParams.ComName.empty());
}

bool TTunerControl::isComOpened() const {
  std::lock_guard lock(portMutex_);
  return port_.IsOpen();
}

TDevicePortStats TTunerControl::PortStats() const {
  std::lock_guard lock(portMutex_);
  return port_.Stats();
}

std::uint32_t TTunerControl::tunerFreq() const {
  return core_.State().Freq;
}

void TTunerControl::SettunerFreq(std::uint32_t hz) {
  core_.SetFrequency(hz);
}

void TTunerControl::SetFlags(bool isAFC, bool isLNA) {
  bool lna = isLNA;
  if (isLnaAuto()) {
    // The automatic rule decides the amplifier; without a flight to decide
    // from, the request stays as it is.
    lna = AutoLnaDecision(AutoLnaAngle(), AutoLnaDownrange()).value_or(core_.State().isLNAset);
  }
  core_.SetFlags(isAFC, lna);
  if (Options) {
    Options->setBoolean(kOptAFC, isAFC);
    // The stored option is the caller's isLNA, not the rule's decision.
    Options->setBoolean(kOptLNA, isLNA);
  }
}

void TTunerControl::SetATTS(bool isAuto1, bool isEn1, bool isAuto2, bool isEn2) {
  core_.SetATTS(isAuto1, isEn1, isAuto2, isEn2);
}

void TTunerControl::SetisLnaAuto(bool v) {
  FisLnaAuto = v;
  if (Options) Options->setBoolean(kOptLNAAuto, v);
  // Turning the rule on applies it at once; turning it off leaves the amplifier as last requested.
  if (v) SetAutoLna();
}

void TTunerControl::SetAutoLnaAngle(double degrees) {
  FAutoLnaAngle = degrees;
  if (Options) Options->setflo(kOptAutoAngle, degrees);
  // Changing a threshold reapplies the rule, which does nothing while it is off.
  SetAutoLna();
}

void TTunerControl::SetAutoLnaDownrange(double metres) {
  FAutoLnaDownrange = metres;
  if (Options) Options->setflo(kOptAutoDistance, metres);
  SetAutoLna();
}

void TTunerControl::SetAutoLna() {
  if (!isLnaAuto()) return;
  // Without a collector nothing is requested; with fewer than three records the amplifier is
  // requested off.
  if (const std::optional<bool> on = AutoLnaDecision(AutoLnaAngle(), AutoLnaDownrange()))
    core_.SetLnaRequest(*on);
}

bool TTunerControl::isAFC() const {
  const TTunerParams t = core_.State();
  return core_.Available() ? t.isAFCread : t.isAFCset;
}

void TTunerControl::AutoLnaCheck() {
  if (!isLnaAuto()) return;
  TMeteoDataCollector* collector = DataCollector;
  if (!collector) return;
  const int count = collector->dlen();
  // The rule reruns only when the record count changed; starting at -1, the first check always
  // runs, even with no records.
  if (count == FAUTODCCNTR) return;
  FAUTODCCNTR = count;
  SetAutoLna();
}

std::uint32_t TTunerControl::Worker(std::atomic<bool>& running) {
  running = true;
  const auto keepGoing = [&] { return running.load() && !isStopping.load(); };
  while (keepGoing()) {
    clock_.Sleep(kRoundPause);
    if (!keepGoing()) break;
    AutoLnaCheck();
    if (isSimulating.load()) {
      // A replay sends nothing to the tuner; its bytes would come from the
      // replay buffer.
      TReplayIo io(*simbuf);
      // The replay round runs without portMutex_, so a reopen during a replay does not wait for
      // it.
      core_.Round(io, true);
      continue;
    }
    std::lock_guard lock(portMutex_);
    // A closed or lost port skips the round unless a retry is due and succeeds.
    if (!port_.IsOpen() && !port_.RetryIfDue()) continue;
    TPortIo io(port_.Handle(), clock_);
    // A failed round marks the port lost for a later retry and the tuner unavailable, so isAFC
    // reports the request meanwhile.
    if (core_.Round(io, false) == TTunerRoundResult::PortFailed) {
      port_.Lost();
      core_.SetUnavailable();
    }
  }
  return kWorkerThreadDone;
}
