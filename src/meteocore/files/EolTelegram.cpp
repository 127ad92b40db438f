// SPDX-License-Identifier: GPL-3.0-or-later
#include "EolTelegram.h"

#include <cstdio>
#include <filesystem>

#include "DataCollector.h"
#include "FolderHelpers.h"
#include "GlobalVars.h"
#include "SafeFileWriter.h"
#include "StationPaths.h"
#include "TextOut.h"
#include "WorkingLog.h"

namespace {

bool WriteTelegramFile(const std::string& fileName, const std::string& bytes, const char* report,
                       std::string* error) {
  std::string why;
  if (WriteFileSafely(fileName, bytes, &why)) return true;
  ZM_ASSERT_MSG(std::string(report) + fileName);
  if (error) *error = why;
  return false;
}

// A record's values under the lock when asked, one record at a time: the
// file ends where the flight ends now.
template <typename LineOf>
std::string SeriesText(TMeteoDataRecords& Data, bool uselocks, LineOf lineOf) {
  TExportText t;
  double firstTime = 0;
  for (int i = 0;; ++i) {
    TFlightLockGuard guard(Data.RecordLock(), uselocks);
    if (i >= Data.Count()) break;
    const zpUniPacket& p = Data.Data[static_cast<std::size_t>(i)];
    if (i == 0) firstTime = p.SRC.SpecTime;
    t.Line(lineOf(p, p.SRC.SpecTime - firstTime));
  }
  return t.Bytes();
}

double DegreesToRadians(double degrees) {
  return degrees / 180.0 * kAnglePi;
}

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

bool ExplorEOLtele_INFO(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                        std::string* error) {
  TExportText t;
  {
    TFlightLockGuard guard(Data.RecordLock(), uselocks);
    const zpUniPacket& st = Data.FStation;
    TDateTimeParts start;
    DecodeDateTimeValue(Data.FCollectStartTime, start);
    t.Line("StationSynopticIndex:\t" + Data.SynoptIndex);
    t.Line("StationLongitude:\t" + FmtFixed(st.Longitude, 2));
    t.Line("StationLattitude:\t" + FmtFixed(st.Latitude, 2));
    t.Line("StationHeightAboveSeaLevel:\t" + FmtFixed(st.HeightGeoid, 0));
    t.Line("OnGroundPressure:\t" + FmtFixed(st.valPressure, 1));
    t.Line("OnGroundWindDirection:\t" + FmtFixed(st.VaGrad, 0));
    t.Line("OnGroundWindVelocity:\t" + FmtFixed(st.Vwind, 1));
    t.Line("OnGroundHumidityError:\t0");
    t.Line("OnGroundTemperatureError:\t0.0");
    t.Line("StartYear:\t" + std::to_string(start.Year));
    t.Line("StartMonth:\t" + std::to_string(start.Month));
    t.Line("StartDay:\t" + std::to_string(start.Day));
    t.Line("StartHour:\t" + std::to_string(start.Hour));
    t.Line("StartMinute:\t" + std::to_string(start.Minute));
    t.Line("NebulosityCode:\t" + Data.Overcast);
  }
  return WriteTelegramFile(FileName, t.Bytes(), "Work::Error save eol INFO file to ", error);
}

bool ExplorEOLtele_TU(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                      std::string* error) {
  const std::string text = SeriesText(Data, uselocks, [](const zpUniPacket& p, double seconds) {
    return FmtFixed(seconds, 1) + "\t" + FmtFixed(p.SRC.valTEMPgrad_radc, 2) + "\t" +
           FmtFixed(p.SRC.valHUMpers, 1);
  });
  return WriteTelegramFile(FileName, text, "Work::Error save eol TU file to ", error);
}

bool ExplorEOLtele_CRD(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                       std::string* error) {
  const std::string text = SeriesText(Data, uselocks, [](const zpUniPacket& p, double seconds) {
    return FmtFixed(seconds, 1) + "\t" + FmtFixed(p.pdDownRange, 3) + "\t" +
           FmtFixed(DegreesToRadians(p.pdazimuth), 6) + "\t" +
           FmtFixed(DegreesToRadians(p.pdElevationAngle), 7);
  });
  return WriteTelegramFile(FileName, text, "Work::Error save eol CDR file to ", error);
}

bool ExportEOLtelegramm(TMeteoDataRecords& Data, const std::string& FileName,
                        const std::string& ExportPath, std::string* error) {
  std::string base = FileName;
  if (base.empty()) {
    double start;
    {
      TMeteoDataRecordsLock lock(Data);
      start = Data.FCollectStartTime;
    }
    // The folder given, else the collector's export folder, else the
    // station's "eolexport/".
    std::string folder = ExportPath;
    if (folder.empty() && DataCollector != nullptr) folder = DataCollector->GetEOLExportPath();
    if (folder.empty()) folder = EOLDefaultExportPath();
    base = EOLDefaultFileName(folder, start);
  }
  // The folders along the name (the last part names the files).
  TMeteoDataCollector::CheckDir(base);
  return ExplorEOLtele_INFO(Data, base + ".info", true, error) &&
         ExplorEOLtele_TU(Data, base + ".tu", true, error) &&
         ExplorEOLtele_CRD(Data, base + ".crd", true, error);
}
