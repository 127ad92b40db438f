// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers stored as texts in the flight file: read through the common
// trimming rule, so white space around the digits (a line end copied in
// with the value) still gives the number.
#include <gtest/gtest.h>

#include "core/TextCodec.h"
#include "files/ZmdfItems.h"

namespace {

TEST(ZmdfItemsTest, NumbersInTextItemsIgnoreWhiteSpaceAroundThem) {
  const struct {
    const char* text;
    std::int64_t integer;
    double number;
  } cases[] = {
      {"12", 12, 12.0}, {" 12\t", 12, 12.0}, {"12\r\n", 12, 12.0}, {"\t-3.5\r\n", -4, -3.5},
      {"+7\n", 7, 7.0}, {"1 2", 0, 0.0},  // white space inside is no number
      {"\r\n", 0, 0.0},
  };
  for (const auto& c : cases) {
    for (const auto type : {udtAnsiString, udtWideString}) {
      TZmdfItem item;
      item.Type = type;
      item.Bytes =
          type == udtAnsiString ? Utf8ToCp1251(c.text) : Utf16ToLEBytes(Utf8ToUtf16(c.text));
      TZmdfItemValue v;
      ASSERT_TRUE(ZmdfItemValue(item, v)) << c.text;
      EXPECT_EQ(v.Integer, c.integer) << '"' << c.text << "\" type " << int(type);
      EXPECT_DOUBLE_EQ(v.Float, c.number) << '"' << c.text << "\" type " << int(type);
      EXPECT_EQ(v.Text, c.text);  // the text itself is kept as stored
    }
  }
}

}  // namespace
