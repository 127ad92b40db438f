// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GlobalVars.h"

#include <mutex>

// Defines the process-wide pointers, flags and version text that GlobalVars.h declares. Every
// pointer starts null and every flag false or zero until start-up code assigns them. Only the
// version text is guarded here, by its own mutex.
TOptions* Options = nullptr;
TWorkLogger* WorkLog = nullptr;
TSharedVariablesManager* props = nullptr;
TWindLayerPerformer* WindPerformer = nullptr;
TSoundController* Sound = nullptr;
Wave8mPlayer* InPLayer = nullptr;
bool InPlayNSEn = false;
double InPlayNSLevel = -120;
TWGS84EGMCorrector* wgscorrector = nullptr;
TQTSServer* QTSServer = nullptr;
TZMetServerClass* ZMETServer = nullptr;
TZMetClientClass* ZMETClient = nullptr;
TPRintController* Prints = nullptr;
TExtensionManager* Extensions = nullptr;
TMeteoDataCollector* DataCollector = nullptr;
TFlyArchiveClass* Archive = nullptr;
THardwareController* Hardware = nullptr;
TDataDecoderLinein* ActiveDecode = nullptr;

std::atomic<bool> isNotGui{false};
std::atomic<bool> isStopping{false};
std::atomic<bool> isSimulating{false};
std::atomic<bool> isNaviProbe{false};
std::atomic<double> lastcompasangle{0};
std::atomic<double> lastcompasspeed{0};
std::atomic<bool> gmapstationchanged{false};

namespace {
// The version text is a plain std::string, so both accessors hold this lock while touching it.
std::mutex versionMutex;
std::string appVersion;
}  // namespace

std::string GetAppVersion() {
  std::lock_guard lock(versionMutex);
  // Returns a copy made under the lock, so a caller never sees a half-replaced text.
  return appVersion;
}

void SetAppVersion(const std::string& version) {
  std::lock_guard lock(versionMutex);
  appVersion = version;
}
