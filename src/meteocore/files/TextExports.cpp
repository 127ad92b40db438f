// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/TextExports.h"

#include <cmath>

#include "core/SafeFileWriter.h"
#include "core/WorkingLog.h"
#include "files/TextOut.h"

namespace {

const std::string kTab = "\t";

bool WriteExport(TMeteoDataRecords& mdr, const std::string& FileName, std::string_view extension,
                 std::string (*text)(const TMeteoDataRecords&), std::string* error) {
  const std::string fileName = WithDefaultExtension(FileName, extension);
  std::string bytes;
  {
    TSafeLock lock(mdr.RecordLock());
    bytes = text(mdr);
  }
  std::string why;
  if (WriteFileSafely(fileName, bytes, &why)) return true;
  LogMsg("Export error: " + why);
  if (error) *error = why;
  return false;
}

}  // namespace

std::string TXTfmt1Text(const TMeteoDataRecords& mdr) {
  TExportText t;
  t.Line("ТАБЛИЦА РЕЗУЛЬТАТОВ ЗОНДИРОВАНИЯ");
  t.Line("НАЧАЛО НАБЛЮДЕНИЙ: " + FormatDayMonthYearTime(mdr.GetCollectStartTime(), true));
  t.Line("КОНЕЦ НАБЛЮДЕНИЙ: " + FormatDayMonthYearTime(mdr.GetCollectStopTime(), true));
  t.Line("СИНОПТИЧЕСКИЙ ИНДЕКС СТАНЦИИ: " + mdr.SynoptIndex);
  t.Line("КОД ОБЛАЧНОСТИ: " + mdr.Overcast);
  t.Line("t\tH\tP\tT\tU\tD\tV");
  // A value the packet does not have is an empty field: the columns stay
  // where they are.
  for (const zpUniPacket& p : mdr.Data) {
    t.Line(FmtFixedOrEmpty(p.SRC.flytime, 3) + kTab + FmtFixedOrEmpty(p.HeightGeoid / 1000.0, 2) +
           kTab + FmtFixedOrEmpty(p.valPressure, 1) + kTab +
           FmtFixedOrEmpty(p.SRC.valTEMPgrad_radc, 1) + kTab +
           FmtFixedOrEmpty(p.SRC.valHUMpers, 0) + kTab +
           FmtFixedOrEmpty(p.VaRad / kDesignPi * 180.0, 0) + kTab + FmtFixedOrEmpty(p.Vwind, 0));
  }
  return t.Bytes();
}

std::string KMLfmtText(const TMeteoDataRecords& mdr) {
  TExportText t;
  for (const char* line : {
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
           "<Document>",
           "  <name>ZMeteo fly export</name>",
           "  <open>1</open>",
           "  <description>ZMeteo KML export</description>",
           "",
           "  <Style id=\"style1\">",
           "    <LineStyle>",
           "      <color>7f00ffff</color>",
           "      <width>5</width>",
           "    </LineStyle>",
           "    <PolyStyle>",
           "      <color>7f00ff00</color>",
           "    </PolyStyle>",
           "  </Style>",
           "",
           "  <Folder>",
           "  <Placemark>",
           "    <name>Fly path</name>",
           "    <visibility>1</visibility>",
           "    <description>Fly path</description>",
           "    <styleUrl>#style1</styleUrl>",
           "    <LineString>",
           "    <altitudeMode>absolute</altitudeMode>",
           "      <coordinates>",
       })
    t.Line(line);
  // A coordinate tuple has no place for a missing value (and an altitude
  // left out would put the point on the ground): a packet without its whole
  // position is not part of the path.
  for (const zpUniPacket& p : mdr.Data) {
    if (!AllFinite({p.Longitude, p.Latitude, p.HeightGeoid})) continue;
    t.Line(FmtFixed(p.Longitude, 6) + "," + FmtFixed(p.Latitude, 6) + "," +
           FmtFixed(p.HeightGeoid, 0));
  }
  for (const char* line : {"           </coordinates>", "    </LineString>", "  </Placemark>",
                           "  </Folder>", "  </Document>", "</kml>"})
    t.Line(line);
  return t.Bytes();
}

std::string BPLAfmt1Text(const TMeteoDataRecords& mdr) {
  TExportText t;
  t.Line("t\tH\tP\tT\tU\tECEFX\tECEFY\tECEFZ");
  const int n = mdr.Count();
  // The packets up to the first one above 6000 m (or all), newest first. A
  // height that is not a number (or infinite) is not taken as above.
  int k = n - 1;
  for (int i = 0; i < n; ++i) {
    const double h = mdr.Data[static_cast<std::size_t>(i)].HeightGeoid;
    if (std::isfinite(h) && h > 6000.0) {
      k = i;
      break;
    }
  }
  // A value the packet does not have is an empty field, as in the text
  // table.
  for (int i = k; i >= 0; --i) {
    const zpUniPacket& top = mdr.Data[static_cast<std::size_t>(k)];
    const zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    t.Line(FmtFixedOrEmpty(top.SRC.flytime - p.SRC.flytime, 1) + kTab +
           FmtFixedOrEmpty(p.HeightGeoid, 2) + kTab + FmtFixedOrEmpty(p.valPressure, 1) + kTab +
           FmtFixedOrEmpty(p.SRC.valTEMPgrad_radc, 1) + kTab +
           FmtFixedOrEmpty(p.SRC.valHUMpers, 1) + kTab + FmtFixedOrEmpty(p.filtECEF_X_m, 3) + kTab +
           FmtFixedOrEmpty(p.filtECEF_Y_m, 3) + kTab + FmtFixedOrEmpty(p.filtECEF_Z_m, 3));
  }
  return t.Bytes();
}

bool FileExportMDRtoTXTfmt1(TMeteoDataRecords& mdr, const std::string& FileName,
                            std::string* error) {
  return WriteExport(mdr, FileName, kTXTfmt1Extension, &TXTfmt1Text, error);
}

bool FileExportMDRtoKMLfmt(TMeteoDataRecords& mdr, const std::string& FileName,
                           std::string* error) {
  return WriteExport(mdr, FileName, kKMLfmtExtension, &KMLfmtText, error);
}

bool FileExportMDRtoBPLAfmt1(TMeteoDataRecords& mdr, const std::string& FileName,
                             std::string* error) {
  return WriteExport(mdr, FileName, kBPLAfmt1Extension, &BPLAfmt1Text, error);
}
