// SPDX-License-Identifier: GPL-3.0-or-later
// The options table: typed set and get of entries, and the conversions that
// let a value stored as one type be read as another.
#include <endian.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/Options.h"
#include "core/SafeLocks.h"
#include "core/TextCodec.h"
#include "core/TextTrim.h"

namespace {

// Identifiers naming the call sites that take the table lock.
constexpr int kLockGetString = 55;
// Identifier 56 is shared by every read that yields a number or a count, and 57 by GetBin and
// Snapshot, so the lock-debugging table cannot tell those callers apart.
constexpr int kLockGetNumber = 56;  // GetBool, GetFloat, GetInt64
constexpr int kLockGetBin = 57;
constexpr int kLockSetBin = 58;
constexpr int kLockSetFloat = 59;
constexpr int kLockSetInt64 = 61;
constexpr int kLockSetString = 62;
constexpr int kLockZero = 63;
constexpr int kLockSetBool = 66;

// Keys live as UTF-16 and are cut to kOptionsMaxKeyChars code units, so two keys that differ only
// past that limit name the same entry.
std::u16string KeyOf(std::string_view key) {
  std::u16string k = Utf8ToUtf16(key);
  if (k.size() > kOptionsMaxKeyChars) k.resize(kOptionsMaxKeyChars);
  return k;
}

// Decimal text as a 32-bit integer; false when it is not one.
bool ParseInt32(std::string_view text, std::int32_t& out) {
  // Surrounding blanks are dropped and a leading '+' is removed, since from_chars rejects it: "
  // +42 " gives 42, while "42x" fails the end check and "3000000000" fails as out of range.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = v;
  return true;
}

// A decimal number with either "." or "," as the separator, optionally with
// an exponent; false for anything else (including "inf" and "nan").
bool ParseFloat(std::string_view text, double& out) {
  // Checking the first character after the sign keeps from_chars from accepting "inf" or "nan".
  // Every ',' becomes '.', so "1,5" gives 1.5, while "1,5,3" becomes "1.5.3" and fails the end
  // check.
  std::string s(Trim(text));
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  std::size_t first = (!s.empty() && s.front() == '-') ? 1 : 0;
  if (first >= s.size()) return false;
  char c = s[first];
  if (!(c >= '0' && c <= '9') && c != '.' && c != ',') return false;
  for (char& ch : s)
    if (ch == ',') ch = '.';
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Up to 15 significant digits, the point as separator, an exponent only for
// very large or small values, written without "+" or leading zeros ("1E20").
std::string FormatFloat(double v) {
  char buf[64];
  // General format with 15 digits: 0.1 gives "0.1", and 1e20 gives "1e+20", which the steps below
  // rewrite.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp.front() == '-';
  if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.erase(0, 1);
  // Leading zeros are dropped but one digit is always kept: "1e-05" becomes "1E-5", and an
  // exponent of "00" stays "0".
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mant + "E" + (neg ? "-" : "") + exp;
}

// Nearest integer, ties to even; NaN gives 0 and the range is clamped.
std::int64_t RoundFloat(double v) {
  if (std::isnan(v)) return 0;
  // Under the default rounding mode nearbyint rounds ties to even: 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(v);
  // The literal rounds to 2^63 as a double, so any r at or above it is out of range and is clamped
  // before the cast. -2^63 itself is exact and maps to the minimum.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// A fixed-size value read from the entry's bytes; a short block is
// zero-padded so that a damaged length never reads past the block.
template <typename T>
T FixedValue(const TCOptionsRecord& r) {
  unsigned char raw[sizeof(T)] = {};
  std::memcpy(raw, r.Data.data(), std::min(sizeof(T), r.Data.size()));
  T v;
  std::memcpy(&v, raw, sizeof(T));
  return v;
}

std::int64_t Int64Value(const TCOptionsRecord& r) {
  // Integers are stored little-endian, so le64toh gives the host value on any byte order.
  return static_cast<std::int64_t>(le64toh(FixedValue<std::uint64_t>(r)));
}

double FloatValue(const TCOptionsRecord& r) {
  // Floats are stored as their 64-bit pattern in little-endian order. The bits are swapped back
  // and then copied into a double unchanged.
  std::uint64_t bits = le64toh(FixedValue<std::uint64_t>(r));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string StringValue(const TCOptionsRecord& r) {
  // String values are held as UTF-16 little-endian bytes and are returned as UTF-8.
  return Utf16ToUtf8(LEBytesToUtf16(
      std::string_view(reinterpret_cast<const char*>(r.Data.data()), r.Data.size())));
}

// Whether the entry holds a value of a type that the conversions know;
// an entry without one reads as the caller's default.
bool Readable(const TCOptionsRecord& r) {
  // Only type codes from ortString to ortFloat inclusive count as readable, and an entry without a
  // value fails the check whatever its type.
  return r.HasValue() && r.ORec.oType >= ortString && r.ORec.oType <= ortFloat;
}

void Assign(TCOptionsRecord& r, std::uint8_t type, const void* data, std::size_t size) {
  // The stored length goes into the int32 dlen. A longer value throws before anything changes, so
  // the entry keeps its old value.
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("option value too long");
  r.Data.assign(static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
  // This releases capacity left over from an earlier, larger value of the same entry.
  r.Data.shrink_to_fit();
  r.ORec.oType = type;
  r.ORec.dlen = static_cast<std::int32_t>(size);
}

}  // namespace

// Init and finalize do the same thing: both empty the table through Zero.
void TCOptionsREcords::Init() {
  Zero();
}

void TCOptionsREcords::finalize() {
  Zero();
}

// The one place where the table lock is taken and released; ID shows in
// the lock-debugging table.
void TCOptionsREcords::Lock(int ID) {
  EnterSafeCriticalSection(cs, ID);
}

void TCOptionsREcords::Unlock(int ID) {
  LeaveSafeCriticalSection(cs, ID);
}

// XORs dlen bytes of xorbuf into dstbuf in place, so applying the same buffer twice restores the
// original bytes. Both buffers must hold dlen bytes.
void TCOptionsREcords::xorbuf(void* dstbuf, const void* xorbuf, std::size_t dlen) {
  auto* d = static_cast<std::uint8_t*>(dstbuf);
  const auto* x = static_cast<const std::uint8_t*>(xorbuf);
  for (std::size_t i = 0; i < dlen; ++i) d[i] ^= x[i];
}

int TCOptionsREcords::GetRecId(std::string_view Key) {
  return GetRecId(KeyOf(Key));
}

// A linear search by name; an unknown key adds an empty entry, so getters grow the table too. The
// caller must hold the lock, and a returned index stays valid until Zero.
int TCOptionsREcords::GetRecId(const std::u16string& Key) {
  std::u16string_view k(Key);
  // Cut again here for callers who pass a UTF-16 key directly.
  if (k.size() > kOptionsMaxKeyChars) k = k.substr(0, kOptionsMaxKeyChars);
  for (std::size_t i = 0; i < Records.size(); ++i)
    if (Records[i].ORec.name == k) return static_cast<int>(i);
  // The table grows in steps of 100 entries.
  if (Records.size() == Records.capacity()) Records.reserve(Records.capacity() + 100);
  TCOptionsRecord r;
  r.ORec.name = std::u16string(k);
  Records.push_back(std::move(r));
  return static_cast<int>(Records.size() - 1);
}

void TCOptionsREcords::SetString(std::string_view Key, std::string_view Value) {
  // The text is converted before the lock is taken, which keeps the locked section short.
  std::string bytes = Utf16ToLEBytes(Utf8ToUtf16(Value));
  TSafeLock lock(cs, kLockSetString);
  Assign(Records[GetRecId(Key)], ortString, bytes.data(), bytes.size());
}

void TCOptionsREcords::SetInt64(std::string_view Key, std::int64_t Value) {
  std::uint64_t le = htole64(static_cast<std::uint64_t>(Value));
  TSafeLock lock(cs, kLockSetInt64);
  Assign(Records[GetRecId(Key)], ortInt64, &le, sizeof le);
}

void TCOptionsREcords::SetBool(std::string_view Key, bool Value) {
  std::uint8_t b = Value ? 1 : 0;
  TSafeLock lock(cs, kLockSetBool);
  Assign(Records[GetRecId(Key)], ortBoolean, &b, 1);
}

void TCOptionsREcords::SetFloat(std::string_view Key, double Value) {
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  bits = htole64(bits);
  TSafeLock lock(cs, kLockSetFloat);
  Assign(Records[GetRecId(Key)], ortFloat, &bits, sizeof bits);
}

void TCOptionsREcords::SetBin(std::string_view Key, const void* Buffer, std::size_t Size) {
  TSafeLock lock(cs, kLockSetBin);
  // A null buffer or a zero size stores an empty value: Buffer null with Size 8 gives (nullptr,
  // 0), and so does any buffer with Size 0.
  Assign(Records[GetRecId(Key)], ortBinary, Size ? Buffer : nullptr, Buffer ? Size : 0);
}

std::string TCOptionsREcords::GetString(std::string_view Key, bool* hasValue) {
  TSafeLock lock(cs, kLockGetString);
  const TCOptionsRecord& r = Records[GetRecId(Key)];
  if (hasValue) *hasValue = Readable(r);
  if (!Readable(r)) return {};
  switch (r.ORec.oType) {
    case ortString:
      return StringValue(r);
    case ortInt64:
      return std::to_string(Int64Value(r));
    case ortBoolean:
      // A true boolean reads as "-1", not "1".
      return r.Data[0] ? "-1" : "0";
    case ortFloat:
      return FormatFloat(FloatValue(r));
    default:
      return {};  // binary
  }
}

std::int64_t TCOptionsREcords::GetInt64(std::string_view Key, bool* hasValue) {
  TSafeLock lock(cs, kLockGetNumber);
  const TCOptionsRecord& r = Records[GetRecId(Key)];
  if (hasValue) *hasValue = Readable(r);
  if (!Readable(r)) return 0;
  switch (r.ORec.oType) {
    case ortString: {
      std::int32_t v = 0;
      // Text is read only as a 32-bit decimal integer: "1.5" or "3000000000" gives 0, not a
      // rounded or wide value.
      return ParseInt32(StringValue(r), v) ? v : 0;
    }
    case ortInt64:
      return Int64Value(r);
    case ortBoolean:
      return r.Data[0] ? 1 : 0;
    case ortFloat:
      // Rounds ties to even and clamps to the int64 range; NaN gives 0.
      return RoundFloat(FloatValue(r));
    default:
      return 0;
  }
}

double TCOptionsREcords::GetFloat(std::string_view Key) {
  TSafeLock lock(cs, kLockGetNumber);
  const TCOptionsRecord& r = Records[GetRecId(Key)];
  if (!Readable(r)) return 0.0;
  switch (r.ORec.oType) {
    case ortString: {
      double v = 0;
      return ParseFloat(StringValue(r), v) ? v : 0.0;
    }
    case ortInt64:
      return static_cast<double>(Int64Value(r));
    case ortBoolean:
      return r.Data[0] ? 1.0 : 0.0;
    case ortFloat:
      return FloatValue(r);
    default:
      return 0.0;
  }
}

bool TCOptionsREcords::GetBool(std::string_view Key) {
  TSafeLock lock(cs, kLockGetNumber);
  const TCOptionsRecord& r = Records[GetRecId(Key)];
  if (!Readable(r)) return false;
  switch (r.ORec.oType) {
    case ortString: {
      double v = 0;
      // Text is true only when it parses as a number above zero: "0,5" is true, while "-1", "0"
      // and "yes" are false.
      return ParseFloat(StringValue(r), v) && v > 0;
    }
    case ortInt64:
      // Negative numbers read as false.
      return Int64Value(r) > 0;
    case ortBoolean:
      return r.Data[0] != 0;
    case ortFloat:
      return FloatValue(r) > 0;
    default:
      return false;
  }
}

std::size_t TCOptionsREcords::GetBin(std::string_view Key, void* Buffer, std::size_t Size) {
  TSafeLock lock(cs, kLockGetBin);
  const TCOptionsRecord& r = Records[GetRecId(Key)];
  // The raw stored bytes are copied whatever the entry's type, up to Size of them, and the count
  // copied is returned.
  if (!r.HasValue() || !Buffer) return 0;
  std::size_t n = std::min(Size, r.Data.size());
  std::memcpy(Buffer, r.Data.data(), n);
  return n;
}

void TCOptionsREcords::Zero() {
  TSafeLock lock(cs, kLockZero);
  Records.clear();
  // Releases the table's memory as well as its entries.
  Records.shrink_to_fit();
}

int TCOptionsREcords::Count() {
  TSafeLock lock(cs, kLockGetNumber);
  return static_cast<int>(Records.size());
}

// Count includes entries created empty by lookups, while this counts only entries that hold a
// value.
int TCOptionsREcords::ValueCount() {
  TSafeLock lock(cs, kLockGetNumber);
  int n = 0;
  for (const auto& r : Records) n += r.HasValue() ? 1 : 0;
  return n;
}

std::vector<TCOptionsRecord> TCOptionsREcords::Snapshot() {
  TSafeLock lock(cs, kLockGetBin);
  // The copy is made under the lock, so the caller can walk it without holding the lock.
  return Records;
}
