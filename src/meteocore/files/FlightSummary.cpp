// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FlightSummary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/TextCodec.h"
#include "files/TextOut.h"
#include "flight/ProfileRecordValues.h"

namespace {

// Shortest text that reads back as the same double, with the point.
std::string Number(double v) {
  // Infinities and NaN go through FmtFixed, because to_chars would spell them differently from the
  // rest of the output.
  if (!std::isfinite(v)) return FmtFixed(v, 0);
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back to the same
  // double, and it always uses the point whatever the locale.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// memcpy reads the value in the machine's byte order without needing the vector's bytes to be
// aligned for T.
template <typename T>
T Load(const std::vector<std::uint8_t>& d) {
  T v;
  std::memcpy(&v, d.data(), sizeof(T));
  return v;
}

// Two lowercase digits per byte, high nibble first: bytes 0x0A 0xFF give "0aff".
std::string Hex(const std::vector<std::uint8_t>& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string IsoDateTime(double value) {
  TDateTimeParts t;
  // A value that cannot be decoded gives an empty text, which the JSON writes as "".
  if (!DecodeDateTimeValue(value, t)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Both a missing value and a non-finite one give null, since JSON has no NaN or infinity.
std::string JsonNumber(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? Number(*v) : "null";
}

std::string OrNone(const std::optional<double>& v, int decimals, const char* unit) {
  return v ? FmtFixed(*v, decimals) + unit : "none";
}

}  // namespace

std::string AttributeValueText(const TMeteoDataRecordsAttribute& att) {
  const std::vector<std::uint8_t>& d = att.Data;
  const std::size_t n = d.size();
  // Each numeric type is decoded only when the byte count fits it exactly; on a mismatch the
  // switch breaks to the hex fallback, so a udtUint32 of 3 bytes prints as 6 hex digits.
  switch (att.DataType) {
    case udtWideString:
      return Utf16ToUtf8(
          LEBytesToUtf16(std::string_view(reinterpret_cast<const char*>(d.data()), n)));
    case udtAnsiString:
      return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(d.data()), n));
    case udtUint8:
      if (n == 1) return std::to_string(d[0]);
      break;
    case udtUint16:
      if (n == 2) return std::to_string(Load<std::uint16_t>(d));
      break;
    case udtUint32:
      if (n == 4) return std::to_string(Load<std::uint32_t>(d));
      break;
    case udtInt16:
      if (n == 2) return std::to_string(Load<std::int16_t>(d));
      break;
    case udtInt32:
      if (n == 4) return std::to_string(Load<std::int32_t>(d));
      break;
    case udtInt64:
      if (n == 8) return std::to_string(Load<std::int64_t>(d));
      break;
    case udtBoolean:
      // Only the first byte decides, and longer data is accepted.
      if (n >= 1) return d[0] != 0 ? "true" : "false";
      break;
    case udtReal:
    case udtDouble:
      if (n == 8) return Number(Load<double>(d));
      break;
    case udtSingle:
      // The float is widened to double before Number, so 0.1f prints as 0.10000000149011612.
      if (n == 4) return Number(Load<float>(d));
      break;
    default:
      break;
  }
  return Hex(d);
}

TFlightSummary SummarizeFlight(TMeteoDataRecords& mdr) {
  TFlightSummary s;
  // The lock is held until the return, so every field comes from the same state of the record.
  TSafeLock lock(mdr.RecordLock());
  s.SynoptIndex = mdr.SynoptIndex;
  s.StationDescription = mdr.StatDescript;
  s.Overcast = mdr.Overcast;
  s.ProbeSerial = mdr.FProbe.Serial;
  s.ProbeSensorSerial = mdr.FProbe.SensorSerial;
  s.ProbeDate = mdr.FProbe.Date;
  for (const TMeteoDataRecordsAttribute& a : mdr.AttsSnapshot())
    s.Attributes.push_back({a.AttMnemonic, a.AttName, a.DataType, AttributeValueText(a)});
  s.Packets = mdr.Count();
  s.StartTime = mdr.FCollectStartTime;
  s.StopTime = mdr.GetCollectStopTime();
  // NaN heights are skipped; with no packets or only NaN heights both bounds stay empty and print
  // as "none" or null.
  for (const zpUniPacket& p : mdr.Data) {
    const double h = p.HeightGeoid;  // a copy: packet fields are unaligned
    if (std::isnan(h)) continue;
    if (!s.MinHeight || h < *s.MinHeight) s.MinHeight = h;
    if (!s.MaxHeight || h > *s.MaxHeight) s.MaxHeight = h;
  }
  if (mdr.Tropopa1.isFound) s.Tropopause1 = mdr.Tropopa1.HeightFrom;
  if (mdr.Tropopa2.isFound) s.Tropopause2 = mdr.Tropopa2.HeightFrom;
  s.SpecPointsT = mdr.SpecPointsT.Count();
  s.SpecPointsH = mdr.SpecPointsH.Count();
  s.SpecPointsS = mdr.SpecPointsS.Count();
  s.SpecPointsD = mdr.SpecPointsD.Count();

  // The wind is asked for only when there are packets or it was already computed, so an empty
  // flight without a stored value gets none.
  if (s.Packets > 0 || mdr.wind1km_iscalc) {
    const VectorDouble wind = get1kmWind(mdr);
    s.Wind1kmSpeed = wind.Value;
    // Radians to degrees: an angle of pi/2 gives 90.
    s.Wind1kmDirection = wind.Angle / kDesignPi * 180.0;
  }
  return s;
}

std::string FlightSummaryText(const TFlightSummary& s) {
  std::string t;
  const auto line = [&t](const std::string& key, const std::string& value) {
    t += key + ": " + value + "\n";
  };
  line("station index", s.SynoptIndex);
  line("station description", s.StationDescription);
  line("cloud code", s.Overcast);
  line("probe serial", s.ProbeSerial);
  line("probe sensor serial", s.ProbeSensorSerial);
  line("probe date", s.ProbeDate);
  line("packets", std::to_string(s.Packets));
  line("start", FormatDayMonthYearTime(s.StartTime, true));
  line("stop", FormatDayMonthYearTime(s.StopTime, true));
  line("least height", OrNone(s.MinHeight, 1, " m"));
  line("greatest height", OrNone(s.MaxHeight, 1, " m"));
  line("tropopause 1", OrNone(s.Tropopause1, 1, " m"));
  line("tropopause 2", OrNone(s.Tropopause2, 1, " m"));
  line("special points", "T " + std::to_string(s.SpecPointsT) + ", U " +
                             std::to_string(s.SpecPointsH) + ", wind speed " +
                             std::to_string(s.SpecPointsS) + ", wind direction " +
                             std::to_string(s.SpecPointsD));
  // SummarizeFlight sets speed and direction together, so value_or(0) only guards a summary filled
  // by other code.
  line("wind 0-1 km", s.Wind1kmSpeed ? FmtFixed(*s.Wind1kmSpeed, 1) + " m/s from " +
                                           FmtFixed(s.Wind1kmDirection.value_or(0), 0) + " deg"
                                     : "none");
  t += "attributes: " + std::to_string(s.Attributes.size()) + "\n";
  for (const TFlightSummaryAttribute& a : s.Attributes)
    t += "  " + a.Key + (a.Name.empty() ? "" : " (" + a.Name + ")") + ": " + a.Value + "\n";
  return t;
}

std::string FlightSummaryJson(const TFlightSummary& s) {
  std::string j = "{";
  j += "\"stationIndex\":" + JsonString(s.SynoptIndex);
  j += ",\"stationDescription\":" + JsonString(s.StationDescription);
  j += ",\"cloudCode\":" + JsonString(s.Overcast);
  j += ",\"probeSerial\":" + JsonString(s.ProbeSerial);
  j += ",\"probeSensorSerial\":" + JsonString(s.ProbeSensorSerial);
  j += ",\"probeDate\":" + JsonString(s.ProbeDate);
  j += ",\"packets\":" + std::to_string(s.Packets);
  j += ",\"start\":" + JsonString(IsoDateTime(s.StartTime));
  j += ",\"stop\":" + JsonString(IsoDateTime(s.StopTime));
  j += ",\"leastHeight\":" + JsonNumber(s.MinHeight);
  j += ",\"greatestHeight\":" + JsonNumber(s.MaxHeight);
  j += ",\"tropopause1\":" + JsonNumber(s.Tropopause1);
  j += ",\"tropopause2\":" + JsonNumber(s.Tropopause2);
  j += ",\"specialPoints\":{\"temperature\":" + std::to_string(s.SpecPointsT) +
       ",\"humidity\":" + std::to_string(s.SpecPointsH) +
       ",\"windSpeed\":" + std::to_string(s.SpecPointsS) +
       ",\"windDirection\":" + std::to_string(s.SpecPointsD) + "}";
  // A flight without the wind gets null in place of the object; a NaN speed inside the object
  // still becomes null through JsonNumber.
  if (s.Wind1kmSpeed)
    j += ",\"wind1km\":{\"speed\":" + JsonNumber(s.Wind1kmSpeed) +
         ",\"direction\":" + JsonNumber(s.Wind1kmDirection) + "}";
  else
    j += ",\"wind1km\":null";
  j += ",\"attributes\":[";
  for (std::size_t i = 0; i < s.Attributes.size(); ++i) {
    const TFlightSummaryAttribute& a = s.Attributes[i];
    // The comma goes before every element but the first, so the array has no trailing comma.
    if (i) j += ",";
    j += "{\"key\":" + JsonString(a.Key) + ",\"name\":" + JsonString(a.Name) +
         ",\"type\":" + std::to_string(a.Type) + ",\"value\":" + JsonString(a.Value) + "}";
  }
  return j + "]}\n";
}
