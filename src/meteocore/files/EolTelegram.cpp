// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/EolTelegram.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "core/FolderHelpers.h"
#include "core/GlobalVars.h"
#include "core/SafeFileWriter.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "files/TextOut.h"
#include "flight/DataCollector.h"

namespace {

void ReportTelegramFailure(const char* report, const std::string& fileName, const std::string& why,
                           std::string* error) {
  ZM_ASSERT_MSG(std::string(report) + fileName);
  if (error) *error = why;
}

bool WriteTelegramFile(const std::string& fileName, const std::string& bytes, const char* report,
                       std::string* error) {
  std::string why;
  if (WriteFileSafely(fileName, bytes, &why)) return true;
  ReportTelegramFailure(report, fileName, why, error);
  return false;
}

// A record's values under the lock when asked, one record at a time: the
// file ends where the flight ends now. The series have no mark for a
// missing value, so a record whose time or values are not finite numbers is
// left out (lineOf returns an empty text for it); the times count from the
// first record, or from the first one with a usable time when the first has
// none.
template <typename LineOf>
std::string SeriesText(TMeteoDataRecords& Data, bool uselocks, LineOf lineOf) {
  TExportText t;
  double firstTime = 0;
  bool haveFirst = false;
  for (int i = 0;; ++i) {
    TSafeLock guard(Data.RecordLock(), uselocks);
    if (i >= Data.Count()) break;
    const zpUniPacket& p = Data.Data[static_cast<std::size_t>(i)];
    if (!haveFirst && std::isfinite(p.SRC.SpecTime)) {
      firstTime = p.SRC.SpecTime;
      haveFirst = true;
    }
    const std::string line = lineOf(p, p.SRC.SpecTime - firstTime);
    if (!line.empty()) t.Line(line);
  }
  return t.Bytes();
}

double DegreesToRadians(double degrees) {
  return degrees / 180.0 * kDesignPi;
}

std::string InfoText(TMeteoDataRecords& Data, bool uselocks) {
  TExportText t;
  TSafeLock guard(Data.RecordLock(), uselocks);
  const zpUniPacket& st = Data.FStation;
  // A value the flight does not have stays empty after its key, as an
  // unknown index or cloud code always has.
  TDateTimeParts start;
  const bool haveStart = DecodeDateTimeValue(Data.FCollectStartTime, start);
  const auto startPart = [haveStart](int v) { return haveStart ? std::to_string(v) : ""; };
  t.Line("StationSynopticIndex:\t" + Data.SynoptIndex);
  t.Line("StationLongitude:\t" + FmtFixedOrEmpty(st.Longitude, 2));
  t.Line("StationLattitude:\t" + FmtFixedOrEmpty(st.Latitude, 2));
  t.Line("StationHeightAboveSeaLevel:\t" + FmtFixedOrEmpty(st.HeightGeoid, 0));
  t.Line("OnGroundPressure:\t" + FmtFixedOrEmpty(st.valPressure, 1));
  t.Line("OnGroundWindDirection:\t" + FmtFixedOrEmpty(st.VaGrad, 0));
  t.Line("OnGroundWindVelocity:\t" + FmtFixedOrEmpty(st.Vwind, 1));
  t.Line("OnGroundHumidityError:\t0");
  t.Line("OnGroundTemperatureError:\t0.0");
  t.Line("StartYear:\t" + startPart(start.Year));
  t.Line("StartMonth:\t" + startPart(start.Month));
  t.Line("StartDay:\t" + startPart(start.Day));
  t.Line("StartHour:\t" + startPart(start.Hour));
  t.Line("StartMinute:\t" + startPart(start.Minute));
  t.Line("NebulosityCode:\t" + Data.Overcast);
  return t.Bytes();
}

std::string TuText(TMeteoDataRecords& Data, bool uselocks) {
  return SeriesText(Data, uselocks, [](const zpUniPacket& p, double seconds) {
    const double t = p.SRC.valTEMPgrad_radc, u = p.SRC.valHUMpers;
    if (!AllFinite({seconds, t, u})) return std::string();
    return FmtFixed(seconds, 1) + "\t" + FmtFixed(t, 2) + "\t" + FmtFixed(u, 1);
  });
}

std::string CrdText(TMeteoDataRecords& Data, bool uselocks) {
  return SeriesText(Data, uselocks, [](const zpUniPacket& p, double seconds) {
    const double range = p.pdDownRange, azimuth = DegreesToRadians(p.pdazimuth),
                 elevation = DegreesToRadians(p.pdElevationAngle);
    if (!AllFinite({seconds, range, azimuth, elevation})) return std::string();
    return FmtFixed(seconds, 1) + "\t" + FmtFixed(range, 3) + "\t" + FmtFixed(azimuth, 6) + "\t" +
           FmtFixed(elevation, 7);
  });
}

struct TTelegramPart {
  const char* extension;
  const char* report;
  std::string (*text)(TMeteoDataRecords&, bool);
};

const TTelegramPart kTelegramParts[] = {
    {".info", "Work::Error save eol INFO file to ", &InfoText},
    {".tu", "Work::Error save eol TU file to ", &TuText},
    {".crd", "Work::Error save eol CDR file to ", &CrdText},
};

}  // namespace

std::string EOLDefaultFileName(const std::string& ExportPath, double StartTime) {
  TDateTimeParts t;
  DecodeDateTimeValue(StartTime, t);
  char name[96];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d/%d.%d.%04d-%02d.%02d", t.Year, t.Month, t.Day,
                t.Day, t.Month, t.Year, t.Hour, t.Minute);
  return CheckSlash(ExportPath) + name;
}

std::string EOLDefaultExportPath() {
  return (GetStationRoot() / "eolexport").string() + "/";
}

std::string EOLTelegramBaseName(TMeteoDataRecords& Data, const std::string& FileName,
                                const std::string& ExportPath) {
  if (!FileName.empty()) return FileName;
  double start;
  {
    TSafeLock lock(Data.RecordLock());
    start = Data.FCollectStartTime;
  }
  // The folder given, else the collector's export folder, else the
  // station's "eolexport/".
  std::string folder = ExportPath;
  if (folder.empty() && DataCollector != nullptr) folder = DataCollector->GetEOLExportPath();
  if (folder.empty()) folder = EOLDefaultExportPath();
  return EOLDefaultFileName(folder, start);
}

std::vector<std::string> EOLTelegramFileNames(const std::string& base) {
  std::vector<std::string> names;
  for (const TTelegramPart& part : kTelegramParts) names.push_back(base + part.extension);
  return names;
}

bool ExplorEOLtele_INFO(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                        std::string* error) {
  return WriteTelegramFile(FileName, InfoText(Data, uselocks), kTelegramParts[0].report, error);
}

bool ExplorEOLtele_TU(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                      std::string* error) {
  return WriteTelegramFile(FileName, TuText(Data, uselocks), kTelegramParts[1].report, error);
}

bool ExplorEOLtele_CRD(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                       std::string* error) {
  return WriteTelegramFile(FileName, CrdText(Data, uselocks), kTelegramParts[2].report, error);
}

bool ExportEOLtelegramm(TMeteoDataRecords& Data, const std::string& FileName,
                        const std::string& ExportPath, std::string* error) {
  const std::string base = EOLTelegramBaseName(Data, FileName, ExportPath);
  // The folders along the name (the last part names the files).
  TMeteoDataCollector::CheckDir(base);
  // The telegram system reads the three files as one telegram: each is
  // written whole under a temporary name first, and the names appear only
  // once all three are on the disk. A failure leaves no part of the new
  // telegram and any older one of the same name as it was.
  TSafeFileWriter files[std::size(kTelegramParts)];
  for (std::size_t i = 0; i < std::size(kTelegramParts); ++i) {
    const TTelegramPart& part = kTelegramParts[i];
    const std::string name = base + part.extension;
    TSafeFileWriter& file = files[i];
    if (!file.Open(name) || !file.Write(part.text(Data, true)) || !file.Finish()) {
      ReportTelegramFailure(part.report, name, file.Error(), error);
      return false;  // the writers drop their temporary files
    }
  }
  for (std::size_t i = 0; i < std::size(kTelegramParts); ++i) {
    if (!files[i].Rename()) {
      // Only a file system that fails between renames in one folder gets
      // here; the files renamed before stay.
      ReportTelegramFailure(kTelegramParts[i].report, files[i].Target(), files[i].Error(), error);
      return false;
    }
  }
  return true;
}
