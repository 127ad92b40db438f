// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "HardwareLayerCore/HardwareRecords.h"

// The tuner state is written as 29 little-endian bytes: the frequency in bytes 0..7, RSSI as a
// single byte at 8, and five flag bytes at 24..28. The reader refuses any input shorter than that.
TEST(HardwareRecords, TunerStateIs29LittleEndianBytesAndReadsBack) {
  THardwareSSTunerState st;
  st.TunerFrequency = 403'500'000;
  st.TunerRSSILevel = -70;
  st.TunerDBMLevel = -101.25;
  st.TunerAFCLevel = 12;
  st.TunerSyncState = true;
  st.TunerFarFieldMode = true;
  st.TunerFFModeAuto = true;
  std::vector<uint8_t> out;
  WriteTunerState(st, out);
  ASSERT_EQ(out.size(), kTunerStateRecordSize);
  // 403 500 000 = 0x180CEBE0, least significant byte first.
  EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 8)),
            (std::vector<uint8_t>{0xE0, 0xEB, 0x0C, 0x18, 0, 0, 0, 0}));
  // -70 as a two's-complement byte is 256 - 70 = 186 = 0xBA.
  EXPECT_EQ(out[8], 0xBA);  // -70
  // Three of the five flag bytes are 1, matching the three flags set to true.
  EXPECT_EQ((std::vector<uint8_t>(out.begin() + 24, out.end())),
            (std::vector<uint8_t>{1, 0, 1, 0, 1}));
  THardwareSSTunerState back;
  ASSERT_TRUE(ReadTunerState(out, back));
  EXPECT_EQ(back, st);
  out.pop_back();
  // 28 bytes is one short, so the read fails.
  EXPECT_FALSE(ReadTunerState(out, back));
}

// A power line is 33 bytes. The floats come first, bytes 28..31 are zero where the name would go,
// and the index sits at byte 32. Reading back clears any name already in the target.
TEST(HardwareRecords, VoltLineIs33BytesWithZerosWhereTheNameStood) {
  THWVOLT_CTRL_LINE_RECORD line;
  line.Nominal = 12.0f;
  line.Value = 12.3f;
  line.MinFaultDelta = -1.5f;
  line.Name = "12 В";
  line.index = 3;
  std::vector<uint8_t> out;
  WriteVoltLineRecord(line, out);
  ASSERT_EQ(out.size(), kVoltLineRecordSize);
  // 12.0f is 0x41400000, and little-endian order writes its low byte first.
  EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 4)),
            (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x41}));  // 12.0f
  EXPECT_EQ((std::vector<uint8_t>(out.begin() + 28, out.begin() + 32)),
            (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(out[32], 3);
  THWVOLT_CTRL_LINE_RECORD back;
  back.Name = "old";
  ASSERT_TRUE(ReadVoltLineRecord(out, back));
  EXPECT_EQ(back.Nominal, 12.0f);
  EXPECT_EQ(back.Value, 12.3f);
  EXPECT_EQ(back.MinFaultDelta, -1.5f);
  EXPECT_EQ(back.index, 3);
  EXPECT_TRUE(back.Name.empty());
  // 32 bytes, one short of a full record, is refused.
  EXPECT_FALSE(ReadVoltLineRecord(std::span<const uint8_t>(out).first(32), back));
}

// A spectrum frame is a 44-byte header whose last four bytes, 40..43, hold FFTCount little-endian;
// exactly FFTCount data bytes follow. 1000 = 0x03E8 gives E8 03 00 00 and 44 + 1000 = 1044 bytes
// in all.
TEST(HardwareRecords, SpectrumFrameIsHeaderPlusCountBytes) {
  auto rec = std::make_unique<THWFFTDataRecord>();
  rec->FFTHDR.CentralFreq = 403e6;
  rec->FFTHDR.FFTStartFreq = 402e6;
  rec->FFTHDR.FFTEndFreq = 404e6;
  rec->FFTHDR.FFTMaxValue = -20;
  rec->FFTHDR.FFTMinValue = -120;
  rec->FFTHDR.FFTCount = 1000;
  for (int i = 0; i < 1000; ++i) rec->FFTData[i] = static_cast<uint8_t>(i * 7);
  rec->FFTData[1000] = 0xEE;  // beyond the count: not written
  std::vector<uint8_t> out;
  ASSERT_TRUE(WriteFFTRecord(*rec, out));
  ASSERT_EQ(out.size(), 1044u);
  EXPECT_EQ((std::vector<uint8_t>(out.begin() + 40, out.begin() + 44)),
            (std::vector<uint8_t>{0xE8, 0x03, 0, 0}));
  auto back = std::make_unique<THWFFTDataRecord>();
  ASSERT_TRUE(ReadFFTRecord(out, *back));
  EXPECT_EQ(back->FFTHDR, rec->FFTHDR);
  EXPECT_TRUE(std::equal(out.begin() + 44, out.end(), back->FFTData.begin()));
  // back started zeroed, so a 0 here shows that the byte past the count was never written.
  EXPECT_EQ(back->FFTData[1000], 0);
}

// Counts come from files and the network: everything outside 0..capacity or
// past the bytes present is refused before any copy.
TEST(HardwareRecords, SpectrumReaderRefusesBadCounts) {
  // Writes a header with count 0, patches the four count bytes little-endian with any value,
  // including out-of-range ones, then appends dataBytes bytes of 0x55.
  auto make = [](int32_t count, std::size_t dataBytes) {
    THWFFTDataRecord r;
    std::vector<uint8_t> out;
    r.FFTHDR.FFTCount = 0;
    WriteFFTRecord(r, out);  // 44-byte header
    out[40] = static_cast<uint8_t>(count);
    out[41] = static_cast<uint8_t>(count >> 8);
    out[42] = static_cast<uint8_t>(count >> 16);
    out[43] = static_cast<uint8_t>(count >> 24);
    out.resize(out.size() + dataBytes, 0x55);
    return out;
  };
  struct Case {
    const char* name;
    int32_t count;
    std::size_t dataBytes;
    bool ok;
  } cases[] = {
      {"empty frame", 0, 0, true},
      {"exact data", 5, 5, true},
      {"full capacity", kFFTDataCapacity, kFFTDataCapacity, true},
      {"negative count", -1, 10, false},
      {"count past capacity", kFFTDataCapacity + 1, kFFTDataCapacity + 1, false},
      {"count past the bytes present", 6, 5, false},
  };
  auto rec = std::make_unique<THWFFTDataRecord>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFFTRecord(make(c.count, c.dataBytes), *rec), c.ok);
  }
  // 43 bytes is one short of the header.
  std::vector<uint8_t> shortHeader(43, 0);
  EXPECT_FALSE(ReadFFTRecord(shortHeader, *rec));
  // The writer also refuses a negative count, and it leaves the output empty when it does.
  rec->FFTHDR.FFTCount = -3;
  std::vector<uint8_t> out;
  EXPECT_FALSE(WriteFFTRecord(*rec, out));
  EXPECT_TRUE(out.empty());
}
