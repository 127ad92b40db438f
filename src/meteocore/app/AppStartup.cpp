// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppStartup.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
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
#include <vector>

#include "HardwareLayerCore/HardwareCtrlBase.h"
#include "app/AppVersion.h"
#include "app/ReplayRunner.h"
#include "app/SignalBridge.h"
#include "app/SingleInstance.h"
#include "app/StationCommandLine.h"
#include "app/StationDataSources.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/SafeLocks.h"
#include "core/StationFolder.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "engine/Engine.h"
#include "files/FileTypeRegistration.h"

namespace {

constexpr const char* kLockFailedText =
    "Ошибка! Нет доступа к файлу блокировок LockFile.zlf\r\nПроверьте - возможно запущена другая "
    "копия программы, либо доступ в режиме записи запрещен!";

// Caption of the boxes shown before the main window exists.
constexpr const char* kStartupCaption = "ZMeteo Nordak";

// Why the station folder is not the one named or the program's own (the
// user's data folder of an installed program); said once in the working log.
std::string stationFolderNote;

bool HasSwitch(const char* name) {
  return GetParamStrIndex(name) > 0;
}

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

// The recording to replay: the value of "-replay", else a recording as the
// first parameter (opened from a file manager). Empty when none.
std::string ReplayFileFromParams(const std::filesystem::path& startDir) {
  if (GetParamStrIndex("-replay") > 0)
    return (startDir / GetParamValue("-replay")).lexically_normal().string();
  return FileFromFirstParam(startDir, ".ZMSL");
}

// One line on stderr, after the program's name.
void TellOnStderr(const std::string& line) {
  std::fprintf(stderr, "ZaldekMeteo: %s\n", line.c_str());
}

// The start cannot take the station's lock file: the lock message, in a box
// when the program has a window. False when no box could be shown.
bool ShowLockFailureBox(TMainFormHooks* hooks, const std::string& details) {
  return !HasSwitch("-nogui") && hooks != nullptr &&
         hooks->ShowError(kStartupCaption, kLockFailedText, details);
}

// "-REGEXT": associates the file types with this program for the user and
// tells the operator when that failed.
void RegisterFileTypesAndReport(TMainFormHooks* hooks) {
  constexpr const char* kCaption = "Error!";
  constexpr const char* kText = "Ошибка регистрации типов файлов";
  std::string reason;
  try {
    if (RegisteredFileTypeAll(FileTypeRegistrationEnvFromProcess(), true, &reason)) return;
  } catch (const std::exception& e) {
    reason = e.what();
    ZM_ASSERT_MSG("Work::Extension register error: " + reason);
  }
  if (HasSwitch("-nogui") || hooks == nullptr || !hooks->ShowError(kCaption, kText, reason)) {
    std::fprintf(stderr, "%s\n%s\n", kText, reason.c_str());
  }
}

}  // namespace

void InstallErrorLogFallbackBox(TMainFormHooks* hooks) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || hooks == nullptr) {
    SetErrorLogFallback({});
    return;
  }
  SetErrorLogFallback([app, hooks](const std::string& line) {
    // The failing thread may be any worker: the box is shown by the main
    // thread, and the failing one goes on at once.
    QMetaObject::invokeMethod(
        app,
        [hooks, line] {
          if (!hooks->ShowError("Error", line, {}))
            std::fprintf(stderr, "Error: %s\n", line.c_str());
        },
        Qt::QueuedConnection);
  });
}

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

void FinalizeMeteoEngine(QObject* mainForm) {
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

int RunApplication(TMainFormHooks* hooks, const std::string& stationFolderProblem) {
  LogMsg(">>>");
  LogMsg("ZMeteo starting...");
  if (!stationFolderNote.empty()) LogMsg(stationFolderNote);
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

  // A station folder that cannot be used ends the start before anything
  // is created in it.
  if (!stationFolderProblem.empty()) {
    TellOnStderr(stationFolderProblem);
    ShowLockFailureBox(hooks, stationFolderProblem);
    return 1;
  }

  // With a window, an error line that Error.log cannot take is shown in a box.
  if (!HasSwitch("-nogui")) InstallErrorLogFallbackBox(hooks);
  struct TFallbackReset {
    ~TFallbackReset() { SetErrorLogFallback({}); }
  } fallbackReset;

  // Stop signals are caught from here on; one that arrives before the message
  // loop runs ends the loop as soon as it starts.
  QObject* form = nullptr;
  bool messageLoopRunning = false;
  int exitCode = 0;
  std::unique_ptr<TReplayRunner> replay;
  bool stopHandled = false;
  TSignalBridge stopSignals;
  stopSignals.SetOnTerminate([&](int sig) {
    LogMsg("Stop signal " + std::to_string(sig) + " received");
    if (!stopHandled) {
      stopHandled = true;
      // Nobody can be asked what to do with a flight in the air: it is kept,
      // as the close question's "Yes" keeps it.
      const int filingFailures = ArchiveFilingFailures();
      if (replay) {
        if (!replay->StopForShutdown()) exitCode = 1;
      } else if (CompleteFlightInProgress() && ArchiveFilingFailures() > filingFailures) {
        TellOnStderr("the flight could not be filed in the archive (see zmetsysdata/Error.log)");
        exitCode = 1;
      }
    }
    if (form) hooks->Close(form);
    QCoreApplication::quit();
    // Before the message loop only a start-up error box runs a loop of its
    // own (quit() ignores it): end that one too.
    if (!messageLoopRunning) QCoreApplication::exit(0);
  });
  stopSignals.SetOnDumpLocks([] { DumpCSLockingTable(); });

  const std::string flightFile = FlightFileFromFirstParam(startDir);
  const std::string replayFile = ReplayFileFromParams(startDir);
  TSingleInstanceLock lock(SysDataPath("LockFile.zlf"));
  if (!lock.Acquire()) {
    const bool raised = lock.HeldElsewhere() && lock.AskRunningInstanceToRestore();
    if (!lock.HeldElsewhere()) {
      // Not another instance: the lock file itself cannot be used.
      TellOnStderr("cannot use the lock file " + lock.Error());
      ShowLockFailureBox(hooks, lock.Error());
    } else if (!raised && !ShowLockFailureBox(hooks, lock.Error())) {
      std::fprintf(stderr, "%s\n", kLockFailedText);
    }
    // A file the operator asked for is not opened by this start: say so.
    const std::string asked = !replayFile.empty() ? replayFile : flightFile;
    if (!asked.empty()) {
      TellOnStderr(std::string(raised ? "the running instance was raised; " : "") + asked +
                   " was not opened");
      return 1;
    }
    return lock.HeldElsewhere() ? 0 : 1;
  }

  // Splash window: shown here unless "-nosplash".
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  initializeOptions();
  SetAppVersion(MakeAppVersion(GetFileVersion()));
  RegisterStationDataSources();
  InitMeteoEngine();
  RemoveInterruptedSavesOfStation();

  isNotGui = HasSwitch("-nogui") || hooks == nullptr;
  form = hooks != nullptr ? hooks->Create() : nullptr;
  if (form == nullptr) isNotGui = true;
  lock.ListenForRestore([&] {
    if (form && !isNotGui) hooks->Restore(form);
  });
  bool opened = true;
  if (!flightFile.empty() && form) opened = hooks->OpenFlightFile(form, flightFile);
  if (!opened) {
    // The form has told the operator; the program was started only to show
    // this file, so it ends.
    exitCode = 1;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  }
  if (opened && !isNotGui && form) hooks->Show(form);

  // A recording given with "-replay" plays at the speed asked for; one given
  // as the first parameter at real time, and the program stays open when it
  // has been played.
  double replaySpeed = 1.0;
  bool exitOnEnd = false;
  if (GetParamStrIndex("-replay") > 0) {
    if (GetParamStrIndex("-replayspeed") > 0)
      ParseReplaySpeed(GetParamValue("-replayspeed"), replaySpeed);  // checked at start
    exitOnEnd = HasSwitch("-exitonend");
  }
  if (opened && !replayFile.empty()) {
    replay = std::make_unique<TReplayRunner>(replayFile, replaySpeed, exitOnEnd, [&] {
      if (exitOnEnd && replay && replay->Failed()) exitCode = 1;
      if (form) hooks->Close(form);
      QCoreApplication::quit();
    });
    if (!replay->Start()) {
      TellOnStderr("cannot replay " + replayFile);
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
  FinalizeMeteoEngine(form);
  ClearDataSourceClasses();
  finalizeOptions();
  return exitCode;
}

int ZaldekMeteoMain(int argc, char** argv, const std::function<void()>& makeApp,
                    TMainFormHooks* hooks) {
  SetCommandLine(argc, argv);
  if (HasSwitch("-help") || HasSwitch("--help")) {
    std::fputs(StationHelpText().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> params;
  for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
  const TStationArgsCheck args = CheckStationArguments(params);
  if (!args.usageError.empty()) {
    TellOnStderr(args.usageError);
    return kUsageExitCode;
  }
  for (const std::string& w : args.warnings) TellOnStderr(w);
  // A file grown past the size limit of the process fails its write (and
  // the save reports it) instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);

  const TStationRootChoice station = ChooseStationRoot(argc, argv);
  SetStationRoot(station.root);
  stationFolderNote = station.note;
  const std::string folderProblem =
      PrepareStationFolder(GetStationRoot(), [](const std::filesystem::path& root) {
        TellOnStderr("new station folder " + root.string());
      });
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
    rc = RunApplication(hooks, folderProblem);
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
