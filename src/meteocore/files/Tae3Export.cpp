// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/Tae3Export.h"

#include <algorithm>
#include <cmath>

#include "core/GlobalVars.h"
#include "core/SafeFileWriter.h"
#include "core/TextCodec.h"
#include "core/WorkingLog.h"
#include "files/TextOut.h"
#include "flight/DataCollector.h"
#include "flight/MeteoMath.h"
#include "flight/ProfileRecordValues.h"
#include "flight/ProfileSpecialPoints.h"

namespace {

TAE3EXPREcord RowOfPacket(const zpUniPacket& p) {
  TAE3EXPREcord r;
  r.H = p.HeightGeoid;
  r.P = p.valPressure;
  r.T = p.SRC.valTEMPgrad_radc;
  r.U = p.SRC.valHUMpers;
  r.D = p.VaGrad;
  r.V = p.Vwind;
  r.TD = p.SRC.valTEMPgrad_radc - p.DewPoint;
  return r;
}

// The row between packets a and b where the axis value (height or
// pressure, picked by axis) is x. The wind direction is b's.
TAE3EXPREcord InterpolatedRow(const zpUniPacket& a, const zpUniPacket& b,
                              double (*axis)(const zpUniPacket&), double x) {
  const double xa = axis(a), xb = axis(b);
  const auto at = [&](double va, double vb) { return LinearInterpolation(xa, xb, va, vb, x); };
  TAE3EXPREcord r;
  r.H = at(a.HeightGeoid, b.HeightGeoid);
  r.P = at(a.valPressure, b.valPressure);
  r.T = at(a.SRC.valTEMPgrad_radc, b.SRC.valTEMPgrad_radc);
  r.U = at(a.SRC.valHUMpers, b.SRC.valHUMpers);
  r.V = at(a.Vwind, b.Vwind);
  r.TD = r.T - at(a.DewPoint, b.DewPoint);
  r.D = b.VaGrad;
  return r;
}

double HeightOf(const zpUniPacket& p) {
  return p.HeightGeoid;
}
double PressureOf(const zpUniPacket& p) {
  return p.valPressure;
}

std::string Cut(const std::u16string& units) {
  return Utf16ToUtf8(units.substr(0, TAE3EXPREcord::kMarkerUnits));
}

// Integer text of a value rounded to nearest (ties to even, as the report
// has always rounded); empty for a value that is not a finite number.
std::string RoundedText(double v) {
  if (!std::isfinite(v)) return {};
  if (std::fabs(v) > 9e18) return FmtFixed(v, 0);
  return std::to_string(static_cast<long long>(std::nearbyint(v)));
}

std::string PadLeft(std::string s, std::size_t width) {
  const std::size_t units = Utf8ToUtf16(s).size();
  if (units < width) s.insert(0, width - units, ' ');
  return s;
}

std::string PadRight(std::string s, std::size_t width) {
  const std::size_t units = Utf8ToUtf16(s).size();
  if (units < width) s.append(width - units, ' ');
  return s;
}

}  // namespace

void AddTAE3Row(TAE3EXPREcords& rows, TAE3EXPREcord row, const std::string& marker) {
  for (TAE3EXPREcord& r : rows.Data) {
    if (r.H != row.H) continue;
    std::u16string s = Utf8ToUtf16(r.s);
    if (marker == kTae3MarkTemp) {
      if (s.empty())
        s = u"T";
      else
        s[0] = u'T';
    } else if (marker == kTae3MarkHumidity) {
      if (s.empty()) s = u" ";
      if (s.size() < 2) s.resize(2, u' ');
      s[1] = u'U';
    } else {
      s += Utf8ToUtf16(marker);
    }
    r.s = Cut(s);
    return;
  }
  row.s = marker == kTae3MarkHumidity ? " U" : Cut(Utf8ToUtf16(marker));
  if (rows.Data.capacity() == 0)
    rows.Data.reserve(1000);
  else if (rows.Data.size() == rows.Data.capacity())
    rows.Data.reserve(rows.Data.capacity() + 500);
  rows.Data.push_back(std::move(row));
}

bool BuildTAE3Rows(const TMeteoDataRecords& mdr, TAE3EXPREcords& rows) {
  rows.Data.clear();
  const int n = mdr.Count();
  if (n < 2) return false;
  const zpUniPacket& first = mdr.Data.front();
  std::size_t hIdx = 0;
  while (hIdx < tae3_standart_heights.size() && tae3_standart_heights[hIdx] < first.HeightGeoid)
    ++hIdx;
  std::size_t pIdx = 0;
  while (pIdx < tae3_standarts_isobars.size() && tae3_standarts_isobars[pIdx] > first.valPressure)
    ++pIdx;
  if (hIdx >= tae3_standart_heights.size() || pIdx >= tae3_standarts_isobars.size()) return false;

  AddTAE3Row(rows, RowOfPacket(first), "");
  // The ascent only: the walk stops before the first packet that is higher
  // than the next one (the next with a usable height). Each level is interpolated between the
  // packet that reached it and the one before; a packet whose height (or pressure) is not a finite
  // number takes no part on that axis, so the level lies between its neighbours. The next packet
  // with a usable height after each one (n: none), for the end of the ascent.
  std::vector<int> nextWithHeight(static_cast<std::size_t>(n), n);
  for (int i = n - 2; i >= 0; --i) {
    const bool usable = std::isfinite(mdr.Data[static_cast<std::size_t>(i + 1)].HeightGeoid);
    nextWithHeight[static_cast<std::size_t>(i)] =
        usable ? i + 1 : nextWithHeight[static_cast<std::size_t>(i + 1)];
  }
  const zpUniPacket* prevH = nullptr;  // last packet with a usable height
  const zpUniPacket* prevP = nullptr;  // last packet with a usable pressure
  for (int i = 0; i < n; ++i) {
    const zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    const int next = nextWithHeight[static_cast<std::size_t>(i)];
    if (std::isfinite(p.HeightGeoid) && next < n &&
        p.HeightGeoid > mdr.Data[static_cast<std::size_t>(next)].HeightGeoid) {
      break;
    }
    if (std::isfinite(p.HeightGeoid)) {
      while (hIdx < tae3_standart_heights.size() && p.HeightGeoid >= tae3_standart_heights[hIdx]) {
        const double level = tae3_standart_heights[hIdx];
        TAE3EXPREcord row = prevH ? InterpolatedRow(*prevH, p, &HeightOf, level) : RowOfPacket(p);
        if (prevH) row.H = level;  // exactly the standard height, so rows merge by it
        AddTAE3Row(rows, row, "");
        ++hIdx;
      }
      prevH = &p;
    }
    if (std::isfinite(p.valPressure)) {
      while (pIdx < tae3_standarts_isobars.size() &&
             p.valPressure <= tae3_standarts_isobars[pIdx]) {
        const double level = tae3_standarts_isobars[pIdx];
        if (!prevP) {
          AddTAE3Row(rows, RowOfPacket(p), "");
        } else {
          TAE3EXPREcord row = InterpolatedRow(*prevP, p, &PressureOf, level);
          row.P = level;
          AddTAE3Row(rows, row, kTae3MarkIsobar);
        }
        ++pIdx;
      }
      prevP = &p;
    }
  }

  // Special points (StreamExportMDRtoTAE3 lets the flight find its
  // automatic ones first when it has fewer than 2 temperature points).
  for (const zpUniPacketForSpecPoint& sp : mdr.SpecPointsT.Data)
    AddTAE3Row(rows, RowOfPacket(sp.puni), kTae3MarkTemp);
  for (const zpUniPacketForSpecPoint& sp : mdr.SpecPointsH.Data)
    AddTAE3Row(rows, RowOfPacket(sp.puni), kTae3MarkHumidity);
  for (const zpUniPacketForSpecPoint& sp : mdr.SpecPointsS.Data)
    AddTAE3Row(rows, RowOfPacket(sp.puni), "");
  for (const zpUniPacketForSpecPoint& sp : mdr.SpecPointsD.Data)
    AddTAE3Row(rows, RowOfPacket(sp.puni), "");

  // By height, ascending; a row without a height (NaN) goes last.
  std::stable_sort(rows.Data.begin(), rows.Data.end(),
                   [](const TAE3EXPREcord& a, const TAE3EXPREcord& b) {
                     if (std::isnan(a.H)) return false;
                     if (std::isnan(b.H)) return true;
                     return a.H < b.H;
                   });
  return true;
}

std::string Tae3FixedColumns(double value, int a, int f, int b) {
  // A value the row does not have leaves its columns blank.
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(a + 1 + b), ' ');
  const std::string text = FmtFixed(value, f);
  const std::size_t dot = text.find('.');
  std::string ip = dot == std::string::npos ? text : text.substr(0, dot);
  std::string fp = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  return PadLeft(ip, static_cast<std::size_t>(a)) + "." + PadRight(fp, static_cast<std::size_t>(b));
}

std::string FormatTAE3Row(const TAE3EXPREcord& r) {
  return PadRight(r.s, 7) + Tae3FixedColumns(r.H / 1000.0, 2, 3, 5) +
         Tae3FixedColumns(r.P, 4, 1, 2) + Tae3FixedColumns(r.T, 4, 1, 2) +
         PadLeft(RoundedText(r.U), 3) + " " + PadLeft(RoundedText(r.D), 4) + " " +
         PadLeft(RoundedText(r.V), 4) + " " + Tae3FixedColumns(r.TD, 4, 1, 1);
}

bool StreamExportMDRtoTAE3(TMeteoDataRecords& mdr, std::string& out) {
  TSafeLock lock(mdr.RecordLock());
  if (mdr.Count() >= 2 && mdr.SpecPointsT.Count() < 2) {
    TSpecPointTolerances tol;
    if (const TMeteoDataCollector* collector = DataCollector) {
      tol.Temp = collector->SpecPointTempMaxError();
      tol.Hymi = collector->SpecPointHymiMaxError();
      tol.WindSpeed = collector->SpecPointWindSpeedMaxError();
      tol.WindDirection = collector->SpecPointWindDirectionMaxError();
    }
    CheckForAutoSpecPoint(mdr, mdr.Count() - 1, tol);
  }
  TAE3EXPREcords rows;
  if (!BuildTAE3Rows(mdr, rows)) return false;
  TExportText t;
  t.Line("ТАБЛИЦА РЕЗУЛЬТАТОВ ЗОНДИРОВАНИЯ ТАЭ-3");
  t.Line("НАЧАЛО НАБЛЮДЕНИЙ : " + FormatDayMonthYearTime(mdr.GetCollectStartTime(), false));
  t.Line("КОНЕЦ НАБЛЮДЕНИЙ : " + FormatDayMonthYearTime(mdr.GetCollectStopTime(), false));
  t.Line("ВЫСОТА СОЛНЦА : " + RoundedText(GetSunAngleGrad(mdr)) + " ГРАД.");
  t.Line("СИНОПТИЧЕСКИЙ ИНДЕКС СТАНЦИИ : " + mdr.SynoptIndex);
  t.Line("КОД ОБЛАЧНОСТИ : " + mdr.Overcast);
  t.Line("ПРИЗЕМНАЯ ОШИБКА ТЕМПЕРАТУРЫ : " + FmtFixedOrEmpty(mdr.GetGrounErrorTemp(), 1) +
         " ГРАД.");
  t.Line("ПРИЗЕМНАЯ ОШИБКА ВЛАЖНОСТИ   : " + RoundedText(mdr.GetGrounErrorHymi()) + " %");
  t.Line("         H       P       T    U   D    V   TD");
  // A row is placed by its height: one without a height has no place in
  // the table.
  for (const TAE3EXPREcord& r : rows.Data) {
    if (std::isfinite(r.H)) t.Line(FormatTAE3Row(r));
  }
  out += t.Bytes();
  return true;
}

bool FileExportMDRtoTAE3(TMeteoDataRecords& mdr, const std::string& FileName, std::string* error) {
  const std::string fileName = WithDefaultExtension(FileName, kTAE3Extension);
  std::string bytes;
  if (!StreamExportMDRtoTAE3(mdr, bytes)) {
    if (error) *error = "the flight is too short or starts outside the standard tables";
    return false;
  }
  TSafeFileWriter file;
  if (!file.Open(fileName)) {
    ZM_ASSERT_MSG("Tae3 file create error: " + file.Error());
    if (error) *error = file.Error();
    return false;
  }
  if (!file.Write(bytes) || !file.Commit()) {
    LogMsg("Export error: " + file.Error());
    if (error) *error = file.Error();
    return false;
  }
  return true;
}
