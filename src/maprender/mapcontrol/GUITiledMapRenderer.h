// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TGUITiledMapRenderer: the map as a control. It owns a tile renderer whose
// image is 256 pixels wider and higher than the control (tiles beyond the
// edges are ready when the user drags), repaints on a 20 ms tick, pans and
// zooms with mouse, wheel and keys, draws the polylines (the sonde's track),
// the icons (station, sonde) and its own small menu over the tiles, and can
// keep a point in view ("follow").
//
// Everything runs on the user interface thread; the renderer's loaders only
// raise its out-of-date flag, which the next tick picks up. Polylines and
// icons have their own locks: the host may change them from other code.

#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapcontrol/IntegratedMenu.h"
#include "mapcore/MapPolylines.h"
#include "mapdraw/MapTilesRenderer.h"

class TMapIconClass;

// The text of the menu item that becomes the list of map types.
inline constexpr const char* kTilesSelectorCaption = "<TILES_SELECTOR>";
inline constexpr const char* kTilesSelectorTitle = "Тип карты";
// Pixels the renderer's image reaches beyond each edge of the control.
inline constexpr int kMapOverscan = 128;
inline constexpr int kMapTickMs = 20;

class TGUITiledMapRenderer : public QWidget {
 public:
  explicit TGUITiledMapRenderer(QWidget* parent = nullptr, TMapRendererSettings settings = {});
  ~TGUITiledMapRenderer() override;

  // --- published properties
  void SetActive(bool v);
  bool Active() const { return FActive; }
  void SetTileSource(int index);
  int TileSource() const;
  QStringList TileSources() const;
  void Setimenu_backcolor(QRgb c);
  QRgb imenu_backcolor() const { return menu_.Style.BackColor; }
  void Setimenurect(const QRect& r);
  QRect imenurect() const { return menu_.Style.Button; }
  void SetimenuFont(const QFont& f, const QColor& colour);
  void SetimenuHoverFont(const QFont& f, const QColor& colour);
  double MapCenterLat() const { return Map->Lat(); }
  double MapCenterLon() const { return Map->Lon(); }
  // Limited to the renderer's zoom range (0 .. 30, or the source's).
  void SetMapZoom(int z);
  int MapZoom() const { return Map->Zoom(); }
  void SetMapZoomMin(int z);
  int MapZoomMin() const { return Map->ZoomMin(); }
  double MapMouseLat() const { return MouseLat; }
  double MapMouseLon() const { return MouseLon; }
  int LoadingQueueSize() { return Map->LoadingQueueLength(); }
  void SetNetworkParams(std::shared_ptr<TMapNetworkParams> params);
  std::shared_ptr<TMapNetworkParams> NetworkParams() const { return Network; }
  void SetPointViewMargin(int m) { FPointViewMargin = m; }
  int PointViewMargin() const { return FPointViewMargin; }
  std::function<void()> OnMapMoveByUserMouse;
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseUp, OnMouseMove;
  std::function<void(const std::string&)> OnDbgMsg;
  // The user picked a map type in the menu (the host stores the choice).
  std::function<void(int index)> OnTileSourceSelected;
  // The menu drawn inside the map (the host's object; not owned).
  void SetIntegratedMenu(QMenu* menu);
  QMenu* IntegratedMenu() const { return menu_.Menu(); }
  // The control-sized picture shown on the screen.
  const QImage& BufCanvas() const { return Buf; }

  // --- calls
  void SetMapCenter(double Lat, double Lon);
  void MovePixels(int dx, int dy);
  // Keeps the point in view (done by the next ticks).
  void MoveMapToPointView(double Lat, double Lon);
  void mouseCancel();
  void IconAdd(TMapIconClass* icon);
  // Takes the icon off the list; the caller owns it then.
  void IconDelete(TMapIconClass* icon);
  TMapIconClass* IconAddFromFile(const QString& FileName);
  int IconIndex(TMapIconClass* icon);
  TMapIconClass* IconFromIndex(int index);
  TMapPolylineActions PolyLine(int index) { return MapLines.PolyLine(index); }
  TMapPolylines& Polylines() { return MapLines; }
  void LoadSquareTiles(double LatLeft, double LonTop, double LatRight, double LonBottom,
                       int ZoomFrom, int ZoomTo);
  TTileSource* AddTileSrc(const std::string& Name, const std::vector<std::string>& Urls,
                          std::int32_t maxzoom, std::int32_t TileSize);
  void DebgMsg(const std::string& msg);
  // One step of the 20 ms timer (public so that tests step it by hand).
  void tick();
  void MarkForRebuild() { NeedRebuildMainBuf = true; }

  TMapTilesRenderer& Renderer() { return *Map; }
  TIntegratedMenu& Menu() { return menu_; }
  bool ZoomAnimating() const { return ZoomAnim != 0; }
  bool Dragging() const { return MapMoving; }
  // Control pixel of a point, by the last repaint.
  QPoint ToControl(double Lat, double Lon) const;
  // Renderer pixel of the control's top-left corner.
  QPoint Overscan() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

 private:
  friend class TMapIconClass;
  void IconListAdd(TMapIconClass* icon);
  void IconListRemove(TMapIconClass* icon);
  void DoZoom(int delta, bool Centerzoom);
  void DrawZoomStep();
  void RebuildBuf();
  void DrawOverlays(QPainter& p, bool withPolylines);
  void DrawPolylines(QPainter& p);
  void DrawIcons(QPainter& p);
  void KeepPointInView();
  void ResizeRenderer();
  void FillTilesSelector();
  QAction* FindTilesSelector(QMenu* menu) const;

  QImage Buf;
  bool FRealActive = false;
  bool FActive = false;
  QTimer Repainter;
  std::unique_ptr<TMapTilesRenderer> Map;
  double FNeedMapLat = 0, FNeedMapLon = 0;
  bool MapMoving = false;
  QPoint MapLastMove;
  double MouseLat = 0, MouseLon = 0;
  bool NeedRebuildMainBuf = true;
  int ZoomAnim = 0;
  bool ZoomingIn = false;
  QImage BeforeZoom;
  int ZoomX = 0, ZoomY = 0;
  short ArrowDX = 0, ArrowDY = 0;
  TMapPolylines MapLines;
  std::uint64_t drawnLinesVersion_ = 0;
  TIntegratedMenu menu_;
  QPointer<QAction> tilesSelector_;
  QPointer<QMenu> tilesSelectorMenu_;
  bool mmtpv = false;
  double mmtpvLat = 0, mmtpvLon = 0;
  std::shared_ptr<TMapNetworkParams> Network;
  int FPointViewMargin = 0;
  std::recursive_mutex IconCS;
  std::vector<TMapIconClass*> IconList;
};
