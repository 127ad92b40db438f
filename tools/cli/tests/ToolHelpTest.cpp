// SPDX-License-Identifier: GPL-3.0-or-later
// --help made from an option table: every option with its value, range
// and default, within 79 columns.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/ToolHelp.h"

namespace {

// Splits at each newline with getline, so a text ending in a newline gives no empty last line,
// while a blank line between paragraphs comes back as an empty string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of text, whatever the line breaks.
std::string Words(const std::string& text) {
  // Joining the words with single spaces makes a wrapped text compare equal to the same words on
  // one line, so a test can check that wrapping only moved the breaks.
  std::istringstream in(text);
  std::string out;
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Each case is one table entry and the exact lines OptionHelp prints at indent 2. They hold the
// help, then ": " and the range, then " (default …)" from defaultValue or else defaultText, and ";
// may be given more than once" for a repeatable option. The explanation starts at column 26, the
// indent plus 24. A name and value too wide for that put the explanation alone on the next line at
// that same column.
TEST(ToolHelp, AnOptionShowsItsValueRangeAndDefault) {
  const struct {
    TToolOption option;
    std::vector<std::string> lines;
  } cases[] = {
      {{.name = "--seconds",
        .kind = TOptionKind::Number,
        .valueName = "S",
        .help = "transmission time",
        .range = "at most 21600",
        .defaultValue = "600"},
       {"  --seconds S             transmission time: at most 21600 (default 600)"}},
      {{.name = "--ebn0", .valueName = "DB", .help = "noise", .defaultText = "no noise"},
       {"  --ebn0 DB               noise (default no noise)"}},
      {{.name = "--invert", .kind = TOptionKind::Flag, .help = "invert the signal"},
       {"  --invert                invert the signal"}},
      {{.name = "--dropout", .valueName = "START:LEN", .help = "no carrier", .repeatable = true},
       {"  --dropout START:LEN     no carrier; may be given more than once"}},
      // A long name moves the explanation to the next line.
      {{.name = "--ground-pressure-at-station", .valueName = "HPA", .help = "pressure"},
       {"  --ground-pressure-at-station HPA", "                          pressure"}},
  };
  // Streaming the name labels a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(OptionHelp(c.option, 2)), c.lines) << c.option.name;
  }
}

TEST(ToolHelp, LongTextIsWrappedWithinTheWidth) {
  const std::string text =
      "launch place: latitude -90 .. 90 and longitude -180 .. 180 degrees, height -500 .. 9000 "
      "m, given as three numbers with commas between them and no spaces";
  const std::string help = OptionHelp({.name = "--station",
                                       .valueName = "LAT,LON,H",
                                       .help = text,
                                       .defaultValue = "55.75,37.62,150"},
                                      4);
  const auto lines = Lines(help);
  // At least two lines proves the text was wrapped at all, so the per-line checks below test
  // something.
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    // No line exceeds kHelpWidth, and none ends in a space left over from a break.
    EXPECT_LE(line.size(), kHelpWidth) << line;
    EXPECT_NE(line.back(), ' ') << line;
  }
  // Continuation lines start at column 28: indent 4 plus the 24 columns of the name field.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' '), 28u) << lines[i];  // under the explanation
  }
  // Comparing words shows that wrapping lost, split or reordered nothing, and that the default
  // follows the help.
  EXPECT_EQ(Words(help), "--station LAT,LON,H " + text + " (default 55.75,37.62,150)");

  // Two paragraphs joined by a blank line keep that blank line: the line right after the first
  // paragraph's own wrapped lines is empty.
  const std::string paragraphs = WrapText(text + "\n\n" + text, 2);
  for (const auto& line : Lines(paragraphs)) EXPECT_LE(line.size(), kHelpWidth) << line;
  EXPECT_EQ(Lines(paragraphs)[Lines(WrapText(text, 2)).size()], "");
  // A range stays on one line, shown with plain spaces.
  const std::string filler(65, 'f');
  // The 65-character filler leaves no room on its line for the whole range. The range therefore
  // moves down as one word instead of breaking at its spaces, and comes out with plain spaces.
  EXPECT_EQ(WrapText(filler + " " + RangeText(300, 1100, "hPa") + " end", 2),
            "  " + filler + "\n  300 .. 1100 hPa end\n");
  EXPECT_EQ(WrapText(filler + " " + AboveAtMostText(0, 50, "m/s"), 2),
            "  " + filler + "\n  above 0, at most 50 m/s\n");
  // A word longer than the line stands alone rather than being cut.
  const std::string longWord(100, 'x');
  // The 100-character word fits beside neither neighbour, so each of the three words takes its own
  // line.
  EXPECT_EQ(WrapText("a " + longWord + " b", 2), "  a\n  " + longWord + "\n  b\n");
}

// The usage line lists the program, the command, the operands and each required option with its
// value, then "[options]". At indent 0 the description and options are indented 2, so option
// explanations stand at column 26.
TEST(ToolHelp, ACommandShowsItsOperandsRequiredOptionsAndEveryOption) {
  TToolCommand c;
  c.name = "export";
  c.operands = {"FLIGHT.zmdf"};
  c.description = "The flight in an export format.";
  c.options = {{.name = "--format", .valueName = "txt|kml", .help = "format", .required = true},
               {.name = "-o", .valueName = "PATH", .help = "the file to write"}};
  const auto lines = Lines(CommandHelp("zmeteo", c, 0));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "zmeteo export FLIGHT.zmdf --format txt|kml [options]");
  EXPECT_EQ(lines[1], "  The flight in an export format.");
  EXPECT_EQ(lines[2], "  --format txt|kml        format");
  EXPECT_EQ(lines[3], "  -o PATH                 the file to write");
  // A program without commands: its name once.
  c.name = "sondesim";
  // When the command's name equals the program's name, the name is printed once, not twice.
  EXPECT_EQ(Lines(CommandHelp("sondesim", c, 0))[0],
            "sondesim FLIGHT.zmdf --format txt|kml [options]");
}

}  // namespace
