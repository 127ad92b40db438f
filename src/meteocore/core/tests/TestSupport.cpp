// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tests/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/CommandLine.h"
#include "core/StationPaths.h"
#include "core/TextCodec.h"

// The constructor tries up to 100 random names and stops at the first one create_directory
// actually creates, because it returns false when the name already exists. It then creates
// zmetsysdata and points the station root and program data folder at the new tree.
TempStationRoot::TempStationRoot() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("zmtest-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      root_ = candidate;
      break;
    }
  }
  if (root_.empty()) throw std::runtime_error("cannot create a temporary station folder");
  std::filesystem::create_directories(root_ / "zmetsysdata");
  SetStationRoot(root_);
  SetProgramDataDir(root_ / "programdata");
}

// The program data folder is reset to its default. remove_all takes an error code so that cleanup
// failures never throw from the destructor.
TempStationRoot::~TempStationRoot() {
  SetProgramDataDir({});
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// An empty name yields the zmetsysdata folder itself.
std::filesystem::path TempStationRoot::sysdata(const std::string& name) const {
  return name.empty() ? root_ / "zmetsysdata" : root_ / "zmetsysdata" / name;
}

std::filesystem::path TempStationRoot::programdata(const std::string& name) const {
  return name.empty() ? root_ / "programdata" : root_ / "programdata" / name;
}

// TZ is saved when it is set, then replaced, and tzset makes the C time functions use the new
// rule.
ScopedTimeZone::ScopedTimeZone(const char* rule) {
  if (const char* old = std::getenv("TZ")) {
    old_ = old;
    had_ = true;
  }
  ::setenv("TZ", rule, 1);
  ::tzset();
}

// TZ is restored when it was set before and unset otherwise, and tzset makes the restored value
// take effect.
ScopedTimeZone::~ScopedTimeZone() {
  if (had_)
    ::setenv("TZ", old_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// The result is the sorted names ending in ".tmp" or ".part". A missing folder sets ec and yields
// an empty list.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".tmp") || name.ends_with(".part")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> CommandLineParams() {
  std::vector<std::string> params;
  // Index 0 is included, so the result has ParamCount() + 1 entries.
  for (int i = 0; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
  return params;
}

void SetCommandLineParams(const std::vector<std::string>& params) {
  SetCommandLine(params);
}

// The function turns a label into an identifier. A sign at a word start followed by a digit
// becomes "minus_" or "plus_", and runs of other characters become a single "_". For example, "-5
// deg C" becomes "minus_5_deg_C", "a -1" becomes "a_minus_1", and an empty label becomes
// "unnamed".
std::string ParamName(std::string_view label) {
  std::string name;
  bool gap = false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    const bool sign = (c == '-' || c == '+') && (i == 0 || label[i - 1] == ' ') &&
                      i + 1 < label.size() &&
                      std::isdigit(static_cast<unsigned char>(label[i + 1]));
    if (sign) {
      if (!name.empty()) name += '_';
      name += c == '-' ? "minus_" : "plus_";
      gap = false;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty() && name.back() != '_') name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "unnamed" : name;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  // An existing file is truncated, so the result holds exactly the given bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadUtf16File(const std::filesystem::path& file) {
  // The file's bytes are read as UTF-16LE and returned as UTF-8.
  return Utf16ToUtf8(LEBytesToUtf16(ReadFileBytes(file)));
}
