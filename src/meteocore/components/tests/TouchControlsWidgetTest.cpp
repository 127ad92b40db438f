// SPDX-License-Identifier: GPL-3.0-or-later
// The touch controls as widgets, driven by a touch screen through Qt's
// synthesized mouse events, with their pictures from TControlPictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <vector>

#include "components/BufferedPaintBox.h"
#include "components/ControlPictures.h"
#include "components/DigitTouchControl.h"
#include "components/RoundRoller.h"
#include "components/Switcher.h"
#include "guisupport/GuiGrab.h"
#include "guisupport/GuiInput.h"
#include "guisupport/ManualTickSource.h"

namespace {

void ShowAndWait(QWidget* w) {
  // Moving the widget to the origin and waiting for it to be exposed lets grabs and synthesized
  // touch events reach a mapped window.
  w->move(0, 0);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

TEST(SwitcherWidget, TouchTapFlipsATwoStateSwitch) {
  TSwitcher s;
  // The strip holds two 80 × 40 pictures; the tap at x 60 lies in the right half, which gives
  // state 2, and x 10 in the left half gives back state 1.
  s.SetButtonsImg(TControlPictures::SwitchStrip(2, 80, 40));
  s.resize(80, 40);
  int switched = 0;
  s.SetOnSwitch([&](TSwitcher*) { ++switched; });
  ShowAndWait(&s);
  const QImage off = guitest::Grab(&s);
  guitest::TouchTap(&s, {60, 20});
  EXPECT_EQ(s.State(), 2);
  EXPECT_TRUE(s.BooleanState());
  EXPECT_NE(guitest::Grab(&s), off);
  guitest::TouchTap(&s, {10, 20});
  EXPECT_EQ(s.State(), 1);
  // Going back to state 1 must repaint exactly the first picture, and each of the two taps calls
  // the handler once.
  EXPECT_EQ(guitest::Grab(&s), off);
  EXPECT_EQ(switched, 2);
}

TEST(SwitcherWidget, DisabledSwitchIsALampTheProgramSets) {
  TSwitcher s;
  s.SetStateCount(3);
  s.SetButtonsImg(TControlPictures::LampStrip(3, 40, 40));
  s.SetOrientation(soAllField);
  s.SetEnabled(false);
  s.resize(40, 40);
  int switched = 0;
  s.SetOnSwitch([&](TSwitcher*) { ++switched; });
  ShowAndWait(&s);
  // Neither touch nor mouse may change a disabled switch or call its handler, but SetState from
  // the program still repaints it.
  guitest::TouchTap(&s, {20, 20});
  guitest::Click(&s, {20, 20});
  EXPECT_EQ(s.State(), 1);
  EXPECT_EQ(switched, 0);
  const QImage off = guitest::Grab(&s);
  s.SetState(3);
  EXPECT_NE(guitest::Grab(&s), off);
}

// A digit of 40-pixel cells between 20-pixel arrows: window y 20 … 59.
struct DigitFixture : ::testing::Test {
  TDigitTouchControl d;
  // This raw pointer keeps hold of the tick source after its ownership moves into d, so tests can
  // fire ticks by hand.
  guitest::TManualTickSource* ticks = nullptr;
  std::vector<int> overScrolls;
  int changes = 0;

  void SetUp() override {
    auto source = std::make_unique<guitest::TManualTickSource>();
    ticks = source.get();
    d.SetTickSource(std::move(source));
    d.SetDigitsSet(TControlPictures::DigitStrip(40, 40));
    d.SetArrowButtons(TControlPictures::ArrowButtons(40, 20));
    d.SetArrowsHeight(20);
    d.resize(d.sizeHint());
    d.SetOverScroll([this](TDigitTouchControl*, int delta) { overScrolls.push_back(delta); });
    d.SetOnChangeDigit([this](TDigitTouchControl*) { ++changes; });
  }
  // Fires ticks while the source is active, letting any scroll animation finish.
  void Settle() { ticks->FireWhileActive(1000); }
};

TEST_F(DigitFixture, TouchTapOnTheUpArrow) {
  // sizeHint stacks a 20-pixel arrow, a 40-pixel cell and another arrow: 40 × 80.
  EXPECT_EQ(d.size(), QSize(40, 80));
  ShowAndWait(&d);
  d.NoAnimDigit(9);
  // y 10 lies on the up arrow. From 9 it wraps to 0, reports an overscroll of +1 and starts the 20
  // ms animation timer.
  guitest::TouchTap(&d, {20, 10});
  EXPECT_EQ(d.Digit(), 0);
  EXPECT_EQ(overScrolls, std::vector<int>{+1});
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(ticks->Active());
  EXPECT_EQ(ticks->Interval(), 20);
  Settle();
  EXPECT_FALSE(ticks->Active());  // the timer rests once the strip is in place
  // Once settled, the strip offset must map back to the shown digit 0.
  EXPECT_EQ(d.Logic().DigitForOffset(d.Logic().FDIGOffset()), 0);
  // y 70 lies on the lower arrow (60..79). It wraps 0 back to 9 and reports -1.
  guitest::TouchTap(&d, {20, 70});  // the down arrow
  EXPECT_EQ(d.Digit(), 9);
  EXPECT_EQ(overScrolls, (std::vector<int>{+1, -1}));
}

TEST_F(DigitFixture, TouchDragTurnsTheDigit) {
  ShowAndWait(&d);
  d.NoAnimDigit(5);
  const QImage five = guitest::Grab(&d);
  // 40 pixels down is one cell, moving 5 to 6; the drag ends with the pointer released and shown
  // again.
  guitest::TouchDrag(&d, {20, 30}, {20, 70}, 4);  // one cell down
  EXPECT_EQ(d.Digit(), 6);
  EXPECT_FALSE(d.Logic().MouseCatched());
  EXPECT_NE(d.cursor().shape(), Qt::BlankCursor);  // the pointer is back
  EXPECT_EQ(changes, 1);
  Settle();
  const QImage six = guitest::Grab(&d);
  EXPECT_NE(six, five);
  // NoAnimDigit jumps without animation and must restore the very same picture.
  d.NoAnimDigit(5);
  EXPECT_EQ(guitest::Grab(&d), five);
}

TEST_F(DigitFixture, DragHidesThePointerAndLosingTheMouseEndsIt) {
  ShowAndWait(&d);
  d.NoAnimDigit(3);
  guitest::Press(&d, {20, 30});
  guitest::Move(&d, {20, 50}, Qt::LeftButton);
  EXPECT_TRUE(d.Logic().MouseCatched());
  EXPECT_EQ(d.cursor().shape(), Qt::BlankCursor);
  // Losing the mouse grab ends the drag and shows the pointer again. The 20-pixel drag is half a
  // cell, so the digit snaps back to 3.
  QEvent ungrab(QEvent::UngrabMouse);
  QApplication::sendEvent(&d, &ungrab);
  EXPECT_FALSE(d.Logic().MouseCatched());
  EXPECT_NE(d.cursor().shape(), Qt::BlankCursor);
  EXPECT_EQ(d.Digit(), 3);  // half a cell: back to where it was
  // A move without the button after a lost release ends a drag as well.
  guitest::Press(&d, {20, 30});
  guitest::Move(&d, {20, 70}, Qt::NoButton);
  EXPECT_FALSE(d.Logic().MouseCatched());
}

TEST_F(DigitFixture, HeldArrowRepeatsOnTheTicks) {
  // The widget is not shown here; events sent to it directly are enough. A press on the up arrow
  // steps at once from 0 to 1, and holding it repeats on ticks: 24 ticks reach 2 and a 25th
  // reaches 3.
  d.NoAnimDigit(0);
  guitest::Press(&d, {20, 10});
  EXPECT_EQ(d.Digit(), 1);
  for (int i = 0; i < 24; ++i) ticks->Fire();
  EXPECT_EQ(d.Digit(), 2);
  ticks->Fire();
  EXPECT_EQ(d.Digit(), 3);
  guitest::Release(&d, {20, 10});
  // After release the ticks only let the strip settle, so the digit stays 3 and the source stops.
  Settle();
  EXPECT_EQ(d.Digit(), 3);
  EXPECT_FALSE(ticks->Active());
}

// A knob of 100 × 100; points at 40 px from the centre.
QPoint KnobPoint(double degrees) {
  // Uses M_PI and rounds to whole pixels, so each drag point can be about a degree off; this is
  // why the checks allow 2 degrees.
  const double a = degrees * M_PI / 180.0;
  return QPoint(static_cast<int>(std::lround(50 + 40 * std::sin(a))),
                static_cast<int>(std::lround(50 - 40 * std::cos(a))));
}

TEST(RoundRollerWidget, KnobDraggedAcrossTheTop) {
  TRoundRoller r;
  r.SetBackground(TControlPictures::KnobBackground(100));
  r.SetRoller(TControlPictures::KnobRoller(100));
  r.resize(100, 100);
  double turned = 0;
  int reports = 0;
  r.SetOnAngleChange([&](double angle, double radius, TRoundRoller*) {
    turned += angle;
    ++reports;
    EXPECT_GT(radius, 35);
    EXPECT_LT(radius, 45);
  });
  ShowAndWait(&r);
  // The picture at 350 degrees is grabbed before the drag so the turned knob can be compared with
  // it.
  const QImage at350 = [&] {
    r.SetAngle(350);
    return guitest::Grab(&r);
  }();
  // Six steps give six reports whose sum is the 20 degrees across the top.
  guitest::TouchDrag(&r, KnobPoint(350), KnobPoint(10), 6);
  EXPECT_EQ(reports, 6);
  EXPECT_NEAR(turned, 20, 2);  // whole pixels: about a degree each way
  EXPECT_NEAR(r.Angle(), 10, 2);
  EXPECT_NE(guitest::Grab(&r), at350);
}

TEST(BufferedPaintBoxWidget, AsksForARedrawOncePerChange) {
  TBufferedPaintBox b;
  int asked = 0;
  b.SetOnNeedRedraw([&](TBufferedPaintBox* sender) {
    ++asked;
    // The handler draws into the box's buffer: the background colour follows BoolProp2 and the
    // caption goes in the centre.
    QPainter* p = sender->BufCanvas();
    ASSERT_NE(p, nullptr);
    p->fillRect(sender->BufImage().rect(), sender->BoolProp2() ? Qt::darkGray : Qt::lightGray);
    p->drawText(sender->BufImage().rect(), Qt::AlignCenter, sender->Caption());
  });
  b.resize(60, 40);
  ShowAndWait(&b);
  const int afterShow = asked;
  EXPECT_GE(afterShow, 1);
  b.SetCaption("7");
  b.SetCaption("7");
  b.SetBoolProp2(true);
  b.SetBoolProp1(false);  // unchanged
  // Only two real changes remain: the caption once, since its repeat is ignored, and BoolProp2.
  // BoolProp1 false matches its current value.
  EXPECT_EQ(asked, afterShow + 2);
  EXPECT_EQ(guitest::ColorAt(guitest::Grab(&b), 2, 2), QColor(Qt::darkGray));
  // A resize asks again and the buffer takes the new size.
  b.resize(80, 40);
  EXPECT_EQ(asked, afterShow + 3);
  EXPECT_EQ(b.BufImage().size(), QSize(80, 40));
}

TEST(ControlPictures, SizesAndLook) {
  const QImage strip = TControlPictures::DigitStrip(30, 44);
  // Ten 44-pixel cells stacked give 30 × 440.
  EXPECT_EQ(strip.size(), QSize(30, 440));
  // The cell of 8 has more lit pixels than the cell of 1.
  const QColor lit(90, 255, 130);
  auto litIn = [&](int digit) {
    int n = 0;
    // Cells run from 9 at the top down to 0, so digit d starts at (9 - d) * 44.
    const QRect cell(0, (9 - digit) * 44, 30, 44);
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (QColor(strip.pixel(x, y)).green() > 200) ++n;
    return n;
  };
  EXPECT_GT(litIn(8), litIn(1) + 20);
  EXPECT_GT(litIn(1), 20);
  // The sizes show the layouts: arrow buttons sit side by side (two 40-pixel arrows, 80 wide), and
  // lamp and switch pictures are stacked one per state.
  EXPECT_EQ(TControlPictures::ArrowButtons(40, 20).size(), QSize(80, 20));
  EXPECT_EQ(TControlPictures::LampStrip(3, 24, 24).size(), QSize(24, 72));
  EXPECT_EQ(TControlPictures::SwitchStrip(2, 60, 30).size(), QSize(60, 60));
  EXPECT_EQ(TControlPictures::KnobBackground(120).size(), QSize(120, 120));
  const QImage roller = TControlPictures::KnobRoller(120);
  // The roller is transparent in its corner outside the knob and opaque at its centre.
  EXPECT_EQ(qAlpha(roller.pixel(1, 1)), 0);  // transparent outside the knob
  EXPECT_GT(qAlpha(roller.pixel(60, 60)), 0);
  for (const QImage& img :
       {strip, TControlPictures::ArrowButtons(40, 20), TControlPictures::LampStrip(2, 24, 24),
        TControlPictures::KnobBackground(60)}) {
    // Each picture is converted to opaque RGB32 and must not be flat.
    EXPECT_FALSE(guitest::IsFlat(img.convertToFormat(QImage::Format_RGB32)));
  }
}

}  // namespace
