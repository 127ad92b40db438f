// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/RowSelection.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

bool TRowSelection::Contains(std::int64_t row) const {
  // upper_bound gives the first range that starts after row, so only the range before it can hold
  // row. For ranges {[2, 5)}, row 4 is held but row 5 is not.
  auto it = ranges_.upper_bound(row);
  if (it == ranges_.begin()) return false;
  --it;
  return row < it->second;
}

bool TRowSelection::Set(std::int64_t first, std::int64_t last, bool selected) {
  if (first > last) std::swap(first, last);
  // Rows are kept as half-open ranges [lo, hi).
  std::int64_t lo = first, hi = last + 1;
  bool changed = false;
  // The first stored range that overlaps or touches [lo, hi).
  auto it = ranges_.upper_bound(lo);
  if (it != ranges_.begin()) {
    auto prev = std::prev(it);
    // A range that ends exactly at lo also counts, so touching ranges merge. For example, [2, 5)
    // plus 5 … 7 becomes [2, 8).
    if (prev->second >= lo) it = prev;
  }
  // Already wholly selected: nothing to do.
  if (selected && it != ranges_.end() && it->first <= first && it->second >= last + 1) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> kept;
  // Every range that overlaps or touches is erased. When selecting, they widen lo … hi into one
  // range. When deselecting, their parts outside first … last are kept.
  while (it != ranges_.end() && it->first <= hi) {
    if (selected) {
      lo = std::min(lo, it->first);
      hi = std::max(hi, it->second);
    } else {
      // A range that only touches first … last changes nothing; its parts are put back through
      // kept. For example, deselecting 4 … 6 from [2, 10) keeps [2, 4) and [7, 10).
      changed = changed || (it->first < last + 1 && it->second > first);
      if (it->first < first) kept.emplace_back(it->first, first);
      if (it->second > last + 1) kept.emplace_back(last + 1, it->second);
    }
    it = ranges_.erase(it);
  }
  if (selected) {
    ranges_.emplace(lo, hi);
    return true;
  }
  for (const auto& r : kept) ranges_.emplace(r.first, r.second);
  return changed;
}

bool TRowSelection::Clear() {
  const bool had = !ranges_.empty();
  ranges_.clear();
  return had;
}

std::int64_t TRowSelection::First() const {
  return ranges_.empty() ? -1 : ranges_.begin()->first;
}

void TRowSelection::TrimTo(std::int64_t count) {
  if (ranges_.empty()) return;
  const std::int64_t maxRow = std::numeric_limits<std::int64_t>::max();
  // A count below 0 counts as 0. The end is max − 1, so last + 1 inside Set stays in range.
  Set(std::max<std::int64_t>(count, 0), maxRow - 1, false);
}
