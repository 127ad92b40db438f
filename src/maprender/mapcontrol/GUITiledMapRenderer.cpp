// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcontrol/GUITiledMapRenderer.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/StationPaths.h"
#include "mapcontrol/MapIcon.h"

// The timer is only set up here; SetActive(true) starts it. The widget may still be 0×0 before
// layout, so Buf is made at least 1×1 and grey until the first rebuild.
TGUITiledMapRenderer::TGUITiledMapRenderer(QWidget* parent, TMapRendererSettings settings)
    : QWidget(parent), Map(std::make_unique<TMapTilesRenderer>(std::move(settings))) {
  Map->SetCachePath((GetStationRoot() / "mapdata").string() + "/");
  Map->SetZoom(3);
  Map->SetLatLon(0, 0);
  Repainter.setInterval(kMapTickMs);
  connect(&Repainter, &QTimer::timeout, this, [this] { tick(); });
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  Buf = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  Buf.fill(Qt::lightGray);
}

TGUITiledMapRenderer::~TGUITiledMapRenderer() {
  // The timer stops first, so no tick runs on a half-destroyed control.
  Repainter.stop();
  menu_.Close();
  // The icon list is swapped out under the lock and emptied there, so the icons are deleted
  // outside the lock. Each one is told it no longer belongs to this control before it is deleted.
  std::vector<TMapIconClass*> icons;
  {
    std::lock_guard l(IconCS);
    icons.swap(IconList);
  }
  for (TMapIconClass* icon : icons) {
    icon->owner_ = nullptr;
    delete icon;
  }
  // The renderer goes last, after the icons and the menu that draw over it.
  Map.reset();  // stops the loaders; the cacher saves its index
}

// ------------------------------------------------------------ properties

void TGUITiledMapRenderer::SetActive(bool v) {
  // Activating resizes the renderer to the control plus the overscan, fills the map-type list and
  // forces a full rebuild. Deactivating only stops the timer; the last picture stays on screen.
  FActive = v;
  FRealActive = v;
  if (FRealActive) {
    ResizeRenderer();
    FillTilesSelector();
    NeedRebuildMainBuf = true;
    Repainter.start();
  } else {
    Repainter.stop();
  }
}

void TGUITiledMapRenderer::SetTileSource(int index) {
  // Nothing is drawn here; the next tick rebuilds the picture.
  Map->SetTileSrc(index);
  NeedRebuildMainBuf = true;
}

int TGUITiledMapRenderer::TileSource() const {
  return Map->TileSrc();
}

QStringList TGUITiledMapRenderer::TileSources() const {
  QStringList names;
  for (int i = 0; i < Map->TilesSrcCount(); ++i)
    names << QString::fromStdString(Map->GetTileFromTilesList(i)->Name);
  return names;
}

void TGUITiledMapRenderer::Setimenu_backcolor(QRgb c) {
  // The alpha byte of the QRgb is dropped; only the low 24 colour bits are kept.
  menu_.Style.BackColor = c & 0xFFFFFF;
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::Setimenurect(const QRect& r) {
  menu_.Style.Button = r;
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::SetimenuFont(const QFont& f, const QColor& colour) {
  menu_.Style.Font = f;
  menu_.Style.FontColor = colour;
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::SetimenuHoverFont(const QFont& f, const QColor& colour) {
  menu_.Style.HoverFont = f;
  menu_.Style.HoverFontColor = colour;
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::SetMapZoom(int z) {
  Map->SetZoom(z);
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::SetMapZoomMin(int z) {
  Map->SetZoomMin(z);
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::SetNetworkParams(std::shared_ptr<TMapNetworkParams> params) {
  // A copy of the pointer is kept for NetworkParams() while the renderer gets its own.
  Network = params;
  Map->SetNetworkParams(std::move(params));
}

void TGUITiledMapRenderer::SetIntegratedMenu(QMenu* menu) {
  menu_.SetMenu(menu);
  // The cached selector belonged to the previous menu. It is looked up again only while active;
  // otherwise SetActive does it later.
  tilesSelector_ = nullptr;
  if (FRealActive) FillTilesSelector();
  NeedRebuildMainBuf = true;
}

QAction* TGUITiledMapRenderer::FindTilesSelector(QMenu* menu) const {
  // Depth first through the menu and all its submenus; the first action whose text is the
  // placeholder caption wins.
  if (menu == nullptr) return nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == QString::fromUtf8(kTilesSelectorCaption)) return a;
    if (QAction* found = FindTilesSelector(a->menu())) return found;
  }
  return nullptr;
}

void TGUITiledMapRenderer::FillTilesSelector() {
  // The first fill renames the placeholder to the title, so a second search would no longer find
  // it. The QPointer cache keeps it, and becomes null if the host deletes the action. The submenu
  // is made once, then cleared and rebuilt on each call, so repeated calls never duplicate
  // entries. Each entry captures its own index.
  if (menu_.Menu() == nullptr) return;
  if (tilesSelector_ == nullptr) tilesSelector_ = FindTilesSelector(menu_.Menu());
  if (tilesSelector_ == nullptr) return;
  tilesSelector_->setText(QString::fromUtf8(kTilesSelectorTitle));
  QMenu* sub = tilesSelector_->menu<QMenu*>();
  if (sub == nullptr) {
    sub = new QMenu(menu_.Menu());
    tilesSelector_->setMenu(sub);
  }
  sub->clear();
  for (int i = 0; i < Map->TilesSrcCount(); ++i) {
    QAction* a = sub->addAction(QString::fromStdString(Map->GetTileFromTilesList(i)->Name));
    connect(a, &QAction::triggered, this, [this, i] {
      SetTileSource(i);
      if (OnTileSourceSelected) OnTileSourceSelected(i);
    });
  }
  tilesSelectorMenu_ = sub;
}

// ------------------------------------------------------------ calls

void TGUITiledMapRenderer::SetMapCenter(double Lat, double Lon) {
  FNeedMapLat = Lat;
  FNeedMapLon = Lon;
  Map->SetLatLon(Lat, Lon);
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::MovePixels(int dx, int dy) {
  Map->MovePixels(dx, dy);
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::MoveMapToPointView(double Lat, double Lon) {
  // Only the point is stored; KeepPointInView on the next tick moves the map.
  mmtpvLat = Lat;
  mmtpvLon = Lon;
  mmtpv = true;
}

void TGUITiledMapRenderer::mouseCancel() {
  MapMoving = false;
}

void TGUITiledMapRenderer::IconListAdd(TMapIconClass* icon) {
  {
    std::lock_guard l(IconCS);
    // Adding an icon twice is a no-op. The rebuild flag is set outside the lock.
    if (std::find(IconList.begin(), IconList.end(), icon) != IconList.end()) return;
    IconList.push_back(icon);
  }
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::IconListRemove(TMapIconClass* icon) {
  {
    std::lock_guard l(IconCS);
    std::erase(IconList, icon);
  }
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::IconAdd(TMapIconClass* icon) {
  if (icon == nullptr) return;
  // An icon with another owner goes through its own SetOwner. One that already names this control
  // is only put back on the list.
  if (icon->Owner() != this)
    icon->SetOwner(this);
  else
    IconListAdd(icon);
}

void TGUITiledMapRenderer::IconDelete(TMapIconClass* icon) {
  if (icon == nullptr) return;
  IconListRemove(icon);
  // The owner is cleared only if it is this control, so an icon that has moved elsewhere keeps its
  // new owner.
  if (icon->owner_ == this) icon->owner_ = nullptr;
}

TMapIconClass* TGUITiledMapRenderer::IconAddFromFile(const QString& FileName) {
  return TMapIconClass::CreateFromFile(this, FileName);
}

int TGUITiledMapRenderer::IconIndex(TMapIconClass* icon) {
  std::lock_guard l(IconCS);
  const auto it = std::find(IconList.begin(), IconList.end(), icon);
  // Returns -1 for an icon that is not on the list, including null.
  return it == IconList.end() ? -1 : static_cast<int>(it - IconList.begin());
}

TMapIconClass* TGUITiledMapRenderer::IconFromIndex(int index) {
  std::lock_guard l(IconCS);
  if (index < 0 || index >= static_cast<int>(IconList.size())) return nullptr;
  return IconList[static_cast<std::size_t>(index)];
}

void TGUITiledMapRenderer::LoadSquareTiles(double LatLeft, double LonTop, double LatRight,
                                           double LonBottom, int ZoomFrom, int ZoomTo) {
  Map->LoadSquareTiles(LatLeft, LonTop, LatRight, LonBottom, ZoomFrom, ZoomTo);
}

TTileSource* TGUITiledMapRenderer::AddTileSrc(const std::string& Name,
                                              const std::vector<std::string>& Urls,
                                              std::int32_t maxzoom, std::int32_t TileSize) {
  TTileSource* src = Map->AddTileSrc(Name, Urls, maxzoom, TileSize);
  // A selector filled before keeps up with the list.
  if (src != nullptr && tilesSelectorMenu_ != nullptr) FillTilesSelector();
  return src;
}

void TGUITiledMapRenderer::DebgMsg(const std::string& msg) {
  if (!OnDbgMsg) return;
  try {
    OnDbgMsg(msg);
  } catch (...) {
    // The diagnostic callback must never break the map.
  }
}

QPoint TGUITiledMapRenderer::Overscan() const {
  // The control's area is centred in the renderer's image: 128 pixels in
  // from each edge, or more while the image is held at its minimum size.
  return QPoint((Map->Width() - width()) / 2, (Map->Height() - height()) / 2);
}

// Renderer pixels minus the overscan. For example, renderer pixel (628, 428) with overscan (128,
// 128) gives control pixel (500, 300).
QPoint TGUITiledMapRenderer::ToControl(double Lat, double Lon) const {
  int x = 0, y = 0;
  Map->LatLonToPixelsXY(Lat, Lon, x, y);
  const QPoint ov = Overscan();
  return QPoint(x - ov.x(), y - ov.y());
}

void TGUITiledMapRenderer::ResizeRenderer() {
  // An inactive control leaves the renderer's size alone until SetActive(true) resizes it.
  if (FRealActive) Map->Resize(width() + 2 * kMapOverscan, height() + 2 * kMapOverscan);
}

// ------------------------------------------------------------ the tick

void TGUITiledMapRenderer::tick() {
  // While a zoom animation runs, a tick draws only the next step. Panning, follow and repaint all
  // wait.
  if (ZoomAnim >= 1) {
    DrawZoomStep();
    return;
  }
  // Held arrows pan 16 pixels per 20 ms tick. Losing focus means the key release may never arrive,
  // so the motion is stopped instead.
  if (ArrowDX != 0 || ArrowDY != 0) {
    if (hasFocus()) {
      Map->MovePixels(16 * ArrowDX, 16 * ArrowDY);
    } else {
      ArrowDX = 0;
      ArrowDY = 0;
    }
  }
  if (mmtpv) KeepPointInView();
  // The loaders only raise this flag; the repaint and the rebuild of the visible picture happen
  // here, on the user interface thread.
  if (Map->MainBufNeedRepaint()) {
    Map->PaintMap(false);
    NeedRebuildMainBuf = true;
  }
  // A changed polyline version is enough to force a rebuild even when no tiles changed.
  if (MapLines.Version() != drawnLinesVersion_) NeedRebuildMainBuf = true;
  if (NeedRebuildMainBuf) RebuildBuf();
}

void TGUITiledMapRenderer::KeepPointInView() {
  // The flag is cleared first and set again only if the centre moved. Following therefore repeats
  // each tick until the point sits inside the margins.
  mmtpv = false;
  if (Map->TileSrc() < 0) return;  // no tiles, no pixels to measure with
  // The renderer is repainted first, so the pixel conversions below match the current centre.
  if (Map->MainBufNeedRepaint()) Map->PaintMap(true);
  const QPoint p = ToControl(mmtpvLat, mmtpvLon);
  const QPoint ov = Overscan();
  const int W = width(), H = height(), M = FPointViewMargin;
  double newLat = Map->Lat(), newLon = Map->Lon();
  double lat = 0, lon = 0;
  // The column and row that become the centre, so that the point ends up
  // 2 pixels inside the margin. A control too small for two margins
  // centres the point instead (it would swing from one margin to the other).
  auto target = [](int v, int size, int margin, int& centreAt) {
    // Example: W=800, M=50, point at x=20. The new centre column is 400+20-50-2=368, so the view
    // shifts 32 pixels and the point lands at 52. At x=790 the column is 790+52-400=442 and the
    // point lands at 748. With W=90 (under 104) the point is centred unless it is within 2 pixels
    // of 45.
    if (size < 2 * margin + 4) {
      if (std::abs(v - size / 2) <= 2) return false;
      centreAt = v;
      return true;
    }
    if (v < margin) {
      centreAt = size / 2 + v - margin - 2;
      return true;
    }
    if (v > size - margin) {
      centreAt = v + margin + 2 - size / 2;
      return true;
    }
    return false;
  };
  int col = 0, row = 0;
  // The middle row is used for the horizontal check and the middle column for the vertical one, so
  // each axis changes only its own coordinate.
  if (target(p.x(), W, M, col)) {
    Map->GetLatLonFromPixelXY(col + ov.x(), H / 2 + ov.y(), lat, lon);
    newLon = lon;
  }
  if (target(p.y(), H, M, row)) {
    Map->GetLatLonFromPixelXY(W / 2 + ov.x(), row + ov.y(), lat, lon);
    newLat = lat;
  }
  // Exact comparison: when neither axis needed moving, following stops here.
  if (newLat != Map->Lat() || newLon != Map->Lon()) {
    Map->SetLatLon(newLat, newLon);
    NeedRebuildMainBuf = true;
    mmtpv = true;  // looked at again next tick
  }
}

void TGUITiledMapRenderer::RebuildBuf() {
  // Buf is reallocated only on a size change, and never to an empty size.
  if (Buf.size() != size() && !size().isEmpty()) Buf = QImage(size(), QImage::Format_RGB32);
  QPainter p(&Buf);
  const QPoint ov = Overscan();
  Map->CopyMainBufToCanvas(p, ov.x(), ov.y(), Buf.width(), Buf.height());
  DrawOverlays(p, true);
  p.end();
  // The flag is cleared only after the copy and the overlays are drawn. update() just schedules
  // paintEvent.
  NeedRebuildMainBuf = false;
  update();
}

void TGUITiledMapRenderer::DrawOverlays(QPainter& p, bool withPolylines) {
  if (withPolylines) DrawPolylines(p);
  DrawIcons(p);
  menu_.Draw(p);
}

// ------------------------------------------------------------ zoom

void TGUITiledMapRenderer::DoZoom(int delta, bool Centerzoom) {
  // Ignored while an animation runs or for a zero delta. Any other delta changes the zoom by
  // exactly one level.
  if (ZoomAnim != 0 || delta == 0) return;
  BeforeZoom = Buf.copy();
  const int old = Map->Zoom();
  const QPoint ov = Overscan();
  // The anchor is the control's centre or the last mouse position; the renderer takes it in its
  // own pixels, hence the overscan.
  const QPoint at = Centerzoom ? QPoint(width() / 2, height() / 2) : MapLastMove;
  if (Map->MainBufNeedRepaint()) Map->PaintMap(true);
  Map->ChangeZoom(old + (delta > 0 ? 1 : -1), at.x() + ov.x(), at.y() + ov.y(), Centerzoom);
  Map->PaintMap(false);
  // At a zoom limit the level stays the same, so the snapshot is dropped and no animation starts.
  if (Map->Zoom() == old) {
    BeforeZoom = QImage();
    return;
  }
  ZoomAnim = 1;
  ZoomX = at.x();
  ZoomY = at.y();
  ZoomingIn = delta > 0;
}

void TGUITiledMapRenderer::DrawZoomStep() {
  // Zooming out is not animated: straight to the last step, the old view
  // unscaled under the new tiles.
  if (!ZoomingIn && ZoomAnim == 1) ZoomAnim = 2;
  // ZoomAnim runs 1, 2, 0 over successive ticks.
  const int W = Buf.width(), H = Buf.height();
  QPainter p(&Buf);
  if (ZoomingIn && !BeforeZoom.isNull()) {
    const int k = ZoomAnim + 1;  // 5/3, then 2
    // The offset keeps the anchor fixed while the old view scales. With ZoomX=300 and k=3, the
    // left edge is -300 and the width is doubled, so pixel 300 maps to -300+600=300.
    const QRect target(-static_cast<int>(std::lround(k * ZoomX / 3.0)),
                       -static_cast<int>(std::lround(k * ZoomY / 3.0)),
                       W + static_cast<int>(std::lround(k * W / 3.0)),
                       H + static_cast<int>(std::lround(k * H / 3.0)));
    p.drawImage(target, BeforeZoom);
  } else if (!BeforeZoom.isNull()) {
    p.drawImage(0, 0, BeforeZoom);
  }
  if (ZoomAnim == 2) {
    // Tiles already loaded cover the enlarged old view.
    const QPoint ov = Overscan();
    // The renderer's image is written only under its lock.
    Map->MainBufLock();
    {
      QPainter rp(&Map->MainBuf());
      rp.drawImage(ov, Buf);
    }
    Map->MainBufUnLock();
    Map->PaintMap(false);
  }
  DrawIcons(p);
  menu_.Draw(p);
  p.end();
  // After step 2 the counter wraps to 0. The snapshot is then freed, and the next tick does a full
  // rebuild with polylines, which the animation steps leave out.
  ZoomAnim = (ZoomAnim + 1) % 3;
  update();
  if (ZoomAnim == 0) {
    BeforeZoom = QImage();
    NeedRebuildMainBuf = true;
  }
}

// ------------------------------------------------------------ input

void TGUITiledMapRenderer::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The old picture is not scaled; grey shows until the next tick's rebuild.
  Buf = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  Buf.fill(Qt::lightGray);
  ResizeRenderer();
  NeedRebuildMainBuf = true;
}

void TGUITiledMapRenderer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // All drawing happens in RebuildBuf and DrawZoomStep; the paint only copies the finished
  // picture.
  p.drawImage(0, 0, Buf);
}

void TGUITiledMapRenderer::wheelEvent(QWheelEvent* e) {
  if (!FRealActive) return;
  const QPoint pos = e->position().toPoint();
  const int delta = e->angleDelta().y();
  // An open menu takes the wheel first, scrolling 3 steps against the wheel's sign. Only when it
  // declines does the map zoom at the pointer.
  if (menu_.IsOpen() && menu_.Wheel(pos, delta > 0 ? -3 : 3, size())) {
    RebuildBuf();
    e->accept();
    return;
  }
  MapLastMove = pos;
  // One level per wheel message, whatever its size.
  DoZoom(delta, false);
  e->accept();
}

void TGUITiledMapRenderer::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!FRealActive) return;
  MapLastMove = e->position().toPoint();
  DoZoom(1, false);
}

void TGUITiledMapRenderer::mousePressEvent(QMouseEvent* e) {
  // Focus is taken so the arrow keys reach the map. A press on the menu button, or any press while
  // the menu is open, goes to the menu and starts no drag.
  if (FRealActive && e->button() == Qt::LeftButton) {
    const QPoint pos = e->position().toPoint();
    setFocus();
    MapMoving = true;
    MapLastMove = pos;
    menu_.UpdateHover(pos);
    if (!menu_.IsOpen() && menu_.Menu() != nullptr && menu_.ButtonRect().contains(pos)) {
      menu_.OpenRoot(size());
      MapMoving = false;
      RebuildBuf();
    } else if (menu_.IsOpen()) {
      menu_.Click(pos, size());
      MapMoving = false;
      RebuildBuf();
    }
  }
  // The host hears every press, even while the control is inactive.
  if (OnMouseDown) OnMouseDown(e);
}

void TGUITiledMapRenderer::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (MapMoving) {
    // The drag pans by the change since the previous event, so MapLastMove must be updated on
    // every move, dragging or not.
    Map->MovePixels(pos.x() - MapLastMove.x(), pos.y() - MapLastMove.y());
    if (OnMapMoveByUserMouse) OnMapMoveByUserMouse();
  }
  MapLastMove = pos;
  const QPoint ov = Overscan();
  // The pointer's coordinates are refreshed on every move, for MapMouseLat and MapMouseLon.
  Map->GetLatLonFromPixelXY(pos.x() + ov.x(), pos.y() + ov.y(), MouseLat, MouseLon);
  if (OnMouseMove) OnMouseMove(e);
  if (menu_.UpdateHover(pos)) RebuildBuf();
}

void TGUITiledMapRenderer::mouseReleaseEvent(QMouseEvent* e) {
  MapMoving = false;
  if (OnMouseUp) OnMouseUp(e);
}

void TGUITiledMapRenderer::keyPressEvent(QKeyEvent* e) {
  const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
  switch (e->key()) {
    case Qt::Key_Left:
      ArrowDX = 1;
      break;
    case Qt::Key_Right:
      ArrowDX = -1;
      break;
    case Qt::Key_Up:
      ArrowDY = 1;
      break;
    case Qt::Key_Down:
      ArrowDY = -1;
      break;
    case Qt::Key_Plus:
      // Only the keypad's plus and minus zoom, centred on the control; the others go to the base
      // class.
      if (!keypad) return QWidget::keyPressEvent(e);
      DoZoom(1, true);
      break;
    case Qt::Key_Minus:
      if (!keypad) return QWidget::keyPressEvent(e);
      DoZoom(-1, true);
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

void TGUITiledMapRenderer::keyReleaseEvent(QKeyEvent* e) {
  // Auto-repeated releases are ignored, so a held key keeps panning until its real release.
  if (e->isAutoRepeat()) return;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      ArrowDX = 0;
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      ArrowDY = 0;
      break;
    default:
      QWidget::keyReleaseEvent(e);
      return;
  }
  e->accept();
}

bool TGUITiledMapRenderer::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      const auto* t = static_cast<QTouchEvent*>(e);
      // Touch is only logged; ignoring it leaves it to arrive as mouse events.
      DebgMsg("multi c:" + std::to_string(t->points().size()));
      e->ignore();  // the platform turns it into mouse events
      return false;
    }
    case QEvent::Gesture:
      // Gestures are only logged and then handled as usual.
      DebgMsg("gesture");
      return QWidget::event(e);
    case QEvent::NativeGesture:
      DebgMsg("notify");
      return QWidget::event(e);
    default:
      return QWidget::event(e);
  }
}
