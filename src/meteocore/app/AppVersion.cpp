// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppVersion.h"

#ifndef ZM_FILE_VERSION
#define ZM_FILE_VERSION "0.0.0.0"
#endif

std::string GetFileVersion() {
  return ZM_FILE_VERSION;
}

std::string MakeAppVersion(const std::string& fileVersion) {
  auto dot = fileVersion.rfind('.');
  // For "2.1.5.2000", rfind finds the last dot, so head is "2.1.5"; a string with no dot is kept
  // whole.
  std::string head = dot == std::string::npos ? fileVersion : fileVersion.substr(0, dot);
  return head + ", сборка " + std::to_string(kAppBuildNumber);
}
