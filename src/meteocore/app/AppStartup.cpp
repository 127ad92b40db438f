// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStartup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <thread>

#include "AppVersion.h"
#include "CommandLine.h"
#include "GlobalVars.h"
#include "Options.h"
#include "Engine.h"
#include "SafeLocks.h"
#include "SignalBridge.h"
#include "SingleInstance.h"
#include "StationPaths.h"
#include "WorkingLog.h"

namespace {

constexpr const char* kLockFailedText =
    "Ошибка! Нет доступа к файлу блокировок LockFile.zlf\r\nПроверьте - возможно запущена другая "
    "копия программы, либо доступ в режиме записи запрещен!";

bool HasSwitch(const char* name) { return GetParamStrIndex(name) > 0; }

// The first parameter, when it names an existing flight file (".zmdf" in
// any letter case).
std::string FlightFileFromFirstParam() {
  if (ParamCount() < 1) return {};
  std::string p = ParamStr(1);
  std::error_code ec;
  if (p.empty() || !std::filesystem::is_regular_file(p, ec)) return {};
  std::string ext = std::filesystem::path(p).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".ZMDF" ? p : std::string();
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
  std::filesystem::current_path(GetStationRoot(), ec);

  if (HasSwitch("-ELEVATORRIGHTS")) std::exit(kProbeExitCode);
  if (HasSwitch("-REGEXT")) {
    // File-type registration goes here; the probe ends with 777 whatever happened.
    std::exit(kProbeExitCode);
  }

  // Stop signals are caught from here on; one that arrives before the message
  // loop runs ends the loop as soon as it starts.
  QObject* form = nullptr;
  TSignalBridge stopSignals;
  stopSignals.SetOnTerminate([&](int sig) {
    LogMsg("Stop signal " + std::to_string(sig) + " received");
    if (form && hooks.close) hooks.close(form);
    QCoreApplication::quit();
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
  if (std::string flight = FlightFileFromFirstParam(); !flight.empty() && form &&
                                                       hooks.openFlightFile) {
    hooks.openFlightFile(form, flight);
  }
  if (!isNotGui && form && hooks.show) hooks.show(form);

  QCoreApplication::exec();

  LogMsg("ZMeteo shutdown...");
  isStopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  FinalizeMeteoEngine(form, hooks);
  finalizeOptions();
  return 0;
}

int ZaldekMeteoMain(int argc, char** argv, const std::function<void()>& makeApp,
                    const TMainFormHooks& hooks) {
  SetCommandLine(argc, argv);
  SetStationRoot(ResolveStationRoot(argc, argv));
  EnsureSysDataDir();
  SetCurrentThreadName("Main thread");
  if (ParamStr(1) == "-circuit_test") std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (HasSwitch("-nogui") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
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
