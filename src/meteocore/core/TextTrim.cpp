// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextTrim.h"

namespace {

// The same six bytes the C locale's isspace accepts, fixed here so the process locale cannot
// change the result.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  // An empty or all-white-space text gives an empty view. In that case last is never searched for,
  // so it cannot be npos below.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  // For "  ab \n", first is 2 and last is 3, so substr(2, 2) gives "ab".
  return text.substr(first, last - first + 1);
}
