// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo info and zmeteo export: a flight file's summary, and its exports.
#include <cstdio>
#include <filesystem>

#include "FlightExport.h"
#include "FlightFile.h"
#include "FlightSummary.h"
#include "MeteoDataRecords.h"
#include "ProfileSpecialPoints.h"
#include "ZmeteoArgs.h"
#include "ZmeteoCommands.h"
#include "ZmeteoPaths.h"
#include "ZmeteoStation.h"

namespace {
void ReadFlight(const std::string& file, TMeteoDataRecords& mdr) {
  std::string error;
  if (!FileImportMDRfromZMDF(mdr, file, false, &error)) {
    throw TRunError("cannot read " + file + ": " + error);
  }
}
}  // namespace

int ZmeteoInfo(const std::vector<std::string>& words) {
  TZmeteoArgs a(words, {"--root"}, {"--json"});
  if (a.Operands().size() != 1) throw TUsageError("info takes exactly one FLIGHT.zmdf");
  CheckInputFile(a.Operands()[0]);
  TZmeteoStation folder(a.Value("--root"));
  TZmeteoGeoid geoid;  // the station's height above sea level
  TMeteoDataRecords mdr;
  ReadFlight(a.Operands()[0], mdr);
  // A flight file carries no special points: they are found again here,
  // with the station's default tolerances, as a completed flight has them.
  if (mdr.Count() > 0) CheckForAutoSpecPoint(mdr, mdr.Count() - 1, TSpecPointTolerances{});
  const TFlightSummary s = SummarizeFlight(mdr);
  const std::string text = a.Has("--json") ? FlightSummaryJson(s) : FlightSummaryText(s);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int ZmeteoExport(const std::vector<std::string>& words) {
  TZmeteoArgs a(words, {"--format", "-o", "--root"}, {});
  if (a.Operands().size() != 1) throw TUsageError("export takes exactly one FLIGHT.zmdf");
  const std::string format = a.Value("--format");
  if (format.empty()) throw TUsageError("export needs --format txt|kml|bpla|tae3|eol");
  bool known = false;
  for (const auto& f : ExportFormatNames()) known = known || f == format;
  if (!known) throw TUsageError("unknown format " + format + " (txt|kml|bpla|tae3|eol)");
  const std::string input = a.Operands()[0];
  CheckInputFile(input);
  TZmeteoStation folder(a.Value("--root"));
  TZmeteoGeoid geoid;  // the station's height above sea level
  TMeteoDataRecords mdr;
  ReadFlight(input, mdr);
  std::string path = a.Value("-o");
  if (path.empty() && format != "eol") {
    // Beside the flight file, with the format's extension.
    path = std::filesystem::path(input).replace_extension().string();
  }
  // A telegram without -o goes beside the flight file, named by its start time.
  std::string eolFolder;
  if (path.empty()) {
    auto parent = std::filesystem::absolute(input).parent_path();
    eolFolder = parent.string() + "/";
  }
  // The names really written (the format's extension appended, a
  // telegram's three files), checked against the input before anything is
  // written.
  const std::vector<std::string> names = ExportFileNames(mdr, format, path, eolFolder);
  std::vector<TZmeteoOutput> outputs;
  for (const std::string& name : names) outputs.push_back({a.Has("-o") ? "-o" : "output", name});
  CheckOutputs(outputs, {input});
  std::string error;
  if (!ExportFlight(mdr, format, path, &error, eolFolder)) {
    throw TRunError("export failed: " + error);
  }
  for (const std::string& name : names) std::printf("exported %s\n", name.c_str());
  return 0;
}
