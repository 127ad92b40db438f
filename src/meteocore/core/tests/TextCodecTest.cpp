// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/TextCodec.h"

// The expected byte count is 2 bytes per UTF-16 unit: 6 Cyrillic letters, 10 ASCII characters, and
// 2 units for the one character that needs a surrogate pair. Decoding the same bytes must give
// back the original UTF-8 text exactly.
TEST(TextCodec, Utf16LittleEndianRoundTrip) {
  std::string text = "Ошибка 12:00 >> \xF0\x9F\x8E\x88";  // Cyrillic, ASCII and a surrogate pair
  std::string bytes = Utf16ToLEBytes(Utf8ToUtf16(text));
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x1E\x04\x48\x04", 4));  // "Ош"
  EXPECT_EQ(bytes.size(), 2u * (6 + 10 + 2));
  EXPECT_EQ(Utf16ToUtf8(LEBytesToUtf16(bytes)), text);
}

// Both directions use one byte string, so the encoder and decoder must stay inverse for every
// character that has a CP1251 form.
TEST(TextCodec, Cp1251BothWays) {
  EXPECT_EQ(Utf8ToCp1251("Ветер №5 °C"),
            "\xC2\xE5\xF2\xE5\xF0 \xB9"
            "5 \xB0"
            "C");
  EXPECT_EQ(Cp1251ToUtf8("\xC2\xE5\xF2\xE5\xF0 \xB9"
                         "5 \xB0"
                         "C"),
            "Ветер №5 °C");
  EXPECT_EQ(Utf8ToCp1251("ё Ё"), "\xB8 \xA8");
  EXPECT_EQ(Utf8ToCp1251("中"), "?");    // no CP1251 form
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "?");  // unassigned byte
}

// A lead byte cut off at the end and an overlong form each become a single U+FFFD, and the valid
// "a" before it survives.
TEST(TextCodec, InvalidUtf8BecomesReplacement) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), std::u16string(u"a\uFFFD"));
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD"));  // overlong
}
