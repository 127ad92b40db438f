// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MegaFigure.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include "components/FigurePlanPainter.h"

namespace {

TFigureColor ToColor(const QColor& c) {
  // The alpha is dropped because the model keeps only 0xRRGGBB, so a translucent QColor is drawn
  // opaque.
  return c.rgb() & 0xFFFFFFu;
}

// The full-screen copy: the same lists and properties in a window of its
// own; a click or Escape closes it.
class TFullScreenFigure : public TMegaFigure {
 public:
  TFullScreenFigure() {
    // The copy is made with new and has no parent, so deleting it on close is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проекция траектории"));
  }

 protected:
  // This replaces the base press handler, so a press on the copy only closes it and no hit is
  // reported.
  void mousePressEvent(QMouseEvent*) override { close(); }
  // Overridden so that a double click closes the copy instead of opening another full-screen copy.
  void mouseDoubleClickEvent(QMouseEvent*) override { close(); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) close();
  }
};

}  // namespace

TMegaFigure::TMegaFigure(QWidget* parent) : QWidget(parent) {
  // paintEvent blits buf_ over the whole widget whenever the widget has an area, so Qt need not
  // clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking delivers moves without a pressed button; these feed SetMouse for the hover read-out.
  setMouseTracking(true);
  // Set here so that layout before the first paint uses the widget font; paintEvent sets it again
  // to follow font changes.
  model_.SetTextMeasure(FigureTextMeasure(font()));
}

void TMegaFigure::SetDecimalSeparator(const QString& sep) {
  // From now on paintEvent stops replacing the separator with the locale's.
  ownSeparator_ = true;
  Apply([&] { model_.SetDecimalSeparator(sep.toStdString()); });
}

int TMegaFigure::AddFigure() {
  const int index = model_.AddFigure();
  update();
  return index;
}

void TMegaFigure::AddXYCMI(double X, double Y, const QColor& Color, int Marker, int Figure,
                           const QString& caption) {
  model_.AddXYCMI(X, Y, ToColor(Color), Marker, Figure, caption.toStdString());
  update();
}

void TMegaFigure::AddXYCI(double X, double Y, const QColor& Color, int Figure) {
  model_.AddXYCI(X, Y, ToColor(Color), Figure);
  update();
}

int TMegaFigure::GetFigureCount(int Index) {
  return model_.GetFigureCount(Index);
}

void TMegaFigure::SetFigureCount(int Index, int Value) {
  model_.SetFigureCount(Index, Value);
  update();
}

void TMegaFigure::DeleteFigure(int Figureindex) {
  model_.DeleteFigure(Figureindex);
  update();
}

void TMegaFigure::invalidateall() {
  model_.isNeedRedraw = true;
  update();
}

void TMegaFigure::paintEvent(QPaintEvent*) {
  // A new size makes a new image and forces a redraw.
  if (buf_.size() != size()) {
    // An empty size leaves a null image and paintEvent returns without painting; RGB32 has no
    // alpha, which suits the opaque-paint attribute.
    buf_ = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
    model_.isNeedRedraw = true;
  }
  if (buf_.isNull()) return;
  if (model_.isNeedRedraw) {
    // Unless a separator was pinned, the locale is read again at every redraw.
    if (!ownSeparator_) model_.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
    model_.SetTextMeasure(FigureTextMeasure(font()));
    // RedrawFigure clears isNeedRedraw and records the marked points' screen positions that
    // FindNearest later reads; the plan itself is dropped after painting.
    const TFigurePlan plan = model_.RedrawFigure(width(), height());
    QPainter ip(&buf_);
    PaintFigurePlan(ip, plan, font());
  }
  QPainter p(this);
  // When no redraw is pending, for example on an expose, only the cached image is copied to the
  // screen.
  p.drawImage(0, 0, buf_);
}

void TMegaFigure::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The hit uses the positions from the last layout, so it matches the picture on screen.
  const TFigureHit hit = model_.FindNearest(pos.x(), pos.y());
  if (onMouseDown_) {
    onMouseDown_(this, pos.x(), pos.y(), event->button(), hit.NG, hit.NI, hit.NMG, hit.NMI, hit.NPD,
                 hit.NPM);
  }
}

void TMegaFigure::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // SetMouse asks for a redraw only on the Cartesian grid, so in polar mode a move schedules no
  // repaint.
  Apply([&] { model_.SetMouse(true, pos.x(), pos.y()); });
}

void TMegaFigure::enterEvent(QEnterEvent* event) {
  const QPoint pos = event->position().toPoint();
  Apply([&] { model_.SetMouse(true, pos.x(), pos.y()); });
}

void TMegaFigure::leaveEvent(QEvent*) {
  Apply([&] { model_.SetMouse(false, 0, 0); });
}

void TMegaFigure::mouseDoubleClickEvent(QMouseEvent* event) {
  if (model_.UseFulscreenForm()) {
    OpenFullScreenCopy();
    return;
  }
  // Without the full-screen option, the event gets QWidget's default handling.
  QWidget::mouseDoubleClickEvent(event);
}

void TMegaFigure::OpenFullScreenCopy() {
  auto* copy = new TFullScreenFigure;
  // CopyFrom duplicates every list, so later edits to either widget leave the other alone; the
  // press callback is not carried over.
  copy->model_.CopyFrom(model_);
  // The copy may not open a further copy; its own double click closes it anyway.
  copy->model_.SetUseFulscreenForm(false);
  // A pinned separator stays pinned in the copy; its value comes along with CopyFrom.
  copy->ownSeparator_ = ownSeparator_;
  copy->showFullScreen();
}
