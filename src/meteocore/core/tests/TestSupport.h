// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the test programs: a private station folder per test,
// process-wide settings given back when a test ends, and whole-file reads.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Creates a fresh temporary station folder (with zmetsysdata/) and makes it
// the station root for the lifetime of the object; removes it afterwards.
// The program data folder moves to <root>/programdata (not created) for the
// same time, so that a test sees only the data files it writes itself,
// whether or not the build has made the real ones; programdata() names it.
class TempStationRoot {
 public:
  TempStationRoot();
  ~TempStationRoot();
  TempStationRoot(const TempStationRoot&) = delete;
  TempStationRoot& operator=(const TempStationRoot&) = delete;
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path sysdata(const std::string& name = {}) const;
  std::filesystem::path programdata(const std::string& name = {}) const;

 private:
  std::filesystem::path root_;
};

// Gives a process-wide variable or setting a value for the guard's lifetime
// and puts the previous one back when the guard ends: at the end of its
// scope, and also when a failed ASSERT_ leaves the test early, so that no
// later test finds a value (or a pointer to a freed object) left behind.
//
//   ScopedGlobal options(Options, ownOptions.get());   // a plain global
//   ScopedGlobal gui(isNotGui, true);                  // an atomic one
//   ScopedGlobal clock(GetStationClock, SetStationClock, TStationClock{...});
//
// Guards end in the reverse order of their creation, so nested guards of
// one variable restore it step by step.
class ScopedGlobal {
 public:
  template <typename T, typename V>
  ScopedGlobal(T& global, V&& value) {
    T previous = std::exchange(global, std::forward<V>(value));
    restore_ = [&global, previous = std::move(previous)]() mutable {
      global = std::move(previous);
    };
  }
  template <typename T, typename V>
  ScopedGlobal(std::atomic<T>& global, V&& value) {
    const T previous = global.exchange(std::forward<V>(value));
    restore_ = [&global, previous] { global.store(previous); };
  }
  // A setting reached through a getter and a setter (a clock, the command
  // line): set(value) now, set(what get() gave before) at the end.
  template <typename Get, typename Set>
  ScopedGlobal(Get get, Set set, std::invoke_result_t<Get> value) {
    auto previous = get();
    set(std::move(value));
    restore_ = [set, previous = std::move(previous)] { set(previous); };
  }
  ~ScopedGlobal() { restore_(); }
  ScopedGlobal(const ScopedGlobal&) = delete;
  ScopedGlobal& operator=(const ScopedGlobal&) = delete;

 private:
  std::function<void()> restore_;
};

// Sets the time zone rule (TZ, e.g. "MSK-3" or "CET-1CEST,M3.5.0,M10.5.0/3")
// for the guard's lifetime and gives the previous one (or none) back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* rule);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// The stored command line, program path first: the getter for a
// ScopedGlobal over SetCommandLine.
std::vector<std::string> CommandLineParams();
// SetCommandLine(params), as one function that a ScopedGlobal can take.
void SetCommandLineParams(const std::vector<std::string>& params);

// A label of a table row as the name of a parameterised test (letters,
// digits and single underscores): "gap 0.9 s rejected" -> "gap_0_9_s_rejected".
// Leading "-" and "+" signs become "minus_" and "plus_", so that rows for
// -89 and 89 keep apart.
std::string ParamName(std::string_view label);

// The names of the temporary files of saves left in a folder (TSafeFileWriter's
// "<target>.<pid>.<n>.tmp", any other ".tmp" or ".part"), sorted; empty
// when none is left (or the folder does not exist).
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder);

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::filesystem::path& file);
// Writes bytes, replacing the file.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);
// A working-log or error-log file decoded from UTF-16LE to UTF-8.
std::string ReadUtf16File(const std::filesystem::path& file);
