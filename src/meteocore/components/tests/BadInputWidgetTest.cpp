// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input to the control widgets: each gives a bounded picture and
// value, never a crash.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <limits>

#include "components/BufferedPaintBox.h"
#include "components/DigitTouchControl.h"
#include "components/MegaFigure.h"
#include "components/MyOwnerDrawTable.h"
#include "components/RoundRoller.h"
#include "components/Switcher.h"
#include "guisupport/GuiGrab.h"
#include "guisupport/GuiInput.h"
#include "guisupport/ManualTickSource.h"

namespace {

constexpr int kMaxInt = std::numeric_limits<int>::max();

TEST(BadInput, TableRowAndColumnCounts) {
  struct Case {
    const char* name;
    int rows, cols;
    int width, height;
  };
  // Each case mixes negative, huge or zero control sizes and counts. Every one must grab at the
  // control's size and leave the scroll inside 0 … SCrollYMax.
  const Case cases[] = {
      {"negative rows", -5, 4, 300, 180},
      {"largest row count", kMaxInt, 4, 300, 180},
      {"negative columns", 100, -1, 300, 180},
      {"a thousand columns", 100, 1000, 300, 180},
      {"zero-size control", 100, 4, 0, 0},
      {"one-pixel control", kMaxInt, 1000, 1, 1},
      {"a control of one row's height", 100, 4, 300, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyOwnerDrawTable t;
    // With the manual source no timer fires by itself; ticks come only when the test asks for
    // them.
    t.SetTickSource(std::make_unique<guitest::TManualTickSource>());
    int maxRow = -1, calls = 0;
    // Records how many cells are drawn and the highest row asked for, so the test can bound both.
    t.SetOnCellDraw([&](TMyOwnerDrawTable*, QPainter* p, const QRect& r, int row, int) {
      ++calls;
      maxRow = std::max(maxRow, row);
      p->drawText(r, QString::number(row));
    });
    t.resize(c.width, c.height);
    t.SetRowCount(c.rows);
    t.SetColCount(c.cols);
    // Scrolling by the largest 64-bit value must still leave ScrollY within 0 … SCrollYMax.
    t.ScrollVertocal(std::numeric_limits<std::int64_t>::max());
    // Resets the counters, so only the single redraw from BeginUpdate/EndUpdate is measured.
    maxRow = -1;
    calls = 0;
    t.BeginUpdate();
    t.EndUpdate();  // one whole redraw
    const QImage img = guitest::Grab(&t);
    EXPECT_EQ(img.size(), QSize(c.width, c.height));
    EXPECT_GE(t.RowCount(), 0);
    EXPECT_GE(t.ScrollY(), 0);
    EXPECT_LE(t.ScrollY(), t.SCrollYMax());
    EXPECT_LT(maxRow, std::max(t.RowCount(), 1));
    // Only what fits is drawn, whatever the counts.
    EXPECT_LE(calls, (c.height / 18 + 2) * (c.width / 20 + 2) * 2);
    // Column indices outside the table read as width 0.
    EXPECT_EQ(t.ColWidth(-1), 0);
    EXPECT_EQ(t.ColWidth(1000), 0);
    // A drag down the right edge past the bottom, and then a wheel turn, must keep the scroll in
    // range.
    guitest::Drag(&t, {c.width - 2, 2}, {c.width - 2, c.height + 50});
    guitest::Wheel(&t, {1, 1}, -5);
    EXPECT_LE(t.ScrollY(), t.SCrollYMax());
  }
}

TEST(BadInput, TableRowHeightZero) {
  TMyOwnerDrawTable t;
  t.resize(100, 50);
  t.SetRowHeight(0);
  t.SetRowCount(1000);
  // 1000 rows less the 50-pixel height give 950, which matches rows one pixel high.
  EXPECT_EQ(t.SCrollYMax(), 950);
  EXPECT_FALSE(guitest::Grab(&t).isNull());
}

TEST(BadInput, TouchControlsWithoutPictures) {
  TDigitTouchControl d;
  auto source = std::make_unique<guitest::TManualTickSource>();
  guitest::TManualTickSource* ticks = source.get();
  d.SetTickSource(std::move(source));
  d.SetDigitsSet(QImage(30, 5, QImage::Format_RGB32));  // too low for ten cells
  d.resize(30, 60);
  d.SetDigit(7);
  guitest::Click(&d, {15, 30});
  // Runs at most 100 ticks while the source stays active. The press at mid-height is expected to
  // lower 7 to 6, even though the digit strip is unusable.
  ticks->FireWhileActive(100);
  EXPECT_EQ(d.Digit(), 6);
  EXPECT_FALSE(guitest::Grab(&d).isNull());
  d.SetDigitsSet(QImage());
  d.SetArrowButtons(QImage());
  d.resize(0, 0);
  // With no pictures and a zero size, the grab is expected to be empty.
  EXPECT_TRUE(guitest::Grab(&d).size().isEmpty());

  TSwitcher s;
  s.SetStateCount(3);
  s.SetState(2);
  s.resize(40, 40);
  // The switch has no picture strip, so the click can't be measured into zones and the state stays
  // 2.
  guitest::Click(&s, {35, 35});
  EXPECT_EQ(s.State(), 2);
  EXPECT_FALSE(guitest::Grab(&s).isNull());

  TRoundRoller r;
  r.resize(50, 50);
  guitest::Drag(&r, {10, 10}, {40, 40});
  // A drag must leave the angle in 0 … 360, and writing NaN must not leave NaN stored.
  EXPECT_GE(r.Angle(), 0);
  EXPECT_LT(r.Angle(), 360);
  r.SetAngle(std::nan(""));
  EXPECT_FALSE(std::isnan(r.Angle()));
  EXPECT_FALSE(guitest::Grab(&r).isNull());

  TBufferedPaintBox b;
  int asked = 0;
  b.SetOnNeedRedraw([&](TBufferedPaintBox* sender) {
    ++asked;
    // The handler draws only when BufCanvas returns a painter.
    if (QPainter* p = sender->BufCanvas()) p->fillRect(0, 0, 5, 5, Qt::red);
  });
  b.resize(0, 0);
  // A 10000-character caption on a zero-size box must still ask for at least one redraw.
  b.SetCaption(QString(10000, QLatin1Char('x')));
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(guitest::Grab(&b).size().isEmpty());
}

TEST(BadInput, FigureWithPointsThatAreNotNumbersAndALongCaption) {
  TMegaFigure f;
  std::vector<std::string> reports;
  f.SetAssertReporter([&](std::string_view s) { reports.emplace_back(s); });
  f.resize(400, 300);
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  f.AddXYCI(0, 0, Qt::blue, 0);
  // Mixes NaN and infinite points, one of them a mark with a 10000-character caption, with finite
  // ones. The grab must keep its full size, must not be flat, and no assert may be reported.
  f.AddXYCMI(nan, 5, Qt::blue, 1, 0, "nan");
  f.AddXYCI(1000, inf, Qt::blue, 0);
  f.AddXYCI(2000, 1500, Qt::blue, 0);
  f.AddXYCMI(-inf, -inf, Qt::red, 1, 0, QString(10000, QLatin1Char('y')));
  f.SetCaption(QString(10000, QChar(0x0416)));
  const QImage img = guitest::Grab(&f);
  EXPECT_EQ(img.size(), QSize(400, 300));
  EXPECT_FALSE(guitest::IsFlat(img));
  EXPECT_TRUE(reports.empty());
  // Goes from empty to a very wide strip. An empty size may grab as null or empty; any other size
  // must match exactly.
  for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(63, 63), QSize(5000, 10)}) {
    f.resize(size);
    const QImage shot = guitest::Grab(&f);
    if (size.isEmpty()) {
      EXPECT_TRUE(shot.isNull() || shot.size().isEmpty());
    } else {
      EXPECT_EQ(shot.size(), size);
    }
  }
}

}  // namespace
