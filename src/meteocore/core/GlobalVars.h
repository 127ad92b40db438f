// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's process-wide objects and flags. Set once on the main thread at
// start-up, cleared at shutdown; every subsystem reaches the others through
// them. A pointer stays null while its object is not created (or not built
// into this program); every caller checks before use.

#include <atomic>
#include <string>

class TOptions;
class TWorkLogger;
class TSharedVariablesManager;
class TWindLayerPerformer;
class TSoundController;
class Wave8mPlayer;
class TWGS84EGMCorrector;
class TQTSServer;
class TZMetServerClass;
class TZMetClientClass;
class TPRintController;
class TExtensionManager;
class TMeteoDataCollector;
class TFlyArchiveClass;
class THardwareController;
class TDataDecoderLinein;

extern TOptions* Options;
extern TWorkLogger* WorkLog;
extern TSharedVariablesManager* props;
extern TWindLayerPerformer* WindPerformer;
extern TSoundController* Sound;
extern Wave8mPlayer* InPLayer;
extern bool InPlayNSEn;
extern double InPlayNSLevel;
extern TWGS84EGMCorrector* wgscorrector;
extern TQTSServer* QTSServer;
extern TZMetServerClass* ZMETServer;
extern TZMetClientClass* ZMETClient;
extern TPRintController* Prints;
extern TExtensionManager* Extensions;
extern TMeteoDataCollector* DataCollector;
extern TFlyArchiveClass* Archive;
extern THardwareController* Hardware;
extern TDataDecoderLinein* ActiveDecode;

// Program version text, e.g. "2.1.5, сборка 16710"; set at start-up.
std::string GetAppVersion();
void SetAppVersion(const std::string& version);

extern std::atomic<bool> isNotGui;      // no visible main window
extern std::atomic<bool> isStopping;    // the message loop has ended; never reset
extern std::atomic<bool> isSimulating;  // telemetry replay active
extern std::atomic<bool> isNaviProbe;   // the current sonde delivers navigation

// Last wind shown on the compass, and the map re-centre flag.
extern std::atomic<double> lastcompasangle;
extern std::atomic<double> lastcompasspeed;
extern std::atomic<bool> gmapstationchanged;
