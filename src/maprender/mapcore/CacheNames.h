// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file name a tile source's disk cache gets from the source's name.

#include <string>
#include <string_view>

// A name that is safe as one file name (not empty, not "." or "..", no
// "/", "\" or control characters, not longer than kMaxCacheNameBytes) is
// kept as it is, so existing caches stay where they are. Any other name is
// made safe: each unsafe character becomes "_", a name of dots becomes
// underscores, an over-long name is cut at a character boundary, and
// "~" plus eight hexadecimal digits of a hash of the original name is
// appended, so that two different unsafe names never share a cache.
std::string SafeCacheName(std::string_view name);

// Longest cache name kept as it is, in bytes (room is left for the
// extensions and the hash within a 255-byte file name).
inline constexpr std::size_t kMaxCacheNameBytes = 200;
