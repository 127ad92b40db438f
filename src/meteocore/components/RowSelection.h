// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The selected rows of a table, kept as sorted, disjoint ranges, so that
// selecting every row of a table of two thousand million rows costs one
// range and a look-up costs a logarithm of the number of ranges.

#include <cstddef>
#include <cstdint>
#include <map>

class TRowSelection {
 public:
  // True when row is selected.
  bool Contains(std::int64_t row) const;
  // Gives every row of first … last (inclusive, either order) the state
  // selected. Returns true when any row changed.
  bool Set(std::int64_t first, std::int64_t last, bool selected);
  // Deselects every row; true when any was selected.
  bool Clear();
  // The first selected row, or -1.
  std::int64_t First() const;
  bool Empty() const { return ranges_.empty(); }
  // Forgets the rows at count and beyond.
  void TrimTo(std::int64_t count);
  // Number of stored ranges (for tests of the representation).
  std::size_t RangeCount() const { return ranges_.size(); }

  bool operator==(const TRowSelection&) const = default;

 private:
  std::map<std::int64_t, std::int64_t> ranges_;  // first row -> one past the last
};
