// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/Utf16Limit.h"

namespace {

// Length in bytes of the UTF-8 sequence starting with lead (1 for a byte
// that does not start one).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

}  // namespace

std::string LimitUtf16Units(std::string_view utf8, std::size_t maxUnits) {
  std::size_t pos = 0, units = 0;
  while (pos < utf8.size()) {
    std::size_t len = SequenceLength(static_cast<unsigned char>(utf8[pos]));
    bool valid = pos + len <= utf8.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(utf8[pos + k]) & 0xC0) == 0x80;
    }
    if (!valid) len = 1;
    const std::size_t need = (valid && len == 4) ? 2 : 1;
    if (units + need > maxUnits) break;
    units += need;
    pos += len;
  }
  return std::string(utf8.substr(0, pos));
}
