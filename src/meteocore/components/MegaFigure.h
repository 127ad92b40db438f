// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trajectory figure: point lists drawn as polylines over a polar grid
// centred on the origin, with labelled range rings, marked and captioned
// points, and a press reporting the nearest mark. The lists, properties
// and layout live in TMegaFigureModel; this widget paints the laid-out
// shapes from an off-screen image and forwards the mouse. GUI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string_view>

#include "components/MegaFigureModel.h"

class TMegaFigure : public QWidget {
  Q_OBJECT
 public:
  // TOnMouseDownProc: the press, the nearest point (NG list, NI index, NPD
  // distance) and the nearest marked point (NMG, NMI, NPM; -1, -1, 0 when
  // there is none).
  using TOnMouseDownProc =
      std::function<void(TMegaFigure* sender, int X, int Y, Qt::MouseButton button, int NG, int NI,
                         int NMG, int NMI, double NPD, double NPM)>;

  explicit TMegaFigure(QWidget* parent = nullptr);

  // The lists and the properties; after writing through it, invalidateall().
  TMegaFigureModel& Model() { return model_; }
  const TMegaFigureModel& Model() const { return model_; }

  // Properties (writing one redraws).
  void SetGridType(TFigureGridType v) {
    Apply([&] { model_.SetGridType(v); });
  }
  void SetGridStep(int v) {
    Apply([&] { model_.SetGridStep(v); });
  }
  void SetDrawAxes(bool v) {
    Apply([&] { model_.SetDrawAxes(v); });
  }
  void SetAxesStyle(TFigurePenStyle v) {
    Apply([&] { model_.SetAxesStyle(v); });
  }
  void SetGridColor(const QColor& c) {
    Apply([&] { model_.SetGridColor(c.rgb() & 0xFFFFFFu); });
  }
  void SetGridStyle(TFigurePenStyle v) {
    Apply([&] { model_.SetGridStyle(v); });
  }
  void SetLineWidth(int v) {
    Apply([&] { model_.SetLineWidth(v); });
  }
  void SetCaption(const QString& v) {
    Apply([&] { model_.SetCaption(v.toStdString()); });
  }
  void SetAxisLeft(const TFigureAxisParams& v) {
    Apply([&] { model_.SetAxisLeft(v); });
  }
  void SetAxisTop(const TFigureAxisParams& v) {
    Apply([&] { model_.SetAxisTop(v); });
  }
  void SetAxisRight(const TFigureAxisParams& v) {
    Apply([&] { model_.SetAxisRight(v); });
  }
  void SetAxisBottom(const TFigureAxisParams& v) {
    Apply([&] { model_.SetAxisBottom(v); });
  }
  void SetUseFulscreenForm(bool v) { model_.SetUseFulscreenForm(v); }
  // The ring labels' decimal separator; the default locale's unless set.
  void SetDecimalSeparator(const QString& sep);
  void SetOnMouseDown(TOnMouseDownProc f) { onMouseDown_ = std::move(f); }
  // The station passes its assertion hook; by default reports go to stderr.
  void SetAssertReporter(std::function<void(std::string_view)> f) {
    model_.SetAssertReporter(std::move(f));
  }

  // Calls.
  int AddFigure();
  void AddXYCMI(double X, double Y, const QColor& Color, int Marker, int Figure,
                const QString& caption);
  void AddXYCI(double X, double Y, const QColor& Color, int Figure);
  int GetFigureCount(int Index);
  void SetFigureCount(int Index, int Value);
  void DeleteFigure(int Figureindex);
  // Marks the picture for a redraw and paints.
  void invalidateall();

  // The image of the last painting.
  const QImage& Buf() const { return buf_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  template <class F>
  void Apply(F change) {
    change();
    if (model_.isNeedRedraw) update();
  }
  void OpenFullScreenCopy();

  TMegaFigureModel model_;
  QImage buf_;
  bool ownSeparator_ = false;
  TOnMouseDownProc onMouseDown_;
};
