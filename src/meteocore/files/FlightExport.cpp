// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FlightExport.h"

#include "files/EolTelegram.h"
#include "files/Tae3Export.h"
#include "files/TextExports.h"
#include "files/TextOut.h"

const std::vector<std::string>& ExportFormatNames() {
  static const std::vector<std::string> names = {"txt", "kml", "bpla", "tae3", "eol"};
  return names;
}

bool ExportFlight(TMeteoDataRecords& mdr, std::string_view format, const std::string& path,
                  std::string* error, const std::string& EOLExportPath) {
  // A missing path is refused for every format except "eol", where an empty path means the default
  // telegram name; the check comes before dispatch so no exporter runs without a name.
  if (format != "eol" && path.empty()) {
    if (error) *error = "no file name given";
    return false;
  }
  // Each format goes to its own exporter, which fills error with its own reason, so on failure
  // this function adds nothing.
  if (format == "txt") return FileExportMDRtoTXTfmt1(mdr, path, error);
  if (format == "kml") return FileExportMDRtoKMLfmt(mdr, path, error);
  if (format == "bpla") return FileExportMDRtoBPLAfmt1(mdr, path, error);
  if (format == "tae3") return FileExportMDRtoTAE3(mdr, path, error);
  if (format == "eol") return ExportEOLtelegramm(mdr, path, EOLExportPath, error);
  // The list of known names is built from ExportFormatNames joined with "|", giving
  // "txt|kml|bpla|tae3|eol".
  if (error) {
    std::string known;
    for (const std::string& n : ExportFormatNames()) known += (known.empty() ? "" : "|") + n;
    *error = "unknown export format \"" + std::string(format) + "\" (known: " + known + ")";
  }
  return false;
}

std::vector<std::string> ExportFileNames(TMeteoDataRecords& mdr, std::string_view format,
                                         const std::string& path,
                                         const std::string& EOLExportPath) {
  // For "eol" the base name is resolved first, from path or the default folders, and then expanded
  // to the telegram's files, so an empty path still gives names.
  if (format == "eol") return EOLTelegramFileNames(EOLTelegramBaseName(mdr, path, EOLExportPath));
  // This matches ExportFlight's refusal of an empty path: a table format without a name writes no
  // file, so no names are listed.
  if (path.empty()) return {};
  if (format == "txt") return {WithDefaultExtension(path, kTXTfmt1Extension)};
  if (format == "kml") return {WithDefaultExtension(path, kKMLfmtExtension)};
  if (format == "bpla") return {WithDefaultExtension(path, kBPLAfmt1Extension)};
  if (format == "tae3") return {WithDefaultExtension(path, kTAE3Extension)};
  return {};
}
