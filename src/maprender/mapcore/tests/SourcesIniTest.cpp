// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestSupport.h"
#include "mapcore/IniFile.h"
#include "mapcore/SourcesIni.h"

namespace {

// Reduces parsed entries to their names, so a whole case compares in one expectation.
std::vector<std::string> Names(const std::vector<TTileSourceEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.Name);
  return out;
}

const char* const kTwo =
    "[source1]\nname=One\nurl=http://one/<Z>/<X>/<Y>\nsize=256\nmaxz=18\n"
    "[source2]\nname=Two\nurl=http://two/<Z>/<X>/<Y>\nsize=256\nmaxz=17\n";

TEST(SourcesIni, EdgeCasesOfTheList) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> names;
  };
  // Each case checks that the first unusable section ends the scan: the sections after it are
  // never reached.
  const Case cases[] = {
      {"two sources", kTwo, {"One", "Two"}},
      {"source1 without size gives no source at all",
       "[source1]\nname=One\nurl=http://one/<Z>\nmaxz=18\n"
       "[source2]\nname=Two\nurl=http://two/<Z>\nsize=256\nmaxz=18\n",
       {}},
      {"a gap in the numbering ends the list",
       "[source1]\nname=One\nurl=http://one/<Z>\nsize=256\nmaxz=18\n"
       "[source3]\nname=Three\nurl=http://three/<Z>\nsize=256\nmaxz=18\n",
       {"One"}},
      {"size below 128 stops",
       std::string(kTwo) + "[source3]\nname=T\nurl=http://t/<Z>\nsize=127\nmaxz=18\n"
                           "[source4]\nname=F\nurl=http://f/<Z>\nsize=256\nmaxz=18\n",
       {"One", "Two"}},
      {"maxz below 3 stops", "[source1]\nname=A\nurl=http://a/<Z>\nsize=256\nmaxz=2\n", {}},
      {"an empty name stops", "[source1]\nname=\nurl=http://a/<Z>\nsize=256\nmaxz=9\n", {}},
      {"an empty url stops", "[source1]\nname=A\nurl=   \nsize=256\nmaxz=9\n", {}},
      {"a non-http url stops",
       "[source1]\nname=A\nurl=file:///etc/passwd\nsize=256\nmaxz=9\n"
       "[source2]\nname=B\nurl=http://b/<Z>\nsize=256\nmaxz=9\n",
       {}},
      {"leading zeros are another section",
       "[source01]\nname=A\nurl=http://a/<Z>\nsize=256\nmaxz=9\n",
       {}},
      {"names case-insensitive, values trimmed",
       "[SOURCE1]\n  Name =  Spaced Name  \nURL= http://a/<Z> \nSize=256\nMAXZ=9\n",
       {"Spaced Name"}},
      {"comments and a missing file's worth of nothing", "; [source1]\n# name=x\n", {}},
  };
  for (const auto& c : cases) {
    // TIniFile is built straight from text, so no file is involved.
    EXPECT_EQ(Names(ReadTileSourceEntries(TIniFile(c.text))), c.names) << c.label;
  }
}

TEST(SourcesIni, CommasAndBackslashesStayInUrls) {
  const TIniFile ini(
      "[source1]\nname=Tiles, fine\nurl=http://t/<Z>/<X>/<Y>?layers=a,b,c&p=C:\\dir\\\n"
      "size=256\nmaxz=19\n");
  const auto v = ReadTileSourceEntries(ini);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Name, "Tiles, fine");
  EXPECT_EQ(v[0].Urls[0], "http://t/<Z>/<X>/<Y>?layers=a,b,c&p=C:\\dir\\");
  EXPECT_EQ(v[0].TileSize, 256);
  EXPECT_EQ(v[0].MaxZoom, 19);
}

TEST(SourcesIni, MirrorsStopAtTheFirstShortOne) {
  const TIniFile ini(
      "[source1]\nname=M\nurl=http://a/<Z>\nsize=256\nmaxz=9\n"
      "url2=http://b/<Z>\nurl4=http://d/<Z>\n"
      "[source2]\nname=N\nurl=http://a/<Z>\nsize=256\nmaxz=9\n"
      "url2=ftp://b/<Z>\nurl3=http://c/<Z>\nurl4=abc\nurl5=http://e/<Z>\n");
  std::vector<std::string> notes;
  const auto v = ReadTileSourceEntries(ini, [&](const std::string& n) { notes.push_back(n); });
  ASSERT_EQ(v.size(), 2u);
  // url3 missing: url4 is never read.
  EXPECT_EQ(v[0].Urls, (std::vector<std::string>{"http://a/<Z>", "http://b/<Z>"}));
  // A non-http mirror is left out and noted; "abc" is shorter than 6 and ends the list.
  EXPECT_EQ(v[1].Urls, (std::vector<std::string>{"http://a/<Z>", "http://c/<Z>"}));
  ASSERT_EQ(notes.size(), 1u);
  // The note must not quote the rejected mirror's text.
  EXPECT_EQ(notes[0].find("ftp"), std::string::npos);  // the template is never logged
}

TEST(SourcesIni, TheHundredAndSecondSectionIsNeverRead) {
  std::string text;
  // 102 sections are all valid, so only the reader's own limit can stop at 101.
  for (int i = 1; i <= 102; ++i)
    text += "[source" + std::to_string(i) + "]\nname=S" + std::to_string(i) +
            "\nurl=http://s/<Z>\nsize=256\nmaxz=9\n";
  const auto v = ReadTileSourceEntries(TIniFile(text));
  ASSERT_EQ(v.size(), 101u);
  EXPECT_EQ(v.back().Name, "S101");
}

TEST(SourcesIni, Cp1251FilesAreReadAsCyrillic) {
  // "Карта" in CP1251, which is not valid UTF-8.
  const std::string text =
      "[source1]\nname=\xCA\xE0\xF0\xF2\xE0\nurl=http://k/<Z>\nsize=256\nmaxz=9\n";
  const auto v = ReadTileSourceEntries(TIniFile(text));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Name, "Карта");
  // The same in UTF-8 (with a byte-order mark) reads the same.
  const auto u = ReadTileSourceEntries(
      TIniFile("\xEF\xBB\xBF[source1]\nname=Карта\nurl=http://k/<Z>\nsize=256\nmaxz=9\n"));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].Name, "Карта");
}

TEST(SourcesIni, QuotesCrLfAndLeadingDigitsOfNumbers) {
  // Integers take their leading digits, so 12px reads as 12; a value with no digits gives the
  // default passed in, and a missing key gives 0 unless a default is given.
  const TIniFile ini("[s]\r\na=\"quoted value\"\r\nb='x'\r\nn=12px\r\nm=-7\r\nbad=px\r\n");
  EXPECT_EQ(ini.ReadString("s", "a"), "quoted value");
  EXPECT_EQ(ini.ReadString("s", "b"), "x");
  EXPECT_EQ(ini.ReadInteger("s", "n"), 12);
  EXPECT_EQ(ini.ReadInteger("s", "m"), -7);
  EXPECT_EQ(ini.ReadInteger("s", "bad", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "missing"), 0);
  EXPECT_EQ(ini.ReadString("nosuch", "a", "d"), "d");
}

TEST(SourcesIni, FromTheStationFolder) {
  TempStationRoot station;
  TTileSources list;
  auto add = [&](const std::string& n, const std::vector<std::string>& u, std::int32_t z,
                 std::int32_t s) { return list.AddItem(n, u, z, s); };
  // A missing file gives an empty list, not an error.
  EXPECT_EQ(LoadTileSourcesIni(TileSourcesIniPath(station.path()), add), 0);
  std::filesystem::create_directories(station.path() / "mapdata");
  std::ofstream(TileSourcesIniPath(station.path()))
      << kTwo << "url2=http://two-b/<Z>/<X>/<Y>\nurl3=http://two-c/<Z>/<X>/<Y>\n";
  EXPECT_EQ(LoadTileSourcesIni(TileSourcesIniPath(station.path()), add), 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1)->UrlsSnapshot().size(), 3u);
  EXPECT_EQ(list.Item(1)->maxzoom, 17);
}

TEST(IniFile, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("Карта €"));
  EXPECT_FALSE(IsValidUtf8("\xCA\xE0"));
  // Overlong encodings, surrogate code points and cut-short sequences all fail, not only stray
  // high bytes.
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // cut short
}

}  // namespace
