// SPDX-License-Identifier: GPL-3.0-or-later
// The option tables of zmeteo and sondesim: every default reads as its
// option's kind, --help shows every option, and an empty command line gives
// the simulator's own parameters (with zmeteo's 600-second transmission).

#include <gtest/gtest.h>

#include "cli/ToolHelp.h"
#include "sondesim/SondeSimOptions.h"
#include "zmeteo/ZmeteoCommands.h"

namespace {

TToolCommand SondeSimTable() {
  TToolCommand c;
  c.name = "sondesim";
  for (const TToolOptions& part :
       {SondeSimOptions(), SondeChannelOptions(), SondeSimFileOptions()}) {
    c.options.insert(c.options.end(), part.begin(), part.end());
  }
  return c;
}

std::vector<TToolCommand> Tables() {
  return {SimulateCommand(), DecodeCommand(), InfoCommand(), ExportCommand(), SondeSimTable()};
}

// The words that satisfy a command: its operands and required options.
std::vector<std::string> Minimal(const TToolCommand& c) {
  std::vector<std::string> words(c.operands.begin(), c.operands.end());
  for (const TToolOption& o : c.options) {
    if (o.required) words.insert(words.end(), {o.name, "x"});
  }
  return words;
}

TEST(ZmeteoOptionTables, EveryDefaultReadsAsItsKind) {
  for (const TToolCommand& c : Tables()) {
    // Parsed with only the minimum, so every other option takes its default.
    const TToolArgs none(c, Minimal(c));
    for (const TToolOption& o : c.options) {
      const std::string label = c.name + " " + o.name;
      EXPECT_FALSE(o.help.empty()) << label;
      if (o.defaultValue.empty()) continue;
      // An option may have a value default or a text default, not both.
      EXPECT_TRUE(o.defaultText.empty()) << label << ": one default, not two";
      switch (o.kind) {
        // Reading the default through its kind's accessor must not throw, so a default like "abc"
        // for a number would fail here.
        case TOptionKind::Number:
          EXPECT_NO_THROW(none.Number(o.name)) << label;
          break;
        case TOptionKind::WholeNumber:
          EXPECT_NO_THROW(none.WholeNumber(o.name)) << label;
          break;
        case TOptionKind::Numbers:
          EXPECT_NO_THROW(none.Numbers(o.name)) << label;
          break;
        case TOptionKind::Flag:
          ADD_FAILURE() << label << ": a flag has no default";
          break;
        case TOptionKind::Text:
          break;
      }
      // Given as its default, the value is taken.
      std::vector<std::string> words = Minimal(c);
      // Giving the default explicitly on the command line must parse as well.
      words.insert(words.end(), {o.name, o.defaultValue});
      EXPECT_NO_THROW(TToolArgs(c, words)) << label;
    }
  }
}

TEST(ZmeteoOptionTables, HelpShowsEveryOptionWithItsRangeAndDefault) {
  const std::string help = ZmeteoHelp();
  for (const TToolCommand& c : Tables()) {
    const std::string text = CommandHelp("zmeteo", c, 0);
    // sondesim is not a zmeteo command, so its help is not looked for in ZmeteoHelp.
    if (c.name != "sondesim") {
      EXPECT_NE(help.find(text), std::string::npos) << c.name;
    }
    std::string words;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The words of the help, whatever the line breaks.
      if (text[i] == '\n' || text[i] == ' ') {
        if (!words.empty() && words.back() != ' ') words += ' ';
      } else {
        words += text[i];
      }
    }
    for (const TToolOption& o : c.options) {
      const std::string shown = o.range.empty() ? o.name : o.range;
      std::string plain = shown;
      // A non-breaking space is two bytes in UTF-8. Each is replaced by one plain space, so the
      // expected text matches help that shows it as an ordinary space.
      for (auto at = plain.find("\u00a0"); at != std::string::npos; at = plain.find("\u00a0")) {
        plain.replace(at, 2, " ");
      }
      EXPECT_NE(words.find(plain), std::string::npos) << c.name << " " << o.name;
      if (!o.defaultValue.empty()) {
        EXPECT_NE(words.find("(default " + o.defaultValue + ")"), std::string::npos)
            << c.name << " " << o.name;
      }
    }
  }
}

TEST(ZmeteoOptionTables, NoOptionsGiveTheSimulatorsOwnParameters) {
  // An empty command line leaves every option at its default.
  const TSondeSimParams given = SondeSimParamsOf(TToolArgs(SondeSimTable(), {}));
  TSondeSimParams expected;
  // The simulator's own default length is replaced by zmeteo's, which is asserted to be 600 below.
  expected.seconds = kSimDefaultSeconds;
  EXPECT_EQ(given.sondeType, expected.sondeType);
  EXPECT_EQ(given.seconds, 600);
  EXPECT_EQ(given.startTimeOfDay, expected.startTimeOfDay);
  EXPECT_EQ(given.flight.stationLatitude, expected.flight.stationLatitude);
  EXPECT_EQ(given.flight.stationLongitude, expected.flight.stationLongitude);
  EXPECT_EQ(given.flight.stationHeight, expected.flight.stationHeight);
  EXPECT_EQ(given.flight.ascentRate, expected.flight.ascentRate);
  EXPECT_EQ(given.flight.burstHeight, expected.flight.burstHeight);
  const TSondeChannelParams& g = given.channel;
  const TSondeChannelParams& e = expected.channel;
  EXPECT_EQ(g.amplitude, e.amplitude);
  EXPECT_EQ(g.ebn0Db, e.ebn0Db);
  EXPECT_EQ(g.sampleRateDrift, e.sampleRateDrift);
  EXPECT_EQ(g.dcOffset, e.dcOffset);
  EXPECT_EQ(g.gaussianBT, e.gaussianBT);
  EXPECT_EQ(g.clipLevel, e.clipLevel);
  // No dropouts and no clock offsets are given by default.
  EXPECT_TRUE(g.dropouts.empty());
  EXPECT_EQ(g.invert, e.invert);
  EXPECT_EQ(g.seed, e.seed);
  EXPECT_TRUE(given.clockOffsets.empty());

  // zmeteo simulate reads the same table: the same parameters.
  const TSondeSimParams simulate = SondeSimParamsOf(TToolArgs(SimulateCommand(), {"-o", "x.zmsl"}));
  EXPECT_EQ(simulate.seconds, given.seconds);
  EXPECT_EQ(simulate.channel.seed, given.channel.seed);
  EXPECT_EQ(simulate.flight.burstHeight, given.flight.burstHeight);
}

}  // namespace
