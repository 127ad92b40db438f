// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "components/OwnerDrawTableLogic.h"

namespace {

// Control width for every Table; the scroll-bar and pointer-shape x values below are derived from
// it.
constexpr int kWidth = 300;
constexpr TTableModifiers kPlain{};
// The first field is Shift and the second Ctrl, as the cases use them.
constexpr TTableModifiers kShift{true, false};
constexpr TTableModifiers kCtrl{false, true};

// A table of `rows` rows (header included) in a control of kWidth × height.
struct Table {
  TOwnerDrawTableLogic t;
  int redraws = 0;
  int selectionEvents = 0;
  // (from, to) pairs reported by OnColMoved.
  std::vector<std::pair<int, int>> moved;
  std::vector<int> resized;

  // Row height and size are set before the row count, then the view is forced to the top. This
  // matters because a table that starts at the end follows growth: 5 rows grown to 20 scroll to
  // 10, so without the reset the tests would not start at ScrollY 0.
  explicit Table(int rows, int height = 180, int rowHeight = 18) {
    t.SetOnRedraw([this] { ++redraws; });
    t.SetOnSelectionChanged([this] { ++selectionEvents; });
    t.SetOnColMoved([this](int from, int to) { moved.emplace_back(from, to); });
    t.SetOnColResized([this](int col) { resized.push_back(col); });
    t.SetRowHeight(rowHeight);
    t.SetSize(kWidth, height);
    t.SetRowCount(rows);
    t.ScrollVertocal(std::numeric_limits<std::int64_t>::min());
  }
  // y in the middle of the line showing data row `row` (row − ScrollY ≥ 1).
  int YOfRow(int row) const {
    // Takes the line's top for the row's place on screen (row − ScrollY) and adds half a row, so
    // the point falls inside the row and not on a grid border.
    return static_cast<int>(t.LineTop(row - t.ScrollY())) + t.UsedRowHeight() / 2;
  }
  void Click(int row, TTableModifiers mods = kPlain) {
    // x = 10 lies inside column 0.
    t.MouseDown(TTableButton::Left, 10, YOfRow(row), mods);
    t.MouseUp(TTableButton::Left, 10, YOfRow(row));
  }
  // Row 0 (the header) is included in the scan, so the tests can check it is never selected.
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (int r = 0; r < t.RowCount(); ++r)
      if (t.Selected(r)) rows.push_back(r);
    return rows;
  }
  // The middle of the scroll bar at the right edge: 300 − 16 / 2 = 292 with 16 px squares.
  int ScrollBarX() const { return kWidth - t.ScrollerWidth() / 2; }
};

struct GeometryCase {
  const char* name;
  int rows, height, rowHeight;
  int scrollYMax, thumbHeight, linesShown;
  bool thumbDraggable;
};

// Every case fits scrollYMax = max(0, rows − floor(height / rowHeight)), with a row height below 1
// taken as 1 and a negative count as 0. Examples: 100 − 180/18 = 90; 11 − 10 = 1; 100 − 40/18 =
// 98; 100 − 0 = 100 for a zero-height control. LinesShown fits min(rows, floor(height / rowHeight)
// + 1): min(100, 11) = 11, and min(300, 181) = 181.
TEST(OwnerDrawTableLogic, ScrollRangeThumbAndLines) {
  constexpr int kMax = std::numeric_limits<int>::max();
  const GeometryCase cases[] = {
      {"100 rows in 180 px at 18", 100, 180, 18, 90, 50, 11, true},
      {"all rows fit", 10, 180, 18, 0, 0, 10, false},
      {"one row too many: long thumb", 11, 180, 18, 1, 132, 11, true},
      {"row height 0 counts as 1", 100, 180, 0, 0, 0, 100, false},
      {"negative row height counts as 1", 300, 180, -7, 120, 50, 181, true},
      {"control lower than squares and thumb", 100, 40, 18, 98, 50, 3, false},
      {"zero-height control", 100, 0, 18, 100, 50, 1, false},
      {"negative row count is none", -5, 180, 18, 0, 0, 0, false},
      {"largest row count", kMax, 600, 18, kMax - 33, 50, 34, true},
      {"largest row height", 100, 600, kMax, 100, 50, 1, true},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(c.rows, c.height, c.rowHeight);
    EXPECT_EQ(tb.t.SCrollYMax(), c.scrollYMax);
    EXPECT_EQ(tb.t.ScrollBarShown(), c.scrollYMax >= 1);
    EXPECT_EQ(tb.t.ThumbHeight(), c.thumbHeight);
    EXPECT_EQ(tb.t.LinesShown(), c.linesShown);
    // Dragging needs a shown bar and room for the thumb between the two 16 px squares. At 40 px
    // only 8 px remain, so the thumb cannot be dragged.
    EXPECT_EQ(tb.t.ThumbDraggable(), c.thumbDraggable);
    // Scrolled to the end and back: the position stays in range.
    tb.t.ScrollVertocal(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(tb.t.ScrollY(), c.scrollYMax);
    EXPECT_GE(tb.t.ThumbTop(), tb.t.ScrollerWidth());
    tb.t.ScrollVertocal(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(tb.t.ScrollY(), 0);
  }
}

// The view follows growth only when ScrollY equals the old maximum. At the end, 100 → 101 rows
// moves 90 → 91 (101 − 10). In the middle the position is kept. A shrink to 40 rows clamps 50 to
// the new maximum of 30.
TEST(OwnerDrawTableLogic, GrowthFollowsTheEndOnlyWhenAtTheEnd) {
  struct Case {
    const char* name;
    int startRows, scrollTo, newRows, scrollY;
  };
  const Case cases[] = {
      {"at the end", 100, 90, 101, 91},
      {"at the end, many rows added", 100, 90, 500, 490},
      {"in the middle", 100, 10, 101, 10},
      {"at the top of a longer table", 100, 0, 101, 0},
      {"all fitted: follows once it overflows", 5, 0, 20, 10},
      {"shrinking below the view", 100, 50, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(c.startRows);
    tb.t.ScrollVertocal(c.scrollTo);
    tb.t.SetRowCount(c.newRows);
    EXPECT_EQ(tb.t.ScrollY(), c.scrollY);
  }
}

// The press at y 26 grabs the thumb 10 px below its top at 16. Moving to 75 puts the top at 65, 49
// of 98 px, which gives 49 × 90 / 98 = 45 rows. A 1 px move (27) gives 0.92, which is expected as
// row 1, so the result is rounded. Pointer positions past either end clamp the top to 16 … 114.
TEST(OwnerDrawTableLogic, ThumbDragFormula) {
  // 100 rows in 180 px: track 180 − 2 × 16 − 50 = 98 px for 90 rows.
  struct Case {
    int pointerY, thumbTop, scrollY;
  };
  const Case cases[] = {{26, 16, 0},     {75, 65, 45}, {124, 114, 90},
                        {1000, 114, 90}, {-50, 16, 0}, {27, 17, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerY);
    Table tb(100);
    ASSERT_EQ(tb.t.ThumbTop(), 16);
    // False means the table handles the press itself and does not forward it to the owner.
    EXPECT_FALSE(tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 26, kPlain));
    EXPECT_EQ(tb.t.MouseAction(), mbScrollerv);
    tb.t.MouseMove(tb.ScrollBarX(), c.pointerY, true, false);
    EXPECT_EQ(tb.t.ThumbTop(), c.thumbTop);
    EXPECT_EQ(tb.t.ScrollY(), c.scrollY);
    tb.t.MouseUp(TTableButton::Left, tb.ScrollBarX(), c.pointerY);
    EXPECT_EQ(tb.t.MouseAction(), mbNone);
  }
}

TEST(OwnerDrawTableLogic, ThumbDragRedrawsOnlyWhenTheRowChanges) {
  Table tb(100);
  tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 26, kPlain);
  const int before = tb.redraws;
  // y 26 maps to the same row as the press, so no redraw may follow.
  tb.t.MouseMove(tb.ScrollBarX(), 26, true, false);  // same row
  EXPECT_EQ(tb.redraws, before);
  tb.t.MouseMove(tb.ScrollBarX(), 75, true, false);
  EXPECT_EQ(tb.redraws, before + 1);
}

// The press scrolls one row at once and arms a 500 ms first delay. Each tick then adds 1 row
// (bottom square) or 3 rows (track), stopping at 90. From the first repeat the interval is 80 − 2
// × n, floored at 30: tick 24 gives 32, and tick 25 gives 30.
TEST(OwnerDrawTableLogic, PressAndHoldRepeat) {
  struct Case {
    const char* name;
    int y;
    int firstScrollY;  // after the press
    int rowsPerTick;
  };
  // The thumb of 100 rows in 180 px sits at 16 … 65 at the top.
  const Case cases[] = {
      {"bottom square", 175, 1, 1},
      {"track below the thumb", 150, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(100);
    tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), c.y, kPlain);
    EXPECT_EQ(tb.t.MouseAction(), mbScrollVBottom);
    EXPECT_EQ(tb.t.ScrollY(), c.firstScrollY);
    ASSERT_TRUE(tb.t.RepeatActive());
    EXPECT_EQ(tb.t.RepeatInterval(), 500);
    std::vector<int> intervals;
    int expected = c.firstScrollY;
    for (int i = 0; i < 30; ++i) {
      tb.t.RepeatTick();
      expected = std::min(expected + c.rowsPerTick, 90);
      ASSERT_EQ(tb.t.ScrollY(), expected) << "tick " << i;
      intervals.push_back(tb.t.RepeatInterval());
    }
    // 80 ms after the first repeat, 2 ms shorter each time, never below 30.
    EXPECT_EQ(intervals[0], 80);
    EXPECT_EQ(intervals[1], 78);
    EXPECT_EQ(intervals[24], 32);
    EXPECT_EQ(intervals[25], 30);
    EXPECT_EQ(intervals[29], 30);
    tb.t.MouseUp(TTableButton::Left, tb.ScrollBarX(), c.y);
    EXPECT_FALSE(tb.t.RepeatActive());
  }
}

// With the thumb at 114 … 163, y 40 is in the track above it: the press moves up one row, and a
// tick moves up three.
TEST(OwnerDrawTableLogic, PressAboveTheThumbScrollsUp) {
  Table tb(100);
  tb.t.ScrollVertocal(90);  // thumb at the bottom: 114 … 163
  tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 40, kPlain);
  EXPECT_EQ(tb.t.MouseAction(), mbScrollVTop);
  EXPECT_EQ(tb.t.ScrollY(), 89);
  tb.t.RepeatTick();
  EXPECT_EQ(tb.t.ScrollY(), 86);
}

TEST(OwnerDrawTableLogic, TinyControlScrollsWithTheSquaresOnly) {
  // At 40 px the top square covers y 0 … 15 and the bottom square 24 … 39. Presses at 35 and 2
  // scroll by one row, and y 18 falls between them.
  Table tb(100, 40);  // 40 px: two 16 px squares, no room for a 50 px thumb
  ASSERT_FALSE(tb.t.ThumbDraggable());
  tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 35, kPlain);
  EXPECT_EQ(tb.t.ScrollY(), 1);
  tb.t.RepeatTick();
  EXPECT_EQ(tb.t.ScrollY(), 2);
  tb.t.MouseUp(TTableButton::Left, tb.ScrollBarX(), 35);
  tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 2, kPlain);
  EXPECT_EQ(tb.t.ScrollY(), 1);
  tb.t.MouseUp(TTableButton::Left, tb.ScrollBarX(), 2);
  // Where the thumb would be, no drag starts and nothing goes negative.
  tb.t.MouseDown(TTableButton::Left, tb.ScrollBarX(), 18, kPlain);
  EXPECT_NE(tb.t.MouseAction(), mbScrollerv);
  tb.t.MouseMove(tb.ScrollBarX(), -500, true, false);
  EXPECT_GE(tb.t.ScrollY(), 0);
  EXPECT_EQ(tb.t.ThumbTop(), tb.t.ScrollerWidth());
}

// The width follows pointerX − 41 (column 1's left) with a floor of 20: 150 → 109, 61 → 20, and
// anything further left stays at 20. Column 0 is untouched.
TEST(OwnerDrawTableLogic, ColumnSizingStopsAtTwentyPixels) {
  struct Case {
    int pointerX, width;
  };
  // Column 1 starts at x = 41 (border of column 0 at x = 40).
  const Case cases[] = {{150, 109}, {61, 20}, {50, 20}, {-100, 20}, {41, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerX);
    Table tb(100);
    const int border = 40 + 40;  // right border of column 1
    EXPECT_EQ(tb.t.CursorAt(border - 2, 5), TTableCursor::SizeColumn);
    EXPECT_FALSE(tb.t.MouseDown(TTableButton::Left, border - 2, 5, kPlain));
    EXPECT_EQ(tb.t.MouseAction(), mbColSizening);
    tb.t.MouseMove(c.pointerX, 5, true, false);
    EXPECT_EQ(tb.t.ColWidth(1), c.width);
    tb.t.MouseUp(TTableButton::Left, c.pointerX, 5);
    // After the release, exactly one resize report is made, for column 1.
    EXPECT_EQ(tb.resized, std::vector<int>{1});
    EXPECT_EQ(tb.t.ColWidth(0), 40);
  }
}

// A border's sizing zone spans 3 px each side (37 … 43 around 40), and 36 and 44 already move the
// column. Below the header (y 30), past the last column (four columns of 40 end near 161) and on
// the scroll bar the pointer is normal.
TEST(OwnerDrawTableLogic, PointerShapesOnTheHeader) {
  struct Case {
    int x, y;
    TTableCursor shape;
  };
  // Columns of 40: column 0 covers x 1 … 40 (its border), column 1 41 … 80.
  const Case cases[] = {
      {20, 5, TTableCursor::MoveColumn}, {40, 5, TTableCursor::SizeColumn},
      {37, 5, TTableCursor::SizeColumn}, {43, 5, TTableCursor::SizeColumn},
      {44, 5, TTableCursor::MoveColumn}, {36, 5, TTableCursor::MoveColumn},
      {2, 5, TTableCursor::Normal},      {20, 30, TTableCursor::Normal},
      {250, 5, TTableCursor::Normal},    {kWidth - 2, 5, TTableCursor::Normal},
  };
  Table tb(100);
  for (const Case& c : cases) {
    EXPECT_EQ(tb.t.CursorAt(c.x, c.y), c.shape) << c.x << "," << c.y;
  }
}

// The grab offset is 60 − 41 = 19. A drop on column 3 (121 … 160) reports (1, 3) with the marker
// at its right edge, 160. A drop on column 0 puts the marker at its left edge, 1. A drop on the
// dragged column or past the last column reports nothing.
TEST(OwnerDrawTableLogic, HeaderDragReportsTheDropColumn) {
  struct Case {
    const char* name;
    int dropX;
    std::vector<std::pair<int, int>> moved;
    int markerX;  // while over the drop place
  };
  // Dragging column 1 (x 41 … 80).
  const Case cases[] = {
      {"same column", 70, {}, -1},
      {"to the right", 130, {{1, 3}}, 160},
      {"to the left", 10, {{1, 0}}, 1},
      {"past the last column", 200, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(100);
    EXPECT_FALSE(tb.t.MouseDown(TTableButton::Left, 60, 5, kPlain));
    EXPECT_EQ(tb.t.MouseAction(), mbColheaderMove);
    EXPECT_EQ(tb.t.DragGrabOffset(), 19);
    tb.t.MouseMove(c.dropX, 9, true, false);
    EXPECT_EQ(tb.t.DropMarkerX(), c.markerX);
    tb.t.MouseUp(TTableButton::Left, c.dropX, 9);
    EXPECT_EQ(tb.moved, c.moved);
    EXPECT_EQ(tb.t.DropMarkerX(), -1);
    // The table leaves the order of its columns to its owner.
    EXPECT_EQ(tb.t.ColWidth(1), 40);
  }
}

// Shift applies the state the anchor row got to the range from the anchor. In the ctrl-deselect
// case, the Ctrl click turns row 5 off and anchors there, so Shift on 8 clears 5 … 8 and leaves {1
// … 4, 9}. Shift does not clear rows outside the new range: 3 → 6, then 3 → 4, still leaves 5 and
// 6 selected. Each click fires exactly one selection event.
TEST(OwnerDrawTableLogic, SelectionByClicks) {
  struct Step {
    int row;
    TTableModifiers mods;
  };
  struct Case {
    const char* name;
    bool selectAllFirst;
    std::vector<Step> clicks;
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"plain click selects one row", false, {{3, kPlain}, {5, kPlain}}, {5}},
      {"ctrl adds", false, {{3, kPlain}, {5, kCtrl}}, {3, 5}},
      {"ctrl toggles off", false, {{3, kPlain}, {5, kCtrl}, {3, kCtrl}}, {5}},
      {"shift selects the range", false, {{3, kPlain}, {6, kShift}}, {3, 4, 5, 6}},
      {"shift upwards", false, {{6, kPlain}, {4, kShift}}, {4, 5, 6}},
      {"shift after a ctrl deselection deselects the range",
       true,
       {{5, kCtrl}, {8, kShift}},
       {1, 2, 3, 4, 9}},
      {"shift keeps the anchor", false, {{3, kPlain}, {6, kShift}, {4, kShift}}, {3, 4, 5, 6}},
      {"shift without an earlier click", false, {{4, kShift}}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(10);
    if (c.selectAllFirst) tb.t.SelectAll();
    for (const Step& s : c.clicks) tb.Click(s.row, s.mods);
    EXPECT_EQ(tb.SelectedRows(), c.selected);
    EXPECT_EQ(tb.selectionEvents, static_cast<int>(c.clicks.size()));
  }
}

// In single-select mode Ctrl and Shift clicks act as plain clicks, and the right button starts no
// painting but is still forwarded (true).
TEST(OwnerDrawTableLogic, SingleSelectIgnoresShiftAndCtrl) {
  Table tb(10);
  tb.t.SelectAll();
  tb.t.SetMultiSelect(false);
  EXPECT_EQ(tb.t.SelectedItem(), -1);  // writing MultiSelect clears the selection
  tb.Click(3);
  tb.Click(5, kCtrl);
  EXPECT_EQ(tb.SelectedRows(), std::vector<int>{5});
  tb.Click(7, kShift);
  EXPECT_EQ(tb.SelectedRows(), std::vector<int>{7});
  EXPECT_TRUE(tb.t.MouseDown(TTableButton::Right, 10, tb.YOfRow(2), kPlain));
  EXPECT_EQ(tb.t.MouseAction(), mbNone);
}

// The pressed row's state decides the mode: an unselected row paints on, a selected one paints
// off. Each move fills every row between the last and the current one, so a jump from 1 to 9 sets
// 1 … 9.
TEST(OwnerDrawTableLogic, RightButtonPaintsTheSelection) {
  struct Case {
    const char* name;
    bool selectAllFirst;
    int pressRow;
    std::vector<int> passRows;
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"painting on", false, 2, {3, 5, 6}, {2, 3, 4, 5, 6}},
      {"painting off", true, 3, {4, 7}, {1, 2, 8, 9}},
      {"back over painted rows", false, 2, {6, 4}, {2, 3, 4, 5, 6}},
      {"a jump fills the rows between", false, 1, {9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(10);
    if (c.selectAllFirst) tb.t.SelectAll();
    EXPECT_TRUE(tb.t.MouseDown(TTableButton::Right, 10, tb.YOfRow(c.pressRow), kPlain));
    EXPECT_EQ(tb.t.MouseAction(), mbsetselectionstorows);
    for (int row : c.passRows) tb.t.MouseMove(10, tb.YOfRow(row), false, true);
    // False marks the release as the table's own.
    EXPECT_FALSE(tb.t.MouseUp(TTableButton::Right, 10, tb.YOfRow(c.passRows.back())));
    EXPECT_EQ(tb.SelectedRows(), c.selected);
    // Moving after the release changes nothing.
    tb.t.MouseMove(10, tb.YOfRow(1), false, false);
    EXPECT_EQ(tb.SelectedRows(), c.selected);
  }
}

// Row 0 is never a target: with no selection either key selects row 1, and Up on row 1 stays. At
// ScrollY 0 data rows 1 … 9 are visible, so Down from 9 to 10 scrolls by one. A table holding only
// the header still reports the key as handled.
TEST(OwnerDrawTableLogic, UpAndDownKeys) {
  struct Case {
    const char* name;
    int rows;
    int selectedBefore;  // -1: none
    TTableKey key;
    int selectedAfter;
    int scrollY;
  };
  const Case cases[] = {
      {"up on row 1 stays", 100, 1, TTableKey::Up, 1, 0},
      {"down with no selection selects row 1", 100, -1, TTableKey::Down, 1, 0},
      {"up with no selection selects row 1", 100, -1, TTableKey::Up, 1, 0},
      {"down moves by one", 100, 4, TTableKey::Down, 5, 0},
      {"down on the last row stays", 100, 99, TTableKey::Down, 99, 90},
      {"down below the view scrolls", 100, 9, TTableKey::Down, 10, 1},
      {"no data rows", 1, -1, TTableKey::Down, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(c.rows);
    if (c.selectedBefore >= 0) tb.t.SetSelectedItem(c.selectedBefore);
    // Row 99 is only visible with the view at the end, which makes 90 the expected scroll.
    if (c.selectedBefore == 99) tb.t.ScrollVertocal(90);
    EXPECT_TRUE(tb.t.KeyDown(c.key, kPlain));
    EXPECT_EQ(tb.t.SelectedItem(), c.selectedAfter);
    EXPECT_EQ(tb.t.ScrollY(), c.scrollY);
    EXPECT_EQ(tb.SelectedRows().size(), c.selectedAfter < 0 ? 0u : 1u);
  }
}

TEST(OwnerDrawTableLogic, UpScrollsASelectionAboveTheViewBackIn) {
  Table tb(100);
  tb.t.SetSelectedItem(20);
  tb.t.ScrollVertocal(50);
  tb.t.KeyDown(TTableKey::Up, kPlain);
  EXPECT_EQ(tb.t.SelectedItem(), 19);
  EXPECT_EQ(tb.t.ScrollY(), 18);  // row 19 on the first line under the header
  EXPECT_EQ(tb.selectionEvents, 1);
}

TEST(OwnerDrawTableLogic, CtrlASelectsAllDataRows) {
  // A large count checks that Ctrl+A covers every data row, up to 1999999, and fires only one
  // event.
  Table tb(2000000);
  EXPECT_TRUE(tb.t.KeyDown(TTableKey::A, kCtrl));
  EXPECT_FALSE(tb.t.Selected(0));  // the header is never a data row
  EXPECT_TRUE(tb.t.Selected(1));
  EXPECT_TRUE(tb.t.Selected(1999999));
  EXPECT_EQ(tb.t.SelectedItem(), 1);
  EXPECT_EQ(tb.selectionEvents, 1);
  // A without Ctrl is not handled.
  EXPECT_FALSE(tb.t.KeyDown(TTableKey::A, kPlain));
  tb.t.UnSelectAll();
  EXPECT_EQ(tb.t.SelectedItem(), -1);
}

TEST(OwnerDrawTableLogic, ColumnsAndWidths) {
  struct Case {
    int colCount;
    int readCol;
    int width;
  };
  // New columns get width 40, and reads out of range give 0. A negative count means no columns. A
  // count of int max still holds column 65535.
  const Case cases[] = {{6, 5, 40},
                        {6, 6, 0},
                        {6, -1, 0},
                        {-1, 0, 0},
                        {1000, 999, 40},
                        {1000, 1000, 0},
                        {std::numeric_limits<int>::max(), 65535, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colCount);
    Table tb(10);
    tb.t.SetColCount(c.colCount);
    EXPECT_EQ(tb.t.ColWidth(c.readCol), c.width);
    // At most one visible column per pixel of width.
    EXPECT_LE(tb.t.VisibleColCount(), kWidth);
  }
  Table tb(10);
  // Out-of-range indices are ignored. A negative width is stored as 0, so ColLeft(3) = 1 + 40 + 40
  // + 0.
  tb.t.SetColWidth(-1, 99);
  tb.t.SetColWidth(1000, 99);
  tb.t.SetColWidth(2, -30);
  EXPECT_EQ(tb.t.ColWidth(2), 0);
  EXPECT_EQ(tb.t.ColLeft(3), 1 + 40 + 40 + 0);
}

// Updates nest: only the outermost EndUpdate redraws, once, and an unbalanced extra one does
// nothing. The result 50 − 180/18 = 40 shows the row count took effect.
TEST(OwnerDrawTableLogic, UpdatesRedrawOnceAtTheEnd) {
  Table tb(10);
  const int before = tb.redraws;
  tb.t.BeginUpdate();
  tb.t.BeginUpdate();
  tb.t.SetRowCount(50);
  tb.t.SetColCount(8);
  tb.t.SetColWidth(1, 60);
  tb.t.EndUpdate();
  EXPECT_EQ(tb.redraws, before);
  tb.t.EndUpdate();
  EXPECT_EQ(tb.redraws, before + 1);
  tb.t.EndUpdate();  // unbalanced: nothing more
  EXPECT_EQ(tb.redraws, before + 1);
  EXPECT_EQ(tb.t.SCrollYMax(), 40);
}

// A negative delta scrolls down by notches × rows per notch: −2 × 3 = 6, then +1 × 3 back to 3.
// int min clamps to 90 without overflowing.
TEST(OwnerDrawTableLogic, WheelScrollsRowsPerNotch) {
  Table tb(100);
  tb.t.SetWheelRowsPerNotch(3);
  tb.t.Wheel(-2);
  EXPECT_EQ(tb.t.ScrollY(), 6);
  tb.t.Wheel(1);
  EXPECT_EQ(tb.t.ScrollY(), 3);
  tb.t.Wheel(std::numeric_limits<int>::min());
  EXPECT_EQ(tb.t.ScrollY(), 90);
}

// True forwards the event to the owner. Row clicks and moves are forwarded; the header drag is
// not, and neither are its move and release. A middle press is forwarded.
TEST(OwnerDrawTableLogic, OwnerMouseEventsAreForwardedUnlessTheTableActs) {
  Table tb(100);
  EXPECT_TRUE(tb.t.MouseDown(TTableButton::Left, 10, tb.YOfRow(3), kPlain));
  EXPECT_TRUE(tb.t.MouseMove(10, tb.YOfRow(4), true, false));
  EXPECT_TRUE(tb.t.MouseUp(TTableButton::Left, 10, tb.YOfRow(4)));
  EXPECT_FALSE(tb.t.MouseDown(TTableButton::Left, 60, 5, kPlain));  // header drag
  EXPECT_FALSE(tb.t.MouseMove(100, 5, true, false));
  EXPECT_FALSE(tb.t.MouseUp(TTableButton::Left, 100, 5));
  EXPECT_TRUE(tb.t.MouseDown(TTableButton::Middle, 10, 40, kPlain));
}

// Presses at the border (79), on the bottom square (175) and on the thumb (26) start each action.
// CancelAction returns true only when something was running, fires no reports and stops the
// repeat, so the second call returns false.
TEST(OwnerDrawTableLogic, CancelledActionsFireNothing) {
  struct Case {
    const char* name;
    int x, y;
    TMouseBtnPE action;
  };
  const Case cases[] = {
      {"header drag", 60, 5, mbColheaderMove},
      {"border drag", 79, 5, mbColSizening},
      {"held scroll bar", kWidth - 8, 175, mbScrollVBottom},
      {"thumb drag", kWidth - 8, 26, mbScrollerv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table tb(100);
    tb.t.MouseDown(TTableButton::Left, c.x, c.y, kPlain);
    ASSERT_EQ(tb.t.MouseAction(), c.action);
    tb.t.MouseMove(150, 9, true, false);
    EXPECT_TRUE(tb.t.CancelAction());
    EXPECT_EQ(tb.t.MouseAction(), mbNone);
    EXPECT_FALSE(tb.t.RepeatActive());
    EXPECT_TRUE(tb.moved.empty());
    EXPECT_TRUE(tb.resized.empty());
    EXPECT_FALSE(tb.t.CancelAction());
  }
}

TEST(OwnerDrawTableLogic, ClicksOutsideTheRowsSelectNothing) {
  // y 150 lies below the last row and y −3 above the control, so neither press may select anything
  // or fire an event.
  Table tb(4);  // rows 1 … 3 on lines 1 … 3; the lines below are empty
  tb.t.MouseDown(TTableButton::Left, 10, 150, kPlain);
  tb.t.MouseDown(TTableButton::Left, 10, -3, kPlain);
  EXPECT_EQ(tb.t.SelectedItem(), -1);
  EXPECT_EQ(tb.selectionEvents, 0);
}

}  // namespace
