// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/PacketFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/DateTimeValue.h"

namespace {

// 0 while the separator has not been decided yet.
std::atomic<char> g_decimalSeparator{0};

// Reads LC_NUMERIC from the user's environment (""). A radix longer than one byte or outside ASCII
// cannot fit in a char, so it falls back to '.', as does a failed newlocale.
char SeparatorFromEnvironment() {
  char result = '.';
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (loc != nullptr) {
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix && radix[0] != '\0' && radix[1] == '\0' &&
        static_cast<unsigned char>(radix[0]) < 0x80)
      result = radix[0];
    freelocale(loc);
  }
  return result;
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Replaces the point written by std::to_chars with the user's separator.
std::string WithUserSeparator(const char* first, const char* last) {
  // std::to_chars writes at most one '.', so replacing the first one is enough; "3.14" becomes
  // "3,14" with a comma separator.
  std::string text(first, last);
  const char sep = GetUserDecimalSeparator();
  if (sep != '.') {
    const auto pos = text.find('.');
    if (pos != std::string::npos) text[pos] = sep;
  }
  return text;
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// The separator is decided once, lazily. compare_exchange keeps whatever another thread or
// SetUserDecimalSeparator stored first, and the reload makes every thread return that stored value
// rather than its own environment reading.
char GetUserDecimalSeparator() {
  char sep = g_decimalSeparator.load(std::memory_order_acquire);
  if (sep == 0) {
    char expected = 0;
    const char fromEnv = SeparatorFromEnvironment();
    g_decimalSeparator.compare_exchange_strong(expected, fromEnv, std::memory_order_acq_rel);
    sep = g_decimalSeparator.load(std::memory_order_acquire);
  }
  return sep;
}

void SetUserDecimalSeparator(char separator) {
  // 0 means "not decided yet" to GetUserDecimalSeparator, so it is stored as '.' instead.
  g_decimalSeparator.store(separator == 0 ? '.' : separator, std::memory_order_release);
}

// decimals is clamped to 0..180; 512 bytes hold the largest double's 309 integer digits, sign,
// point and 180 decimals. FormatFloatFixed(3.14159, 2) gives "3.14".
std::string FormatFloatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (decimals < 0) decimals = 0;
  char buf[512];  // the widest fixed form of a double with up to ~180 decimals
  if (decimals > 180) decimals = 180;
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return NonFiniteText(value);
  return WithUserSeparator(buf, res.ptr);
}

std::string FormatFloatShortest(double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  char buf[64];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as "0.3", and 1e20 shows as
  // "1e+20".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (res.ec != std::errc()) return NonFiniteText(value);
  return WithUserSeparator(buf, res.ptr);
}

// Floors, then pads to two characters: 5.9 gives "05", -3.2 gives "-4". Magnitudes of 9e18 or more
// skip the long long cast, which could overflow.
std::string Sstr2(double val) {
  if (!std::isfinite(val)) return NonFiniteText(val);
  const double f = std::floor(val);
  std::string text;
  if (std::fabs(f) < 9.0e18) {
    text = std::to_string(static_cast<long long>(f));
  } else {
    text = FormatFloatFixed(f, 0);
  }
  if (text.size() < 2) text.insert(0, "0");
  return text;
}

// 10.5 gives total 37800 s, deg 10, rest 1800, min 30, sec 0, so "10.30'00\"". With
// alwayspositiveangle, -10.5 becomes 349.5 and "349.30'00\"". Non-finite input gives an empty
// string.
std::string FormatAngle(double latlon, bool alwayspositiveangle) {
  if (!std::isfinite(latlon)) return {};
  double v = latlon;
  if (v < 0 && alwayspositiveangle) v += 360.0;
  // Flooring a negative angle part by part would show -10.5 as -11.30'00":
  // the sign is written once and the parts come from the absolute value.
  std::string sign;
  if (v < 0) {
    sign = "-";
    v = -v;
  }
  // Whole seconds from the whole angle. The tiny tolerance keeps values such
  // as 10.1 (stored as 10.0999999...) from showing as 10.05'59".
  const double total = std::floor(v * 3600.0 + 1e-6);
  const double deg = std::floor(total / 3600.0);
  const double rest = total - deg * 3600.0;
  const double min = std::floor(rest / 60.0);
  const double sec = rest - min * 60.0;
  return sign + Sstr2(deg) + "." + Sstr2(min) + "'" + Sstr2(sec) + "\"";
}

std::string FormatLat(double latlon) {
  if (!std::isfinite(latlon)) return {};
  // Negative latitudes get the other prefix and are written by their absolute value; FormatLon
  // does the same.
  if (latlon >= 0) return "С " + FormatAngle(latlon, false);
  return "Ю " + FormatAngle(-latlon, false);
}

std::string FormatLon(double latlon) {
  if (!std::isfinite(latlon)) return {};
  if (latlon >= 0) return "В " + FormatAngle(latlon, false);
  return "З " + FormatAngle(-latlon, false);
}

// azim is in radians and is turned into whole degrees with the program's pi; it is not wrapped
// into 0..360.
std::string FormatWindDirection(double azim) {
  return FormatFloatFixed(azim / kDesignPi * 180.0, 0) + " °";
}

// Fewer decimals as the magnitude grows: 0.0123 falls under 0.1, so 3 decimals gives "0.012",
// while 12.3 gets 0 decimals and gives "12".
std::string FormatFloatAuto(double fl) {
  if (!std::isfinite(fl)) return NonFiniteText(fl);
  std::string sign;
  double a = fl;
  if (fl < 0) {
    sign = "-";
    a = -fl;
  }
  int decimals = 0;
  if (a < 0.0001)
    decimals = 6;
  else if (a < 0.001)
    decimals = 5;
  else if (a < 0.01)
    decimals = 4;
  else if (a < 0.1)
    decimals = 3;
  else if (a < 1.0)
    decimals = 2;
  else if (a < 10.0)
    decimals = 1;
  return sign + FormatFloatFixed(a, decimals);
}

std::string satfmtstr(const zpUniPacket& dat) {
  // Seven GPS and no GLONASS satellites give "7[gps] ", with the trailing space.
  if (dat.SatCount == 0 && dat.SatCountGL == 0) return "0";
  std::string text;
  if (dat.SatCount != 0) text += std::to_string(dat.SatCount) + "[gps] ";
  if (dat.SatCountGL != 0) text += std::to_string(dat.SatCountGL) + "[gl]";
  return text;
}

// A value DecodeDateTimeValue rejects gives an empty string. Dates are DD.MM.YYYY and times
// HH:MM:SS.
std::string FormatDateTimeValue(double value, TSpecFormatType format) {
  TDateTimeParts p;
  if (!DecodeDateTimeValue(value, p)) return {};
  char year[16];
  std::snprintf(year, sizeof year, "%04d", p.Year);
  std::string date = TwoDigits(p.Day) + "." + TwoDigits(p.Month) + "." + year;
  std::string time = TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute) + ":" + TwoDigits(p.Second);
  switch (format) {
    case sfDate:
      return date;
    case sfTime:
      return time;
    case sfDateTime:
      return date + " " + time;
    default:
      return {};
  }
}

std::string GetPuniFieldAsString(const zpUniPacket& puni, const TUniFieldRecord& FieldDescriptor) {
  const TUniFieldRecord& f = FieldDescriptor;
  // memcpy from the byte offset reads fields that may be unaligned inside the packet without
  // breaking alignment or aliasing rules.
  if (!IsReadableUniField(f)) return {};
  const auto* base = reinterpret_cast<const unsigned char*>(&puni) + f.Offset;
  auto read = [base](auto value) {
    std::memcpy(&value, base, sizeof value);
    return value;
  };
  switch (f.DataType) {
    case udtUint8:
      return std::to_string(read(std::uint8_t{}));
    case udtUint16:
      return std::to_string(read(std::uint16_t{}));
    case udtUint32:
      return std::to_string(read(std::uint32_t{}));
    case udtInt16:
      return std::to_string(read(std::int16_t{}));
    case udtInt32:
      return std::to_string(read(std::int32_t{}));
    case udtInt64:
      return std::to_string(read(std::int64_t{}));
    case udtReal:
    case udtDouble:
    case udtSingle:
      break;
    default:
      return {};
  }
  // udtReal and udtDouble are both read as an 8-byte double; udtSingle is widened from float.
  const double value =
      f.DataType == udtSingle ? static_cast<double>(read(float{})) : read(double{});
  // A date, angle or direction OutFormat takes precedence, and Accuracy only applies to sfNormal.
  switch (f.OutFormat) {
    case sfDate:
    case sfTime:
    case sfDateTime:
      return FormatDateTimeValue(value, f.OutFormat);
    case sfGrad:
      return FormatAngle(value, true);
    case sfWindDirection:
      return FormatWindDirection(value);
    case sfLatitude:
      return FormatLat(value);
    case sfLongitude:
      return FormatLon(value);
    case sfNormal:
      break;
  }
  switch (f.Accuracy) {
    case asFp2:
      return FormatFloatFixed(value, 2);
    case asFp1:
      return FormatFloatFixed(value, 1);
    case asfp0:
      return FormatFloatFixed(value, 0);
    case asAuto:
      return FormatFloatAuto(value);
    case asNormal:
    default:
      return FormatFloatShortest(value);
  }
}

// One knot is 0.514444444 m/s.
double Windmstoknots(double WindSpeed_ms) {
  return WindSpeed_ms / 0.514444444;
}

// 87 knots gives triangles 1, remainder 37, normals 3 and halfs 1. Triangles count fifties capped
// at 2, while normals and halfs always come from k modulo 50.
TWindModel WindKnotsToModel(double WindSpeed_knots) {
  TWindModel model;
  if (!std::isfinite(WindSpeed_knots) || WindSpeed_knots <= 0) return model;
  // Rounded half to even; the cap keeps the integer conversion defined.
  const long long k = static_cast<long long>(std::nearbyint(std::fmin(WindSpeed_knots, 1.0e9)));
  model.triangles = static_cast<std::uint8_t>(std::min<long long>(k / 50, 2));
  model.normals = static_cast<std::uint8_t>((k % 50) / 10);
  model.halfs = static_cast<std::uint8_t>((k % 50) % 10 / 5);
  return model;
}
