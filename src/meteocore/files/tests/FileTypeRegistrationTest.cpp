// SPDX-License-Identifier: GPL-3.0-or-later
// File-type registration in a throw-away home folder, checked with the
// desktop's own tools: xdg-mime finds our types (by name and by the "ZMDF"
// bytes) and our launcher as their default, desktop-file-validate accepts
// the launcher, and gio starts the program from it with the file as its
// first parameter, whatever the paths hold. A check after a registration
// writes and runs nothing; failures are reported and say why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "core/tests/TestSupport.h"
#include "files/FileTypeRegistration.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kLaunchTimeout = std::chrono::seconds(30);
const std::string kZmdfType = "application/x-zmeteo-zmdf";
const std::string kZmslType = "application/x-zmeteo-zmsl";

// Searches each PATH entry for an executable file named name, and uses /usr/bin:/bin when PATH is
// unset. An empty entry yields "/name". For example, "a::b" checks a/name, /name and b/name. The
// loop runs while b <= size, so a trailing colon checks one final empty entry.
bool ToolExists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t b = 0; b <= dirs.size();) {
    size_t e = dirs.find(':', b);
    if (e == std::string::npos) e = dirs.size();
    if (::access((dirs.substr(b, e - b) + "/" + name).c_str(), X_OK) == 0) return true;
    b = e + 1;
  }
  return false;
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  // Remember runs before the change, so the destructor restores the value from before the first
  // Set or Unset in this scope, even when a name is changed several times.
  void Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
  }
  // Restores every remembered name. One that had a value gets it back, even an empty one. One that
  // was absent is removed again.
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old.second)
        setenv(name.c_str(), old.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // Only the first call for a name records anything, so later calls keep the original value. The
  // bool tells "unset" apart from "set to an empty string".
  void Remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = {v ? v : "", v != nullptr};
  }
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

// Removes only trailing newlines and spaces from tool output, so a launcher name followed by a
// newline compares equal. Leading spaces and tabs are kept.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A stand-in for the program: writes its arguments, NUL-separated, to
// $ZM_ARGS_OUT (renamed into place, so a reader never sees half of them).
void MakeFakeProgram(const fs::path& file) {
  // The folder may hold quotes, $, backslashes or Cyrillic. It must exist before the script is
  // written into it.
  fs::create_directories(file.parent_path());
  // Each argument is followed by a NUL, so arguments that contain spaces or quotes stay separate
  // when compared. Writing to .tmp and then moving it makes the file appear all at once, and the
  // polling loop in the launch test relies on that.
  WriteFileBytes(file,
                 "#!/bin/sh\n"
                 "printf '%s\\0' \"$@\" > \"$ZM_ARGS_OUT.tmp\" && mv \"$ZM_ARGS_OUT.tmp\" "
                 "\"$ZM_ARGS_OUT\"\n");
  // The file needs execute bits for everyone, because gio starts it as the program; without them
  // the launch fails.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// One way the program may be installed.
struct InstallCase {
  const char* label;
  const char* programDir;   // under the test's folder
  const char* stationRoot;  // under the test's folder; nullptr: the program's folder
};

// Case 0 has no separate station folder, so the launcher passes only the file. Case 1 puts shell
// and launcher special characters in both paths and has its own station folder, so "-root" and
// that folder follow the file.
const InstallCase kInstalls[] = {
    {"plain path, own station folder", "opt/zaldekmeteo", nullptr},
    {"spaces, quotes, $, backslash and Cyrillic; % in the station folder",
     "Станция \"№1\" 'ист' $HOME a\\b", "данные станции (2) 100%"},
};

class FileTypeRegistration : public ::testing::Test {
 protected:
  // Points HOME and the XDG data and config homes into the test folder, so registration and the
  // tools write only there. env restores the previous values when the fixture is destroyed.
  void SetUp() override {
    home = root.path() / "home";
    fs::create_directories(home);
    env.Set("HOME", home.string());
    env.Set("XDG_DATA_HOME", (home / ".local/share").string());
    env.Set("XDG_CONFIG_HOME", (home / ".config").string());
    // The tools must see no desktop session but the one a test names.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      // QueryFileType sets XDG_CURRENT_DESKTOP only for the call that needs it.
      env.Unset(v);
    }
    // Makes gio use only its local file backend.
    env.Set("GIO_USE_VFS", "local");
  }

  // Builds every path under the test folder and leaves stationRoot empty when the case gives
  // nullptr. It writes the script at programPath on each call.
  TFileTypeRegistrationEnv EnvFor(const InstallCase& c) {
    TFileTypeRegistrationEnv e;
    e.programPath = (root.path() / c.programDir / "ZaldekMeteo").string();
    if (c.stationRoot) e.stationRoot = (root.path() / c.stationRoot).string();
    e.dataHome = (home / ".local/share").string();
    e.configHome = (home / ".config").string();
    MakeFakeProgram(e.programPath);
    return e;
  }

  // Registration needs both tools, and tests that register skip when either is missing.
  static bool RegistrationToolsPresent() {
    return ToolExists("xdg-mime") && ToolExists("update-mime-database");
  }

  // Runs a tool with the test's environment plus extra entries.
  static std::pair<int, std::string> Tool(const std::vector<std::string>& args,
                                          const std::vector<std::string>& extraEnv = {}) {
    // Copies this process's environment, which includes the ScopedEnv changes, then appends
    // extraEnv. Returns SpawnToolAndWait's exit status together with the captured output.
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) e.emplace_back(*p);
    e.insert(e.end(), extraEnv.begin(), extraEnv.end());
    std::string out;
    int st = SpawnToolAndWait(args, e, &out);
    return {st, out};
  }

  // What xdg-mime says a file is: through gio as a GNOME session would, or
  // through File::MimeInfo; "" when neither is installed.
  static std::string QueryFileType(const fs::path& file) {
    // When neither tool exists, the empty result makes the caller's EXPECT_EQ fail, but that
    // caller already skips in that case.
    if (ToolExists("gio")) {
      return Trimmed(
          Tool({"xdg-mime", "query", "filetype", file.string()}, {"XDG_CURRENT_DESKTOP=GNOME"})
              .second);
    }
    if (ToolExists("mimetype")) {
      return Trimmed(Tool({"xdg-mime", "query", "filetype", file.string()}).second);
    }
    return {};
  }

  // Lies under the same data home that EnvFor passes as e.dataHome.
  fs::path DesktopFile() const { return home / ".local/share/applications/ZaldekMeteo.desktop"; }

  TempStationRoot root;
  fs::path home;
  ScopedEnv env;
};

}  // namespace

TEST_F(FileTypeRegistration, TypesAreFoundByNameAndByTheFlightFileMagic) {
  if (!RegistrationToolsPresent() || !(ToolExists("gio") || ToolExists("mimetype"))) {
    GTEST_SKIP() << "xdg-mime, update-mime-database or a MIME lookup tool is missing";
  }
  auto e = EnvFor(kInstalls[0]);
  std::string err;
  // true allows writing. With false, RegisteredFileTypeAll only checks whether the types are in
  // place.
  ASSERT_TRUE(RegisteredFileTypeAll(e, true, &err)) << err;

  const fs::path files = root.path() / "файлы с пробелами";
  fs::create_directories(files);
  // The content is not a flight file, so the type can come only from the extension. UPPER.ZMDF
  // checks that the extension's case does not matter.
  WriteFileBytes(files / "полёт 1.zmdf", "not even a flight file");
  WriteFileBytes(files / "UPPER.ZMDF", "text");
  // This file has no extension, so only the leading "ZMDF" bytes can identify it.
  WriteFileBytes(files / "полёт без расширения",
                 std::string("ZMDF\x20", 5) + std::string(16, '\0'));
  // zmsl has no magic, as the MIME package test shows, so its type comes from the extension alone.
  WriteFileBytes(files / "запись 'A'.zmsl", std::string(64, '\x01'));
  const std::pair<const char*, std::string> cases[] = {
      {"полёт 1.zmdf", kZmdfType},
      {"UPPER.ZMDF", kZmdfType},
      {"полёт без расширения", kZmdfType},
      {"запись 'A'.zmsl", kZmslType},
  };
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(QueryFileType(files / name), type) << name;
  }
}

TEST_F(FileTypeRegistration, LauncherIsTheDefaultAndValidWhateverThePaths) {
  if (!RegistrationToolsPresent()) GTEST_SKIP() << "xdg-mime or update-mime-database is missing";
  // Both cases register in the same home, so the second registration replaces the first.
  for (const auto& c : kInstalls) {
    SCOPED_TRACE(c.label);
    auto e = EnvFor(c);
    std::string err;
    ASSERT_TRUE(RegisteredFileTypeAll(e, true, &err)) << err;
    // xdg-mime cannot follow a quoted program path in mimeapps.list and then
    // reads the launcher cache of update-desktop-database instead.
    if (c.stationRoot == nullptr || ToolExists("update-desktop-database")) {
      for (const auto& type : {kZmdfType, kZmslType}) {
        auto [st, out] = Tool({"xdg-mime", "query", "default", type});
        EXPECT_EQ(st, 0);
        EXPECT_EQ(Trimmed(out), "ZaldekMeteo.desktop") << type;
      }
    }
    // Exit status 0 and no "error" anywhere in the output; a warning alone passes.
    if (ToolExists("desktop-file-validate")) {
      auto [st, out] = Tool({"desktop-file-validate", DesktopFile().string()});
      EXPECT_EQ(st, 0) << out;
      EXPECT_EQ(out.find("error"), std::string::npos) << out;
    }
  }
}

TEST_F(FileTypeRegistration, LauncherStartsTheProgramWithTheFileFirst) {
  if (!RegistrationToolsPresent() || !ToolExists("gio")) {
    GTEST_SKIP() << "xdg-mime, update-mime-database or gio is missing";
  }
  // The name holds quotes, $, %, a backslash and Cyrillic, to show that %f hands it over as one
  // unchanged argument.
  const fs::path file = root.path() / "flight 'a' \"b\" $x 50% \\ полёт.zmdf";
  WriteFileBytes(file, "ZMDF");
  for (const auto& c : kInstalls) {
    SCOPED_TRACE(c.label);
    auto e = EnvFor(c);
    std::string err;
    ASSERT_TRUE(RegisteredFileTypeAll(e, true, &err)) << err;
    const fs::path argsOut = root.path() / "args.out";
    // Removes the previous case's output, so the polling waits for this launch.
    fs::remove(argsOut);
    auto [st, out] = Tool({"gio", "launch", DesktopFile().string(), file.string()},
                          {"ZM_ARGS_OUT=" + argsOut.string()});
    ASSERT_EQ(st, 0) << out;
    auto deadline = std::chrono::steady_clock::now() + kLaunchTimeout;
    // gio can return before the program has run. The loop polls every 10 ms until the file appears
    // or the timeout ends; the comparison below then fails if it never appeared.
    while (!fs::exists(argsOut) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This matches the script's output: the file, then, for a separate station folder, "-root" and
    // that folder, each ending in NUL.
    std::string expected = file.string() + '\0';
    if (c.stationRoot) expected += "-root" + std::string(1, '\0') + e.stationRoot + '\0';
    EXPECT_EQ(ReadFileBytes(argsOut), expected);
  }
}

TEST_F(FileTypeRegistration, CheckAfterRegisteringWritesAndRunsNothing) {
  if (!RegistrationToolsPresent()) GTEST_SKIP() << "xdg-mime or update-mime-database is missing";
  auto e = EnvFor(kInstalls[0]);
  // The user's other associations survive.
  const std::string others =
      "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\n"
      "image/png=viewer.desktop;\n";
  fs::create_directories(home / ".config");
  WriteFileBytes(home / ".config/mimeapps.list", others);
  // Checking alone fails before any registration has been made.
  ASSERT_FALSE(RegisteredFileTypeAll(e, false));
  ASSERT_TRUE(RegisteredFileTypeAll(e, true));
  // Registration merges into the existing mimeapps.list, and the user's entries are still found
  // afterwards.
  std::string list = ReadFileBytes(home / ".config/mimeapps.list");
  EXPECT_NE(list.find("text/plain=editor.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("image/png=viewer.desktop;"), std::string::npos) << list;

  // Records the content and modification time of every regular file under home. Equal snapshots
  // mean no file was rewritten or added.
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> s;
    for (const auto& f : fs::recursive_directory_iterator(home)) {
      if (f.is_regular_file())
        s[f.path().string()] = {ReadFileBytes(f.path()), f.last_write_time()};
    }
    return s;
  };
  const auto before = snapshot();
  int runs = 0;
  // e.run is the hook through which registration starts its tools. Zero calls shows that on a
  // registered home even write=true starts nothing.
  e.run = [&](const std::vector<std::string>& a, const std::vector<std::string>& en,
              std::string* out) {
    ++runs;
    return SpawnToolAndWait(a, en, out);
  };
  EXPECT_TRUE(RegisteredFileTypeAll(e, false));
  EXPECT_TRUE(RegisteredFileTypeAll(e, true));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FileTypeRegistration, AnotherCopyOfTheProgramTakesTheTypesOver) {
  if (!RegistrationToolsPresent()) GTEST_SKIP() << "xdg-mime or update-mime-database is missing";
  auto first = EnvFor(kInstalls[0]);
  auto second = EnvFor({"second copy", "other/copy", nullptr});
  ASSERT_TRUE(RegisteredFileTypeAll(first, true));
  // While the first copy owns the types, the second copy's check for one type fails.
  EXPECT_FALSE(RegisteredFileType(second, ZmdfFileTypeInfo(), false));
  EXPECT_TRUE(RegisteredFileTypeAll(second, true));
  // After the second copy registers, a check for the first copy fails.
  EXPECT_FALSE(RegisteredFileTypeAll(first, false));
  std::string launcher = ReadFileBytes(DesktopFile());
  // The launcher now starts the second copy. Its path has no special characters, so it appears
  // unquoted before %f.
  EXPECT_NE(launcher.find("Exec=" + second.programPath + " %f\n"), std::string::npos) << launcher;
}

TEST_F(FileTypeRegistration, NothingIsWrittenByACheckOnAFreshHome) {
  auto e = EnvFor(kInstalls[0]);
  // A check on a home with no registration must not create even a folder.
  EXPECT_FALSE(RegisteredFileTypeAll(e, false));
  EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(FileTypeRegistration, FailuresAreReportedWithTheirReason) {
  struct Case {
    const char* label;
    std::function<void(TFileTypeRegistrationEnv&)> spoil;
    const char* reason;  // part of the error text
  };
  // Builds a spoiler whose run hook makes the named tool print "boom" and exit with status, while
  // every other tool succeeds silently. Status -1 is expected as "could not be run". With "none",
  // every tool "succeeds", yet nothing is recorded.
  auto failing = [](const std::string& tool, int status) {
    return [tool, status](TFileTypeRegistrationEnv& e) {
      e.run = [tool, status](const std::vector<std::string>& a, const std::vector<std::string>&,
                             std::string* out) {
        *out = a[0] == tool ? "boom" : "";
        return a[0] == tool ? status : 0;
      };
    };
  };
  const Case cases[] = {
      {"xdg-mime fails", failing("xdg-mime", 4), "xdg-mime failed with exit status 4: boom"},
      {"database tool missing", failing("update-mime-database", -1),
       "update-mime-database could not be run"},
      {"tools succeed but record nothing", failing("none", 0), "is not in place"},
      {"no home folder", [](auto& e) { e.dataHome.clear(); }, "no HOME"},
      {"data folder is a file",
       [&](auto& e) {
         // A regular file sits where the data folder should be, so creating folders beneath it
         // fails.
         WriteFileBytes(home / "file", "x");
         e.dataHome = (home / "file").string();
       },
       "cannot create"},
      {"control character in the program path", [](auto& e) { e.programPath += "\nrm -rf ~"; },
       "control characters"},
      {"relative program path", [](auto& e) { e.programPath = "ZaldekMeteo"; }, "own path"},
      {"% in the program path", [](auto& e) { e.programPath = "/opt/100%/ZaldekMeteo"; },
       "cannot start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = EnvFor(kInstalls[0]);
    c.spoil(e);
    std::string err;
    EXPECT_FALSE(RegisteredFileTypeAll(e, true, &err));
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  // Failures are also logged, as UTF-16, in zm_work.log under the station's system data, naming
  // the extension.
  EXPECT_NE(ReadUtf16File(root.sysdata("zm_work.log")).find("Work::Extension register error: zmdf"),
            std::string::npos);

  TRegisteredFileTypeInfo bad = ZmdfFileTypeInfo();
  // Rejected extensions: empty, upper case, with a path separator, and with a space.
  for (const char* ext : {"", "ZMDF", "../zmdf", "zm df"}) {
    bad.ext = ext;
    std::string err;
    EXPECT_FALSE(RegisteredFileType(EnvFor(kInstalls[0]), bad, true, &err)) << ext;
    EXPECT_NE(err.find("invalid extension"), std::string::npos) << err;
  }
}

TEST(FileTypeTexts, MimePackageEscapesTheTypeNameAndCarriesTheMagic) {
  TRegisteredFileTypeInfo t{"zmdf", "Файл <телеметрии> & \"ZMDF\"", 1, "ZMDF"};
  std::string xml = FileTypeMimePackageText(t);
  EXPECT_NE(xml.find("<comment>Файл &lt;телеметрии&gt; &amp; &quot;ZMDF&quot;</comment>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<match type=\"string\" offset=\"0\" value=\"ZMDF\"/>"), std::string::npos);
  EXPECT_EQ(FileTypeMimePackageText(ZmslFileTypeInfo()).find("<magic"), std::string::npos);
}

// The cases show that quoting is added only for a space, a double quote, $, a backtick, a
// backslash or an apostrophe, with \, " , $ and ` escaped inside the quotes. % is doubled even
// without quotes, and Cyrillic stays unquoted.
TEST(FileTypeTexts, ExecArgumentsFollowTheLauncherQuotingRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/zm/ZaldekMeteo", "/opt/zm/ZaldekMeteo"},
      {"/opt/Станция/ZaldekMeteo", "/opt/Станция/ZaldekMeteo"},
      {"/opt/a b/ZaldekMeteo", "\"/opt/a b/ZaldekMeteo\""},
      {"/opt/\"q\"/x", "\"/opt/\\\"q\\\"/x\""},
      {"/opt/$HOME/`x`", "\"/opt/\\$HOME/\\`x\\`\""},
      {"/opt/a\\b", "\"/opt/a\\\\b\""},
      {"/opt/it's", "\"/opt/it's\""},
      {"/opt/100%", "/opt/100%%"},
      {"/opt/100% x", "\"/opt/100%% x\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(DesktopExecArgument(arg), quoted) << arg;
  // In the file the value's own backslash escaping comes on top.
  TFileTypeRegistrationEnv e;
  // In Exec, argument quoting doubles the backslash and the file's value escaping doubles it
  // again, which gives four. TryExec gets only the value escaping, which gives two.
  e.programPath = "/opt/a\\b/ZaldekMeteo";
  std::string text;
  ASSERT_TRUE(FileTypeDesktopEntryText(e, &text));
  EXPECT_NE(text.find("Exec=\"/opt/a\\\\\\\\b/ZaldekMeteo\" %f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TryExec=/opt/a\\\\b/ZaldekMeteo\n"), std::string::npos) << text;
}
