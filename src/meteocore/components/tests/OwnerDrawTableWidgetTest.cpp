// SPDX-License-Identifier: GPL-3.0-or-later
// The owner-drawn table as a widget: input through Qt events, the picture
// through grabs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "components/MyOwnerDrawTable.h"
#include "guisupport/GuiGrab.h"
#include "guisupport/GuiInput.h"
#include "guisupport/ManualTickSource.h"

namespace {

using guitest::ColorAt;
using guitest::CountColor;
using guitest::Grab;

const QColor kGrid(255, 0, 255);
const QColor kHeader(255, 255, 192);
const QColor kScrollerBorder(0, 160, 0);

// A colour for each data row, so that a grab tells which row a line shows.
QColor RowColour(int row) {
  return QColor((row * 37) % 200, (row * 91) % 200, 40 + row % 50);
}

// 100 rows (header included) in 300 × 180: ten lines of 18 and a scroll bar.
struct TableFixture : ::testing::Test {
  TMyOwnerDrawTable t;
  guitest::TManualTickSource* ticks = nullptr;
  std::vector<std::pair<int, int>> drawn;  // (row, col) of each OnCellDraw
  std::vector<std::pair<int, int>> moved;
  std::vector<int> resized;
  int selectionEvents = 0;
  int ownerDowns = 0;

  void SetUp() override {
    auto source = std::make_unique<guitest::TManualTickSource>();
    ticks = source.get();
    t.SetTickSource(std::move(source));
    t.SetGridColor(kGrid);
    t.SetScrollerBorderColor(kScrollerBorder);
    t.SetOnCellDraw([this](TMyOwnerDrawTable*, QPainter* canvas, const QRect& r, int row, int col) {
      drawn.emplace_back(row, col);
      canvas->fillRect(r, row == 0 ? kHeader : RowColour(row));
    });
    t.SetOnColMoved([this](TMyOwnerDrawTable*, int from, int to) { moved.emplace_back(from, to); });
    t.SetOnColResized([this](TMyOwnerDrawTable*, int col) { resized.push_back(col); });
    t.SetOnSelectionChanged([this](TMyOwnerDrawTable*) { ++selectionEvents; });
    t.SetOnMouseDown([this](TMyOwnerDrawTable*, QMouseEvent*) { ++ownerDowns; });
    t.resize(300, 180);
    t.SetRowCount(100);  // grown from 2 while at the end: it followed
    t.ScrollVertocal(-1000);
  }
  static int YOfLine(int line) { return 1 + 18 * line + 9; }
  int YOfRow(int row) const { return YOfLine(row - t.ScrollY()); }
  std::set<int> SelectedRows() const {
    std::set<int> rows;
    for (int r = 0; r < t.RowCount(); ++r)
      if (t.Selected(r)) rows.insert(r);
    return rows;
  }
};

TEST_F(TableFixture, GridColourOnTheCellBorders) {
  const QImage img = Grab(&t);
  // Column 0: x 1 … 39 and its border at 40; line 0: y 1 … 17 and its border at 18.
  EXPECT_EQ(ColorAt(img, 0, 30), kGrid);   // left border
  EXPECT_EQ(ColorAt(img, 40, 30), kGrid);  // right edge of column 0
  EXPECT_EQ(ColorAt(img, 80, 100), kGrid);
  EXPECT_EQ(ColorAt(img, 20, 18), kGrid);  // bottom edge of the header
  EXPECT_EQ(ColorAt(img, 20, 36), kGrid);
  EXPECT_EQ(ColorAt(img, 20, 9), kHeader);
  EXPECT_EQ(ColorAt(img, 20, YOfLine(1)), RowColour(1));
  EXPECT_EQ(ColorAt(img, 39, YOfLine(1)), RowColour(1));
  EXPECT_EQ(ColorAt(img, 41, YOfLine(1)), RowColour(1));
  // Right of the last column: the background, no grid.
  EXPECT_EQ(ColorAt(img, 200, YOfLine(1)), QColor(Qt::white));
}

TEST_F(TableFixture, HeaderStaysWhileTheRowsScroll) {
  const QImage before = Grab(&t);
  t.ScrollVertocal(7);
  const QImage after = Grab(&t);
  EXPECT_EQ(before.copy(0, 0, 284, 19), after.copy(0, 0, 284, 19));
  EXPECT_EQ(ColorAt(after, 20, YOfLine(1)), RowColour(8));
  EXPECT_EQ(ColorAt(after, 20, YOfLine(9)), RowColour(16));
}

TEST_F(TableFixture, ScrollBarOnlyWhenThereIsSomethingToScroll) {
  struct Case {
    int rows;
    bool shown;
  };
  const Case cases[] = {{100, true}, {11, true}, {10, false}, {2, false}, {0, false}};
  for (const Case& c : cases) {
    t.SetRowCount(c.rows);
    const QImage img = Grab(&t);
    const int borderPixels = CountColor(img, QRect(284, 0, 16, 180), kScrollerBorder);
    EXPECT_EQ(borderPixels > 0, c.shown) << c.rows;
    EXPECT_EQ(t.SCrollYMax() >= 1, c.shown);
  }
}

TEST_F(TableFixture, OnlyVisibleCellsAreDrawn) {
  for (int rows : {100, 7200, 100000, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(rows);
    t.SetRowCount(rows);
    t.ScrollVertocal(-std::numeric_limits<std::int64_t>::max());
    t.ScrollVertocal(5);
    drawn.clear();
    t.ScrollVertocal(1);  // one redraw
    // Eleven lines (the header and rows 7 … 16), four columns.
    EXPECT_EQ(drawn.size(), 44u);
    for (const auto& [row, col] : drawn) {
      EXPECT_TRUE(row == 0 || (row >= 7 && row <= 16)) << row;
      EXPECT_TRUE(col >= 0 && col < 4);
    }
  }
}

TEST_F(TableFixture, ThumbDrag) {
  // The thumb (50 px) starts at y 16; its track is 98 px for 90 rows.
  guitest::Drag(&t, {292, 26}, {292, 75});
  EXPECT_EQ(t.ScrollY(), 45);
  guitest::Drag(&t, {292, 75}, {292, 400});
  EXPECT_EQ(t.ScrollY(), 90);
  EXPECT_EQ(t.MouseAction(), mbNone);
  EXPECT_EQ(ownerDowns, 0);  // the table's own action
}

TEST_F(TableFixture, HeaderDragReportsTheMoveAndShowsTheDropMarker) {
  const QImage still = Grab(&t);
  guitest::Press(&t, {60, 5});
  guitest::Move(&t, {100, 9}, Qt::LeftButton);
  guitest::Move(&t, {130, 9}, Qt::LeftButton);
  const QImage dragging = Grab(&t);
  // The marker at the right edge of column 3 (x 160), under the header,
  // inverted against the picture.
  const QColor under = ColorAt(still, 160, 18 + 8);
  const QColor marker = ColorAt(dragging, 160, 18 + 8);
  EXPECT_EQ(marker, QColor(255 - under.red(), 255 - under.green(), 255 - under.blue()));
  // The dragged header is drawn once more at the pointer.
  EXPECT_EQ(ColorAt(dragging, 130, 9), kHeader);
  guitest::Release(&t, {130, 9});
  EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(Grab(&t), still);  // the marker is gone; the owner reorders
  guitest::Drag(&t, {60, 5}, {70, 5});
  EXPECT_EQ(moved.size(), 1u);  // dropped on its own column
}

TEST_F(TableFixture, BorderDragResizesTheColumn) {
  guitest::Drag(&t, {79, 5}, {121, 5});
  EXPECT_EQ(t.ColWidth(1), 80);
  EXPECT_EQ(resized, std::vector<int>{1});
  guitest::Drag(&t, {120, 5}, {45, 5});
  EXPECT_EQ(t.ColWidth(1), 20);
  const QImage img = Grab(&t);
  EXPECT_EQ(ColorAt(img, 60, 30), kGrid);  // the new right edge of column 1
}

TEST_F(TableFixture, WheelScrollsThreeRowsPerNotch) {
  t.SetWheelRowsPerNotch(3);
  guitest::Wheel(&t, {50, 50}, -1);
  EXPECT_EQ(t.ScrollY(), 3);
  guitest::Wheel(&t, {50, 50}, -4);
  EXPECT_EQ(t.ScrollY(), 15);
  guitest::Wheel(&t, {50, 50}, 2);
  EXPECT_EQ(t.ScrollY(), 9);
}

TEST_F(TableFixture, ShiftAndCtrlClicks) {
  guitest::Click(&t, {20, YOfRow(2)});
  guitest::Click(&t, {20, YOfRow(4)}, Qt::LeftButton, Qt::ControlModifier);
  guitest::Click(&t, {20, YOfRow(6)}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::set<int>{2, 4, 5, 6}));
  guitest::Click(&t, {20, YOfRow(5)}, Qt::LeftButton, Qt::ControlModifier);
  guitest::Click(&t, {20, YOfRow(3)}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::set<int>{2, 6}));
  EXPECT_EQ(selectionEvents, 5);
  EXPECT_EQ(ownerDowns, 5);  // row clicks reach the owner too
}

TEST_F(TableFixture, RightDragPaintsTheSelection) {
  guitest::Drag(&t, {20, YOfRow(2)}, {20, YOfRow(7)}, Qt::RightButton, Qt::NoModifier, 5);
  EXPECT_EQ(SelectedRows(), (std::set<int>{2, 3, 4, 5, 6, 7}));
  guitest::Drag(&t, {20, YOfRow(4)}, {20, YOfRow(5)}, Qt::RightButton);
  EXPECT_EQ(SelectedRows(), (std::set<int>{2, 3, 6, 7}));
}

TEST_F(TableFixture, KeysMoveTheSelection) {
  guitest::Key(&t, Qt::Key_Down);
  EXPECT_EQ(t.SelectedItem(), 1);
  guitest::Key(&t, Qt::Key_Up);
  EXPECT_EQ(t.SelectedItem(), 1);
  guitest::Key(&t, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(t.Selected(99));
}

TEST_F(TableFixture, PressAndHoldRepeatsOnTheTicks) {
  guitest::Press(&t, {292, 175});  // the bottom square
  EXPECT_EQ(t.ScrollY(), 1);
  ASSERT_TRUE(ticks->Active());
  EXPECT_EQ(ticks->Interval(), 500);
  ticks->Fire();
  EXPECT_EQ(t.ScrollY(), 2);
  EXPECT_EQ(ticks->Interval(), 80);
  ticks->Fire();
  EXPECT_EQ(ticks->Interval(), 78);
  guitest::Release(&t, {292, 175});
  EXPECT_FALSE(ticks->Active());
  EXPECT_EQ(t.ScrollY(), 3);
}

TEST_F(TableFixture, LostMouseStopsTheRepeat) {
  guitest::Press(&t, {292, 175});
  ASSERT_TRUE(ticks->Active());
  QEvent ungrab(QEvent::UngrabMouse);
  QApplication::sendEvent(&t, &ungrab);
  EXPECT_FALSE(ticks->Active());
  EXPECT_EQ(t.MouseAction(), mbNone);
  // A move without the button after a lost release ends a header drag
  // without a move report.
  guitest::Press(&t, {60, 5});
  guitest::Move(&t, {130, 9}, Qt::NoButton);
  EXPECT_EQ(t.MouseAction(), mbNone);
  EXPECT_TRUE(moved.empty());
}

TEST_F(TableFixture, PointerShapesOnTheHeader) {
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  const Case cases[] = {{{40, 5}, Qt::SizeHorCursor},
                        {{20, 5}, Qt::SizeAllCursor},
                        {{20, 60}, Qt::ArrowCursor},
                        {{250, 5}, Qt::ArrowCursor}};
  for (const Case& c : cases) {
    guitest::Move(&t, c.at);
    EXPECT_EQ(t.cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(TableFixture, GrowthAtTheEndKeepsTheNewestRowInView) {
  t.ScrollVertocal(1000);
  t.SetRowCount(150);
  EXPECT_EQ(t.ScrollY(), 140);
  const QImage img = Grab(&t);
  EXPECT_EQ(ColorAt(img, 20, YOfLine(9)), RowColour(149));
}

TEST_F(TableFixture, OwnerDrawsOverTheImage) {
  QPainter* canvas = t.BufCanvas();
  ASSERT_NE(canvas, nullptr);
  canvas->fillRect(QRect(100, 100, 10, 10), Qt::black);
  t.update();
  EXPECT_EQ(ColorAt(Grab(&t), 105, 105), QColor(Qt::black));
}

}  // namespace
