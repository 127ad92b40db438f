// SPDX-License-Identifier: GPL-3.0-or-later
// The one trimming rule: C-locale white space at both ends goes, everything
// else stays.
#include <gtest/gtest.h>

#include <string>

#include "core/TextTrim.h"

namespace {

// All rows run in one test, so each failure message carries the row's label to show which row
// broke.
TEST(TextTrimTest, WhiteSpaceAtBothEndsGoesAndNothingElse) {
  using namespace std::string_literals;
  const struct {
    const char* label;
    // std::string rather than const char*, so that rows built with the "s" literal can hold
    // embedded NULs, which a C string would end at.
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"empty", "", ""},
      {"only white space", " \t\r\n\v\f", ""},
      {"nothing to trim", "a b", "a b"},
      {"inner white space stays", "  a \t b  ", "a \t b"},
      {"line end of a file line", "key = value\r\n", "key = value"},
      {"tab before, CR LF after", "\t42\r\n", "42"},
      {"vertical tab and form feed", "\v\f7\f\v", "7"},
      {"other control characters stay", "\x01x\x7f", "\x01x\x7f"},
      {"NUL stays", "\0x\0"s, "\0x\0"s},
      {"no-break space stays (UTF-8)", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"Cyrillic text", " Москва\t", "Москва"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << c.label;
  }
}

// Trim returns a view into its argument rather than a copy. For "  abc " it starts 2 bytes in and
// spans 3, so the text must outlive the view.
TEST(TextTrimTest, ResultIsAPartOfTheText) {
  const std::string text = "  abc ";
  const std::string_view t = Trim(text);
  EXPECT_EQ(t.data(), text.data() + 2);
  EXPECT_EQ(t.size(), 3u);
}

}  // namespace
