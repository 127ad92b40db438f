// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"

namespace {

// ---- An encoder and decoder of config.dat written from the format table,
// independent of the store's own code.

struct FileRecord {
  // One decoded record; type keeps the whole 32-bit field as stored, so a value with high bits
  // set, such as 0x1F03 below, passes through this encoder unchanged.
  std::string key;  // UTF-8
  std::uint32_t type;
  std::string value;  // raw bytes
};

// Appends the low `bytes` bytes of v, least significant first, and drops the rest: PutLE(s,
// 0x1234, 1) appends only 0x34.
void PutLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads `bytes` bytes starting at `at` as a little-endian unsigned number; in.at throws
// std::out_of_range when the range runs past the end, so a short buffer fails loudly instead of
// reading stray memory.
std::uint64_t GetLE(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(std::uint8_t(in.at(at + i))) << (8 * i);
  return v;
}

// Keys and text values are held as UTF-16 little-endian bytes, so the 2-byte length written before
// a key counts bytes, not characters.
std::string Utf16LE(const std::string& utf8) {
  return Utf16ToLEBytes(Utf8ToUtf16(utf8));
}

// Copies the double's bit pattern byte for byte, so a value such as 1013.25 compares exactly after
// decoding.
std::string DoubleBytes(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::string s;
  PutLE(s, bits, 8);
  return s;
}

// Negative values go through the unsigned cast as their two's-complement pattern, so -1 becomes
// eight 0xFF bytes.
std::string Int64Bytes(std::int64_t v) {
  std::string s;
  PutLE(s, static_cast<std::uint64_t>(v), 8);
  return s;
}

// Each record is a 2-byte key length, the UTF-16 key, a 4-byte type, a 4-byte value length, one
// filler byte and the value. The records are joined, zlib-compressed and placed after a header of
// kOptionsHeaderSize bytes whose first four bytes hold the record count XORed with four bytes
// further into that header.
std::string EncodeOptionsFile(const std::vector<FileRecord>& records) {
  std::string body;
  for (const auto& r : records) {
    std::string key = Utf16LE(r.key);
    PutLE(body, key.size(), 2);
    body += key;
    PutLE(body, r.type, 4);
    PutLE(body, r.value.size(), 4);
    body.push_back('\x5A');  // the filler byte nobody reads
    body += r.value;
  }
  // compressBound gives the worst-case size; compress2 lowers zlen to the bytes it actually wrote,
  // and the resize below keeps only those.
  uLongf zlen = compressBound(body.size());
  std::string z(zlen, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(body.data()),
            body.size(), Z_DEFAULT_COMPRESSION);
  z.resize(zlen);

  std::string header(kOptionsHeaderSize, '\0');
  // The fixed seed makes the random header bytes, and so the XOR key, the same on every run.
  std::mt19937 gen(7);
  for (std::size_t i = 4; i < header.size(); ++i) header[i] = static_cast<char>(gen());
  std::uint32_t count = static_cast<std::uint32_t>(records.size());
  // The key is read from the header itself at 4 + kOptionsCountXorOffset, so the count can only be
  // recovered with this same header; if the header were too short for that read, GetLE would
  // throw.
  std::uint32_t key = static_cast<std::uint32_t>(GetLE(header, 4 + kOptionsCountXorOffset, 4));
  std::string scrambled;
  PutLE(scrambled, count ^ key, 4);
  header.replace(0, 4, scrambled);
  return header + z;
}

// Reverses EncodeOptionsFile and counts any zlib failure as a test failure. The output buffer is 1
// MiB, so a larger body makes uncompress fail instead of being decoded.
std::vector<FileRecord> DecodeOptionsFile(const std::string& file) {
  std::uint32_t count =
      static_cast<std::uint32_t>(GetLE(file, 0, 4) ^ GetLE(file, 4 + kOptionsCountXorOffset, 4));
  std::string body(1 << 20, '\0');
  uLongf blen = body.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(body.data()), &blen,
                       reinterpret_cast<const Bytef*>(file.data() + kOptionsHeaderSize),
                       file.size() - kOptionsHeaderSize),
            Z_OK);
  body.resize(blen);
  std::vector<FileRecord> out;
  std::size_t at = 0;
  // Walks exactly `count` records. A count larger than the body makes GetLE or substr throw past
  // the end, and a smaller one leaves bytes over, which the check after the loop reports.
  for (std::uint32_t i = 0; i < count; ++i) {
    FileRecord r;
    std::size_t klen = GetLE(body, at, 2);
    r.key = Utf16ToUtf8(LEBytesToUtf16(body.substr(at + 2, klen)));
    at += 2 + klen;
    r.type = static_cast<std::uint32_t>(GetLE(body, at, 4));
    std::size_t vlen = GetLE(body, at + 4, 4);
    at += 9;  // type, length, filler byte
    r.value = body.substr(at, vlen);
    at += vlen;
    out.push_back(r);
  }
  EXPECT_EQ(at, body.size()) << "bytes after the last record";
  return out;
}

// The same file with another record count in its header.
std::string WithCount(std::string file, std::int32_t count) {
  // Re-scrambles with the key already in the header, so only the count changes and the compressed
  // body is untouched; a negative count such as -2 is written as its unsigned bit pattern.
  std::uint32_t key = static_cast<std::uint32_t>(GetLE(file, 4 + kOptionsCountXorOffset, 4));
  std::string scrambled;
  PutLE(scrambled, static_cast<std::uint32_t>(count) ^ key, 4);
  return file.replace(0, 4, scrambled);
}

// Each test gets a fresh TempStationRoot, and TOptions("meteo") finds its file under that root's
// zmetsysdata folder, as the CfgPath check in the first test shows.
class OptionsTest : public ::testing::Test {
 protected:
  TempStationRoot root;
  std::filesystem::path cfg() const { return root.sysdata("config.dat"); }
  std::filesystem::path bak() const { return root.sysdata("config.bak"); }
  // The work log is UTF-16 text with CRLF line ends, which the searches below include.
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  std::string AppPath() const { return root.path().string() + "/"; }
};

// Returns only the permission bits. If stat fails, st stays zeroed and the result is 0, so a
// missing file fails any mode check instead of crashing.
unsigned FileMode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

// Writes one value of each type, then saves twice so that the first file becomes config.bak, and
// checks file modes, the work log and the reloaded values.
TEST_F(OptionsTest, EveryTypeSurvivesSaveAndReload) {
  const std::string binary("\x00\x01\xFF\x00zm", 6);
  {
    TOptions o("meteo");
    EXPECT_EQ(o.CfgPath(), AppPath() + "zmetsysdata/config.dat");
    o.setstr("station.descript", "Станция Ω");
    o.setint("IO.playinput.nsl", -120);
    o.setflo("station.ecef_x", -2850123.125);
    o.setBoolean("use.fall.data", true);
    o.setrect("wnd", TRect{10, 20, 110, 220});
    o.setbinary("fly.complete options", binary.data(), binary.size());
    o.setstr("fly.overcast", "");  // an empty text is no value
    EXPECT_TRUE(o.Resaveoptions());
    o.setint("IO.playinput.nsl", -90);
    EXPECT_TRUE(o.Resaveoptions());  // the first file becomes the backup
  }
  // Both the saved file and the backup must be readable and writable by the owner only, and the
  // save must leave no temporary file in the folder.
  EXPECT_EQ(FileMode(cfg()), 0600u);
  EXPECT_EQ(FileMode(bak()), 0600u);
  EXPECT_EQ(TemporaryFilesIn(root.sysdata()), std::vector<std::string>{});
  std::string log = WorkLog();
  EXPECT_NE(log.find("Saving options\r\n"), std::string::npos);
  EXPECT_NE(log.find("Saving options success.\r\n"), std::string::npos);

  TOptions o("meteo");
  // Six records, not seven, because the empty text set for fly.overcast stored nothing.
  EXPECT_EQ(o.Records.Count(), 6);
  EXPECT_EQ(o.getstr("station.descript"), "Станция Ω");
  EXPECT_EQ(o.getint("IO.playinput.nsl"), -90);
  EXPECT_EQ(o.getflo("station.ecef_x"), -2850123.125);
  EXPECT_TRUE(o.getBoolean("use.fall.data"));
  EXPECT_EQ(o.getrect("wnd"), (TRect{10, 20, 110, 220}));
  // As text, a rectangle reads as left,top,width,height: 110-10=100 and 220-20=200.
  EXPECT_EQ(o.getstr("wnd"), "10,20,100,200");
  char buf[16] = {};
  ASSERT_EQ(o.getbinary("fly.complete options", buf, sizeof buf), binary.size());
  EXPECT_EQ(std::string(buf, binary.size()), binary);
  // A buffer shorter than the value receives only what fits, here 2 of the 6 bytes, and that count
  // is returned.
  EXPECT_EQ(o.getbinary("fly.complete options", buf, 2), 2u);
  // fly.overcast was never stored, so GetString returns the default exactly as given.
  EXPECT_EQ(o.GetString("fly.overcast", "0\\\\\\\\"), "0\\\\\\\\");

  // The backup holds the file as it was before the last save.
  std::filesystem::rename(bak(), cfg());
  // With the backup moved back under config.dat, the store reads -120 from the first save.
  TOptions previous("meteo");
  EXPECT_EQ(previous.getint("IO.playinput.nsl"), -120);
}

// Loads a file built by the independent encoder above and checks every type; it then checks that
// the store's own save decodes with the same format table.
TEST_F(OptionsTest, FileOfTheFormatTableReadsAndWritesBack) {
  const std::string longKey(300, 'k');
  WriteFileBytes(cfg(), EncodeOptionsFile({
                            {"hwcomplex.name", ortString, Utf16LE("Комплекс-1")},
                            {"ZMETTCPPort", ortInt64, Int64Bytes(-34333)},
                            {"FiltN2", ortBoolean, std::string(1, '\1')},
                            {"groundpressure", ortFloat, DoubleBytes(1013.25)},
                            {"blob", ortBinary, std::string("\0\1\2", 3)},
                            {"wide", 0x1F03, Int64Bytes(5)},  // only the low type byte counts
                            {longKey, ortInt64, Int64Bytes(9)},
                        }));
  TOptions o("meteo");
  EXPECT_EQ(o.getstr("hwcomplex.name"), "Комплекс-1");
  EXPECT_EQ(o.getint("ZMETTCPPort"), -34333);
  EXPECT_TRUE(o.getBoolean("FiltN2"));
  EXPECT_EQ(o.getflo("groundpressure"), 1013.25);
  char blob[3];
  EXPECT_EQ(o.getbinary("blob", blob, 3), 3u);
  // This record was stored with type 0x1F03, yet it reads as an integer.
  EXPECT_EQ(o.getint("wide"), 5);
  // The 300-character key is found under its first 255 characters.
  EXPECT_EQ(o.getint(longKey.substr(0, 255)), 9);

  // What the store writes decodes with the same table, key cut to 255.
  ASSERT_TRUE(o.Resaveoptions());
  // Records keep their file order, from hwcomplex.name at index 0 to the long key at index 6.
  auto records = DecodeOptionsFile(ReadFileBytes(cfg()));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].key, "hwcomplex.name");
  EXPECT_EQ(records[0].type, ortString);
  EXPECT_EQ(records[0].value, Utf16LE("Комплекс-1"));
  EXPECT_EQ(records[1].value, Int64Bytes(-34333));
  EXPECT_EQ(records[3].value, DoubleBytes(1013.25));
  // After the rewrite, the record once typed 0x1F03 carries plain ortInt64, so the store does not
  // keep the high type byte.
  EXPECT_EQ(records[5].type, ortInt64);
  EXPECT_EQ(records[6].key, longKey.substr(0, 255));
}

// Keys are cut at 255 characters, not UTF-8 bytes. Ж takes two bytes but is kept whole as the
// 255th character, and any longer key with the same first 255 characters finds the same value.
TEST_F(OptionsTest, KeyOfThreeHundredCharactersIsKeptAsItsFirst255) {
  const std::string key = std::string(254, 'a') + "Ж" + std::string(45, 'z');  // 300 characters
  TOptions o("meteo");
  o.setint(key, 77);
  EXPECT_EQ(o.getint(key), 77);
  EXPECT_EQ(o.getint(std::string(254, 'a') + "Ж"), 77);
  EXPECT_EQ(o.getint(std::string(254, 'a') + "Жq"), 77);  // differs only past 255
  // The 254-character prefix alone is a different key, so getint returns its default 0.
  EXPECT_EQ(o.getint(std::string(254, 'a')), 0);
  ASSERT_TRUE(o.Resaveoptions());
  EXPECT_EQ(DecodeOptionsFile(ReadFileBytes(cfg())).at(0).key, std::string(254, 'a') + "Ж");
}

// Each row stores one value under key k in a new store and reads it back through every getter,
// giving the text, integer, float, boolean and binary size expected.
TEST_F(OptionsTest, ReadsAcrossTypes) {
  struct Row {
    const char* label;
    std::function<void(TOptions&)> store;
    std::string asString;
    // Texts above the 32-bit range read as 0 here ("3000000000" gives 0), while a non-text value
    // keeps its low 32 bits: 0x100000002 gives 2.
    std::int32_t asInt;
    // Floats round to the nearest integer with ties to even: 2.5 gives 2, 3.5 gives 4 and -0.75
    // gives -1.
    double asFloat;
    // Across these rows getBoolean is true only for positive values; negatives, zero, the word
    // "true", white space and binary all read as false.
    bool asBool;
    // For texts this is the UTF-16 size, two bytes a character: "2,5" gives 6 and "3000000000"
    // gives 20. Numbers give 8 and booleans give 1.
    std::size_t binBytes;
  };
  const Row rows[] = {
      {"no value", [](TOptions&) {}, "dflt", -5, 0.0, false, 0},
      {"text int", [](TOptions& o) { o.setstr("k", "42"); }, "42", 42, 42.0, true, 4},
      {"text negative", [](TOptions& o) { o.setstr("k", "-7"); }, "-7", -7, -7.0, false, 4},
      {"text comma", [](TOptions& o) { o.setstr("k", "2,5"); }, "2,5", 0, 2.5, true, 6},
      {"text point", [](TOptions& o) { o.setstr("k", "0.25"); }, "0.25", 0, 0.25, true, 8},
      {"text word", [](TOptions& o) { o.setstr("k", "true"); }, "true", 0, 0.0, false, 8},
      // Numbers in texts are trimmed by the common rule: a line end or a tab
      // around them does not turn them into "not a number".
      {"text int with white space", [](TOptions& o) { o.setstr("k", "\t42\r\n"); }, "\t42\r\n", 42,
       42.0, true, 10},
      {"text float with white space", [](TOptions& o) { o.setstr("k", " 2,5 \n"); }, " 2,5 \n", 0,
       2.5, true, 12},
      {"text of white space only", [](TOptions& o) { o.setstr("k", " \r\n"); }, " \r\n", 0, 0.0,
       false, 6},
      {"text too big", [](TOptions& o) { o.setstr("k", "3000000000"); }, "3000000000", 0, 3e9, true,
       20},
      {"int", [](TOptions& o) { o.setint("k", -3); }, "-3", -3, -3.0, false, 8},
      {"int positive", [](TOptions& o) { o.setint("k", 5); }, "5", 5, 5.0, true, 8},
      {"int64 low bits", [](TOptions& o) { o.Records.SetInt64("k", 0x100000002LL); }, "4294967298",
       2, 4294967298.0, true, 8},
      {"bool true", [](TOptions& o) { o.setBoolean("k", true); }, "-1", 1, 1.0, true, 1},
      {"bool false", [](TOptions& o) { o.setBoolean("k", false); }, "0", 0, 0.0, false, 1},
      {"float tie down", [](TOptions& o) { o.setflo("k", 2.5); }, "2.5", 2, 2.5, true, 8},
      {"float tie up", [](TOptions& o) { o.setflo("k", 3.5); }, "3.5", 4, 3.5, true, 8},
      {"float negative", [](TOptions& o) { o.setflo("k", -0.75); }, "-0.75", -1, -0.75, false, 8},
      {"float big", [](TOptions& o) { o.setflo("k", 1e15); }, "1E15", -1530494976 /* low 32 bits */,
       1e15, true, 8},
      {"float small", [](TOptions& o) { o.setflo("k", 1.5e-7); }, "1.5E-7", 0, 1.5e-7, true, 8},
      {"float digits", [](TOptions& o) { o.setflo("k", 0.1); }, "0.1", 0, 0.1, true, 8},
      {"binary", [](TOptions& o) { o.setbinary("k", "\1\2\3", 3); }, "", 0, 0.0, false, 3},
  };
  // No row saves, so every new store starts from the same empty state and rows cannot affect each
  // other.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TOptions o("meteo");
    row.store(o);
    // The "no value" row expects the defaults passed here, "dflt" and -5.
    EXPECT_EQ(o.GetString("k", "dflt"), row.asString);
    EXPECT_EQ(o.Getinteger("k", -5), row.asInt);
    EXPECT_DOUBLE_EQ(o.getflo("k"), row.asFloat);
    EXPECT_EQ(o.getBoolean("k"), row.asBool);
    char buf[64];
    EXPECT_EQ(o.getbinary("k", buf, sizeof buf), row.binBytes);
  }
}

// A fresh root has no config.dat, so each getter returns its own default and the failed load is
// noted in the work log.
TEST_F(OptionsTest, MissingFileGivesReaderDefaults) {
  TOptions o("meteo");
  EXPECT_EQ(o.getint("decoder"), 0);
  EXPECT_EQ(o.GetString("station.synindex", "12346"), "12346");
  EXPECT_EQ(o.Getinteger("IO.playinput.vol", 50), 50);
  EXPECT_EQ(o.getrect("nothing"), TRect{});
  EXPECT_NE(WorkLog().find("Options not loaded!!!"), std::string::npos);
}

TEST_F(OptionsTest, RectangleTextWithMissingOrBadItems) {
  TOptions o("meteo");
  o.setstr("r", "5,x,7");
  // Items are left,top,width,height, and a bad item reads as 0: "5,x,7" gives left 5, top 0, right
  // 5+7=12 and bottom 0+0=0.
  EXPECT_EQ(o.getrect("r"), (TRect{5, 0, 12, 0}));
  o.setstr("r", "-10,-20,30,40,99");
  // Items after the fourth are ignored: right is -10+30=20 and bottom is -20+40=20.
  EXPECT_EQ(o.getrect("r"), (TRect{-10, -20, 20, 20}));
}

// On write, the station root inside a text is stored as %ZMETROOT%\, and on read it is expanded
// again, so a config copied to another root gives paths under that root.
TEST_F(OptionsTest, StationFolderIsStoredAsPlaceholder) {
  const std::string path = AppPath() + "archivefly/2024/";
  {
    TOptions o("meteo");
    o.setstr("Archive.RootDir", path);
    o.setstr("other", "/elsewhere/" + AppPath());  // every occurrence is replaced
    // Records.GetString shows the raw stored text, where the root and its trailing slash became
    // the placeholder and a backslash.
    EXPECT_EQ(o.Records.GetString("Archive.RootDir"), "%ZMETROOT%\\archivefly/2024/");
    EXPECT_EQ(o.getstr("Archive.RootDir"), path);
    // A default is returned as given, placeholder and all.
    EXPECT_EQ(o.GetString("none", "%ZMETROOT%\\x"), "%ZMETROOT%\\x");
    ASSERT_TRUE(o.Resaveoptions());
  }
  // The station folder moves: stored paths follow it.
  TempStationRoot moved;
  // Only config.dat is copied; the store built next expands the placeholder to the moved root, as
  // the checks below expect.
  std::filesystem::copy_file(cfg(), moved.sysdata("config.dat"));
  TOptions o("meteo");
  EXPECT_EQ(o.getstr("Archive.RootDir"), moved.path().string() + "/archivefly/2024/");
  EXPECT_EQ(o.getstr("other"), "/elsewhere/" + moved.path().string() + "/");
}

TEST_F(OptionsTest, TruncatedBodyFallsBackToBackup) {
  {
    TOptions o("meteo");
    o.setint("HData.HCount", 12);
    o.setstr("station.descript", std::string(4000, 'x'));
    ASSERT_TRUE(o.Resaveoptions());
    o.setint("HData.HCount", 13);
    ASSERT_TRUE(o.Resaveoptions());
  }
  std::string file = ReadFileBytes(cfg());
  // This guard makes sure the six-byte cut below falls inside the compressed part and leaves the
  // header whole.
  ASSERT_GT(file.size(), kOptionsHeaderSize + 8);
  WriteFileBytes(cfg(), file.substr(0, file.size() - 6));  // cut inside the zlib stream
  TOptions o("meteo");
  EXPECT_EQ(o.getint("HData.HCount"), 12);
  std::string log = WorkLog();
  EXPECT_NE(log.find("Load from file error: "), std::string::npos);
  EXPECT_NE(log.find("Options file corupt. Loading backup ..."), std::string::npos);
  EXPECT_NE(log.find("Options loaded, 2 records."), std::string::npos);
  // The load error must also be written to Error.log, not only to the work log.
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("Load from file error: "),
            std::string::npos);
}

// Writes several damaged forms of config.dat with no backup. Each must load as an empty store and
// save afterwards, and the damaged bytes must end up as config.bak.
TEST_F(OptionsTest, BadFileGivesDefaultsAndIsKeptAsBackupEvidence) {
  std::mt19937 gen(11);
  std::string random(5000, '\0');
  for (char& c : random) c = static_cast<char>(gen());
  std::string headerOnly =
      EncodeOptionsFile({{"a", ortInt64, Int64Bytes(1)}}).substr(0, kOptionsHeaderSize);
  // At first a valid one-record file; the block below keeps its header and replaces its body.
  std::string hugeLength = EncodeOptionsFile({{"a", ortBinary, "xyz"}});
  {
    // Claim a 2 GB value inside an intact stream: the short read must fail cleanly.
    std::string body;
    PutLE(body, 2, 2);
    body += Utf16LE("a");
    PutLE(body, ortBinary, 4);
    // The value length claims 0x7FFFFFF0 bytes, but only four bytes follow in the body.
    PutLE(body, 0x7FFFFFF0u, 4);
    body += "\x01xyz";
    uLongf zlen = compressBound(body.size());
    std::string z(zlen, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &zlen,
              reinterpret_cast<const Bytef*>(body.data()), body.size(), 6);
    // The header of a one-record file keeps the count at 1, so only the length inside the body is
    // false.
    hugeLength = hugeLength.substr(0, kOptionsHeaderSize) + z.substr(0, zlen);
  }
  const std::string twoRecords =
      EncodeOptionsFile({{"a", ortInt64, Int64Bytes(1)}, {"b", ortInt64, Int64Bytes(2)}});
  // Counts of 1 and 3 against a two-record body, and -2, must each fail the whole load rather than
  // leave a partial store.
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"random bytes", random},
      {"empty", ""},
      {"header only", headerOnly},
      {"short header", random.substr(0, 100)},
      {"2 GB length", hugeLength},
      {"count below the records", WithCount(twoRecords, 1)},
      {"count above the records", WithCount(twoRecords, 3)},
      {"negative count", WithCount(twoRecords, -2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // With config.bak removed, the load has no fallback, and it is the save's rotation that must
    // put the damaged bytes there.
    std::filesystem::remove(bak());
    WriteFileBytes(cfg(), c.bytes);
    // Log searches start at this offset, so messages from earlier cases do not count.
    const std::size_t logBefore = WorkLog().size();
    {
      TOptions o("meteo");
      EXPECT_NE(WorkLog().find("Load from file error: ", logBefore), std::string::npos);
      EXPECT_EQ(o.Records.Count(), 0);
      EXPECT_EQ(o.getint("a"), 0);
      o.setint("after", 1);
      ASSERT_TRUE(o.Resaveoptions());
    }
    EXPECT_EQ(ReadFileBytes(bak()), c.bytes);  // the bad file is not lost
    TOptions o("meteo");
    EXPECT_EQ(o.getint("after"), 1);
  }
}

// With a damaged config.dat and a good config.bak, the load takes the backup. The save then keeps
// that backup and moves the damaged file to config.dat.damaged instead of rotating it in.
TEST_F(OptionsTest, BadFileWithGoodBackupLoadsBackup) {
  {
    TOptions o("meteo");
    o.setflo("station.tmp", -12.5);
    ASSERT_TRUE(o.Resaveoptions());
  }
  std::filesystem::rename(cfg(), bak());
  const std::string goodBackup = ReadFileBytes(bak());
  WriteFileBytes(cfg(), "garbage");
  {
    TOptions o("meteo");
    EXPECT_EQ(o.getflo("station.tmp"), -12.5);
    ASSERT_TRUE(o.Resaveoptions());
  }
  // The good copy stays the backup; the damaged file is kept beside it.
  EXPECT_EQ(ReadFileBytes(bak()), goodBackup);
  EXPECT_EQ(ReadFileBytes(root.sysdata("config.dat.damaged")), "garbage");
  EXPECT_EQ(TOptions("meteo").getflo("station.tmp"), -12.5);
}

// What a start finds under config.dat, with or without a good backup, and
// what the start and the save at its end make of it.
TEST_F(OptionsTest, StartAndSaveKeepTheGoodCopy) {
  // kFolder and kPipe place something that is not a regular file at the name; the table expects
  // the save to fail for both.
  enum Kind { kNone, kGood, kGarbage, kFolder, kPipe };
  const struct {
    const char* label;
    Kind cfg;
    Kind bak;
    bool errorLogged;   // "Options file corupt" reported as an error
    bool saves;         // the save at the end succeeds
    double valueRead;   // what the start reads from "station.tmp"
    Kind bakAfterSave;  // what config.bak holds after the save
    bool damagedKept;   // config.dat.damaged holds the damaged file
  } cases[] = {
      {"new station", kNone, kNone, false, true, 0, kNone, false},
      {"new station with a backup", kNone, kGood, false, true, -12.5, kGood, false},
      {"damaged file, good backup", kGarbage, kGood, true, true, -12.5, kGood, true},
      {"damaged file, no backup", kGarbage, kNone, true, true, 0, kGarbage, false},
      {"folder, good backup", kFolder, kGood, true, false, -12.5, kGood, false},
      {"named pipe, good backup", kPipe, kGood, true, false, -12.5, kGood, false},
  };
  // The bytes of a one-value save, reused by every case that needs a valid file.
  std::string good;
  {
    TOptions o("meteo");
    o.setflo("station.tmp", -12.5);
    ASSERT_TRUE(o.Resaveoptions());
    good = ReadFileBytes(cfg());
  }
  // remove_all first clears whatever the previous case left there, a folder included; kNone leaves
  // the name absent.
  auto place = [&](const std::filesystem::path& p, Kind k) {
    std::filesystem::remove_all(p);
    if (k == kGood) WriteFileBytes(p, good);
    if (k == kGarbage) WriteFileBytes(p, "garbage");
    if (k == kFolder) std::filesystem::create_directories(p / "inside");
    if (k == kPipe) {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(root.sysdata("Error.log"));
    std::filesystem::remove(root.sysdata("config.dat.damaged"));
    // An ASSERT inside the lambda returns only from the lambda, so its fatal failure must be
    // checked here to stop the case.
    ASSERT_NO_FATAL_FAILURE(place(cfg(), c.cfg));
    ASSERT_NO_FATAL_FAILURE(place(bak(), c.bak));
    const std::size_t logBefore = WorkLog().size();
    // A pipe that the load waited on would hold the start for ever: the
    // load runs aside and a writer end set free at the time-out ends it.
    auto load = std::async(std::launch::async, [] { return std::make_unique<TOptions>("meteo"); });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the start waits on config.dat";
      // Opening the write end without blocking succeeds only while a reader is waiting; closing it
      // at once gives that reader end-of-file, so a blocked load can return.
      const int fd = ::open(cfg().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get waits for the load, which has been unblocked by now if it was stuck on the pipe.
    std::unique_ptr<TOptions> o = load.get();
    EXPECT_EQ(o->getflo("station.tmp"), c.valueRead);
    const std::string log = WorkLog().substr(logBefore);
    EXPECT_EQ(log.find("Options file corupt. Loading backup ...") != std::string::npos,
              c.errorLogged)
        << log;
    // Error.log was removed before the case, so its presence shows whether this start logged an
    // error.
    EXPECT_EQ(std::filesystem::exists(root.sysdata("Error.log")), c.errorLogged) << log;
    o->setint("after", 1);
    EXPECT_EQ(o->Resaveoptions(), c.saves);
    o.reset();
    switch (c.bakAfterSave) {
      case kNone:
        EXPECT_FALSE(std::filesystem::exists(bak()));
        break;
      case kGood:
        EXPECT_EQ(ReadFileBytes(bak()), good);
        break;
      // default covers kGarbage, the only other value the table uses for bakAfterSave.
      default:
        EXPECT_EQ(ReadFileBytes(bak()), "garbage");
    }
    if (c.damagedKept) {
      EXPECT_EQ(ReadFileBytes(root.sysdata("config.dat.damaged")), "garbage");
    } else {
      EXPECT_FALSE(std::filesystem::exists(root.sysdata("config.dat.damaged")));
    }
    if (c.saves) {
      TOptions after("meteo");
      EXPECT_EQ(after.getint("after"), 1);
      EXPECT_EQ(after.getflo("station.tmp"), c.valueRead);
    } else {
      // When the save fails, the folder or pipe must still stand at config.dat unchanged.
      EXPECT_EQ(std::filesystem::is_directory(cfg()), c.cfg == kFolder);
      EXPECT_EQ(std::filesystem::is_fifo(cfg()), c.cfg == kPipe);
    }
  }
}

// Starts from two saves, then makes three saves fail in different ways. Each failure must leave
// config.dat and config.bak as they were, with no temporary file left over.
TEST_F(OptionsTest, FailedSaveKeepsPreviousFiles) {
  {
    TOptions o("meteo");
    o.setint("v", 1);
    ASSERT_TRUE(o.Resaveoptions());
    o.setint("v", 2);
    ASSERT_TRUE(o.Resaveoptions());
  }
  const std::string before = ReadFileBytes(cfg());
  const std::string backupBefore = ReadFileBytes(bak());
  auto lastSaveLog = [&] {
    std::string log = WorkLog();
    return log.substr(log.rfind("Saving options\r\n"));
  };

  TOptions o("meteo");
  o.setint("v", 3);

  // The file system refuses the data mid-way (file size limit).
  std::vector<char> big(1 << 20);
  std::mt19937 gen(3);
  for (char& c : big) c = static_cast<char>(gen());
  o.setbinary("big", big.data(), big.size());
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of ending the
  // process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  rlimit small = oldLimit;
  small.rlim_cur = 256 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = o.Resaveoptions();
  // Limit and handler are restored before any check, so a failing expectation cannot leave them in
  // place for later tests.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_NE(lastSaveLog().find("Options save failed: Element data write error"), std::string::npos);
  EXPECT_EQ(lastSaveLog().find("Saving options success."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(cfg()), before);
  EXPECT_EQ(ReadFileBytes(bak()), backupBefore);
  EXPECT_EQ(TemporaryFilesIn(root.sysdata()), std::vector<std::string>{});
  // The big value is set to zero bytes so the following saves are small again.
  o.setbinary("big", nullptr, 0);

  // The previous file cannot be moved to the backup name.
  std::filesystem::remove(bak());
  // A non-empty folder at config.bak makes renaming the current file to that name fail.
  std::filesystem::create_directories(bak() / "occupied");
  EXPECT_FALSE(o.Resaveoptions());
  EXPECT_NE(lastSaveLog().find("Options save failed: "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(cfg()), before);
  std::filesystem::remove_all(bak());

  // The file cannot be created at all.
  WriteFileBytes(root.path() / "plainfile", "x");
  // A path under a regular file cannot be created. SaveToFile is called directly, and its failure
  // logs "Options save fail" instead of "save failed".
  EXPECT_FALSE(o.Records.SaveToFile(root.path() / "plainfile" / "config.dat"));
  EXPECT_NE(lastSaveLog().find("Options save fail: "), std::string::npos);
  EXPECT_EQ(lastSaveLog().find("Saving options success."), std::string::npos);

  // With the obstacles gone, the last value set, 3, is saved and reloads.
  ASSERT_TRUE(o.Resaveoptions());
  EXPECT_EQ(TOptions("meteo").getint("v"), 3);
}

// Four threads each add 200 distinct keys and keep rewriting one shared key, so the store must end
// with 4 × 200 + 1 = 801 records.
TEST_F(OptionsTest, ThreadsReadAndWriteTogether) {
  TOptions o("meteo");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&o, t] {
      for (int i = 0; i < 200; ++i) {
        o.setint("t" + std::to_string(t) + "." + std::to_string(i), i);
        o.getstr("shared");
        o.setstr("shared", std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(o.getint("t" + std::to_string(t) + ".199"), 199);
  EXPECT_EQ(o.Records.Count(), 4 * 200 + 1);
}

// initializeOptions creates the global store, and finalizeOptions leaves Options null;
// initializing a second time reads back what the first store saved.
TEST_F(OptionsTest, GlobalStoreLifecycle) {
  initializeOptions();
  ASSERT_NE(Options, nullptr);
  Options->setint("decoder", 2);
  EXPECT_TRUE(Options->Resaveoptions());
  finalizeOptions();
  EXPECT_EQ(Options, nullptr);
  initializeOptions();
  EXPECT_EQ(Options->getint("decoder"), 2);
  finalizeOptions();
}
