// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "archive/FlyArchive.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/StationFolder.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "decoder/CollectorDecoderLink.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/EngineFlightClock.h"
#include "engine/EngineStartDataLink.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/WindLayerPerformer.h"
#include "flight/ZMetMathBinding.h"
#include "recording/WorkLogger.h"

namespace {

// Helpers of the engine that have no global of their own.
std::unique_ptr<TCollectorDecoderLink> decoderLink;
std::unique_ptr<TCollectorStartDataLink> startDataLink;
std::unique_ptr<TEngineFlightClock> flightClock;
std::atomic<int> archiveFilingFailures{0};

// Frees one engine object; an exception is logged with its prefix and the
// sequence goes on with the next object.
template <typename T>
void FreeGuarded(T*& global, const char* prefix) {
  T* obj = global;
  global = nullptr;
  try {
    delete obj;
  } catch (const std::exception& e) {
    LogMsg(std::string(prefix) + e.what());
  } catch (...) {
    LogMsg(std::string(prefix) + "unknown exception");
  }
}

}  // namespace

TSondeType SelectedSondeType() {
  if (GetParamStrIndex("-decoderK7-Neo") > 0) return ddtTZKK7_Neo;
  if (GetParamStrIndex("-decoderK7-Navis") > 0) return ddtTZKK7_NV08C;
  int opt = Options ? Options->getint("decoder") : 0;
  if (opt == 0) return ddtNetworkTCPIP;
  if (opt == 1) return ddtTZKK7_Neo;
  return ddtTZKK7_NV08C;
}

void InitMeteoEngine() {
  // Working logger with the telemetry recording; it records every hardware
  // event from here on.
  InitializeWorkLog();
  if (WorkLog) WorkLog->BeginWork();
  // TODO(shared-variables): the shared variables are created here.
  // Wind limiter: lives to process exit, like the shared variables.
  if (!WindPerformer) WindPerformer = new TWindLayerPerformer(Options);
  // TODO(sounds): the sound controller and input player are created here;
  // their option values are read already:
  if (Options) {
    InPlayNSEn = Options->getBoolean("IO.playinput.nce");
    InPlayNSLevel = Options->Getinteger("IO.playinput.nsl", -120);
  }
  try {
    wgscorrector = new TWGS84EGMCorrector();
  } catch (const std::exception&) {
    ZM_ASSERT_MSG("CRITICAL::WGS84 corrector error!!");
    std::_Exit(0);
  }
  // Without the smoothing library the track smoothing falls back to copying.
  if (!InitializeRadioMathLib()) ZM_ASSERT_MSG("Zaldek math dll init error");
  // TODO(raw-telemetry-server), TODO(station-data-server), TODO(printing),
  // TODO(extensions): the raw telemetry server, the station data server and
  // client, the print controller and the extension manager are created here.
  DataCollector =
      new TMeteoDataCollector(TDataCollectorLinks{Options, wgscorrector, WindPerformer});
  startDataLink = std::make_unique<TCollectorStartDataLink>(*DataCollector);
  if (WorkLog) WorkLog->SetStartDataLink(startDataLink.get());
  // The flight archive files every completed flight.
  Archive = new TFlyArchiveClass();
  archiveFilingFailures.store(0);
  DataCollector->SetOnFlightCompleted([](TMeteoDataCollector& collector) {
    TFlyArchiveClass* archive = Archive;
    if (archive && !archive->DoCompleteArchive(collector)) archiveFilingFailures.fetch_add(1);
  });
  Hardware = new THardwareController(Options ? Options->getstr("hwcomplex.name") : std::string());
  decoderLink = std::make_unique<TCollectorDecoderLink>(*DataCollector, wgscorrector);
  TDecoderHooks hooks;
  THardwareController* hw = Hardware;
  hooks.TelemetryReceived = [hw] { hw->TelemetryReceived(); };
  hooks.TunerGetDBM = [hw] { return hw->TunerDBMLevel(); };
  ActiveDecode = new TDataDecoderLinein(SelectedSondeType(), decoderLink.get(), hooks);
  TDataDecoderLinein* decoder = ActiveDecode;
  DataCollector->SetShownFrameReset([decoder] { decoder->ResetShownFrameCounter(); });
  // The flight's times: the station's clock live, the input's own clock
  // when a recording or raw samples are decoded.
  flightClock = std::make_unique<TEngineFlightClock>(*DataCollector, WorkLog);
  if (WorkLog) WorkLog->SetReplayStreamPosition([decoder] { return decoder->StreamPosition(); });
  // The start data record marks the station's recording as a flown sonde;
  // input received earlier is not recorded, so it gets none.
  DataCollector->SetOnFlightStarted([](TMeteoDataCollector&) {
    TWorkLogger* log = WorkLog;
    if (log && flightClock && flightClock->InputIsLive()) log->WriteStartData();
  });
  DataCollector->SetReceiverReader([hw] {
    TReceiverReading r;
    r.Freq = static_cast<std::uint32_t>(hw->TunerFrequency());
    r.RSSI1 = static_cast<std::uint16_t>(hw->TunerRSSILevel());
    r.RSSI2 = r.RSSI1;
    r.RSSIDBM = hw->TunerDBMLevel();
    return r;
  });
  // From here on every block of received samples goes to the decoder.
  Hardware->SetOnTelemetryReceived([decoder](const int8_t* buf, int32_t len) {
    // A replay may run faster than the decoder: it waits for room instead
    // of losing samples (until the decoder stops). A live source never
    // waits here.
    if (isSimulating.load() && len > 0) {
      decoder->WaitForQueueSpace(static_cast<std::uint32_t>(len));
    }
    decoder->DataReceive(buf, len);
  });
}

void FinalizeEngineObjects() {
  // The decoder first: its thread stops before anything it feeds goes away.
  if (Hardware) Hardware->SetOnTelemetryReceived({});
  if (DataCollector) DataCollector->SetShownFrameReset({});
  if (WorkLog) WorkLog->SetReplayStreamPosition({});
  // Every global is cleared before its object goes, so that nothing reaches
  // an object being freed through it.
  TDataDecoderLinein* decoder = ActiveDecode;
  ActiveDecode = nullptr;
  delete decoder;
  decoderLink.reset();
  // Nothing collects any more: the station clock is the one from before.
  if (DataCollector) DataCollector->SetOnFlightStarted({});
  flightClock.reset();
  // TODO(sounds), TODO(extensions): the input player is deactivated here,
  // the extension manager freed.
  if (WorkLog) WorkLog->SetStartDataLink(nullptr);
  THardwareController* hardware = Hardware;
  Hardware = nullptr;
  delete hardware;
  if (DataCollector) DataCollector->SetOnFlightCompleted({});
  FreeGuarded(Archive, "Exception CD#1: ");
  if (DataCollector) DataCollector->SetReceiverReader({});
  FreeGuarded(DataCollector, "Exception CD#2: ");
  startDataLink.reset();
  // TODO(printing), TODO(station-data-server), TODO(raw-telemetry-server):
  // the print controller (CD#3), the station data client (CD#4) and server
  // (CD#5) and the raw telemetry server (CD#6) are freed here.
  FreeGuarded(wgscorrector, "Exception CD#7: ");
  // TODO(sounds): the sound controller (CD#8) is freed here.
  try {
    FinalizeWorkLog();
  } catch (const std::exception& e) {
    LogMsg(std::string("Exception CD#9: ") + e.what());
  }
}

bool CompleteFlightInProgress() {
  TMeteoDataCollector* collector = DataCollector;
  if (!collector) return false;
  const TDataCollectorState state = collector->State();
  if (state != dcsFly && state != dcsFalling) return false;
  LogMsg("Stopped during the flight: the flight is completed and filed, " +
         std::to_string(collector->dlen()) + " packets");
  collector->SetStateEx(dcsCompleted);
  return collector->State() == dcsCompleted;
}

int RemoveInterruptedSavesOfStation() {
  TStationTempFolders folders;
  folders.sysData = SysDataPath();
  if (WorkLog) folders.recordings = WorkLog->Dir();
  if (Archive) folders.archive = Archive->ArchiveDir();
  const std::vector<std::filesystem::path> removed = RemoveInterruptedSaves(folders);
  for (const auto& f : removed)
    LogMsg("Removed the temporary file of an interrupted save: " + f.string());
  return static_cast<int>(removed.size());
}

int ArchiveFilingFailures() {
  return archiveFilingFailures.load();
}

void SetRawSamplesDay(std::optional<double> utcDay) {
  if (flightClock) flightClock->SetRawSamplesDay(utcDay);
}
