// SPDX-License-Identifier: GPL-3.0-or-later
// The packet count a flight file declares against the bytes it has: a file
// holding exactly its packets is read, one that lacks a single byte is
// refused, and a few bytes declaring a million packets are refused before
// anything is allocated for them (a million packets take 951 MB in memory).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "files/tests/AllocationProbe.h"
#include "files/tests/ZmdfTestSupport.h"

namespace {

// Far below what a made-up count asks for, far above what a small file needs.
constexpr std::size_t kAllocationBound = 8u << 20;
constexpr std::size_t kCountOffset = 13;  // the packet count in the header
constexpr int kWritten = 3;               // packets of the flight file the cases start from
// The most packets a file may declare, written out: a test that took the
// library's constant would move with it.
constexpr std::int64_t kAMillion = 1000000;

struct CountCase {
  const char* name;
  std::int64_t declared;
  int bytesChange;  // bytes cut from the end (negative) or added
  bool read;
};
void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class ZmdfPacketCount : public ::testing::TestWithParam<CountCase> {
 protected:
  // Reads bytes as a flight file into `current`; true when it was read.
  bool Read(const std::string& bytes, TMeteoDataRecords& current, std::string& error) {
    const auto file = root.path() / "declared.zmdf";
    WriteFileBytes(file, bytes);
    return FileImportMDRfromZMDF(current, file.string(), false, &error);
  }
  TempStationRoot root;
};

TEST_P(ZmdfPacketCount, DeclaredPacketsAgainstTheBytesPresent) {
  const CountCase& c = GetParam();
  TMeteoDataRecords written;
  FillFullFlight(written, kWritten);
  const auto path = root.path() / "written.zmdf";
  ASSERT_TRUE(FileExportMDRtoZMDF(written, path.string()));
  std::string bytes = ReadFileBytes(path);
  const auto declared = static_cast<std::int32_t>(c.declared);
  std::memcpy(bytes.data() + kCountOffset, &declared, 4);
  if (c.bytesChange < 0) bytes.resize(bytes.size() - static_cast<std::size_t>(-c.bytesChange));
  bytes.append(static_cast<std::size_t>(std::max(0, c.bytesChange)), '\0');

  TMeteoDataRecords current;
  FillFullFlight(current, 4, 1234);
  const std::string before = FlightFingerprint(current);
  std::string error;
  AllocationProbe probe;
  const bool read = Read(bytes, current, error);
  EXPECT_LT(probe.Largest(), kAllocationBound);
  ASSERT_EQ(read, c.read) << error;
  if (c.read) {
    EXPECT_EQ(current.Count(), kWritten);
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FlightFingerprint(current), before);  // the flight in memory stays
  }
}

const CountCase kCountCases[] = {
    {"exactly the declared packets", kWritten, 0, true},
    {"one byte short", kWritten, -1, false},
    {"one packet more than the bytes hold", kWritten + 1, 0, false},
    {"a million packets in a few bytes", kAMillion, 0, false},
    {"a million packets in a few bytes and one byte more", kAMillion, 1, false},
    {"more than a million packets", kAMillion + 1, 0, false},
    {"2 to the 31 minus 1 packets", 0x7FFFFFFF, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Header, ZmdfPacketCount, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// One-byte packets around the limit of a million: a million declared with
// one byte missing are refused for the missing byte (the count itself is
// allowed), a million and one with every byte present for the count; either
// before room is made for them.
struct LimitCase {
  const char* name;
  std::int64_t declared;
  std::size_t present;  // packet bytes in the file
  const char* reason;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class ZmdfPacketLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ZmdfPacketLimit, OneBytePacketsAroundAMillion) {
  const LimitCase& c = GetParam();
  TempStationRoot root;
  TZmdfBuilder tiny;
  tiny.Field("sats", udtUint8, 1);
  std::string file = tiny.Build() + std::string(c.present, '\x01');
  const auto count = static_cast<std::int32_t>(c.declared);
  std::memcpy(file.data() + kCountOffset, &count, 4);
  const auto path = root.path() / "tiny.zmdf";
  WriteFileBytes(path, file);
  TMeteoDataRecords current;
  std::string error;
  AllocationProbe probe;
  EXPECT_FALSE(FileImportMDRfromZMDF(current, path.string(), false, &error));
  EXPECT_LT(probe.Largest(), kAllocationBound);
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

const LimitCase kLimitCases[] = {
    {"a million one byte short", kAMillion, kAMillion - 1,
     "packet count beyond the end of the file"},
    {"a million and one all there", kAMillion + 1, kAMillion + 1, "packet count too large"},
};

INSTANTIATE_TEST_SUITE_P(Limit, ZmdfPacketLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return ParamName(info.param.name); });

}  // namespace
