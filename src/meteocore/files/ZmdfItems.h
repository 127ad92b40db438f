// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The typed items of the flight data file: one type byte (tudtfr), a 16-bit
// little-endian length and that many bytes (numbers little-endian, wide
// strings UTF-16LE without terminator), and the conversion of an item's
// value into the type a reader expects.

#include <cstdint>
#include <string>
#include <string_view>

#include "flight/UniFields.h"

// Largest value an item can carry (its length is 16 bits).
inline constexpr std::size_t kZmdfMaxItemBytes = 0xFFFF;
// Bytes of an item's type and length.
inline constexpr std::size_t kZmdfItemHeadBytes = 3;

// One item as read: its type byte and its bytes.
struct TZmdfItem {
  std::uint8_t Type = udtBinary;
  std::string Bytes;
};

// Appends an item. False (nothing appended) when the value is longer than
// kZmdfMaxItemBytes.
bool PutZmdfItem(std::string& out, std::uint8_t type, std::string_view bytes);
// A wide-string item of UTF-8 text, cut to what one item can hold.
void PutZmdfWideString(std::string& out, std::string_view utf8);
// An 8-byte float item of the given type (udtDouble or udtReal).
void PutZmdfFloat(std::string& out, tudtfr type, double value);
// A udtInt16 item.
void PutZmdfInt16(std::string& out, std::int16_t value);

// Text of a wide-string item: UTF-16LE up to the first NUL; a trailing odd
// byte is dropped. Empty for an item of another type.
std::string ZmdfWideText(const TZmdfItem& item);

// The value of any item seen as an integer, a float and a text: integers by
// value, floats by value (the integer rounded to nearest), Booleans 0 or 1,
// ANSI (CP1251) and wide strings parsed as decimal numbers (the point or
// the user's decimal separator; 0 when not a number). False for a binary
// item, an unknown type or a number whose length does not fit its type.
struct TZmdfItemValue {
  std::int64_t Integer = 0;
  double Float = 0;
  std::string Text;  // UTF-8
};
bool ZmdfItemValue(const TZmdfItem& item, TZmdfItemValue& value);

// The conversions a fixed attribute of the file needs. Each returns false
// and leaves the destination unchanged when the item cannot give the value.
// A float of the expected 8-byte type is copied as it is; any other item
// goes through ZmdfItemValue.
bool ZmdfItemToFloat(const TZmdfItem& item, tudtfr expected, double& dest);
// Text cut to maxUnits UTF-16 units.
bool ZmdfItemToText(const TZmdfItem& item, std::size_t maxUnits, std::string& dest);
