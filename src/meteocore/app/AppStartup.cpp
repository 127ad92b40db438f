// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStartup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "AppVersion.h"
#include "CommandLine.h"
#include "GlobalVars.h"
#include "Options.h"
#include "Engine.h"
#include "FileTypeRegistration.h"
#include "ReplayRunner.h"
#include "SafeLocks.h"
#include "SignalBridge.h"
#include "SingleInstance.h"
#include "StationPaths.h"
#include "WorkingLog.h"

namespace {

constexpr const char* kLockFailedText =
    "Ошибка! Нет доступа к файлу блокировок LockFile.zlf\r\nПроверьте - возможно запущена другая "
    "копия программы, либо доступ в режиме записи запрещен!";

constexpr const char* kSwitchHelp =
    "usage: ZaldekMeteo [FLIGHT.zmdf | RECORDING.zmsl] [switches]\n"
    "  -nogui              run without a window (offscreen when no display is present)\n"
    "  -nosplash           no splash screen\n"
    "  -root DIR           station folder (default: the program's folder or $ZMETROOT)\n"
    "  -replay FILE        replay a telemetry recording (.zmsl) at start\n"
    "  -replayspeed X      replay speed: 1 real time, 0 as fast as possible (default 1)\n"
    "  -exitonend          close the program when the replay has ended\n"
    "  -decoderK7-Neo      sonde with a u-blox receiver (74-byte frames)\n"
    "  -decoderK7-Navis    sonde with a Navis receiver (58-byte frames)\n"
    "  -channel N          sound-card input channel\n"
    "  -p / -np            invert / do not invert the input signal\n"
    "  -EOLTCPEnable PORT  raw telemetry server on PORT (100 or more)\n"
    "  -ZMETSRVEnable PORT station data server on PORT (100 or more)\n"
    "  -probeA X -probeB X -probeC X   probe coefficients\n"
    "  -probeS TEXT -probeL TEXT -probeJ TEXT   probe serial, sensor serial, date\n"
    "  -stretchgui         stretch the window to the screen\n"
    "  -circuit_test       restart test (first parameter only)\n"
    "  -REGEXT             register the file types and exit (exit code 777)\n"
    "  -ELEVATORRIGHTS     rights probe: exit at once (exit code 777)\n"
    "  -help               this text\n";

bool HasSwitch(const char* name) { return GetParamStrIndex(name) > 0; }

// The first parameter, when it names an existing file whose extension,
// upper-cased, is upperExt. A file manager starts the program this way.
std::string FileFromFirstParam(const std::filesystem::path& startDir, std::string_view upperExt) {
  if (ParamCount() < 1 || ParamStr(1).empty()) return {};
  std::string p = (startDir / ParamStr(1)).string();
  std::error_code ec;
  if (p.empty() || !std::filesystem::is_regular_file(p, ec)) return {};
  std::string ext = std::filesystem::path(p).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == upperExt ? p : std::string();
}

// A flight file (".zmdf" in any letter case) as the first parameter.
std::string FlightFileFromFirstParam(const std::filesystem::path& startDir) {
  return FileFromFirstParam(startDir, ".ZMDF");
}

// "-REGEXT": associates the file types with this program for the user and
// tells the operator when that failed.
void RegisterFileTypesAndReport(const TMainFormHooks& hooks) {
  constexpr const char* kCaption = "Error!";
  constexpr const char* kText = "Ошибка регистрации типов файлов";
  std::string reason;
  try {
    if (RegisteredFileTypeAll(FileTypeRegistrationEnvFromProcess(), true, &reason)) return;
  } catch (const std::exception& e) {
    reason = e.what();
    ZM_ASSERT_MSG("Work::Extension register error: " + reason);
  }
  if (HasSwitch("-nogui") || !hooks.showError || !hooks.showError(kCaption, kText, reason)) {
    std::fprintf(stderr, "%s\n%s\n", kText, reason.c_str());
  }
}

}  // namespace

bool CheckCanElevationRights(const std::string& paramstr) {
  if (paramstr == "-ELEVATORRIGHTS") {
    // No self-elevation on this system: the probe asks whether this process
    // may already write where the station keeps its files.
    return ::access(GetStationRoot().c_str(), W_OK) == 0 &&
           ::access(SysDataPath().c_str(), W_OK) == 0;
  }
  QStringList args;
  args << QString::fromStdString(paramstr);
  return QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
}

void FinalizeMeteoEngine(QObject* mainForm, const TMainFormHooks& /*hooks*/) {
  if (mainForm) {
    LogMsg("Free GUI ...");
    try {
      delete mainForm;
      LogMsg("Free GUI ok!");
    } catch (const std::exception& e) {
      LogMsg(std::string("Free GUI exception: ") + e.what());
    }
  }
  if (Options) Options->Resaveoptions();
  FinalizeEngineObjects();
}

int RunApplication(const TMainFormHooks& hooks) {
  LogMsg(">>>");
  LogMsg("ZMeteo starting...");
  std::error_code ec;
  // Files named on the command line are relative to where the program was
  // started, not to the station folder it then works in.
  const std::filesystem::path startDir = std::filesystem::current_path(ec);
  std::filesystem::current_path(GetStationRoot(), ec);

  if (HasSwitch("-ELEVATORRIGHTS")) std::exit(kProbeExitCode);
  if (HasSwitch("-REGEXT")) {
    // The probe ends with 777 whatever happened.
    RegisterFileTypesAndReport(hooks);
    std::exit(kProbeExitCode);
  }

  // Stop signals are caught from here on; one that arrives before the message
  // loop runs ends the loop as soon as it starts.
  QObject* form = nullptr;
  bool messageLoopRunning = false;
  TSignalBridge stopSignals;
  stopSignals.SetOnTerminate([&](int sig) {
    LogMsg("Stop signal " + std::to_string(sig) + " received");
    if (form && hooks.close) hooks.close(form);
    QCoreApplication::quit();
    // Before the message loop only a start-up error box runs a loop of its
    // own (quit() ignores it): end that one too.
    if (!messageLoopRunning) QCoreApplication::exit(0);
  });
  stopSignals.SetOnDumpLocks([] { DumpCSLockingTable(); });

  TSingleInstanceLock lock(SysDataPath("LockFile.zlf"));
  if (!lock.Acquire()) {
    if (!lock.AskRunningInstanceToRestore()) {
      std::fprintf(stderr, "%s\n", kLockFailedText);
    }
    return 0;
  }

  // Splash window: shown here unless "-nosplash".
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  initializeOptions();
  SetAppVersion(MakeAppVersion(GetFileVersion()));
  InitMeteoEngine();

  isNotGui = HasSwitch("-nogui") || !hooks.create;
  form = hooks.create ? hooks.create() : nullptr;
  lock.ListenForRestore([&] {
    if (form && hooks.restore && !isNotGui) hooks.restore(form);
  });
  int exitCode = 0;
  bool opened = true;
  if (std::string flight = FlightFileFromFirstParam(startDir); !flight.empty() && form &&
                                                       hooks.openFlightFile) {
    opened = hooks.openFlightFile(form, flight);
  }
  if (!opened) {
    // The form has told the operator; the program was started only to show
    // this file, so it ends.
    exitCode = 1;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  }
  if (opened && !isNotGui && form && hooks.show) hooks.show(form);

  // A recording is replayed when "-replay" names it, or when it is the first
  // parameter (opened from a file manager): then at real time, and the
  // program stays open when it has been played.
  std::string replayFile;
  double replaySpeed = 1.0;
  bool exitOnEnd = false;
  if (GetParamStrIndex("-replay") > 0) {
    replayFile = (startDir / GetParamValue("-replay")).lexically_normal().string();
    replaySpeed = ParseReplaySpeed(GetParamValue("-replayspeed"));
    exitOnEnd = HasSwitch("-exitonend");
  } else {
    replayFile = FileFromFirstParam(startDir, ".ZMSL");
  }
  std::unique_ptr<TReplayRunner> replay;
  if (opened && !replayFile.empty()) {
    replay = std::make_unique<TReplayRunner>(replayFile, replaySpeed, exitOnEnd, [&] {
      if (form && hooks.close) hooks.close(form);
      QCoreApplication::quit();
    });
    if (!replay->Start()) {
      std::fprintf(stderr, "ZaldekMeteo: cannot replay %s\n", replayFile.c_str());
      if (exitOnEnd) {
        exitCode = 1;
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
      }
    }
  }

  QTimer::singleShot(0, [&] { messageLoopRunning = true; });
  QCoreApplication::exec();
  replay.reset();

  LogMsg("ZMeteo shutdown...");
  isStopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  FinalizeMeteoEngine(form, hooks);
  finalizeOptions();
  return exitCode;
}

int ZaldekMeteoMain(int argc, char** argv, const std::function<void()>& makeApp,
                    const TMainFormHooks& hooks) {
  SetCommandLine(argc, argv);
  if (HasSwitch("-help") || HasSwitch("--help")) {
    std::fputs(kSwitchHelp, stdout);
    return 0;
  }
  SetStationRoot(ResolveStationRoot(argc, argv));
  EnsureSysDataDir();
  SetCurrentThreadName("Main thread");
  if (ParamStr(1) == "-circuit_test") std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // A registration probe on a machine without a display reports on stderr.
  if ((HasSwitch("-nogui") || HasSwitch("-REGEXT")) && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  makeApp();
  int rc = 0;
  try {
    rc = RunApplication(hooks);
  } catch (const std::exception& e) {
    if (!isStopping) ZM_ASSERT_MSG(std::string("Run-time error: ") + e.what());
    std::_Exit(0);
  } catch (...) {
    if (!isStopping) ZM_ASSERT_MSG("Run-time error: unknown exception");
    std::_Exit(0);
  }
  LogMsg("Shutdown done.");
  LogMsg("<<<\r\n");
  return rc;
}
