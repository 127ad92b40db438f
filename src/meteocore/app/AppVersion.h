// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// Build number shown behind the version in every window title and report.
inline constexpr int kAppBuildNumber = 16710;

// The four-part file version of this program ("2.1.5.2000"), set by the build.
std::string GetFileVersion();

// "2.1.5.2000" -> "2.1.5, сборка 16710": the last "." and what follows it is
// replaced by the build number. A version without a "." gets the suffix appended.
std::string MakeAppVersion(const std::string& fileVersion);
