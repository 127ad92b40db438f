// SPDX-License-Identifier: GPL-3.0-or-later
// The trajectory figure as a widget.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "components/MegaFigure.h"
#include "guisupport/GuiGrab.h"
#include "guisupport/GuiInput.h"
#include "guisupport/ScopedDecimalSeparator.h"
#include "guisupport/WaitUntil.h"

namespace {

// Holds the arguments of the most recent OnMouseDown call, with calls counting how often it fired;
// the whole struct is replaced on each call, so only the last click is kept.
struct Press {
  int calls = 0;
  int x = 0, y = 0;
  Qt::MouseButton button = Qt::NoButton;
  int NG = 0, NI = 0, NMG = 0, NMI = 0;
  double NPD = 0, NPM = 0;
};

TEST(MegaFigureWidget, ClickNearAMarkReportsItAndItsDistance) {
  TMegaFigure f;
  f.resize(400, 300);
  Press got;
  f.SetOnMouseDown([&](TMegaFigure*, int X, int Y, Qt::MouseButton b, int NG, int NI, int NMG,
                       int NMI, double NPD,
                       double NPM) { got = {got.calls + 1, X, Y, b, NG, NI, NMG, NMI, NPD, NPM}; });
  // Builds 61 points (i = 0 … 60) along a sine over x 0 … 20000. Every tenth point after the first
  // (i = 10, 20, … 60) is added as a mark with a caption, so there are six marks; the other 55 are
  // plain points.
  for (int i = 0; i <= 60; ++i) {
    const double t = i / 60.0;
    const double x = 20000 * t, y = 8000 * std::sin(3 * t);
    if (i % 10 == 0 && i > 0) {
      f.AddXYCMI(x, y, Qt::red, 1, 0, QString("%1 км").arg(i / 10));
    } else {
      f.AddXYCI(x, y, Qt::blue, 0);
    }
  }
  // Until the figure is drawn, a point's dx holds kNotDrawn, which is why the grab comes before
  // Points[30] is read.
  const QImage img = guitest::Grab(&f);  // draws: the marks get their places
  EXPECT_FALSE(guitest::IsFlat(img));
  // Index 30 is i = 30, which passes i % 10 == 0, so it is the third mark.
  const TFigureDataPoint& mark = f.Model().Figure(0)->Points[30];
  ASSERT_NE(mark.dx, TFigureDataPoint::kNotDrawn);
  // The click lands 3 px right of and 4 px above the mark's dot; the callback must still resolve
  // it to that mark, reported as group 0 and index 30.
  guitest::Click(&f, {mark.dx + 3, mark.dy - 4}, Qt::RightButton);
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.button, Qt::RightButton);
  EXPECT_EQ(got.x, mark.dx + 3);
  EXPECT_EQ(got.NMG, 0);
  EXPECT_EQ(got.NMI, 30);
  EXPECT_DOUBLE_EQ(got.NPM, 5);
  EXPECT_EQ(got.NG, 0);
  EXPECT_LE(got.NPD, got.NPM);
  // The mark's dot in the control's colour (white) with the caption under it.
  EXPECT_EQ(guitest::ColorAt(img, mark.dx, mark.dy), QColor(Qt::white));
}

TEST(MegaFigureWidget, RingLabelsUseTheUsersDecimalSeparator) {
  guitest::TScopedDecimalSeparator comma(QLatin1Char(','));
  TMegaFigure f;
  f.resize(300, 300);
  f.AddXYCI(-3, -3, Qt::blue, 0);
  f.AddXYCI(3, 3, Qt::blue, 0);
  // The separator is checked only after a draw, with the comma override still in force.
  guitest::Grab(&f);
  EXPECT_EQ(f.Model().DecimalSeparator(), ",");
}

TEST(MegaFigureWidget, OnePointShowsNoData) {
  TMegaFigure f;
  f.resize(300, 200);
  f.AddXYCI(5, 5, Qt::blue, 0);
  // In a 300 × 200 control the centre is (150, 100); (140, 100) and (150, 90) lie 10 px out along
  // the arms of the cross.
  const QImage one = guitest::Grab(&f);
  // The cross through the centre.
  EXPECT_EQ(guitest::ColorAt(one, 150, 100), QColor(Qt::black));
  EXPECT_EQ(guitest::ColorAt(one, 140, 100), QColor(Qt::black));
  EXPECT_EQ(guitest::ColorAt(one, 150, 90), QColor(Qt::black));
  // "Нет данных" right of and below the centre.
  EXPECT_GT(guitest::CountColor(one, QRect(153, 103, 80, 16), Qt::black), 20);
}

TEST(MegaFigureWidget, DoubleClickOpensAFullScreenCopy) {
  // Counts visible top-level TMegaFigure widgets; f is never shown, so only an opened copy can be
  // counted.
  auto topLevelFigures = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TMegaFigure*>(w) && w->isVisible()) ++n;
    return n;
  };
  TMegaFigure f;
  f.resize(300, 300);
  f.AddXYCI(0, 0, Qt::blue, 0);
  f.AddXYCMI(100, 100, Qt::blue, 1, 0, "1 км");
  auto doubleClick = [&] {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &e);
  };
  // Without SetUseFulscreenForm(true) the double click opens no copy.
  doubleClick();
  EXPECT_EQ(topLevelFigures(), 0);
  f.SetUseFulscreenForm(true);
  doubleClick();
  ASSERT_EQ(topLevelFigures(), 1);
  TMegaFigure* copy = nullptr;
  // Looks for the visible figure that is not f; the copy must carry both points and be full
  // screen.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<TMegaFigure*>(w); m && m != &f && w->isVisible()) copy = m;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFigureCount(0), 2);
  EXPECT_TRUE(copy->isFullScreen());
  guitest::Key(copy, Qt::Key_Escape);
  // The copy has to be closed by Escape; the wait lets its disappearance be checked even if it
  // does not happen at once.
  EXPECT_TRUE(guitest::WaitUntil([&] { return topLevelFigures() == 0; }));
}

TEST(MegaFigureWidget, PropertiesRedraw) {
  TMegaFigure f;
  f.resize(300, 300);
  f.AddXYCI(-1000, -1000, Qt::blue, 0);
  f.AddXYCI(1000, 1000, Qt::blue, 0);
  const QImage before = guitest::Grab(&f);
  f.SetGridColor(Qt::red);
  const QImage after = guitest::Grab(&f);
  EXPECT_NE(before, after);
  // After the grid colour changes, more than 100 red pixels must appear.
  EXPECT_GT(guitest::CountColor(after, after.rect(), Qt::red), 100);
  f.SetCaption("Проекция");
  // The caption is expected as black text in the top-left 80 × 20 area.
  EXPECT_GT(guitest::CountColor(guitest::Grab(&f), QRect(5, 5, 80, 20), Qt::black), 40);
}

}  // namespace
