// SPDX-License-Identifier: GPL-3.0-or-later
// The option parser of the command-line programs: what a table accepts,
// the one-line messages of what it refuses, and the values and defaults a
// program reads back.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "cli/ToolErrors.h"
#include "cli/ToolOptions.h"

namespace {

// One operand INPUT and an option of each kind: text without default, number with and without
// default, whole number, a list of three numbers, a repeatable list of two with ':' between them,
// and a flag.
TToolCommand Sample() {
  TToolCommand c;
  c.name = "sample";
  c.operands = {"INPUT"};
  c.options = {
      {.name = "-o", .valueName = "FILE"},
      {.name = "--seconds", .kind = TOptionKind::Number, .valueName = "S", .defaultValue = "600"},
      {.name = "--ebn0", .kind = TOptionKind::Number, .valueName = "DB"},
      {.name = "--seed", .kind = TOptionKind::WholeNumber, .valueName = "N", .defaultValue = "1"},
      {.name = "--station",
       .kind = TOptionKind::Numbers,
       .valueName = "LAT,LON,H",
       .defaultValue = "55.75,37.62,150",
       .count = 3},
      {.name = "--dropout",
       .kind = TOptionKind::Numbers,
       .valueName = "START:LEN",
       .count = 2,
       .separator = ':',
       .repeatable = true},
      {.name = "--invert", .kind = TOptionKind::Flag},
  };
  return c;
}

// The message of the usage error the words give, or "" when they are taken.
std::string Refusal(const TToolCommand& command, const std::vector<std::string>& words) {
  // Constructing TToolArgs is the whole parse. Only TUsageError is caught, so any other exception
  // escapes and fails the test.
  try {
    TToolArgs a(command, words);
  } catch (const TUsageError& e) {
    return e.what();
  }
  return "";
}

TEST(ToolOptions, WhatATableRefusesIsSaidInOneLine) {
  TToolCommand required = Sample();
  required.options.push_back({.name = "--format", .valueName = "txt|kml", .required = true});
  TToolCommand noOperand = Sample();
  noOperand.operands.clear();
  TToolCommand two = Sample();
  two.operands = {"A", "B"};
  // Number refusals cover an empty value, a comma as decimal mark, inf, nan, an overflowing 1e999
  // and a leading space. Whole-number refusals name the range and quote the value, or say "empty".
  // Lists are refused with too few or too many items, or an empty item. The operand message
  // depends on how many operands the table has: none, one, or several listed by name.
  const struct {
    const TToolCommand command;
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {Sample(), {"in", "--bogus", "1"}, "unknown option --bogus"},
      {Sample(), {"in", "-x"}, "unknown option -x"},
      {Sample(), {"in", "--seconds"}, "--seconds needs a value"},
      {Sample(), {"in", "--seconds", "abc"}, "--seconds: \"abc\" is not a number"},
      {Sample(), {"in", "--seconds", ""}, "--seconds: \"\" is not a number"},
      {Sample(), {"in", "--seconds", "1,5"}, "--seconds: \"1,5\" is not a number"},
      {Sample(), {"in", "--seconds", "inf"}, "--seconds: \"inf\" is not a number"},
      {Sample(), {"in", "--seconds", "nan"}, "--seconds: \"nan\" is not a number"},
      {Sample(), {"in", "--seconds", "1e999"}, "--seconds: \"1e999\" is not a number"},
      {Sample(), {"in", "--seconds", " 5"}, "--seconds: \" 5\" is not a number"},
      {Sample(),
       {"in", "--seed", "-1"},
       "--seed must be a whole number from 0 to 18446744073709551615, not \"-1\""},
      {Sample(),
       {"in", "--seed", "18446744073709551616"},
       "--seed must be a whole number from 0 to 18446744073709551615, not "
       "\"18446744073709551616\""},
      {Sample(), {"in", "--seed", "1e3"}, "--seed must be a whole number"},
      {Sample(),
       {"in", "--seed", ""},
       "--seed must be a whole number from 0 to 18446744073709551615, not empty"},
      {Sample(), {"in", "--station", "1,2"}, "--station needs 3 comma-separated numbers"},
      {Sample(), {"in", "--station", "1,2,3,4"}, "--station needs 3 comma-separated numbers"},
      {Sample(), {"in", "--station", "1,,3"}, "--station: \"\" is not a number"},
      {Sample(), {"in", "--dropout", "1"}, "--dropout needs 2 numbers separated by ':'"},
      {Sample(), {"in", "--dropout", "1,2"}, "--dropout: \"1,2\" is not a number"},
      {required, {"in"}, "sample needs --format txt|kml"},
      {noOperand, {"in"}, "sample takes no operand: in"},
      {Sample(), {}, "sample takes exactly one INPUT"},
      {Sample(), {"a", "b"}, "sample takes exactly one INPUT"},
      {two, {"a"}, "sample takes exactly 2 operands: A B"},
  };
  // Only a substring of the message is checked, so a message may carry more text; it must still be
  // a single line.
  for (const auto& c : cases) {
    std::string label;
    // The words joined with spaces label a failing case.
    for (const auto& w : c.words) label += w + " ";
    const std::string says = Refusal(c.command, c.words);
    EXPECT_NE(says.find(c.says), std::string::npos) << label << "-> " << says;
    EXPECT_EQ(says.find('\n'), std::string::npos) << label;
  }
}

TEST(ToolOptions, ValuesGivenAndDefaults) {
  // With only the operand given, Has is false even where a default exists. The readers still
  // return the defaults, and Text of "-o", which has no default, returns an empty string.
  const TToolArgs none(Sample(), {"in"});
  EXPECT_EQ(none.Operands(), std::vector<std::string>{"in"});
  EXPECT_FALSE(none.Has("--seconds"));
  EXPECT_EQ(none.Number("--seconds"), 600);
  EXPECT_EQ(none.WholeNumber("--seed"), 1u);
  EXPECT_EQ(none.Numbers("--station"), (std::vector<double>{55.75, 37.62, 150}));
  EXPECT_EQ(none.Text("-o"), "");
  EXPECT_FALSE(none.Has("--invert"));
  // A repeatable option never given has no values at all; All does not fall back to a default.
  EXPECT_TRUE(none.All("--dropout").empty());
  EXPECT_TRUE(none.Knows("--ebn0"));
  EXPECT_FALSE(none.Knows("--bogus"));

  // A value that begins with "-" is a value; a word "-" and a digit is an
  // operand; the last of a repeated option counts, a repeatable one keeps
  // them all.
  const TToolArgs given(
      Sample(), {"--seconds", "30", "--ebn0", "-3", "--seconds", "45", "-5", "--seed",
                 "18446744073709551615", "--invert", "--station", "-90,180,9000", "--dropout",
                 "1:0.5", "--dropout", "-2:3", "-o", "-"});
  // "-3" after --ebn0 and "-" after -o are taken as values. The lone "-5", a dash and a digit, is
  // the only operand.
  EXPECT_EQ(given.Operands(), std::vector<std::string>{"-5"});
  EXPECT_TRUE(given.Has("--seconds"));
  // --seconds was given twice (30, then 45), and the last one counts.
  EXPECT_EQ(given.Number("--seconds"), 45);
  EXPECT_EQ(given.Number("--ebn0"), -3);
  // The largest 64-bit value, 18446744073709551615, is accepted exactly.
  EXPECT_EQ(given.WholeNumber("--seed"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(given.Has("--invert"));
  EXPECT_EQ(given.Numbers("--station"), (std::vector<double>{-90, 180, 9000}));
  // All returns the raw texts as given, not their split numbers.
  EXPECT_EQ(given.All("--dropout"), (std::vector<std::string>{"1:0.5", "-2:3"}));
  EXPECT_EQ(given.Text("-o"), "-");

  // Reading what a program's table cannot give is the program's mistake.
  EXPECT_THROW(none.Number("--ebn0"), std::logic_error);
  // An unknown name is a logic_error even for Text, whereas a known option without default only
  // gives an empty string.
  EXPECT_THROW(none.Text("--bogus"), std::logic_error);
  EXPECT_THROW(none.All("--bogus"), std::logic_error);
}

// Plain or exponent form is chosen by length. 1e15 becomes "1e+15" (5 characters) rather than 16
// digits, while 123456789012345 stays plain because its 15 digits are shorter than its exponent
// form. 0.1 + 0.2 needs 17 digits to read back.
TEST(ToolOptions, NumbersAreShownByTheShortestTextThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {-5, "-5"},
      {0, "0"},
      {6350000, "6350000"},
      {0.5, "0.5"},
      {0.0775, "0.0775"},
      {1e308, "1e+308"},
      {1e300, "1e+300"},
      {1e15, "1e+15"},
      {123456789012345, "123456789012345"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.text;
  // Each text must read back to the very same double, up to the largest finite one.
  for (double v : {1.0 / 3, -2.5e-7, 55.75, 37.62, 1.7976931348623157e308}) {
    const std::string text = NumberText(v);
    double back = 0;
    // from_chars reads with the point whatever the locale, which is the form NumberText must
    // write.
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
  // Ranges are kept together by no-break spaces (U+00A0).
  const std::string nb = "\u00a0";
  // Every space, including the one before the unit, is a no-break space.
  EXPECT_EQ(RangeText(300, 1100, "hPa"), "300" + nb + ".." + nb + "1100" + nb + "hPa");
  EXPECT_EQ(RangeText(-100, 100), "-100" + nb + ".." + nb + "100");
  EXPECT_EQ(AboveAtMostText(0, 50, "m/s"), Unbroken("above 0, at most 50 m/s"));
  EXPECT_EQ(AboveAtMostText(0, 21600), Unbroken("above 0, at most 21600"));
}

// Only the whole words "--help" and "-h" count, in any position; "--helpful" and "-hh" do not.
TEST(ToolOptions, HelpIsAskedForAnywhere) {
  EXPECT_TRUE(AsksForHelp({"--help"}));
  EXPECT_TRUE(AsksForHelp({"in", "-o", "x", "-h"}));
  EXPECT_FALSE(AsksForHelp({"in", "--helpful", "-hh"}));
  EXPECT_FALSE(AsksForHelp({}));
}

}  // namespace
