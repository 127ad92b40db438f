// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private station folder with options, a pinned station clock and the
// Russian system language for the archive tests, and small flight files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "archive/FlyArchive.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"

// Load states by name in failure messages.
inline void PrintTo(TArchiveLoadState s, std::ostream* os) {
  static const char* const names[] = {"alsNotLoaded", "alsLoaded", "alsLoading", "alsError"};
  *os << (s <= alsError ? names[s] : "?");
}

namespace archtest {

// 17.05.2024 11:30:00, a Friday.
inline constexpr double kMay17 = 45429.0 + 11.5 / 24.0;
inline double PinnedNow() {
  return kMay17;
}
inline int PinnedGmt() {
  return 3;
}

inline constexpr std::chrono::seconds kWait{20};

// Sets an environment variable for one scope and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ArchiveTest : public ::testing::Test {
 protected:
  std::string Root() const { return root.path().string() + "/"; }
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  std::string ErrorLog() const { return ReadUtf16File(root.sysdata("Error.log")); }

  TScopedEnv language{"LC_ALL", "ru_RU.UTF-8"};
  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  std::unique_ptr<TOptions> options = std::make_unique<TOptions>("meteo");
  ScopedGlobal optionsGlobal{Options, options.get()};
  ScopedGlobal clock{GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt}};
};

// Writes a flight that started at startTime with `packets` packets climbing
// 5 m per packet. Fails the test when the file cannot be written.
inline void WriteFlight(const std::string& fileName, double startTime, int packets) {
  TMeteoDataRecords mdr;
  mdr.FCollectStartTime = startTime;
  mdr.FCollectStopTime = startTime + packets / 86400.0;
  mdr.SynoptIndex = "27612";
  mdr.SetCountZeroed(packets);
  for (int i = 0; i < packets; ++i) {
    zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    p.SRC.SpecTime = 36000 + i;
    p.SRC.flytime = i;
    p.HeightGeoid = p.HeightWgs84 = 150 + 5.0 * i;
    p.SRC.valTEMPgrad_radc = p.SRC.valTEMPgrad_src = 15 - 0.0065 * 5 * i;
    p.SRC.valHUMpers = 70;
  }
  std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
  std::string why;
  ASSERT_TRUE(FileExportMDRtoZMDF(mdr, fileName, &why)) << why;
}

// A subfolder that a folder listing shows but that cannot be opened, even
// by the superuser: its full path is longer than the system accepts. The
// parent's own path is made about 3900 bytes long (nested 200-byte names)
// below base; the subfolder is made and removed relative to the parent.
class TUnopenableSubfolder {
 public:
  TUnopenableSubfolder(const std::filesystem::path& base, const std::string& name) : name_(name) {
    std::filesystem::path p = base;
    while (p.string().size() < 3900) p /= std::string(200, 'd');
    std::filesystem::create_directories(p);
    parent_ = p.string() + "/";
    fd_ = open(parent_.c_str(), O_DIRECTORY | O_RDONLY);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(mkdirat(fd_, name_.c_str(), 0755), 0);
    EXPECT_GT(parent_.size() + name_.size(), static_cast<std::size_t>(PATH_MAX));
  }
  ~TUnopenableSubfolder() {
    unlinkat(fd_, name_.c_str(), AT_REMOVEDIR);
    close(fd_);
  }
  TUnopenableSubfolder(const TUnopenableSubfolder&) = delete;
  TUnopenableSubfolder& operator=(const TUnopenableSubfolder&) = delete;
  // The parent folder, ending in "/".
  const std::string& Parent() const { return parent_; }

 private:
  std::string name_;
  std::string parent_;
  int fd_ = -1;
};

// Occurrences of text in s.
inline int CountOf(const std::string& s, const std::string& text) {
  int n = 0;
  for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

}  // namespace archtest
