// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/PSUControl.h"

#include <atomic>
#include <cstdio>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/SimpleThread.h"
#include "core/UBuffer.h"
#include "core/WorkingLog.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kFirstPort = "COM8";
// Bytes asked of the port per read; a larger burst is taken over several worker rounds.
constexpr int kReadChunk = 128;
constexpr auto kIdleSleep = 40ms;
constexpr auto kReplaySleep = 20ms;
// The backup battery is low at or below this many volts (two readings).
constexpr double kBackupLowVolts = 21.0;
constexpr const char* kShutdownText = "Аварийное завершение работы";

// Written from any thread by SetPowerAlertObserver and read on the worker by DoAlert; null sends
// alerts nowhere.
std::atomic<TPowerAlertObserver*> powerAlertObserver{nullptr};

std::string PortOptionKey() {
  return std::string(TPSUControl::kClassName) + ".com";
}

bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

std::string Volts(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f V", v);
  return buf;
}

}  // namespace

void SetPowerAlertObserver(TPowerAlertObserver* observer) {
  powerAlertObserver.store(observer);
}

// A null actuator is taken from the options. BackupLine ends as the last backup line's index, 4
// with the default lines, or -1 if no line is marked backup.
TPSUControl::TPSUControl(std::unique_ptr<TShutdownActuator> actuator, TDeviceClock& clock)
    : clock_(clock),
      port_(kClassName, clock),
      ReadBuf(std::make_unique<TUBuffer>(kReadBufSize, false)),
      actuator_(actuator ? std::move(actuator) : MakeShutdownActuatorFromOptions()) {
  FComParams.ComName = kFirstPort;
  FComParams.baud = 115200;
  FComParams.parity = 0;
  FComParams.stop = 0;
  FComParams.data = 8;
  {
    std::lock_guard lock(Lines.cs);
    Lines.Lines = DefaultPSULines();
    Lines.Count = static_cast<int>(Lines.Lines.size());
    for (int i = 0; i < Lines.Count; ++i)
      if (Lines.Lines[static_cast<std::size_t>(i)].isBackup) BackupLine = i;
  }
  // Opening under threadcs keeps the worker, which reads the port under that lock, from seeing it
  // half set up.
  Thread = TSimpleThread::CreateWT([this](std::atomic<bool>& running) { return Worker(running); },
                                   kClassName);
  {
    // The first port is a placeholder until the owner sets the configured
    // one: its failure is not worth a line.
    std::lock_guard lock(threadcs);
    if (port_.Open(FComParams, true)) Thread->Resume();
  }
}

TPSUControl::~TPSUControl() {
  // The worker goes first: closing the port while it reads would pull the handle from under it.
  Thread.reset();
  std::lock_guard lock(threadcs);
  port_.Close();
}

TComPortParams TPSUControl::Com() const {
  std::lock_guard lock(threadcs);
  return FComParams;
}

void TPSUControl::SetCom(const TComPortParams& params) {
  {
    std::lock_guard lock(threadcs);
    FComParams = params;
  }
  if (Options) Options->setstr(PortOptionKey(), params.ComName);
  ReopenPort();
}

void TPSUControl::ReopenPort() {
  std::lock_guard lock(threadcs);
  port_.Close();
  // A new line: what was heard on the old one counts no more.
  FNotBackupPowerFirstRcv = false;
  // Power-source, shutdown-episode and overflow state belong to the old port; the first source
  // message on the new one only records the source.
  shutdownEpisode_ = false;
  overflowReported_ = false;
  // Old bytes are dropped so half a message cannot join the new port's first bytes.
  ReadBuf->ResetMarkers();
  // An empty name opens quietly; the worker is resumed only after a successful open.
  if (port_.Open(FComParams, FComParams.ComName.empty())) Thread->Resume();
}

bool TPSUControl::isComOpened() const {
  std::lock_guard lock(threadcs);
  return port_.IsOpen();
}

bool TPSUControl::isOnAlertState() {
  std::lock_guard lock(Lines.cs);
  // Only alertable lines count; DoAlert sets inAllert and a reading that raises nothing clears it.
  for (const TPSUCONTROLLINE& l : Lines.Lines)
    if (l.isAlertable && l.inAllert) return true;
  return false;
}

void TPSUControl::SetOnDataReceive(TPSUCallBack handler) {
  std::lock_guard lock(handlerMutex_);
  // TakeLineReading copies this pointer and calls the handler outside handlerMutex_, so a handler
  // replaced mid-call lives until that call returns.
  FOnDataReceive = handler ? std::make_shared<const TPSUCallBack>(std::move(handler)) : nullptr;
}

void TPSUControl::Resume() {
  if (Thread) Thread->Resume();
}

TPSUCounters TPSUControl::Counters() const {
  std::lock_guard lock(threadcs);
  return counters_;
}

TDevicePortStats TPSUControl::PortStats() const {
  std::lock_guard lock(threadcs);
  return port_.Stats();
}

void TPSUControl::AddDataToinputBuffer(const void* data, std::uint32_t length) {
  if (!data || length == 0) return;
  std::lock_guard lock(threadcs);
  PutBytes(static_cast<const std::uint8_t*>(data), length);
}

void TPSUControl::PutBytes(const std::uint8_t* data, std::uint32_t length) {
  // With 100 bytes offered and 60 stored, overflowBytes grows by 40; the next whole write re-arms
  // the report.
  const std::uint32_t stored = ReadBuf->WriteData(data, length);
  if (stored == length) {
    overflowReported_ = false;
    return;
  }
  counters_.overflowBytes += length - stored;
  // One report per flood, not one per read of it.
  if (!overflowReported_) ZM_ASSERT_MSG(std::string("Com buffer overflow on ") + kClassName);
  overflowReported_ = true;
}

void TPSUControl::ProcessReadBuf() {
  std::lock_guard lock(threadcs);
  for (;;) {
    std::uint8_t m[4];
    // Up to four bytes are looked at; a message leaves the buffer only through ReadMarkermove once
    // whole, so "A12" waits for its last digit.
    const std::uint32_t n = ReadBuf->ReadData(m, 4, false);
    if (n == 0) return;
    if (m[0] == 'S') {
      if (n < 2) return;  // its second byte is still on the way
      ReadBuf->ReadMarkermove(2);
      ++counters_.sourceMessages;
      TakePowerSource(static_cast<char>(m[1]));
    } else if (m[0] >= 'A' && m[0] <= 'E') {
      if (n < 4) return;
      ReadBuf->ReadMarkermove(4);
      if (IsDigit(m[1]) && IsDigit(m[2]) && IsDigit(m[3])) {
        ++counters_.lineMessages;
        TakeLineReading(static_cast<char>(m[0]), m[1] - '0', m[2] - '0', m[3] - '0');
      } else {
        ++counters_.droppedLineMessages;
      }
    } else {
      // One byte at a time resynchronises: in "xxS1" two noise bytes are skipped, then "S1" reads
      // as mains.
      ReadBuf->ReadMarkermove(1);
      ++counters_.noiseBytes;
    }
  }
}

void TPSUControl::TakePowerSource(char c) {
  const bool backup = c == '0';
  // A repeated source announces nothing; the first source message after a port opens only records.
  if (FNotBackupPowerFirstRcv && backup != FBackupPower.load()) {
    ++counters_.sourceChanges;
    LogMsg(std::string("Work::") + kClassName +
           (backup ? ": the station runs on the backup battery" : ": the station runs on mains"));
    // TODO(sounds): play seid_PSU_ON_BACKUP (to backup) or seid_PSU_ON_AC
    // (to mains) through Sound.
  }
  // Mains ends any shutdown episode, so a later low battery logs its first request again.
  if (!backup) shutdownEpisode_ = false;
  FBackupPower = backup;
  FNotBackupPowerFirstRcv = true;
}

void TPSUControl::TakeLineReading(char key, int d1, int d2, int d3) {
  std::shared_ptr<const TPSUCallBack> handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = FOnDataReceive;
  }
  std::lock_guard lock(Lines.cs);
  for (int i = 0; i < Lines.Count; ++i) {
    TPSUCONTROLLINE& l = Lines.Lines[static_cast<std::size_t>(i)];
    if (l.Key != key) continue;
    // Key 'D' with digits 1 2 5 gives (10 + 2 + 0.5) × 2 = 25.0 V.
    const double v = (10.0 * d1 + d2 + d3 / 10.0) * l.koef;
    if (handler) {
      // Distance from the nominal to a limit, 0 when the limit is 0 or below: line A's AlertMax
      // 5.3 against nominal 5 gives 0.3.
      const auto margin = [](double limit, double delta) {
        return static_cast<float>(limit <= 0 ? 0 : delta);
      };
      // The handler runs before Value is updated; the fourth argument is 0 while the stored value
      // is 0, else the new reading itself.
      try {
        (*handler)(i, l.nominal, static_cast<float>(v), l.Value == 0 ? 0.0f : static_cast<float>(v),
                   margin(l.AlertMax, l.AlertMax - l.nominal),
                   margin(l.AlertMin, l.nominal - l.AlertMin), margin(l.Max, l.Max - l.nominal),
                   margin(l.Min, l.nominal - l.Min), l.Name);
      } catch (...) {
        // A report handler's failure is the handler's business.
      }
    }
    l.Value = v;
    // Push puts this reading at Data[0], so Data[1] below is the previous one.
    l.History.Push(v);
    Lines.guilflag = true;

    const bool two = l.History.Count > 1;
    const double h1 = two ? l.History.Data[1] : 0;
    // On backup, E readings 20.8 then 20.6 V qualify; 21.2 then 20.6 do not.
    const bool backupLow =
        FBackupPower.load() && l.isBackup && two && v <= kBackupLowVolts && h1 <= kBackupLowVolts;
    // Any battery reading that does not qualify ends the episode.
    if (l.isBackup && !backupLow) shutdownEpisode_ = false;
    // Each check needs this and the previous reading past the limit. The battery check comes
    // before the low alert: E at 20.8 V twice is under its AlertMin of 21.5 V, yet on backup it
    // asks for a power-off instead.
    if (l.isAlertable && l.Value >= l.AlertMax && l.AlertMax > 0 && two && h1 >= l.AlertMax) {
      DoAlert(i, 1);
    } else if (backupLow) {
      ShutdownPC();
    } else if (l.isAlertable && l.Value <= l.AlertMin && two && h1 <= l.AlertMin &&
               l.AlertMin > 0) {
      DoAlert(i, 0);
    } else {
      // A single spike lands here too, ending the alert so DoAlert can raise it again.
      l.inAllert = false;
    }
  }
}

void TPSUControl::DoAlert(int index, int type) {
  // Runs with Lines.cs held by TakeLineReading.
  TPSUCONTROLLINE& l = Lines.Lines[static_cast<std::size_t>(index)];
  if (l.inAllert) return;
  l.inAllert = true;
  ++counters_.alerts;
  if (!isNotGui.load()) {
    // A high alert (1) on line D, index 3, sends 301.
    if (TPowerAlertObserver* o = powerAlertObserver.load())
      o->OnPowerAlert(kPowerAlertWParam, type + index * 100);
  }
  // TODO(sounds): play seid_PSU_BATTERYLOW for a low alert on the backup
  // line, seid_PSU_LINEALERT otherwise, through Sound.
}

void TPSUControl::ShutdownPC() {
  ++counters_.shutdownRequests;
  const bool first = !shutdownEpisode_;
  shutdownEpisode_ = true;
  // With no backup line the logged voltage is 0.
  const double volts =
      BackupLine >= 0 ? Lines.Lines[static_cast<std::size_t>(BackupLine)].Value : 0;
  if (first)
    LogMsg(std::string(kShutdownText) + ": the backup battery is at " + Volts(volts) +
           "; asking the system to power off");
  // Asked again on every qualifying reading: an earlier request may not
  // have been allowed.
  std::string error;
  const TShutdownResult r = actuator_->PowerOff(error);
  // Only the first result of an episode is logged, though every qualifying reading asks again.
  if (!first) return;
  switch (r) {
    case TShutdownResult::Requested:
      LogMsg("Work::The power-off was accepted");
      break;
    case TShutdownResult::DryRun:
      LogMsg("Work::Dry run (" + std::string(kOptShutdownDryRun) + "): no power-off was asked for");
      break;
    case TShutdownResult::Refused:
      ZM_ASSERT_MSG("The power-off was refused: " + error);
      break;
  }
}

std::uint32_t TPSUControl::Worker(std::atomic<bool>& running) {
  running = true;
  TThread* self = TThread::CurrentThread();
  std::uint8_t _bufr[kReadChunk];
  const auto keepGoing = [&] { return running.load() && !isStopping.load(); };
  while (keepGoing()) {
    const bool replay = isSimulating.load();
    bool open, lost;
    {
      std::lock_guard lock(threadcs);
      lost = port_.IsLost();
      // A lost port is retried only outside a replay; a closed one is never retried here.
      open = port_.IsOpen() || (lost && !replay && port_.RetryIfDue());
    }
    if (!open && !replay) {
      // A lost port is tried again about once a second; a closed one waits
      // until a port is set.
      if (lost) {
        clock_.Sleep(kIdleSleep);
      } else if (self) {
        // Sleeps until Resume, sent after a successful reopen or by the owner.
        self->Suspend();
      }
      continue;
    }
    if (replay) {
      std::uint32_t before;
      {
        std::lock_guard lock(threadcs);
        before = ReadBuf->DataSize();
        ProcessReadBuf();
      }
      // A replay round that consumed nothing pauses, so a half message waiting for its rest does
      // not spin the loop.
      if (before == 0 || ReadBuf->DataSize() == before) clock_.Sleep(kReplaySleep);
    }
    if (!open) continue;
    int n;
    {
      std::lock_guard lock(threadcs);
      // A negative count marks the port lost; the next round retries it.
      n = Read(port_.Handle(), _bufr, kReadChunk);
      if (n < 0) {
        port_.Lost();
        continue;
      }
      // During a replay the live line is drained and not listened to.
      if (n > 0 && !replay) PutBytes(_bufr, static_cast<std::uint32_t>(n));
    }
    // A silent unit costs one read every 40 ms.
    if (n == 0) clock_.Sleep(kIdleSleep);
    // Parsing after the read lets a message split across reads join in the buffer first.
    if (!replay) ProcessReadBuf();
  }
  return kWorkerThreadDone;
}
