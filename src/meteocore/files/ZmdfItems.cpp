// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/ZmdfItems.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/TextCodec.h"
#include "core/TextTrim.h"
#include "flight/MeteoDataRecords.h"
#include "flight/PacketFormat.h"

namespace {

template <typename T>
T LoadLE(const std::string& bytes) {
  // Callers check the item's length before calling; memcpy reads the bytes without going through a
  // possibly misaligned pointer into the string.
  T v;
  std::memcpy(&v, bytes.data(), sizeof(T));
  return v;
}

// A whole decimal integer with an optional sign; false otherwise.
bool ParseInteger(std::string_view text, std::int64_t& out) {
  std::string t(Trim(text));
  // A leading '+' is removed because from_chars accepts '-' but not '+'; "+12" parses as 12.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  // The whole text must be consumed: "12abc" and "1.5" are not integers.
  return res.ec == std::errc{} && res.ptr == t.data() + t.size();
}

// A decimal number written with the point or the user's separator.
bool ParseFloat(std::string_view text, double& out) {
  std::string t(Trim(text));
  const char sep = GetUserDecimalSeparator();
  // The user's separator is mapped to the point, so "3,5" parses as 3.5 when the separator is ','.
  // from_chars itself never reads a locale.
  for (char& c : t)
    if (c == sep) c = '.';
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  return res.ec == std::errc{} && res.ptr == t.data() + t.size();
}

std::int64_t RoundToInteger(double v) {
  // A non-finite value gives 0. nearbyint rounds in the current rounding mode, which by default
  // sends 2.5 to 2.
  if (!std::isfinite(v)) return 0;
  const double r = std::nearbyint(v);
  // 9.2233720368547758e18 is 2^63; values at or beyond ±2^63 are clamped, because casting an
  // out-of-range double to int64 is undefined.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

bool PutZmdfItem(std::string& out, std::uint8_t type, std::string_view bytes) {
  // The size check comes before any push_back, so a refused item leaves out unchanged.
  if (bytes.size() > kZmdfMaxItemBytes) return false;
  const auto len = static_cast<std::uint16_t>(bytes.size());
  out.push_back(static_cast<char>(type));
  // The length is stored low byte first, then high byte.
  out.push_back(static_cast<char>(len & 0xFF));
  out.push_back(static_cast<char>(len >> 8));
  out.append(bytes);
  return true;
}

void PutZmdfWideString(std::string& out, std::string_view utf8) {
  // Cutting to 0xFFFF / 2 = 32767 UTF-16 units gives at most 65534 bytes, so the item always fits
  // and the result of PutZmdfItem can be ignored.
  std::string bytes = Utf16ToLEBytes(Utf8ToUtf16(CutToUtf16Units(utf8, kZmdfMaxItemBytes / 2)));
  PutZmdfItem(out, udtWideString, bytes);
}

void PutZmdfFloat(std::string& out, tudtfr type, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  PutZmdfItem(out, type, std::string_view(bytes, 8));
}

void PutZmdfInt16(std::string& out, std::int16_t value) {
  char bytes[2];
  std::memcpy(bytes, &value, 2);
  PutZmdfItem(out, udtInt16, std::string_view(bytes, 2));
}

std::string ZmdfWideText(const TZmdfItem& item) {
  if (item.Type != udtWideString) return {};
  std::u16string units = LEBytesToUtf16(item.Bytes);
  // Everything from the first NUL on is dropped, so a zero-padded string keeps only its text.
  const std::size_t nul = units.find(u'\0');
  if (nul != std::u16string::npos) units.resize(nul);
  return Utf16ToUtf8(units);
}

bool ZmdfItemValue(const TZmdfItem& item, TZmdfItemValue& value) {
  const std::string& b = item.Bytes;
  // The integer, float and decimal text forms are all made from the same value, so a reader may
  // take whichever it needs.
  const auto fromInteger = [&](std::int64_t v) {
    value.Integer = v;
    value.Float = static_cast<double>(v);
    value.Text = std::to_string(v);
    return true;
  };
  const auto fromFloat = [&](double v) {
    value.Integer = RoundToInteger(v);
    value.Float = v;
    value.Text = FormatFloatShortest(v);
    return true;
  };
  // Both parses are tried on the same text. "12" gives Integer 12 and Float 12; "2.5" gives Float
  // 2.5 and Integer 2 by rounding; "abc" gives 0 and 0 but still succeeds.
  const auto fromText = [&](std::string text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    std::int64_t i = 0;
    double f = 0;
    const bool isInt = ParseInteger(text, i);
    // from_chars accepts "inf" and "nan", so the finiteness test keeps them out of Float.
    const bool isFloat = ParseFloat(text, f) && std::isfinite(f);
    value.Integer = isInt ? i : (isFloat ? RoundToInteger(f) : 0);
    value.Float = isFloat ? f : 0.0;
    value.Text = std::move(text);
    return true;
  };
  switch (item.Type) {
    case udtUint8:
      // Each fixed-width number must have exactly its size; an item of any other length gives
      // false.
      return b.size() == 1 && fromInteger(LoadLE<std::uint8_t>(b));
    case udtUint16:
      return b.size() == 2 && fromInteger(LoadLE<std::uint16_t>(b));
    case udtUint32:
      return b.size() == 4 && fromInteger(LoadLE<std::uint32_t>(b));
    case udtInt16:
      return b.size() == 2 && fromInteger(LoadLE<std::int16_t>(b));
    case udtInt32:
      return b.size() == 4 && fromInteger(LoadLE<std::int32_t>(b));
    case udtInt64:
      return b.size() == 8 && fromInteger(LoadLE<std::int64_t>(b));
    case udtBoolean: {
      // A Boolean of any non-empty length is 1 when any byte is nonzero.
      if (b.empty()) return false;
      bool any = false;
      for (char c : b) any = any || c != 0;
      return fromInteger(any ? 1 : 0);
    }
    case udtReal:
    case udtDouble:
      return b.size() == 8 && fromFloat(LoadLE<double>(b));
    case udtSingle:
      return b.size() == 4 && fromFloat(LoadLE<float>(b));
    case udtAnsiString:
      return fromText(Cp1251ToUtf8(b));
    case udtWideString:
      return fromText(ZmdfWideText(item));
    default:
      return false;
  }
}

bool ZmdfItemToFloat(const TZmdfItem& item, tudtfr expected, double& dest) {
  // A matching 8-byte float is copied bit for bit, without going through ZmdfItemValue. An
  // expected udtSingle does not take this path.
  if (item.Type == expected && (expected == udtDouble || expected == udtReal)) {
    if (item.Bytes.size() != 8) return false;
    dest = LoadLE<double>(item.Bytes);
    return true;
  }
  TZmdfItemValue v;
  if (!ZmdfItemValue(item, v)) return false;
  // Any string item succeeds here, so a text that is not a number sets dest to 0.
  dest = v.Float;
  return true;
}

bool ZmdfItemToText(const TZmdfItem& item, std::size_t maxUnits, std::string& dest) {
  if (item.Type == udtWideString) {
    // Wide strings skip the number parsing of ZmdfItemValue, so their text is taken directly,
    // already cut at the first NUL.
    dest = CutToUtf16Units(ZmdfWideText(item), maxUnits);
    return true;
  }
  TZmdfItemValue v;
  if (!ZmdfItemValue(item, v)) return false;
  dest = CutToUtf16Units(v.Text, maxUnits);
  return true;
}
