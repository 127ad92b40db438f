// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "components/DigitTouchLogic.h"

namespace {

// A strip of ten 40-pixel cells under a 10-pixel "up" area: the digit
// window covers y 10 … 49, the "down" area starts at y 50.
constexpr int kCell = 40;
// One y in each area: 5 in the up area, 30 in the middle of the digit window, 60 in the down area.
constexpr int kUpY = 5, kWindowY = 30, kDownY = 60;

struct Digit {
  TDigitTouchLogic d;
  std::vector<int> overScrolls;
  int changes = 0;

  explicit Digit(int start = 0) {
    // A height of 10 × kCell = 400 gives the ten 40-pixel cells that the offsets below count in.
    d.SetStrip(30, 10 * kCell);
    // Records each carry (+1) or borrow (-1), and counts the changes reported as the user's.
    d.SetOnOverScroll([this](int delta) { overScrolls.push_back(delta); });
    d.SetOnChangeDigit([this] { ++changes; });
    // Starts on the digit with the shown offset already on it, so a test begins with no change
    // counted.
    d.NoAnimDigit(start);
  }
  // Ticks until the animation rests; returns how many it took.
  int Settle(int limit = 10000) {
    int n = 0;
    // The limit stops a test that never settles from looping forever.
    for (; d.Active() && n < limit; ++n) d.Tick();
    return n;
  }
};

TEST(DigitTouchLogic, ArrowPresses) {
  struct Case {
    const char* name;
    int start, y;
    TDigitTouchLogic::TPress press;
    int digit;
    std::vector<int> overScrolls;
  };
  // Wrapping past 9 or below 0 reports exactly one over-scroll. Every press counts as one change,
  // and a press below the control still counts as down.
  const Case cases[] = {
      {"9 up is 0 with one carry", 9, kUpY, TDigitTouchLogic::TPress::Up, 0, {+1}},
      {"0 down is 9 with one borrow", 0, kDownY, TDigitTouchLogic::TPress::Down, 9, {-1}},
      {"4 up", 4, kUpY, TDigitTouchLogic::TPress::Up, 5, {}},
      {"4 down", 4, kDownY, TDigitTouchLogic::TPress::Down, 3, {}},
      {"below the control is down", 4, 5000, TDigitTouchLogic::TPress::Down, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Digit t(c.start);
    EXPECT_EQ(t.d.MouseDown(c.y), c.press);
    EXPECT_EQ(t.d.Digit(), c.digit);
    EXPECT_EQ(t.overScrolls, c.overScrolls);
    EXPECT_EQ(t.changes, 1);
    // Releasing after an arrow press returns false, while ending a drag returns true.
    EXPECT_FALSE(t.d.MouseUp());
    t.Settle();
    // Once settled, the shown offset equals the target and reads as the expected digit.
    EXPECT_EQ(t.d.FDIGOffset(), t.d.FDIGNeedOffset());
    EXPECT_EQ(t.d.DigitForOffset(t.d.FDIGOffset()), c.digit);
  }
}

TEST(DigitTouchLogic, NineToZeroAnimatesOneCell) {
  Digit t(9);
  t.d.SetDigit(0);
  // 9 to 0 goes the short way: a single cell of -40 pixels, not nine cells back.
  EXPECT_EQ(t.d.FDIGNeedOffset() - t.d.FDIGOffset(), -kCell);
  int lowest = t.d.FDIGOffset(), highest = t.d.FDIGOffset();
  while (t.d.Active()) {
    t.d.Tick();
    lowest = std::min(lowest, t.d.FDIGOffset());
    highest = std::max(highest, t.d.FDIGOffset());
  }
  // While animating, the shown strip never spans more than that one cell.
  EXPECT_EQ(highest - lowest, kCell);
  EXPECT_EQ(t.d.Digit(), 0);
  EXPECT_EQ(t.changes, 0);  // a program's write is not the user's change
}

TEST(DigitTouchLogic, AnimationConvergesWithinBoundedTicks) {
  // The farthest target is half a strip away (the short way round); each
  // tick moves at least 3 pixels.
  const int bound = 10 * kCell / 2 / TDigitTouchLogic::kAnimationMinStep + 1;
  for (int speed : {1, 10, 100}) {
    for (int from = 0; from < 10; ++from) {
      for (int to = 0; to < 10; ++to) {
        Digit t(from);
        t.d.SetScrollSpeed(speed);
        t.d.SetDigit(to);
        const int ticks = t.Settle();
        ASSERT_LE(ticks, bound) << speed << ": " << from << " -> " << to;
        ASSERT_EQ(t.d.DigitForOffset(t.d.FDIGOffset()), to);
        // At speed 1 any other digit is expected to be reached in a single tick.
        if (speed == 1 && from != to) {
          ASSERT_EQ(ticks, 1);
        }
      }
    }
  }
}

TEST(DigitTouchLogic, ScrollSpeedIsClamped) {
  struct Case {
    int written, kept;
  };
  // Speeds below 1 become 1, and speeds above 100 become 100.
  const Case cases[] = {{0, 1}, {-7, 1}, {1, 1}, {55, 55}, {100, 100}, {500, 100}};
  for (const Case& c : cases) {
    TDigitTouchLogic d;
    d.SetScrollSpeed(c.written);
    EXPECT_EQ(d.ScrollSpeed(), c.kept) << c.written;
  }
}

TEST(DigitTouchLogic, AutoRepeatStartsAfterAboutHalfASecond) {
  Digit t(0);
  t.d.MouseDown(kUpY);
  ASSERT_EQ(t.d.Digit(), 1);
  // Right after the press ada reads 1 and nada reads 35.
  ASSERT_EQ(t.d.ada(), 1);
  ASSERT_EQ(t.d.nada(), 35);
  int ticks = 0;
  while (t.d.Digit() == 1 && ticks < 1000) {
    t.d.Tick();
    ++ticks;
  }
  // 24 ticks of 20 ms: the delay counter went 35 → 29.
  EXPECT_EQ(ticks, 24);
  EXPECT_EQ(ticks * TDigitTouchLogic::kTickMs, 480);
  EXPECT_EQ(t.d.nada(), 29);
  // iad equals the tick count, 24.
  EXPECT_EQ(t.d.iad(), 24);
  // From then on one digit per tick, the change reported every tick.
  const int changesBefore = t.changes;
  for (int i = 0; i < 8; ++i) t.d.Tick();
  EXPECT_EQ(t.d.Digit(), 0);  // 2 + 8 = 10 → 0
  // Passing 9 → 0 during the repeat reports one carry of +1.
  EXPECT_EQ(t.overScrolls, std::vector<int>{+1});
  // Each repeating tick counts as a user change, eight in all.
  EXPECT_EQ(t.changes, changesBefore + 8);
  t.d.MouseUp();
  // MouseUp sets ada back to 0; after settling, a further tick changes nothing.
  EXPECT_EQ(t.d.ada(), 0);
  t.Settle();
  t.d.Tick();
  EXPECT_EQ(t.d.Digit(), 0);
}

TEST(DigitTouchLogic, DragMovesOneToOneAndSnaps) {
  struct Case {
    const char* name;
    int start;
    std::vector<int> pointer;  // y positions after the press at kWindowY
    int digit;
    std::vector<int> overScrolls;
  };
  // Dragging down raises the digit by one per 40 pixels. On release, 16 pixels snap back and 24
  // snap on. A jump of 21 cells from 5 passes 10 twice (5 + 21 = 26 → 6), so it carries twice. The
  // small steps move 110 - 30 = 80 pixels, two cells, so 8 → 0 with one carry.
  const Case cases[] = {
      {"one cell down", 5, {kWindowY + kCell}, 6, {}},
      {"one cell up", 5, {kWindowY - kCell}, 4, {}},
      {"less than half a cell snaps back", 5, {kWindowY + 16}, 5, {}},
      {"more than half a cell snaps on", 5, {kWindowY + 24}, 6, {}},
      {"9 to 0 carries", 9, {kWindowY + kCell}, 0, {+1}},
      {"0 to 9 borrows", 0, {kWindowY - kCell}, 9, {-1}},
      {"there and back", 9, {kWindowY + kCell, kWindowY}, 9, {+1, -1}},
      {"a jump over 21 cells carries twice", 5, {kWindowY + 21 * kCell}, 6, {+1, +1}},
      {"in small steps", 8, {32, 40, 50, 60, 70, 80, 90, 100, 110}, 0, {+1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Digit t(c.start);
    // A press inside the digit window starts a drag and catches the mouse.
    ASSERT_EQ(t.d.MouseDown(kWindowY), TDigitTouchLogic::TPress::Drag);
    EXPECT_TRUE(t.d.MouseCatched());
    for (int y : c.pointer) {
      t.d.MouseMove(y);
      // The shown strip follows the target at once.
      EXPECT_EQ(t.d.FDIGOffset(), t.d.FDIGNeedOffset());
    }
    t.d.SetDigit(3);  // ignored while the user drags
    // Writes made during the drag don't change the digit that the drag ends on.
    t.d.NoAnimDigit(3);
    // A drag counts as one change on release, however many moves it had.
    EXPECT_TRUE(t.d.MouseUp());
    EXPECT_FALSE(t.d.MouseCatched());
    EXPECT_EQ(t.d.Digit(), c.digit);
    EXPECT_EQ(t.overScrolls, c.overScrolls);
    EXPECT_EQ(t.changes, 1);
    t.Settle();
    // After settling, the offset is a whole number of cells.
    EXPECT_EQ(t.d.FDIGOffset() % kCell, 0);
    EXPECT_EQ(t.d.DigitForOffset(t.d.FDIGOffset()), c.digit);
  }
}

TEST(DigitTouchLogic, DigitForOffsetWrapsBothWays) {
  struct Case {
    int offset, digit;
  };
  // The cases agree with digit = (9 - offset / 40, rounded with halves up) mod 10. So 380 is 9.5
  // cells → 10 → 9, -20 is -0.5 → 0 → 9, and -21 → -1 → 0.
  const Case cases[] = {{0, 9},   {19, 9},  {20, 8},  {360, 0}, {380, 9},  {400, 9},
                        {-20, 9}, {-21, 0}, {-40, 0}, {780, 9}, {-400, 9}, {-2000, 9}};
  Digit t;
  for (const Case& c : cases) EXPECT_EQ(t.d.DigitForOffset(c.offset), c.digit) << c.offset;
}

TEST(DigitTouchLogic, DigitWritesAreBroughtIntoRange) {
  struct Case {
    int written, digit;
  };
  // Both negative writes shown land on 9, while 10 and 23 keep their last decimal digit, 0 and 3.
  const Case cases[] = {{-1, 9}, {-500, 9}, {10, 0}, {23, 3}, {7, 7}};
  for (const Case& c : cases) {
    Digit t(4);
    t.d.NoAnimDigit(c.written);
    EXPECT_EQ(t.d.Digit(), c.digit) << c.written;
    EXPECT_EQ(t.d.DigitForOffset(t.d.FDIGOffset()), c.digit);
  }
}

TEST(DigitTouchLogic, LockedDigitIgnoresPresses) {
  Digit t(4);
  t.d.SetAllowChangeDigit(false);
  // Neither an arrow press nor a window press is taken while changes are not allowed.
  EXPECT_EQ(t.d.MouseDown(kUpY), TDigitTouchLogic::TPress::None);
  EXPECT_EQ(t.d.MouseDown(kWindowY), TDigitTouchLogic::TPress::None);
  EXPECT_EQ(t.d.Digit(), 4);
  EXPECT_EQ(t.changes, 0);
  t.d.SetDigit(6);  // the program still sets it
  EXPECT_EQ(t.d.Digit(), 6);
}

TEST(DigitTouchLogic, MissingOrTinyStripKeepsTheValue) {
  // 9 pixels over ten cells is 0 pixels a cell, and -40 is negative, so no height here gives a
  // usable strip.
  for (int height : {0, 9, -40}) {
    SCOPED_TRACE(height);
    TDigitTouchLogic d;
    d.SetStrip(30, height);
    EXPECT_FALSE(d.HasStrip());
    d.SetDigit(7);
    EXPECT_EQ(d.Digit(), 7);
    // Without a strip, any offset reads back the stored digit.
    EXPECT_EQ(d.DigitForOffset(123), 7);
    // No digit window: below the up area is "down".
    EXPECT_EQ(d.MouseDown(kWindowY), TDigitTouchLogic::TPress::Down);
    EXPECT_EQ(d.Digit(), 6);
    d.MouseUp();
    // With no strip, Tick reports false.
    EXPECT_FALSE(d.Tick());
    // A real strip arriving later shows the kept value.
    d.SetStrip(30, 400);
    EXPECT_EQ(d.DigitForOffset(d.FDIGOffset()), 6);
  }
}

}  // namespace
