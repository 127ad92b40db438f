// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the files zmeteo writes. The checks of inputs and outputs
// before any work are the command-line programs' shared ones (ToolFiles.h).

#include <string>

// The flight file name FileExportMDRtoZMDF writes for path (".zmdf"
// appended when the name has no extension).
std::string FlightFileName(const std::string& path);
