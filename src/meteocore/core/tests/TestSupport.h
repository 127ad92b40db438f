// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the test programs: a private station folder per test and
// whole-file reads.

#include <filesystem>
#include <string>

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

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::filesystem::path& file);
// Writes bytes, replacing the file.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);
// A working-log or error-log file decoded from UTF-16LE to UTF-8.
std::string ReadUtf16File(const std::filesystem::path& file);
