// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/FigurePlanPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

namespace {

QColor ToQColor(TFigureColor c) {
  // Masking to 24 bits drops any high byte, so every colour is fully opaque.
  return QColor::fromRgb(c & 0xFFFFFFu);
}

Qt::PenStyle ToQtStyle(TFigurePenStyle s) {
  switch (s) {
    case fpsSolid:
      return Qt::SolidLine;
    case fpsDash:
      return Qt::DashLine;
    case fpsDot:
      return Qt::DotLine;
    case fpsDashDot:
      return Qt::DashDotLine;
    case fpsDashDotDot:
      return Qt::DashDotDotLine;
    case fpsClear:
      return Qt::NoPen;
  }
  // This is reached only for a value outside the enum; the pen falls back to solid.
  return Qt::SolidLine;
}

QPen ToQPen(const TFigurePen& pen) {
  // A width of 1 or less becomes Qt's cosmetic width 0, which is one device pixel whatever the
  // transform.
  QPen q(ToQColor(pen.color), pen.width <= 1 ? 0 : pen.width, ToQtStyle(pen.style));
  q.setCapStyle(Qt::RoundCap);
  q.setJoinStyle(Qt::RoundJoin);
  return q;
}

}  // namespace

void PaintFigurePlan(QPainter& p, const TFigurePlan& plan, const QFont& font) {
  // save and restore leave the caller's pen, brush, font and render hints as they were.
  p.save();
  p.setFont(font);
  const QFontMetrics fm(font);
  for (const TFigurePrimitive& item : plan.items) {
    switch (item.shape) {
      case TFigureShape::Frame:
        // Frames, lines and circles are drawn without antialiasing so that grid and border lines
        // stay on whole pixels; polylines and dots turn it on.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(ToQPen(item.pen));
        p.setBrush(ToQColor(item.fill));
        // An outlined drawRect covers w+1 by h+1 pixels, so passing w-1 and h-1 makes the frame
        // fill exactly w by h, e.g. the whole client.
        p.drawRect(item.x, item.y, item.w - 1, item.h - 1);
        break;
      case TFigureShape::Line:
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(ToQPen(item.pen));
        // A Line item must hold two points; points[1] is read without a check.
        p.drawLine(QPointF(item.points[0].x, item.points[0].y),
                   QPointF(item.points[1].x, item.points[1].y));
        break;
      case TFigureShape::Circle:
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(ToQPen(item.pen));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(item.points[0].x, item.points[0].y), item.radius, item.radius);
        break;
      case TFigureShape::Polyline: {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(ToQPen(item.pen));
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(item.points.size()));
        for (const auto& pt : item.points) poly.append(QPointF(pt.x, pt.y));
        p.drawPolyline(poly);
        break;
      }
      case TFigureShape::Dot:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(ToQPen(item.pen));
        p.setBrush(ToQColor(item.fill));
        p.drawEllipse(QPointF(item.points[0].x, item.points[0].y), item.radius, item.radius);
        break;
      case TFigureShape::Text:
        // A text takes its colour from the pen; no brush is set, so nothing is painted behind it.
        p.setPen(ToQColor(item.pen.color));
        // The plan gives the text's top edge, while drawText with a point expects the baseline, so
        // the ascent is added.
        p.drawText(QPointF(item.x, item.y + fm.ascent()), QString::fromStdString(item.text));
        break;
    }
  }
  p.restore();
}

std::function<TFigureTextSize(std::string_view)> FigureTextMeasure(const QFont& font) {
  // The metrics are captured by value, so the returned measure outlives the QFont argument and
  // gives the same width and line height that PaintFigurePlan uses with that font.
  return [fm = QFontMetrics(font)](std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return TFigureTextSize{fm.horizontalAdvance(s), fm.height()};
  };
}
