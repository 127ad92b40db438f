// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/CacheNames.h"

#include <cstdint>
#include <cstdio>

namespace {

bool UnsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '/' || c == '\\';
}

// A name that passes is returned as it is, so these limits decide which existing cache names keep
// their place.
bool IsSafe(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > kMaxCacheNameBytes) return false;
  for (unsigned char c : name)
    if (UnsafeByte(c)) return false;
  return true;
}

// This is 32-bit FNV-1a with its standard offset basis and prime. It is given the original name,
// so different unsafe names still get different suffixes.
std::uint32_t Fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::string SafeCacheName(std::string_view name) {
  if (IsSafe(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 9);
  for (unsigned char c : name) out.push_back(UnsafeByte(c) ? '_' : static_cast<char>(c));
  // A name of dots only, such as ".." becoming "__", is replaced, since "." and ".." are not
  // usable as file names.
  if (out.find_first_not_of('.') == std::string::npos)
    for (char& c : out) c = '_';
  if (out.size() > kMaxCacheNameBytes) {
    std::size_t cut = kMaxCacheNameBytes;
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(Fnv1a(name)));
  return out + hash;
}
