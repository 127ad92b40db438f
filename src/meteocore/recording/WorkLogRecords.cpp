// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WorkLogRecords.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "HardwareLayerCore/LittleEndian.h"
#include "core/TextCodec.h"

using namespace zmle;

namespace {

// An 8-bit text field: CP1251, at most maxChars characters, NUL-terminated
// and zero-filled to width bytes.
void PutAnsi(std::vector<uint8_t>& out, const std::string& utf8, std::size_t width,
             std::size_t maxChars) {
  // The text is cut after conversion, so maxChars counts CP1251 bytes, one per character. Resizing
  // to width pads with NULs. Every caller here passes a maxChars below width, so each field keeps
  // at least one NUL; for CPUName, 31 characters plus 33 zero bytes make 64.
  std::string cp = Utf8ToCp1251(utf8);
  if (cp.size() > maxChars) cp.resize(maxChars);
  cp.resize(width, '\0');
  out.insert(out.end(), cp.begin(), cp.end());
}

// Reads at most width bytes from pos and stops at the first NUL, so PutAnsi's zero fill is
// dropped. ReadSysInfo checks the size before any call, and its last field ends at 278 + 34 = 312
// bytes.
std::string GetAnsi(std::span<const uint8_t> in, std::size_t pos, std::size_t width) {
  std::string cp;
  for (std::size_t i = pos; i < pos + width && in[i] != 0; ++i)
    cp.push_back(static_cast<char>(in[i]));
  return Cp1251ToUtf8(cp);
}

// A UTF-16 text field of width bytes: at most maxUnits units, NUL-terminated
// and zero-filled.
void PutUtf16(std::vector<uint8_t>& out, const std::string& utf8, std::size_t width,
              std::size_t maxUnits) {
  // The text is limited to maxUnits UTF-16 units before encoding, and each unit is written as a
  // 16-bit integer. The rest of the width is zero-filled; for ProbeSerial, 6 units take 12 bytes
  // and 20 zero bytes follow, making 32.
  std::u16string u = Utf8ToUtf16(CutToUtf16Units(utf8, maxUnits));
  for (char16_t c : u) PutInt<uint16_t>(out, c);
  for (std::size_t i = u.size() * 2; i < width; ++i) out.push_back(0);
}

std::string GetUtf16(std::span<const uint8_t> in, std::size_t pos, std::size_t width) {
  std::u16string u;
  // Steps two bytes at a time. The test i + 1 < pos + width keeps a lone last byte of an odd width
  // from being read, and the first zero unit ends the text.
  for (std::size_t i = pos; i + 1 < pos + width; i += 2) {
    char16_t c = GetInt<uint16_t>(in, i);
    if (c == 0) break;
    u.push_back(c);
  }
  return Utf16ToUtf8(u);
}

}  // namespace

// Fields are written in this order: magic 4 bytes, time 4, type 1, zipLen 4 and unzipLen 4, making
// the 17-byte header. ReadRecordHeader reads them back at offsets 0, 4, 8, 9 and 13.
void WriteRecordHeader(const TWorkerLogRecordHeader& h, std::vector<uint8_t>& out) {
  PutInt(out, h.magic);
  PutInt(out, h.time);
  out.push_back(h.wlType);
  PutInt(out, h.zipLen);
  PutInt(out, h.unzipLen);
}

bool ReadRecordHeader(std::span<const uint8_t> in, TWorkerLogRecordHeader& h) {
  if (in.size() < kWorkLogHeaderSize) return false;
  h.magic = GetInt<uint32_t>(in, 0);
  h.time = GetInt<uint32_t>(in, 4);
  h.wlType = in[8];
  h.zipLen = GetInt<int32_t>(in, 9);
  h.unzipLen = GetInt<int32_t>(in, 13);
  return true;
}

// The widths add up to kSysInfoRecordSize: 8 + 38 + 64 + 50 + 8 + 1 + 13 + 64 + 32 + 34 = 312
// bytes.
void WriteSysInfo(const TWLRecordSysInfo& r, std::vector<uint8_t>& out) {
  PutDouble(out, r.DateTime);
  PutAnsi(out, r.CPUID, 38, 18);
  PutAnsi(out, r.CPUName, 64, 31);
  PutAnsi(out, r.CPUIdent, 50, 23);
  PutDouble(out, r.CPUSpeedMHZ);
  out.push_back(r.CPUCores);
  PutAnsi(out, r.CPUVendor, 13, 5);
  PutAnsi(out, r.OSDescript, 64, 31);
  PutAnsi(out, r.ComputerName, 32, 15);
  PutAnsi(out, r.UserName, 34, 15);
}

// The offsets are running sums of WriteSysInfo's widths. A payload shorter than 312 bytes is
// refused rather than read in part.
bool ReadSysInfo(std::span<const uint8_t> in, TWLRecordSysInfo& r) {
  if (in.size() < kSysInfoRecordSize) return false;
  r.DateTime = GetDouble(in, 0);
  r.CPUID = GetAnsi(in, 8, 38);
  r.CPUName = GetAnsi(in, 46, 64);
  r.CPUIdent = GetAnsi(in, 110, 50);
  r.CPUSpeedMHZ = GetDouble(in, 160);
  r.CPUCores = in[168];
  r.CPUVendor = GetAnsi(in, 169, 13);
  r.OSDescript = GetAnsi(in, 182, 64);
  r.ComputerName = GetAnsi(in, 246, 32);
  r.UserName = GetAnsi(in, 278, 34);
  return true;
}

// Three UTF-16 texts take 128 bytes and eleven doubles take 88; SynIndex 22 and StDescript 64
// bring the total to 302. Eighteen zero bytes then pad it to kStartDataRecordSize, 320.
void WriteStartDataRecord(const TStartDataStruct& r, std::vector<uint8_t>& out) {
  PutUtf16(out, r.ProbeSerial, 32, 6);
  PutUtf16(out, r.SensorSerial, 32, 6);
  PutUtf16(out, r.ProbeDate, 64, 14);
  for (double v : {r.CoefA, r.CoefB, r.CoefC, r.StatX, r.StatY, r.StatZ, r.StatWind, r.StatDir,
                   r.pressure, r.GroundTemperature, r.GroundHumidity})
    PutDouble(out, v);
  PutUtf16(out, r.SynIndex, 22, 10);
  PutUtf16(out, r.StDescript, 64, 31);
  out.resize(out.size() + 18, 0);
}

bool ReadStartDataRecord(std::span<const uint8_t> in, TStartDataStruct& r) {
  if (in.empty()) return false;
  // The payload is copied into a zeroed 320-byte buffer. A shorter payload then reads its missing
  // tail as empty texts and 0.0 doubles, and a longer one is cut at 320.
  std::vector<uint8_t> buf(kStartDataRecordSize, 0);
  std::copy_n(in.begin(), std::min(in.size(), kStartDataRecordSize), buf.begin());
  std::span<const uint8_t> b(buf);
  r.ProbeSerial = GetUtf16(b, 0, 32);
  r.SensorSerial = GetUtf16(b, 32, 32);
  r.ProbeDate = GetUtf16(b, 64, 64);
  r.CoefA = GetDouble(b, 128);
  r.CoefB = GetDouble(b, 136);
  r.CoefC = GetDouble(b, 144);
  r.StatX = GetDouble(b, 152);
  r.StatY = GetDouble(b, 160);
  r.StatZ = GetDouble(b, 168);
  r.StatWind = GetDouble(b, 176);
  r.StatDir = GetDouble(b, 184);
  r.pressure = GetDouble(b, 192);
  r.GroundTemperature = GetDouble(b, 200);
  r.GroundHumidity = GetDouble(b, 208);
  r.SynIndex = GetUtf16(b, 216, 22);
  r.StDescript = GetUtf16(b, 238, 64);
  return true;
}

std::string WorkLogTypeAsString(uint8_t type) {
  switch (type) {
    case wlSystemInfo:
      return "Информация о системе";
    case wlStartData:
      return "Предстартовые данные и настройки";
    default:
      return "Незвестный параметр";
  }
}
