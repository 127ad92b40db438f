// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual table of the station program: it stores no cell contents,
// only the row count, the column widths and the selection, and asks its
// owner to draw each visible cell into its off-screen image. Row 0 is the
// header and never scrolls; the data rows scroll under it with the table's
// own scroll bar. The rules live in TOwnerDrawTableLogic; this widget
// forwards input to them and paints. GUI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "components/OwnerDrawTableLogic.h"

class QPainter;
class TTickSource;

class TMyOwnerDrawTable : public QWidget {
  Q_OBJECT
 public:
  using TCellDrawEvent = std::function<void(TMyOwnerDrawTable* sender, QPainter* canvas,
                                            const QRect& rect, int row, int col)>;
  using TColMovedEvent = std::function<void(TMyOwnerDrawTable* sender, int from, int to)>;
  using TColResizedEvent = std::function<void(TMyOwnerDrawTable* sender, int col)>;
  using TNotifyEvent = std::function<void(TMyOwnerDrawTable* sender)>;
  using TMouseEvent = std::function<void(TMyOwnerDrawTable* sender, QMouseEvent* event)>;

  explicit TMyOwnerDrawTable(QWidget* parent = nullptr);
  ~TMyOwnerDrawTable() override;

  // Properties (writing one redraws, except RowHeight).
  int RowCount() const { return L().RowCount(); }
  void SetRowCount(int value) { L().SetRowCount(value); }
  int RowHeight() const { return L().RowHeight(); }
  void SetRowHeight(int value) { L().SetRowHeight(value); }
  int ColCount() const { return L().ColCount(); }
  void SetColCount(int value) { L().SetColCount(value); }
  int ColWidth(int col) const { return L().ColWidth(col); }
  void SetColWidth(int col, int width) { L().SetColWidth(col, width); }
  QColor GridColor() const { return gridColor_; }
  void SetGridColor(const QColor& c);
  int ScrollerWidth() const { return L().ScrollerWidth(); }
  void SetScrollerWidth(int value) { L().SetScrollerWidth(value); }
  QColor ScrollerBorderColor() const { return scrollerBorderColor_; }
  void SetScrollerBorderColor(const QColor& c);
  // The background.
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);
  bool MultiSelect() const { return L().MultiSelect(); }
  void SetMultiSelect(bool value) { L().SetMultiSelect(value); }
  bool Selected(int row) const { return L().Selected(row); }
  void SetSelected(int row, bool value) { L().SetSelected(row, value); }
  int SelectedItem() const { return L().SelectedItem(); }
  void SetSelectedItem(int row) { L().SetSelectedItem(row); }
  int ScrollY() const { return L().ScrollY(); }
  int SCrollYMax() const { return L().SCrollYMax(); }
  TMouseBtnPE MouseAction() const { return L().MouseAction(); }
  // Rows scrolled by one wheel notch (3 for the telemetry tables).
  int WheelRowsPerNotch() const { return L().WheelRowsPerNotch(); }
  void SetWheelRowsPerNotch(int rows) { L().SetWheelRowsPerNotch(rows); }

  // Calls.
  void BeginUpdate() { L().BeginUpdate(); }
  void EndUpdate() { L().EndUpdate(); }
  void ScrollVertocal(std::int64_t delta) { L().ScrollVertocal(delta); }
  void vScrollyDelta(std::int64_t delta) { L().vScrollyDelta(delta); }
  void SelectAll() { L().SelectAll(); }
  void UnSelectAll() { L().UnSelectAll(); }

  // Events.
  void SetOnCellDraw(TCellDrawEvent f) { onCellDraw_ = std::move(f); }
  void SetOnColMoved(TColMovedEvent f) { onColMoved_ = std::move(f); }
  void SetOnColResized(TColResizedEvent f) { onColResized_ = std::move(f); }
  void SetOnSelectionChanged(TNotifyEvent f) { onSelectionChanged_ = std::move(f); }
  void SetOnMouseDown(TMouseEvent f) { onMouseDown_ = std::move(f); }
  void SetOnMouseUp(TMouseEvent f) { onMouseUp_ = std::move(f); }
  void SetOnMouseMove(TMouseEvent f) { onMouseMove_ = std::move(f); }

  // A painter on the off-screen image: the owner may draw over the cells
  // (then update() shows it). Null while the control has no area.
  QPainter* BufCanvas();
  const QImage& BufImage() const { return image_; }

  // The timer of the press-and-hold repeat (a QTimer unless replaced).
  void SetTickSource(std::unique_ptr<TTickSource> source);
  // One step of the press-and-hold repeat (the tick source calls it).
  void tick();

  const TOwnerDrawTableLogic& Logic() const { return L(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Render();
  void DrawGrid(QPainter& p);
  void DrawCells(QPainter& p);
  void DrawDraggedHeader(QPainter& p);
  void DrawScrollBar(QPainter& p);
  void DrawCell(QPainter& p, const QRect& rect, int row, int col);
  void FollowRepeat();

  // The rules, told the widget's size first: a hidden widget gets its
  // resize event only when shown, and scrolling depends on the height.
  TOwnerDrawTableLogic& L() const;

  mutable TOwnerDrawTableLogic logic_;
  QColor gridColor_{Qt::gray};
  QColor scrollerBorderColor_{Qt::gray};
  QColor color_{Qt::white};
  QImage image_;
  std::unique_ptr<QPainter> bufPainter_;
  std::unique_ptr<TTickSource> ticks_;
  int wheelRemainder_ = 0;

  TCellDrawEvent onCellDraw_;
  TColMovedEvent onColMoved_;
  TColResizedEvent onColResized_;
  TNotifyEvent onSelectionChanged_;
  TMouseEvent onMouseDown_, onMouseUp_, onMouseMove_;
};
