// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "components/RowSelection.h"

namespace {

// The selection against a plain set of rows after a fixed series of edits.
TEST(RowSelection, MatchesAPlainSetOfRows) {
  struct Edit {
    std::int64_t first, last;
    bool selected;
  };
  // The edits include reversed ranges ({3, 1} and {16, 15}), turning off rows already off, and a
  // select then deselect of row 4, so Set has to handle each of these against the reference.
  const Edit edits[] = {{5, 9, true},  {11, 12, true},  {10, 10, true}, {7, 7, false},
                        {1, 3, true},  {3, 1, false},   {20, 25, true}, {9, 21, false},
                        {0, 30, true}, {15, 16, false}, {16, 15, true}, {4, 4, true},
                        {4, 4, false}, {30, 30, false}};
  TRowSelection sel;
  std::set<std::int64_t> ref;
  for (const Edit& e : edits) {
    // The reference orders the pair itself, so Set is expected to treat first and last as an
    // unordered range.
    const std::int64_t lo = std::min(e.first, e.last), hi = std::max(e.first, e.last);
    bool refChanged = false;
    for (std::int64_t r = lo; r <= hi; ++r) {
      // refChanged becomes true only if some row in the range really flips: insert(...).second is
      // false for a row already present, and erase returns 0 for an absent one.
      refChanged |= e.selected ? ref.insert(r).second : ref.erase(r) > 0;
    }
    EXPECT_EQ(sel.Set(e.first, e.last, e.selected), refChanged)
        << e.first << ".." << e.last << " " << e.selected;
    // Rows -1, 31 and 32 lie outside every edit, so they catch ranges that spread too far; ASSERT
    // stops at the first wrong row.
    for (std::int64_t r = -1; r <= 32; ++r) ASSERT_EQ(sel.Contains(r), ref.count(r) == 1) << r;
    EXPECT_EQ(sel.First(), ref.empty() ? -1 : *ref.begin());
  }
}

TEST(RowSelection, NeighbouringRangesMerge) {
  TRowSelection sel;
  sel.Set(1, 4, true);
  sel.Set(8, 9, true);
  sel.Set(5, 7, true);
  // 1..4, 8..9 and 5..7 touch end to end and become the single range 1..9; clearing 5 then splits
  // it into 1..4 and 6..9.
  EXPECT_EQ(sel.RangeCount(), 1u);
  sel.Set(5, 5, false);
  EXPECT_EQ(sel.RangeCount(), 2u);
}

TEST(RowSelection, AllOfTwoThousandMillionRowsIsOneRange) {
  TRowSelection sel;
  // last is 2147483646, yet RangeCount stays 1, so the cost of a selection follows its ranges and
  // not its rows.
  const std::int64_t last = std::numeric_limits<std::int32_t>::max() - 1;
  sel.Set(1, last, true);
  EXPECT_EQ(sel.RangeCount(), 1u);
  EXPECT_TRUE(sel.Contains(last));
  // TrimTo(1000) keeps only the rows below 1000: 999 stays selected and 1000 goes.
  sel.TrimTo(1000);
  EXPECT_TRUE(sel.Contains(999));
  EXPECT_FALSE(sel.Contains(1000));
  // Clear reports whether anything was removed, so a second call on the empty selection returns
  // false.
  EXPECT_TRUE(sel.Clear());
  EXPECT_FALSE(sel.Clear());
  EXPECT_EQ(sel.First(), -1);
}

}  // namespace
