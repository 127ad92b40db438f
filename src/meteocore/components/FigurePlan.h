// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one drawing of the trajectory figure puts on its image, in order:
// a list of shapes that the widget paints with a painter and the tests
// read without one. Pixels of the control, y downwards.

#include <string>
#include <vector>

#include "components/FigureData.h"

enum TFigurePenStyle { fpsSolid, fpsDash, fpsDot, fpsDashDot, fpsDashDotDot, fpsClear };

struct TFigurePen {
  TFigureColor color = 0;
  int width = 1;
  TFigurePenStyle style = fpsSolid;
};

struct TFigurePointF {
  double x = 0, y = 0;
};

enum class TFigureShape {
  Frame,     // rectangle x, y, w, h: filled with fill, outlined with pen
  Line,      // points[0] to points[1]
  Circle,    // about points[0], radius; not filled
  Polyline,  // through points, one colour
  Dot,       // filled circle about points[0], radius
  Text,      // text with its top left at x, y; w × h as measured; transparent
};

enum class TFigureTextKind { None, RingLabel, AxisLabel, MarkCaption, NoData, Caption, Hover };

struct TFigurePrimitive {
  TFigureShape shape = TFigureShape::Line;
  TFigurePen pen;
  TFigureColor fill = 0xFFFFFF;
  std::vector<TFigurePointF> points;
  double radius = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;  // UTF-8
  TFigureTextKind kind = TFigureTextKind::None;
};

struct TFigurePlan {
  int width = 0, height = 0;
  std::vector<TFigurePrimitive> items;

  // The texts of one kind, in drawing order.
  std::vector<const TFigurePrimitive*> Texts(TFigureTextKind kind) const {
    std::vector<const TFigurePrimitive*> out;
    for (const auto& p : items)
      if (p.shape == TFigureShape::Text && p.kind == kind) out.push_back(&p);
    return out;
  }
  std::vector<const TFigurePrimitive*> Shapes(TFigureShape shape) const {
    std::vector<const TFigurePrimitive*> out;
    for (const auto& p : items)
      if (p.shape == shape) out.push_back(&p);
    return out;
  }
};
