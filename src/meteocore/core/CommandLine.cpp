// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CommandLine.h"

#include <mutex>

namespace {
std::mutex paramsMutex;
// Starts with one empty entry, so before SetCommandLine ParamCount is 0 and ParamStr(0) is empty.
std::vector<std::string> params{""};
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> p;
  // A null argv entry becomes empty text so the indexes still match argv.
  for (int i = 0; i < argc; ++i) p.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(std::move(p));
}

void SetCommandLine(std::vector<std::string> p) {
  // An empty list gets an empty program path, so index 0 always exists and ParamCount is never
  // negative.
  if (p.empty()) p.emplace_back();
  std::lock_guard lock(paramsMutex);
  params = std::move(p);
}

int ParamCount() {
  std::lock_guard lock(paramsMutex);
  return static_cast<int>(params.size()) - 1;
}

std::string ParamStr(int i) {
  std::lock_guard lock(paramsMutex);
  if (i < 0 || i >= static_cast<int>(params.size())) return {};
  return params[static_cast<size_t>(i)];
}

int GetParamStrIndex(std::string_view name) {
  std::lock_guard lock(paramsMutex);
  // Scanning from the end down to 1 makes the last occurrence win, and the program path can never
  // match.
  for (int i = static_cast<int>(params.size()) - 1; i >= 1; --i) {
    if (params[static_cast<size_t>(i)] == name) return i;
  }
  return -1;
}

std::string GetParamValue(std::string_view name) {
  int i = GetParamStrIndex(name);
  if (i < 1) return {};
  // For a switch given as the last parameter, i + 1 is out of range and ParamStr gives empty text.
  return ParamStr(i + 1);
}
