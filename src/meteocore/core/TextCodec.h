// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text conversions between the program's UTF-8 strings and the encodings of
// its files and wires: UTF-16LE (logs, options) and CP1251 (exports, wire
// strings). Never depends on the process locale.

#include <string>
#include <string_view>

// UTF-8 -> UTF-16 code units. Invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16 code units as little-endian bytes, no byte-order mark.
std::string Utf16ToLEBytes(std::u16string_view utf16);
// Little-endian bytes (even count; a trailing odd byte is dropped) -> UTF-16.
std::u16string LEBytesToUtf16(std::string_view bytes);

// The text cut to at most maxUnits UTF-16 code units, never splitting a
// character (a surrogate pair stays whole or goes).
std::string CutToUtf16Units(std::string_view text, std::size_t maxUnits);

// UTF-8 -> CP1251; characters without a CP1251 form become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// CP1251 -> UTF-8 (every byte has a mapping except 0x98, which becomes '?').
std::string Cp1251ToUtf8(std::string_view cp1251);
