// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of a telemetry protocol file (".zmsl"): the 17-byte record
// header, the system-information record and the pre-flight record, each
// with an explicit little-endian writer and a checked reader.
//
// A protocol file has no file header: it is a sequence of records, each a
// TWorkerLogRecordHeader followed by zipLen bytes holding one complete zlib
// stream that inflates to unzipLen bytes of payload.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "HardwareLayerCore/HWEventRecorder.h"  // TWorkLogType

// A set of record types, bit n for type n (types below 32).
using TWorkLogTypeSet = uint32_t;
inline constexpr TWorkLogTypeSet WorkLogTypeBit(uint8_t type) {
  return type < 32 ? (TWorkLogTypeSet{1} << type) : 0;
}

inline constexpr uint32_t wlMagic = 0x44000005;
inline constexpr std::size_t kWorkLogHeaderSize = 17;

struct TWorkerLogRecordHeader {
  uint32_t magic = wlMagic;
  uint32_t time = 0;  // ms since the logger was created
  uint8_t wlType = 0;
  int32_t zipLen = 0;    // compressed payload bytes that follow
  int32_t unzipLen = 0;  // payload bytes after decompression
  bool operator==(const TWorkerLogRecordHeader&) const = default;
};

void WriteRecordHeader(const TWorkerLogRecordHeader& h, std::vector<uint8_t>& out);
// False when fewer than 17 bytes are given. Values are not judged here.
bool ReadRecordHeader(std::span<const uint8_t> in, TWorkerLogRecordHeader& h);

// The machine the recording was made on. Texts are UTF-8 in memory and
// CP1251 in the file, cut to the lengths given.
struct TWLRecordSysInfo {
  double DateTime = 0;   // days since 1899-12-30, local time
  std::string CPUID;     // processor identification, at most 18 characters
  std::string CPUName;   // at most 31
  std::string CPUIdent;  // at most 23
  double CPUSpeedMHZ = 0;
  uint8_t CPUCores = 0;
  std::string CPUVendor;     // at most 5
  std::string OSDescript;    // at most 31
  std::string ComputerName;  // at most 15
  std::string UserName;      // at most 15
};
inline constexpr std::size_t kSysInfoRecordSize = 312;

void WriteSysInfo(const TWLRecordSysInfo& r, std::vector<uint8_t>& out);
bool ReadSysInfo(std::span<const uint8_t> in, TWLRecordSysInfo& r);

// The pre-flight data: probe parameters and the station's ground data.
struct TStartDataStruct {
  std::string ProbeSerial;   // at most 6 characters
  std::string SensorSerial;  // at most 6
  std::string ProbeDate;     // manufacturing date text, at most 14
  double CoefA = 0;
  double CoefB = 0;
  double CoefC = 0;
  double StatX = 0;  // station ECEF, metres
  double StatY = 0;
  double StatZ = 0;
  double StatWind = 0;           // ground wind speed, m/s
  double StatDir = 0;            // ground wind direction, degrees
  double pressure = 0;           // ground pressure, hPa
  double GroundTemperature = 0;  // °C
  double GroundHumidity = 0;     // %
  std::string SynIndex;          // synoptic index, at most 10 characters
  std::string StDescript;        // station description, at most 31 characters
};
inline constexpr std::size_t kStartDataRecordSize = 320;

void WriteStartDataRecord(const TStartDataStruct& r, std::vector<uint8_t>& out);
// Reads the first 320 bytes; a shorter payload (older files) reads as if
// zero-filled. False only for an empty payload.
bool ReadStartDataRecord(std::span<const uint8_t> in, TStartDataStruct& r);

// Display name of a record type: "Информация о системе" for 17,
// "Предстартовые данные и настройки" for 18, "Незвестный параметр" else.
std::string WorkLogTypeAsString(uint8_t type);

// The machine's description, read from /proc/cpuinfo, uname, the host
// name and the user database; fields that cannot be read stay empty.
TWLRecordSysInfo GatherSystemInfo();
