// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "components/BufferedPaintBoxLogic.h"
#include "components/RoundRollerLogic.h"
#include "components/SwitcherLogic.h"

namespace {

TEST(SwitcherLogic, StateLimits) {
  struct Case {
    int stateCount, state;
    int keptCount, keptState;
    bool boolean;
  };
  // Traced: a count of 3 with state 5 keeps state 3, and state 0 becomes 1; a count of 0 becomes 2
  // and 11 becomes 10; a count of -4 becomes 2 with state 1. BooleanState is true for every state
  // above 1.
  const Case cases[] = {
      {3, 5, 3, 3, true}, {3, 2, 3, 2, true},     {3, 1, 3, 1, false},   {3, 0, 3, 1, false},
      {0, 2, 2, 2, true}, {11, 10, 10, 10, true}, {-4, -4, 2, 1, false},
  };
  for (const Case& c : cases) {
    TSwitcherLogic s;
    s.SetStateCount(c.stateCount);
    s.SetState(c.state);
    EXPECT_EQ(s.StateCount(), c.keptCount) << c.stateCount;
    EXPECT_EQ(s.State(), c.keptState) << c.state;
    EXPECT_EQ(s.BooleanState(), c.boolean);
  }
  TSwitcherLogic s;
  s.SetStateCount(5);
  s.SetState(5);
  // Lowering the count below the current state pulls the state down with it: state 5 of 5 becomes
  // 3 of 3.
  s.SetStateCount(3);
  EXPECT_EQ(s.State(), 3);
}

TEST(SwitcherLogic, BooleanStateIsWritableWithTwoStatesOnly) {
  // A new switch has two states, so SetBooleanState works and maps true to state 2 and false to
  // state 1.
  TSwitcherLogic two;
  EXPECT_TRUE(two.SetBooleanState(true));
  EXPECT_EQ(two.State(), 2);
  EXPECT_TRUE(two.SetBooleanState(false));
  EXPECT_EQ(two.State(), 1);
  TSwitcherLogic three;
  three.SetStateCount(3);
  three.SetState(3);
  // With three states SetBooleanState is refused and changes nothing, while BooleanState can still
  // be read.
  EXPECT_FALSE(three.SetBooleanState(false));
  EXPECT_EQ(three.State(), 3);
  EXPECT_TRUE(three.BooleanState());
}

TEST(SwitcherLogic, ClickPicksTheStatePerOrientation) {
  struct Case {
    const char* name;
    TSwitcherOrient orientation;
    int states, start, x, y, state;
  };
  // Pictures 60 × 40 each, stacked.
  const Case cases[] = {
      {"two states, left half: off", soHorizontal, 2, 2, 10, 20, 1},
      {"two states, right half: on", soHorizontal, 2, 1, 45, 20, 2},
      {"three states, middle third", soHorizontal, 3, 1, 25, 5, 2},
      {"three states, right edge", soHorizontal, 3, 1, 59, 5, 3},
      {"right of the picture", soHorizontal, 3, 1, 500, 5, 3},
      {"vertical, upper half: off", soVertical, 2, 2, 30, 5, 1},
      {"vertical, lower half: on", soVertical, 2, 1, 30, 25, 2},
      {"vertical, below the picture", soVertical, 2, 1, 30, 300, 2},
      {"all field steps on", soAllField, 3, 1, 1, 1, 2},
      {"all field wraps", soAllField, 3, 3, 1, 1, 1},
  };
  // Horizontal splits the 60-pixel width into equal parts, one per state: with three states x 25
  // falls in 20..39, giving state 2. Vertical splits the 40-pixel picture height: y 5 gives 1 and
  // y 25 gives 2. Points past the picture count as the last part. All field steps to the next
  // state and wraps from 3 to 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSwitcherLogic s;
    s.SetStateCount(c.states);
    s.SetStrip(60, 40 * c.states);
    s.SetOrientation(c.orientation);
    s.SetState(c.start);
    EXPECT_TRUE(s.Click(c.x, c.y));
    EXPECT_EQ(s.State(), c.state);
    // The strip stacks one 40-pixel picture per state, so PictureTop of state s is (s - 1) * 40.
    EXPECT_EQ(s.PictureTop(), (c.state - 1) * 40);
  }
}

TEST(SwitcherLogic, DisabledSwitchIsALamp) {
  TSwitcherLogic s;
  s.SetStrip(60, 80);
  s.SetEnabled(false);
  // Disabled, Click returns false and leaves the default state 1.
  EXPECT_FALSE(s.Click(50, 5));
  EXPECT_EQ(s.State(), 1);
  s.SetState(2);  // the program still sets it
  EXPECT_EQ(s.State(), 2);
}

TEST(SwitcherLogic, MissingOrTinyPictureKeepsTheState) {
  struct Case {
    int width, height;
  };
  // The sizes are zero, one pixel and negative. Click still returns true, but it must leave state
  // 2 alone.
  const Case cases[] = {{0, 0}, {1, 80}, {60, 1}, {-5, -5}};
  for (TSwitcherOrient o : {soHorizontal, soVertical}) {
    for (const Case& c : cases) {
      TSwitcherLogic s;
      s.SetOrientation(o);
      s.SetStrip(c.width, c.height);
      s.SetState(2);
      EXPECT_TRUE(s.Click(50, 50));
      EXPECT_EQ(s.State(), 2) << c.width << "x" << c.height;
    }
  }
}

// A point on a circle of radius r about the centre of a 100 × 100
// background at `degrees` from the top, clockwise.
struct Point {
  double x, y;
};
Point At(double degrees, double r = 40) {
  // Converted with the knob's own pi so the points match what it computes. x uses sin and y uses
  // minus cos because screen y grows downwards: 0 degrees gives (50, 10), 90 degrees gives (90,
  // 50).
  const double a = degrees * TRoundRollerLogic::kPi / 180.0;
  return {50 + r * std::sin(a), 50 - r * std::cos(a)};
}

TEST(RoundRollerLogic, AngleIsBroughtIntoOneTurn) {
  struct Case {
    double written, kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 370 becomes 10, -10 becomes 350 and -730 becomes 350. NaN and both infinities leave the
  // previous 42 in place. 1e300 is reduced with fmod, the same as the knob.
  const Case cases[] = {
      {370, 10},   {-10, 350}, {0, 0},    {359.5, 359.5}, {720, 0},
      {-730, 350}, {nan, 42},  {inf, 42}, {-inf, 42},     {1e300, std::fmod(1e300, 360.0)}};
  for (const Case& c : cases) {
    TRoundRollerLogic r;
    // 42 is written first so that a rejected value can be seen to leave the old angle.
    r.SetAngle(42);
    r.SetAngle(c.written);
    EXPECT_DOUBLE_EQ(r.Angle(), c.kept) << c.written;
    EXPECT_GE(r.Angle(), 0);
    EXPECT_LT(r.Angle(), 360);
  }
}

TEST(RoundRollerLogic, PointerAngleFromTheTopClockwise) {
  struct Case {
    double x, y, angle;
  };
  // PointAngle is not brought into 0..360: the left edge reads 270 but the top-left corner reads
  // -45.
  const Case cases[] = {{50, 0, 0}, {100, 50, 90}, {50, 100, 180}, {0, 50, 270}, {0, 0, -45}};
  TRoundRollerLogic r;
  r.SetBackground(100, 100);
  for (const Case& c : cases) {
    EXPECT_NEAR(r.PointAngle(c.x, c.y), c.angle, 1e-3) << c.x << "," << c.y;
  }
}

TEST(RoundRollerLogic, TurnsReportTheChangeAcrossTheTop) {
  // The knob's pi of 3.1416 is off the true one by 7e-6: about 2e-3 degrees
  // on the points of the path.
  constexpr double kTolerance = 2e-3;
  struct Case {
    const char* name;
    std::vector<double> path;  // degrees; the first is the press
    std::vector<double> reported;
  };
  // Each move reports the shortest change from the last angle. 350 to 10 gives +20, not -340, and
  // 300 to 330 and back gives +30 then -30.
  const Case cases[] = {
      {"350 to 10 across the top", {350, 10}, {20}},
      {"10 to 350 back across the top", {10, 350}, {-20}},
      {"a whole turn in steps of 80", {0, 80, 160, 240, 320, 40}, {80, 80, 80, 80, 80}},
      {"upper left quadrant", {300, 330, 300}, {30, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRoundRollerLogic r;
    r.SetBackground(100, 100);
    std::vector<double> got;
    std::vector<double> radii;
    r.SetOnAngleChange([&](double a, double radius) {
      got.push_back(a);
      radii.push_back(radius);
    });
    const Point p0 = At(c.path[0]);
    r.MouseDown(p0.x, p0.y);
    EXPECT_NEAR(r.Angle(), c.path[0], kTolerance);
    // MouseDown turns the knob straight to the pressed angle without calling the handler.
    EXPECT_TRUE(got.empty());  // the jump is not reported
    for (std::size_t i = 1; i < c.path.size(); ++i) {
      const Point p = At(c.path[i]);
      r.MouseMove(p.x, p.y);
    }
    ASSERT_EQ(got.size(), c.reported.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.reported[i], kTolerance);
      // The reported radius is the pointer's distance from the centre, 40 for every point made by
      // At.
      EXPECT_NEAR(radii[i], 40, 1e-9);
    }
    // After MouseUp a move must not turn the knob or report anything.
    r.MouseUp();
    const Point p = At(45);
    r.MouseMove(p.x, p.y);
    EXPECT_EQ(got.size(), c.reported.size());
  }
}

TEST(RoundRollerLogic, EmptyBackgroundTurnsAboutTheCorner) {
  TRoundRollerLogic r;
  r.SetBackground(0, 0);
  // With an empty background the centre is (0, 0). A press on it still has to give a finite angle,
  // and (10, 0) lies at 90 degrees.
  r.MouseDown(0, 0);
  EXPECT_TRUE(std::isfinite(r.Angle()));
  r.MouseMove(10, 0);
  EXPECT_NEAR(r.Angle(), 90, 1e-3);
}

TEST(BufferedPaintBoxLogic, AsksOncePerChange) {
  TBufferedPaintBoxLogic b;
  int asked = 0;
  b.SetOnNeedRedraw([&] { ++asked; });
  // Setting the handler asks at once because the box has never been drawn. After that, each real
  // change asks once and each repeat of the same value asks nothing: 1 + size + caption + prop1 +
  // prop2 on + prop2 off = 6.
  EXPECT_EQ(asked, 1);  // a new box has never been drawn
  b.SetSize(100, 40);
  b.SetSize(100, 40);
  b.SetCaption("7");
  b.SetCaption("7");
  b.SetBoolProp1(true);
  b.SetBoolProp1(true);
  b.SetBoolProp2(true);
  b.SetBoolProp2(false);
  EXPECT_EQ(asked, 6);
  EXPECT_FALSE(b.NeedsRedraw());
}

TEST(BufferedPaintBoxLogic, ChangeWithoutHandlerWaitsForOne) {
  TBufferedPaintBoxLogic b;
  // A change with no handler set only marks the box; the handler set later gets that pending
  // request once, and Flush then has nothing left to ask.
  b.SetCaption("1");
  EXPECT_TRUE(b.NeedsRedraw());
  int asked = 0;
  b.SetOnNeedRedraw([&] { ++asked; });
  EXPECT_EQ(asked, 1);
  b.Flush();
  EXPECT_EQ(asked, 1);
}

}  // namespace
