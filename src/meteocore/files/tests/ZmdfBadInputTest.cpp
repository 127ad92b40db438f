// SPDX-License-Identifier: GPL-3.0-or-later
// Flight data files that are damaged, cut short or made up: the reader
// fails with a reason, allocates nothing big and leaves the flight as it
// was; a writer that cannot finish leaves the old file in place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "files/tests/AllocationProbe.h"
#include "files/tests/ZmdfTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Allocation bound for reading any file of these tests: the reader's block
// buffer and a few thousand packets, far below what a made-up count asks.
constexpr std::size_t kAllocationBound = 8u << 20;

class ZmdfBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    FillFullFlight(current, 4, 1234);
    before = FlightFingerprint(current);
  }
  std::string Path(const std::string& name) const { return (root.path() / name).string(); }
  // Reads bytes as a file into the current flight; expects a failure that
  // leaves the flight untouched.
  void ExpectRejected(const std::string& bytes, const std::string& label) {
    // A new file each time: truncating the previous one waits for its
    // write-back.
    fs::remove(Path("bad.zmdf"));
    WriteFileBytes(Path("bad.zmdf"), bytes);
    std::string err;
    AllocationProbe probe;
    EXPECT_FALSE(FileImportMDRfromZMDF(current, Path("bad.zmdf"), false, &err)) << label;
    EXPECT_FALSE(err.empty()) << label;
    EXPECT_LT(probe.Largest(), kAllocationBound) << label;
    EXPECT_EQ(FlightFingerprint(current), before) << label;
  }
  TempStationRoot root;
  TMeteoDataRecords current;
  std::string before;
};

std::string SmallFlightFile(const TempStationRoot& root) {
  TMeteoDataRecords mdr;
  FillFullFlight(mdr, 3);
  const std::string path = (root.path() / "small.zmdf").string();
  EXPECT_TRUE(FileExportMDRtoZMDF(mdr, path));
  return ReadFileBytes(path);
}

}  // namespace

TEST_F(ZmdfBadInput, EveryTruncationFails) {
  const std::string file = SmallFlightFile(root);
  ASSERT_GT(file.size(), 1000u);
  for (std::size_t n = 0; n < file.size(); ++n) {
    ExpectRejected(file.substr(0, n), "cut at " + std::to_string(n));
    if (HasFailure()) break;
  }
}

TEST_F(ZmdfBadInput, CountsBeyondTheFileAreRejected) {
  const std::string file = SmallFlightFile(root);
  struct Case {
    const char* label;
    std::size_t offset;
    std::int32_t value;
  } cases[] = {
      {"2^31 packets", 13, static_cast<std::int32_t>(0x80000000u)},
      {"2^31-1 packets", 13, 0x7FFFFFFF},
      {"one packet too many", 13, 4},
      {"2^31-1 attributes", 5, 0x7FFFFFFF},
      {"negative attributes", 5, -1},
      {"2^31-1 fields", 9, 0x7FFFFFFF},
      {"one field too many", 9, 41},
  };
  for (const Case& c : cases) {
    std::string bad = file;
    std::memcpy(bad.data() + c.offset, &c.value, 4);
    ExpectRejected(bad, c.label);
  }
}

TEST_F(ZmdfBadInput, MadeUpStructuresAreRejected) {
  // An item that claims more bytes than the file has.
  std::string longItem = TZmdfBuilder().DoubleAttribute("probe:A", udtDouble, 1).Build();
  longItem[21 + 1] = '\xff';
  longItem[21 + 2] = '\xff';
  ExpectRejected(longItem, "item length beyond the file");

  // Packets but no field bytes to hold them: nothing to allocate them from.
  std::string noFields = TZmdfBuilder().Build();
  const std::int32_t many = 1000000;
  std::memcpy(noFields.data() + 13, &many, 4);
  ExpectRejected(noFields, "packets without fields");

  // Tiny fields make every packet of the file 1 byte: the packet limit.
  TZmdfBuilder tiny;
  tiny.Field("sats", udtUint8, 1);
  std::string tinyFile = tiny.Build() + std::string(kZmdfMaxPackets + 1, '\x01');
  const std::int32_t count = kZmdfMaxPackets + 1;
  std::memcpy(tinyFile.data() + 13, &count, 4);
  ExpectRejected(tinyFile, "packet limit");

  ExpectRejected(TZmdfBuilder().Attribute("", udtDouble, "12345678").Build(), "empty name");
  ExpectRejected(TZmdfBuilder().Attribute("probe:A", udtDouble, "12345678").Build().substr(0, 30),
                 "cut value");
  ExpectRejected(TZmdfBuilder().Field("tmp1", udtReal, -8).Build(), "negative field size");
  ExpectRejected(std::string("ZMDF", 4), "header cut after the magic");
  ExpectRejected(std::string(), "empty file");
}

TEST_F(ZmdfBadInput, RandomBytesNeverCrash) {
  TTestLcg rnd(2024);
  for (int round = 0; round < 400; ++round) {
    std::string bytes(21 + rnd.Next() % 600, '\0');
    for (char& c : bytes) c = static_cast<char>(rnd.Next());
    if (round % 2 == 0) bytes.replace(0, 5, std::string("ZMDF\x20", 5));
    // Small counts now and then, so that the reader gets past the header.
    if (round % 4 == 0) {
      for (std::size_t at : {5u, 9u, 13u}) {
        const std::int32_t v = static_cast<std::int32_t>(rnd.Next() % 8);
        std::memcpy(bytes.data() + at, &v, 4);
      }
    }
    TZmdfMemoryInput input(bytes.data(), bytes.size());
    TMeteoDataRecords fresh;
    AllocationProbe probe;
    FileImportMDRfromZMDFv1(fresh, input, false);
    EXPECT_LT(probe.Largest(), kAllocationBound) << "round " << round;
  }
}

// A disk that fills up while writing: the write fails and the flight file
// already under that name is kept whole, with no temporary file left.
TEST_F(ZmdfBadInput, WriteErrorKeepsThePreviousFile) {
  TMeteoDataRecords small;
  FillFullFlight(small, 2);
  ASSERT_TRUE(FileExportMDRtoZMDF(small, Path("flight.zmdf")));
  const std::string good = ReadFileBytes(Path("flight.zmdf"));

  TMeteoDataRecords big;
  FillFullFlight(big, 2000);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 64 * 1024;  // far below the size of the flight file
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string err;
  const bool written = FileExportMDRtoZMDF(big, Path("flight.zmdf"), &err);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_NE(err.find("write error"), std::string::npos) << err;
  EXPECT_EQ(ReadFileBytes(Path("flight.zmdf")), good);
  int files = 0;
  for (const auto& e : fs::directory_iterator(root.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  EXPECT_FALSE(FileExportMDRtoZMDF(big, Path("no/such/folder/flight.zmdf"), &err));
  EXPECT_NE(err.find("cannot create"), std::string::npos) << err;
}
