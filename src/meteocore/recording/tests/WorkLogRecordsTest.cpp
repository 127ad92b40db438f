// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "recording/WorkLogRecords.h"

// Writes a header with known fields and compares every output byte with a fixed expected sequence.
// It then checks that reading it back gives an equal header, and that one byte fewer than the full
// header is refused.
TEST(WorkLogRecords, HeaderIs17LittleEndianBytes) {
  TWorkerLogRecordHeader h;
  h.time = 1000;
  h.wlType = wl_HAL_FFT;
  h.zipLen = 300;
  h.unzipLen = 1044;
  std::vector<uint8_t> out;
  WriteRecordHeader(h, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x05, 0, 0, 0x44, 0xE8, 0x03, 0, 0, 22, 0x2C, 0x01, 0, 0,
                                       0x14, 0x04, 0, 0}));
  TWorkerLogRecordHeader back;
  ASSERT_TRUE(ReadRecordHeader(out, back));
  EXPECT_EQ(back, h);
  out.pop_back();
  EXPECT_FALSE(ReadRecordHeader(out, back));
}

// The system information record has a fixed size, and each text field is cut to a fixed number of
// characters. Counts are in characters, not bytes, since each CP1251 letter takes one byte.
TEST(WorkLogRecords, SystemInfoIs312BytesWithTextsCutAndCp1251) {
  TWLRecordSysInfo info;
  info.DateTime = 46000.5;
  info.CPUID = "000906EA-00100800-7FFAFBFF-BFEBFBFF";  // 35 characters: 18 kept
  info.CPUName = std::string(40, 'N');
  info.CPUSpeedMHZ = 3600;
  info.CPUCores = 8;
  info.CPUVendor = "GenuineIntel";
  info.OSDescript = "Linux 6.1.0 x86_64";
  info.ComputerName = "станция-зондирования";  // 20 characters: 15 kept
  info.UserName = "operator";
  std::vector<uint8_t> out;
  WriteSysInfo(info, out);
  ASSERT_EQ(out.size(), kSysInfoRecordSize);
  // Offset 246 should hold the CP1251 byte of the computer name's first letter, not a UTF-8 lead
  // byte.
  EXPECT_EQ(out[246], 0xF1);  // 'с' in CP1251
  // The core count of 8 is expected at offset 168.
  EXPECT_EQ(out[168], 8);

  TWLRecordSysInfo back;
  ASSERT_TRUE(ReadSysInfo(out, back));
  EXPECT_EQ(back.DateTime, 46000.5);
  EXPECT_EQ(back.CPUID, "000906EA-00100800-");
  EXPECT_EQ(back.CPUName, std::string(31, 'N'));
  EXPECT_EQ(back.CPUSpeedMHZ, 3600);
  // Twelve characters of vendor text go in and only five come back.
  EXPECT_EQ(back.CPUVendor, "Genui");
  EXPECT_EQ(back.OSDescript, info.OSDescript);
  EXPECT_EQ(back.ComputerName, "станция-зондиро");
  EXPECT_EQ(back.UserName, "operator");
  // One byte short of the full record size is refused outright rather than read in part.
  EXPECT_FALSE(ReadSysInfo(std::span<const uint8_t>(out).first(311), back));
}

// Only loose bounds are checked here, since every value depends on the machine running the test.
TEST(WorkLogRecords, GatheredSystemInfoDescribesThisMachine) {
  TWLRecordSysInfo info = GatherSystemInfo();
  EXPECT_GE(info.CPUCores, 1);
  EXPECT_FALSE(info.OSDescript.empty());
  EXPECT_FALSE(info.ComputerName.empty());
  EXPECT_GT(info.DateTime, 45000.0);  // after 2023
}

TEST(WorkLogRecords, StartDataIs320BytesAndReadsBack) {
  TStartDataStruct d;
  d.ProbeSerial = "A12345678";  // 6 kept
  d.SensorSerial = "S001";
  d.ProbeDate = "12.03.2026 г.";
  d.CoefA = 1.1;
  d.CoefB = -2.2;
  d.CoefC = 3.3e-5;
  d.StatX = 2850000.5;
  d.StatY = 2200000.25;
  d.StatZ = 5250000.75;
  d.StatWind = 3.5;
  d.StatDir = 270;
  d.pressure = 1013.2;
  d.GroundTemperature = -12.5;
  d.GroundHumidity = 81;
  d.SynIndex = "27612";
  d.StDescript = std::string(40, 'D');  // 31 kept
  std::vector<uint8_t> out;
  WriteStartDataRecord(d, out);
  ASSERT_EQ(out.size(), kStartDataRecordSize);
  // The serial starts at offset 0. Its second byte is zero even though its second character is
  // not.
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], 0);
  // The last 18 bytes, from offset 302 to the end of the 320, stay zero.
  EXPECT_EQ((std::vector<uint8_t>(out.begin() + 302, out.end())), std::vector<uint8_t>(18, 0));

  TStartDataStruct back;
  ASSERT_TRUE(ReadStartDataRecord(out, back));
  EXPECT_EQ(back.ProbeSerial, "A12345");
  EXPECT_EQ(back.SensorSerial, "S001");
  EXPECT_EQ(back.ProbeDate, "12.03.2026 г.");
  EXPECT_EQ(back.CoefC, 3.3e-5);
  EXPECT_EQ(back.StatZ, 5250000.75);
  EXPECT_EQ(back.StatDir, 270);
  EXPECT_EQ(back.pressure, 1013.2);
  EXPECT_EQ(back.GroundHumidity, 81);
  EXPECT_EQ(back.SynIndex, "27612");
  EXPECT_EQ(back.StDescript, std::string(31, 'D'));

  // An older, shorter record reads as if zero-filled; an empty one not at all.
  TStartDataStruct part;
  // Only the first 160 bytes are given: StatX lies inside them and is read, while StatY and
  // SynIndex lie beyond and come back as zero and empty.
  ASSERT_TRUE(ReadStartDataRecord(std::span<const uint8_t>(out).first(160), part));
  EXPECT_EQ(part.StatX, 2850000.5);
  EXPECT_EQ(part.StatY, 0);
  EXPECT_EQ(part.SynIndex, "");
  EXPECT_FALSE(ReadStartDataRecord({}, part));
}

TEST(WorkLogRecords, TypeNames) {
  EXPECT_EQ(WorkLogTypeAsString(17), "Информация о системе");
  EXPECT_EQ(WorkLogTypeAsString(18), "Предстартовые данные и настройки");
  // Every other type value, including those next to 17 and 18, gets the same fallback text,
  // spelled as the code has it.
  for (uint8_t t : {2, 19, 20, 255}) EXPECT_EQ(WorkLogTypeAsString(t), "Незвестный параметр");
}
