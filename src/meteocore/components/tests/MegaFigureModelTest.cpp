// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/FigureMath.h"
#include "components/MegaFigureModel.h"

namespace {

constexpr TFigureColor kRed = 0xFF0000, kBlue = 0x0000FF;

// A figure measuring texts at 6 × 12 pixels a character, with the
// failures it reports kept.
struct Figure {
  TMegaFigureModel m;
  std::vector<std::string> reports;
  Figure() {
    m.SetAssertReporter([this](std::string_view s) { reports.emplace_back(s); });
    // Counts characters by skipping UTF-8 continuation bytes, so "Трасса" measures 6 × 6 = 36
    // pixels wide.
    m.SetTextMeasure([](std::string_view s) {
      int n = 0;
      for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
      return TFigureTextSize{6 * n, 12};
    });
  }
};

// True only when every point and radius in the plan is finite.
bool AllFinite(const TFigurePlan& plan) {
  for (const auto& item : plan.items) {
    for (const auto& p : item.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (!std::isfinite(item.radius)) return false;
  }
  return true;
}

TEST(MegaFigureModel, NoDataShowsACross) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> points;
  };
  // None of the cases has a usable extent. They have no points, a zero span, no finite point, or a
  // span of 1e308 - (-1e308) that overflows a double to infinity.
  const Case cases[] = {
      {"no list", {}},
      {"one point", {{1000, 2000}}},
      {"three equal points", {{5, 5}, {5, 5}, {5, 5}}},
      {"only points that are not numbers", {{NAN, 1}, {INFINITY, 2}}},
      {"a span too wide for a double", {{-1e308, 0}, {1e308, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figure f;
    for (const auto& p : c.points) f.m.AddXYCI(p.first, p.second, kRed, 0);
    const TFigurePlan plan = f.m.RedrawFigure(400, 300);
    const auto noData = plan.Texts(TFigureTextKind::NoData);
    ASSERT_EQ(noData.size(), 1u);
    EXPECT_EQ(noData[0]->text, "Нет данных");
    // For 400 × 300 the text sits at the centre plus 3 pixels each way: 200 + 3 and 150 + 3.
    EXPECT_EQ(noData[0]->x, 203);
    EXPECT_EQ(noData[0]->y, 153);
    // The cross is these two lines; no rings or track are drawn.
    EXPECT_EQ(plan.Shapes(TFigureShape::Line).size(), 2u);
    EXPECT_TRUE(plan.Shapes(TFigureShape::Circle).empty());
    EXPECT_TRUE(plan.Shapes(TFigureShape::Polyline).empty());
    // Building the plan clears isNeedRedraw, even when there is nothing to show.
    EXPECT_FALSE(f.m.isNeedRedraw);
  }
}

TEST(MegaFigureModel, SmallClientShowsTheCaptionOnly) {
  struct Case {
    int w, h;
    bool picture;
  };
  // Rings and track need at least 64 × 64. A smaller positive size shows only the caption, and a
  // size that isn't positive gives an empty plan.
  const Case cases[] = {{63, 300, false}, {300, 63, false}, {0, 0, false},
                        {-5, 40, false},  {64, 64, true},   {300, 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Figure f;
    f.m.SetCaption("Трасса");
    f.m.AddXYCI(0, 0, kRed, 0);
    f.m.AddXYCI(1000, 1000, kRed, 0);
    const TFigurePlan plan = f.m.RedrawFigure(c.w, c.h);
    EXPECT_EQ(!plan.Shapes(TFigureShape::Polyline).empty(), c.picture);
    EXPECT_EQ(!plan.Shapes(TFigureShape::Circle).empty(), c.picture);
    if (c.w > 0 && c.h > 0) {
      const auto caption = plan.Texts(TFigureTextKind::Caption);
      ASSERT_EQ(caption.size(), 1u);
      EXPECT_EQ(caption[0]->text, "Трасса");
    } else {
      EXPECT_TRUE(plan.items.empty());
    }
  }
}

TEST(MegaFigureModel, TrackWhollyEastOfTheStation) {
  // A track from 5 to 20 km east, 3 km south to 4 km north; the station
  // (the origin) lies left of the drawing area.
  Figure f;
  // 151 points from x = 5000 to 20000 m in 100 m steps, with y rising evenly from -3000 to 4000.
  for (int i = 0; i <= 150; ++i) {
    const double x = 5000 + 100.0 * i;
    f.m.AddXYCI(x, -3000 + 7000.0 * i / 150, kRed, 0);
  }
  const TFigurePlan plan = f.m.RedrawFigure(800, 600);
  // The drawing area is inset by kDefaultMargin on each side; right and bottom are its last pixels
  // inside.
  const int left = TMegaFigureModel::kDefaultMargin, right = 800 - 1 - left;
  const int top = left, bottom = 600 - 1 - left;
  const TFigurePointF o = f.m.Origin();
  ASSERT_LT(o.x, left);
  ASSERT_GT(o.y, top);
  ASSERT_LT(o.y, bottom);
  const auto rings = plan.Shapes(TFigureShape::Circle);
  ASSERT_FALSE(rings.empty());
  // The first ring just reaches the left edge of the area.
  EXPECT_NEAR(rings[0]->radius, left - o.x, 1e-9);
  // Later rings follow every 50 pixels, the default GridStep.
  EXPECT_NEAR(rings[1]->radius - rings[0]->radius, 50, 1e-9);
  // Labels along one edge only: the bottom one, as the origin lies in the
  // lower half; each names its ring's radius in metres.
  ASSERT_GT(o.y, 300);
  const auto labels = plan.Texts(TFigureTextKind::RingLabel);
  ASSERT_FALSE(labels.empty());
  for (const auto* label : labels) {
    // Labels sit 12 pixels, the measured text height, above the bottom edge.
    EXPECT_EQ(label->y, bottom - 12);
    EXPECT_GE(label->x, left);
    EXPECT_LE(label->x + label->w, right);
  }
  // The first label is that of the first ring crossing the bottom edge
  // inside the area.
  auto crossesInside = [&](double r) {
    const double dy = bottom - o.y;
    // A ring meets the bottom edge √(r² - dy²) right of the origin. It is counted only when that
    // point lies at or past the left edge.
    return r >= dy && o.x + std::sqrt(r * r - dy * dy) >= left;
  };
  std::size_t firstLabelled = 0;
  while (!crossesInside(rings[firstLabelled]->radius)) ++firstLabelled;
  // So the ring that just reaches the left edge is not the first one labelled.
  EXPECT_GT(firstLabelled, 0u);
  // Label text is the radius divided by Scale, back in metres, formatted by ShortFloatFormat.
  EXPECT_EQ(labels[0]->text, ShortFloatFormat(rings[firstLabelled]->radius / f.m.Scale()));
  // No vertical axis: the origin is outside the area.
  for (const auto* line : plan.Shapes(TFigureShape::Line)) {
    // Every line's ends differ in x, so none is vertical.
    EXPECT_NE(line->points[0].x, line->points[1].x);
  }
  EXPECT_TRUE(AllFinite(plan));
}

TEST(MegaFigureModel, OriginInTheUpperHalfLabelsTheTopEdge) {
  Figure f;
  // With "," as the separator, no label may contain ".".
  f.m.SetDecimalSeparator(",");
  f.m.AddXYCI(-1000, 200, kRed, 0);
  f.m.AddXYCI(1000, -5000, kRed, 0);
  const TFigurePlan plan = f.m.RedrawFigure(400, 400);
  ASSERT_LT(f.m.Origin().y, 200);
  const auto labels = plan.Texts(TFigureTextKind::RingLabel);
  ASSERT_FALSE(labels.empty());
  for (const auto* label : labels) {
    // Top labels sit one pixel inside the margin.
    EXPECT_EQ(label->y, TMegaFigureModel::kDefaultMargin + 1);
    EXPECT_EQ(label->text.find('.'), std::string::npos) << label->text;
  }
  // The origin inside: rings every GridStep from it, axis labels beside the axes.
  const auto rings = plan.Shapes(TFigureShape::Circle);
  EXPECT_DOUBLE_EQ(rings[0]->radius, 50);
  EXPECT_FALSE(plan.Texts(TFigureTextKind::AxisLabel).empty());
  // Two lines, through the origin, with no cross.
  EXPECT_EQ(plan.Shapes(TFigureShape::Line).size(), 2u);
}

TEST(MegaFigureModel, OverlappingMarkCaptionsKeepTheFirst) {
  struct Case {
    const char* name;
    double secondX;  // metres; 1 m is under a pixel here
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"overlapping", 1, {"1 km"}},
      {"apart", 5000, {"1 km", "2 km"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figure f;
    f.m.AddXYCI(-5000, -5000, kRed, 0);
    f.m.AddXYCMI(0, 0, kRed, 1, 0, "1 km");
    f.m.AddXYCMI(c.secondX, 0, kRed, 0, 0, "2 km");
    f.m.AddXYCI(5000, 5000, kRed, 0);
    const TFigurePlan plan = f.m.RedrawFigure(400, 400);
    std::vector<std::string> written;
    for (const auto* t : plan.Texts(TFigureTextKind::MarkCaption)) written.push_back(t->text);
    // At 1 m apart, less than a pixel here, the second caption would overlap the first and is
    // dropped. At 5000 m apart both are written.
    EXPECT_EQ(written, c.written);
    // Only mark 1 has a dot.
    ASSERT_EQ(plan.Shapes(TFigureShape::Dot).size(), 1u);
    const auto& marked = f.m.Figure(0)->Points[1];
    // The dot uses the mark's screen x, dx, which drawing fills in.
    EXPECT_EQ(plan.Shapes(TFigureShape::Dot)[0]->points[0].x, marked.dx);
    // The caption is centred under its point.
    const auto* first = plan.Texts(TFigureTextKind::MarkCaption)[0];
    // Centred: x is dx less half the measured text width.
    EXPECT_EQ(first->x, marked.dx - first->w / 2);
    EXPECT_EQ(first->y, marked.dy + 3);
  }
}

TEST(MegaFigureModel, RunsOfOneColourAreOnePolyline) {
  Figure f;
  const TFigureColor cols[] = {kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kRed, kRed, kRed};
  // y cycles 0, 100, 200, and the colours run four red, three blue, three red.
  for (int i = 0; i < 10; ++i) f.m.AddXYCI(i * 100.0, (i % 3) * 100.0, cols[i], 0);
  const TFigurePlan plan = f.m.RedrawFigure(400, 300);
  const auto runs = plan.Shapes(TFigureShape::Polyline);
  // Three runs. Red holds points 0–3. Blue holds 3–6, starting at the last red point. Red again
  // holds 6–9, starting at the last blue point. Each run has 4 points.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]->pen.color, kRed);
  EXPECT_EQ(runs[0]->points.size(), 4u);
  EXPECT_EQ(runs[1]->pen.color, kBlue);
  EXPECT_EQ(runs[1]->points.size(), 4u);  // from the last red point on
  EXPECT_EQ(runs[2]->pen.color, kRed);
  EXPECT_EQ(runs[2]->points.size(), 4u);
  // The track is drawn 2 pixels wide.
  EXPECT_EQ(runs[0]->pen.width, 2);
}

TEST(MegaFigureModel, PointsThatAreNotNumbersStayOutOfThePicture) {
  Figure f;
  f.m.AddXYCI(0, 0, kRed, 0);
  f.m.AddXYCI(50, 50, kRed, 0);
  f.m.AddXYCMI(NAN, NAN, kRed, 1, 0, "x");
  f.m.AddXYCI(100, 100, kRed, 0);
  f.m.AddXYCI(150, -INFINITY, kRed, 0);
  f.m.AddXYCI(150, 0, kRed, 0);
  f.m.AddXYCI(1e300, 0, kRed, 0);  // finite: it widens the extent
  const TFigurePlan plan = f.m.RedrawFigure(400, 300);
  EXPECT_TRUE(AllFinite(plan));
  // XMax takes the finite 1e300, and YMax ignores the -∞ point.
  EXPECT_EQ(f.m.XMax, 1e300);
  EXPECT_EQ(f.m.YMax, 100);
  EXPECT_TRUE(plan.Shapes(TFigureShape::Dot).empty());
  // The NaN mark gets kNotDrawn instead of a screen position, so it has no dot.
  EXPECT_EQ(f.m.Figure(0)->Points[2].dx, TFigureDataPoint::kNotDrawn);
  for (const auto& item : plan.items) {
    for (const auto& p : item.points) {
      // Even with 1e300 stretching the x range, every drawn point stays within 0 … 400.
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, 400);
    }
  }
}

TEST(MegaFigureModel, TooManyRingsAreReportedAndStopped) {
  Figure f;
  f.m.SetGridStep(0);  // raised to 5 at drawing
  f.m.AddXYCI(-100, -100, kRed, 0);
  f.m.AddXYCI(100, 100, kRed, 0);
  const TFigurePlan plan = f.m.RedrawFigure(12000, 4000);
  EXPECT_EQ(f.m.GridStep(), 5);
  // Drawing stops at 1000 rings and reports that only once.
  EXPECT_EQ(plan.Shapes(TFigureShape::Circle).size(), 1000u);
  ASSERT_EQ(f.reports.size(), 1u);
  // The vertical centring offset: the data fill the height.
  EXPECT_EQ(f.reports[0], "oops! 0");
}

TEST(MegaFigureModel, ListIndexRules) {
  struct Case {
    const char* name;
    void (*act)(TMegaFigureModel&);
    int lists;
    int pointsOfList0;
  };
  // A missing list is created only at index 0. Other indices outside the range are ignored, and
  // deleting a list shifts the later ones down.
  const Case cases[] = {
      {"adding to list 0 of an empty figure creates it",
       [](TMegaFigureModel& m) { m.AddXYCI(1, 2, 0, 0); }, 1, 1},
      {"adding to list 1 of an empty figure does nothing",
       [](TMegaFigureModel& m) { m.AddXYCI(1, 2, 0, 1); }, 0, -1},
      {"adding to a negative list does nothing",
       [](TMegaFigureModel& m) { m.AddXYCMI(1, 2, 0, 1, -1, "a"); }, 0, -1},
      {"asking the count of list 0 creates it",
       [](TMegaFigureModel& m) { EXPECT_EQ(m.GetFigureCount(0), 0); }, 1, 0},
      {"asking the count of list 3 creates nothing",
       [](TMegaFigureModel& m) { EXPECT_EQ(m.GetFigureCount(3), 0); }, 0, -1},
      {"setting the count of list 0 creates it",
       [](TMegaFigureModel& m) { m.SetFigureCount(0, 7); }, 1, 0},
      {"setting the count empties whatever the value",
       [](TMegaFigureModel& m) {
         m.AddXYCI(1, 2, 0, 0);
         m.AddXYCI(3, 4, 0, 0);
         m.SetFigureCount(0, 1);
       },
       1, 0},
      {"added lists count on",
       [](TMegaFigureModel& m) {
         EXPECT_EQ(m.AddFigure(), 0);
         EXPECT_EQ(m.AddFigure(), 1);
         m.AddXYCI(1, 2, 0, 1);
         EXPECT_EQ(m.GetFigureCount(1), 1);
       },
       2, 0},
      {"deleting outside does nothing",
       [](TMegaFigureModel& m) {
         m.AddXYCI(1, 2, 0, 0);
         m.DeleteFigure(-1);
         m.DeleteFigure(1);
       },
       1, 1},
      {"deleting a list moves the later ones down",
       [](TMegaFigureModel& m) {
         m.AddFigure();
         m.AddFigure();
         m.AddXYCI(1, 2, 0, 1);
         m.DeleteFigure(0);
       },
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMegaFigureModel m;
    c.act(m);
    // A pointsOfList0 of -1 means there is no list 0 to inspect.
    EXPECT_EQ(m.FiguresCount(), c.lists);
    if (c.pointsOfList0 >= 0) {
      EXPECT_EQ(m.Figure(0)->Count(), c.pointsOfList0);
    }
  }
}

TEST(MegaFigureModel, PressFindsTheNearestMark) {
  Figure f;
  f.m.AddXYCI(0, 0, kRed, 0);
  f.m.AddXYCMI(1000, 1000, kRed, 1, 0, "1 km");
  f.m.AddXYCI(2000, 0, kRed, 0);
  f.m.AddFigure();
  f.m.AddXYCI(0, 2000, kBlue, 1);
  f.m.AddXYCMI(2000, 2000, kBlue, 0, 1, "2 km");
  // Before any redraw no point has screen coordinates, so no mark is found.
  EXPECT_EQ(f.m.FindNearest(10, 10).NMG, -1);  // nothing drawn yet
  f.m.RedrawFigure(300, 300);
  const auto& mark = f.m.Figure(1)->Points[1];
  // Pressing 3 right and 4 below the mark gives a distance of √(9 + 16) = 5.
  const TFigureHit hit = f.m.FindNearest(mark.dx + 3, mark.dy + 4);
  EXPECT_EQ(hit.NMG, 1);
  EXPECT_EQ(hit.NMI, 1);
  EXPECT_DOUBLE_EQ(hit.NPM, 5);
  EXPECT_EQ(hit.NG, 1);
  EXPECT_EQ(hit.NI, 1);
  // Near an unmarked point: that is the nearest point, the mark further off.
  const TFigureHit plain = f.m.FindNearest(290, 290);
  EXPECT_EQ(plain.NG, 0);
  EXPECT_EQ(plain.NI, 2);
  // The unmarked point at list 0, index 2 lies nearer than any mark.
  EXPECT_LT(plain.NPD, plain.NPM);
}

TEST(MegaFigureModel, PressWithoutMarksFindsNone) {
  Figure f;
  f.m.AddXYCI(0, 0, kRed, 0);
  f.m.AddXYCI(10, 10, kRed, 0);
  f.m.RedrawFigure(200, 200);
  const TFigureHit hit = f.m.FindNearest(50, 50);
  // Without marks, NMG and NMI stay -1 and NPM stays 0.
  EXPECT_EQ(hit.NMG, -1);
  EXPECT_EQ(hit.NMI, -1);
  EXPECT_EQ(hit.NPM, 0);
  EXPECT_EQ(hit.NG, 0);
}

TEST(MegaFigureModel, LongCaptionStaysBounded) {
  Figure f;
  // 10000 characters at 6 pixels each measure 60000 pixels, against a 200-pixel figure.
  f.m.SetCaption(std::string(10000, 'W'));
  f.m.AddXYCI(0, 0, kRed, 0);
  f.m.AddXYCI(10, 10, kRed, 0);
  const TFigurePlan plan = f.m.RedrawFigure(200, 200);
  ASSERT_EQ(plan.Texts(TFigureTextKind::Caption).size(), 1u);
  EXPECT_TRUE(AllFinite(plan));
}

TEST(MegaFigureModel, PropertiesAskForARedraw) {
  TMegaFigureModel m;
  m.RedrawFigure(100, 100);
  ASSERT_FALSE(m.isNeedRedraw);
  // Writing the value already set doesn't ask for a redraw; a changed axis or a new point does.
  m.SetGridStep(50);  // unchanged
  EXPECT_FALSE(m.isNeedRedraw);
  TFigureAxisParams axis;
  axis.Active = true;
  m.SetAxisBottom(axis);
  EXPECT_TRUE(m.isNeedRedraw);
  m.RedrawFigure(100, 100);
  m.AddXYCI(1, 1, 0, 0);
  EXPECT_TRUE(m.isNeedRedraw);
}

TEST(MegaFigureModel, CartesianGridAndHoverReadOut) {
  Figure f;
  f.m.SetGridType(gtDecart);
  f.m.AddXYCI(-100, -100, kRed, 0);
  f.m.AddXYCI(100, 100, kRed, 0);
  // 221 pixels: an area of 200 for 200 m, one pixel a metre.
  f.m.RedrawFigure(221, 221);
  // Scale is pixels per metre, as the ring labels divide by it; here it is 1.
  ASSERT_EQ(f.m.Scale(), 1);
  // Hovering at the origin reads 0, 0, which ShortFloatFormat writes with five decimals.
  f.m.SetMouse(true, static_cast<int>(f.m.Origin().x), static_cast<int>(f.m.Origin().y));
  const TFigurePlan plan = f.m.RedrawFigure(221, 221);
  // The Cartesian grid draws lines, not rings.
  EXPECT_TRUE(plan.Shapes(TFigureShape::Circle).empty());
  EXPECT_GT(plan.Shapes(TFigureShape::Line).size(), 4u);
  const auto hover = plan.Texts(TFigureTextKind::Hover);
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_EQ(hover[0]->text, "X: 0.00000  Y: 0.00000");
  f.m.SetMouse(false, 0, 0);
  // With the mouse out there is no hover text.
  EXPECT_TRUE(f.m.RedrawFigure(221, 221).Texts(TFigureTextKind::Hover).empty());
}

}  // namespace
