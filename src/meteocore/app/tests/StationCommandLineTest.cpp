// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppStartup.h"
#include "app/StationCommandLine.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/WorkingLog.h"
#include "core/tests/TestSupport.h"

namespace {

// A main form of which only the error box is used: the start-up code is
// asked to show its boxes through show.
class TErrorBoxOnly final : public TMainFormHooks {
 public:
  using TShow = std::function<bool(const std::string& caption, const std::string& text,
                                   const std::string& details)>;
  explicit TErrorBoxOnly(TShow show) : show_(std::move(show)) {}
  QObject* Create() override { return nullptr; }
  void Show(QObject*) override {}
  void Restore(QObject*) override {}
  bool OpenFlightFile(QObject*, const std::string&) override { return false; }
  void Close(QObject*) override {}
  bool ShowError(const std::string& caption, const std::string& text,
                 const std::string& details) override {
    return show_(caption, text, details);
  }

 private:
  TShow show_;
};

// RunApplication works in the station folder (it makes it the working
// folder): the test's own working folder is given back at the end, before
// the temporary station folder goes.
class TKeepWorkingFolder {
 public:
  TKeepWorkingFolder() : dir_(std::filesystem::current_path()) {}
  ~TKeepWorkingFolder() { std::filesystem::current_path(dir_); }
  TKeepWorkingFolder(const TKeepWorkingFolder&) = delete;
  TKeepWorkingFolder& operator=(const TKeepWorkingFolder&) = delete;

 private:
  std::filesystem::path dir_;
};

TEST(StationCommandLineTest, ReplaySpeedIsZeroOrWithinItsRange) {
  const struct {
    const char* text;
    bool accepted;
    double speed;
  } cases[] = {
      {"1", true, 1},       {"0", true, 0},      {"-0", true, 0},      {"20", true, 20},
      {"0.1", true, 0.1},   {"0,5", true, 0.5},  {"1000", true, 1000}, {"1e2", true, 100},
      {"-5", false, 0},     {"abc", false, 0},   {"1e-300", false, 0}, {"0.09", false, 0},
      {"1000.5", false, 0}, {"1e308", false, 0}, {"inf", false, 0},    {"nan", false, 0},
      {"", false, 0},       {" 2", false, 0},    {"2 ", false, 0},     {"2x", false, 0},
  };
  for (const auto& c : cases) {
    double speed = -1;
    EXPECT_EQ(ParseReplaySpeed(c.text, speed), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(speed, c.speed) << '"' << c.text << '"';
    }
  }
}

TEST(StationCommandLineTest, ValuesThatCannotBeUsedAreRefusedAndUnknownSwitchesNamed) {
  const struct {
    const char* label;
    std::vector<std::string> params;
    const char* usageError;  // part of it; empty: none
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing", {}, "", {}},
      {"working switches",
       {"-nogui", "-replay", "r.zmsl", "-replayspeed", "0", "-exitonend"},
       "",
       {}},
      {"a file first", {"flight.zmdf", "-nosplash"}, "", {}},
      {"negative speed", {"-replay", "r.zmsl", "-replayspeed", "-5"}, "from 0.1 to 1000", {}},
      {"speed not a number", {"-replayspeed", "abc"}, "not \"abc\"", {}},
      {"tiny speed", {"-replayspeed", "1e-300"}, "-replayspeed takes 0 (as fast as possible)", {}},
      {"speed without value", {"-nogui", "-replayspeed"}, "the value is missing", {}},
      {"replay without file", {"-replay"}, "-replay needs the recording", {}},
      {"root without folder", {"-nogui", "-root"}, "-root needs the station folder", {}},
      {"a value that looks like a switch", {"-probeA", "-1.5", "-root", "-dir"}, "", {}},
      {"unknown switch", {"-nogui", "-frobnicate"}, "", {"unknown switch -frobnicate ignored"}},
      {"switch of a later version with its value",
       {"-EOLTCPEnable", "5000", "-stretchgui"},
       "",
       {"-EOLTCPEnable is not available in this version; ignored",
        "-stretchgui is not available in this version; ignored"}},
      {"line input switches", {"-channel", "1", "-p", "-np", "-lineinpace", "2.5"}, "", {}},
      {"pace of zero", {"-lineinpace", "0"}, "-lineinpace takes a speed above 0", {}},
      {"pace without value", {"-nogui", "-lineinpace"}, "the value is missing", {}},
      {"the first bad value is told", {"-replayspeed", "x", "-replay"}, "not \"x\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TStationArgsCheck check = CheckStationArguments(c.params);
    if (std::string(c.usageError).empty()) {
      EXPECT_EQ(check.usageError, "");
    } else {
      EXPECT_NE(check.usageError.find(c.usageError), std::string::npos) << check.usageError;
      EXPECT_EQ(check.usageError.find('\n'), std::string::npos);
    }
    ASSERT_EQ(check.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(check.warnings[i].find(c.warnings[i]), std::string::npos) << check.warnings[i];
  }
}

TEST(StationCommandLineTest, HelpListsTheWorkingSwitchesOnly) {
  const std::string help = StationHelpText();
  for (const TStationSwitch& s : StationSwitches()) {
    const bool listed = help.find(std::string("  ") + s.name + " ") != std::string::npos;
    EXPECT_EQ(listed, s.works && s.help != nullptr) << s.name;
  }
  EXPECT_NE(help.find("-replayspeed X"), std::string::npos);
  EXPECT_EQ(help.find("-EOLTCPEnable"), std::string::npos);
}

// With a window, an error line that Error.log cannot take is shown in the
// error box, by the application's thread, whichever thread failed.
TEST(ErrorLogFallbackBoxTest, ErrorLineGoesToTheBoxOnTheApplicationsThread) {
  TempStationRoot root;
  std::filesystem::create_directories(root.sysdata("Error.log") / "occupied");
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  struct Shown {
    std::string caption, text;
    std::thread::id thread;
  };
  std::vector<Shown> shown;
  TErrorBoxOnly hooks([&](const std::string& caption, const std::string& text, const std::string&) {
    shown.push_back({caption, text, std::this_thread::get_id()});
    return true;
  });
  InstallErrorLogFallbackBox(&hooks);
  std::thread worker([] { ZM_ASSERT_MSG("disk gone"); });
  worker.join();
  EXPECT_TRUE(shown.empty());  // not shown by the failing thread itself
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown.empty() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SetErrorLogFallback({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_NE(shown[0].text.find("Error \"disk gone\""), std::string::npos) << shown[0].text;
  EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
}

}  // namespace

// With a window the operator sees the lock message in a box: when the
// station folder cannot be used, and when another instance holds the lock
// and does not answer. Without a window the box is not used.
TEST(LockFailureBoxTest, LockMessageIsShownInABoxWithAWindow) {
  const struct {
    const char* label;
    bool window;
    bool folderProblem;  // else: the lock is held by another
    int code;
  } cases[] = {
      {"folder problem, window", true, true, 1},
      {"lock held, window", true, false, 0},
      {"folder problem, no window", false, true, 1},
      {"lock held, no window", false, false, 0},
  };
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TKeepWorkingFolder workingFolder;
    TempStationRoot root;
    std::vector<std::string> params = {"ZaldekMeteo", "-nosplash"};
    if (!c.window) params.push_back("-nogui");
    ScopedGlobal line(CommandLineParams, SetCommandLineParams, params);
    // Another holder of the lock file (an open file of its own).
    const int other = ::open(root.sysdata("LockFile.zlf").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::vector<std::pair<std::string, std::string>> shown;
    TErrorBoxOnly hooks(
        [&](const std::string& caption, const std::string& text, const std::string& details) {
          EXPECT_FALSE(caption.empty());
          shown.emplace_back(text, details);
          return true;
        });
    const std::string problem = c.folderProblem ? "the station folder /x is not a folder" : "";
    EXPECT_EQ(RunApplication(&hooks, problem), c.code);
    ::close(other);
    ASSERT_EQ(shown.size(), c.window ? 1u : 0u);
    if (!c.window) continue;
    EXPECT_EQ(shown[0].first.rfind("Ошибка! Нет доступа к файлу блокировок LockFile.zlf", 0), 0u);
    EXPECT_NE(shown[0].second.find(c.folderProblem ? problem : "LockFile.zlf"), std::string::npos)
        << shown[0].second;
  }
}

// The start-up code drives the main form only through its hooks: it creates
// the form, hands it the flight file named on the command line and, when
// the form cannot open it, ends with status 1 without showing the form,
// which is freed at the end.
TEST(MainFormHooksTest, AFlightFileTheFormCannotOpenEndsTheStartWithStatus1) {
  class TRecordingForm final : public TMainFormHooks {
   public:
    QObject* Create() override {
      ++created;
      auto* form = new QObject();
      QObject::connect(form, &QObject::destroyed, [this] { ++freed; });
      return form;
    }
    void Show(QObject*) override { ++shown; }
    void Restore(QObject*) override {}
    bool OpenFlightFile(QObject*, const std::string& fileName) override {
      opened.push_back(fileName);
      return false;
    }
    void Close(QObject*) override {}
    bool ShowError(const std::string&, const std::string&, const std::string&) override {
      return false;
    }
    int created = 0, shown = 0, freed = 0;
    std::vector<std::string> opened;
  };

  TKeepWorkingFolder workingFolder;
  TempStationRoot root;
  const std::string flight = (root.path() / "flight.zmdf").string();
  WriteFileBytes(flight, "not a flight");
  ScopedGlobal line(CommandLineParams, SetCommandLineParams, {"ZaldekMeteo", flight, "-nosplash"});
  ScopedGlobal window(isNotGui, false);
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TRecordingForm form;
  EXPECT_EQ(RunApplication(&form), 1);
  EXPECT_EQ(form.created, 1);
  EXPECT_EQ(form.opened, std::vector<std::string>{flight});
  EXPECT_EQ(form.shown, 0);
  EXPECT_EQ(form.freed, 1);
}
