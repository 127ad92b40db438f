// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts stored in fields measured in UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

// The longest prefix of the UTF-8 text that fits in maxUnits UTF-16 code
// units, cut between characters (a character outside the basic plane
// takes two units and is never split). Bytes that are not UTF-8 count one
// unit each and are kept.
std::string LimitUtf16Units(std::string_view utf8, std::size_t maxUnits);
