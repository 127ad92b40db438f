// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo info and zmeteo export: a flight file's summary, and its exports.
#include <cstdio>
#include <filesystem>

#include "cli/ToolErrors.h"
#include "cli/ToolFiles.h"
#include "files/FlightExport.h"
#include "files/FlightFile.h"
#include "files/FlightSummary.h"
#include "flight/MeteoDataRecords.h"
#include "flight/ProfileSpecialPoints.h"
#include "zmeteo/ZmeteoCommands.h"
#include "zmeteo/ZmeteoPaths.h"
#include "zmeteo/ZmeteoStation.h"

namespace {
void ReadFlight(const std::string& file, TMeteoDataRecords& mdr) {
  std::string error;
  if (!FileImportMDRfromZMDF(mdr, file, false, &error)) {
    throw TRunError("cannot read " + file + ": " + error);
  }
}
}  // namespace

namespace {
TToolOption RootOption() {
  return {.name = "--root",
          .valueName = "DIR",
          .help = "the station folder whose settings and geoid grid are used",
          .defaultText = "a private temporary folder"};
}
}  // namespace

TToolCommand InfoCommand() {
  TToolCommand c;
  c.name = "info";
  c.operands = {"FLIGHT.zmdf"};
  c.description = "The flight's attributes and summary.";
  c.options = {{.name = "--json", .kind = TOptionKind::Flag, .help = "as a JSON object"},
               RootOption()};
  return c;
}

TToolCommand ExportCommand() {
  std::string formats;
  for (const auto& f : ExportFormatNames()) formats += (formats.empty() ? "" : "|") + f;
  TToolCommand c;
  c.name = "export";
  c.operands = {"FLIGHT.zmdf"};
  c.description =
      "The flight in an export format; the names written are printed. A value the flight lacks "
      "is left empty.";
  c.options = {
      {.name = "--format", .valueName = formats, .help = "the export format", .required = true},
      {.name = "-o",
       .valueName = "PATH",
       .help = "the file to write; the format's extension (.txt, .kml, .bpla, .TAE03; .info, "
               ".tu and .crd for eol) is appended to a PATH without one",
       .defaultText = "beside the flight file; a telegram named by its start time"},
      RootOption(),
  };
  return c;
}

int ZmeteoInfo(const std::vector<std::string>& words) {
  const TToolArgs a(InfoCommand(), words);
  CheckInputFile(a.Operands()[0]);
  TZmeteoStation folder(a.Text("--root"));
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
  const TToolArgs a(ExportCommand(), words);
  const std::string format = a.Text("--format");
  if (format.empty()) throw TUsageError("export needs --format txt|kml|bpla|tae3|eol");
  bool known = false;
  for (const auto& f : ExportFormatNames()) known = known || f == format;
  if (!known) throw TUsageError("unknown format " + format + " (txt|kml|bpla|tae3|eol)");
  const std::string input = a.Operands()[0];
  CheckInputFile(input);
  TZmeteoStation folder(a.Text("--root"));
  TZmeteoGeoid geoid;  // the station's height above sea level
  TMeteoDataRecords mdr;
  ReadFlight(input, mdr);
  std::string path = a.Text("-o");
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
  std::vector<TToolOutput> outputs;
  outputs.reserve(names.size());
  for (const std::string& name : names) outputs.push_back({a.Has("-o") ? "-o" : "output", name});
  CheckOutputs(outputs, {input});
  std::string error;
  if (!ExportFlight(mdr, format, path, &error, eolFolder)) {
    throw TRunError("export failed: " + error);
  }
  for (const std::string& name : names) std::printf("exported %s\n", name.c_str());
  return 0;
}
