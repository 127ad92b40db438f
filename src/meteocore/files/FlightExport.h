// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One door to every export of a flight by the format's name, for the
// command line and scripts: "txt", "kml", "bpla", "tae3" and "eol".
// Writing and reading the flight data file itself are FileExportMDRtoZMDF
// and FileImportMDRfromZMDF (FlightFile.h).

#include <string>
#include <string_view>
#include <vector>

#include "flight/MeteoDataRecords.h"

// The names ExportFlight accepts, in a fixed order.
const std::vector<std::string>& ExportFormatNames();

// Writes the flight in the named format to path (the format's extension is
// appended when path has none; for "eol" path is the telegram's base name,
// an empty one meaning the default name under EOLExportPath, or when that
// is empty under the data collector's export folder or "eolexport/" in the
// station folder). False with the
// reason in error (when given) for an unknown format or a failed export.
bool ExportFlight(TMeteoDataRecords& mdr, std::string_view format, const std::string& path,
                  std::string* error = nullptr, const std::string& EOLExportPath = {});

// The names of the files ExportFlight writes with the same arguments, in
// the order written (three for "eol", one for the others); empty for an
// unknown format or a table format without a path.
std::vector<std::string> ExportFileNames(TMeteoDataRecords& mdr, std::string_view format,
                                         const std::string& path,
                                         const std::string& EOLExportPath = {});
