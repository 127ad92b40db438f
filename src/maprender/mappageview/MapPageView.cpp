// SPDX-License-Identifier: GPL-3.0-or-later
#include "mappageview/MapPageView.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "flight/DataCollector.h"
#include "mapcontrol/MapIcon.h"
#include "mapcore/SourcesIni.h"

// The map control as the track feeder sees it.
class TMapPageView::TTarget : public TMapTrackTarget {
 public:
  // The target holds a reference to its page, so it must not outlive the page; the page keeps it
  // in target_.
  explicit TTarget(TMapPageView& page) : page_(page) {}
  // Always polyline 0. InitializeSteps makes that index valid, so the feeder must not ask for the
  // track before MapGuiInitialize has run.
  TMapPolylineActions Track() override { return page_.map_->PolyLine(0); }
  // The icon pointer stays null until InitializeSteps has loaded the icons, so calls made earlier
  // are dropped. Visibility is only set when it differs from the current state.
  void SetProbeIcon(double lat, double lon, bool visible) override {
    if (TMapIconClass* icon = page_.probeIcon_) {
      icon->SetLatLon(lat, lon);
      if (icon->isVisible() != visible) icon->SetVisible(visible);
    }
  }
  // Only the position is set, because InitializeSteps already made the station icon visible.
  void SetStationIcon(double lat, double lon) override {
    if (page_.stationIcon_ != nullptr) page_.stationIcon_->SetLatLon(lat, lon);
  }
  // The view is moved so that the point stays inside the margin of 60 pixels set in the
  // constructor.
  void KeepInView(double lat, double lon) override { page_.map_->MoveMapToPointView(lat, lon); }

 private:
  TMapPageView& page_;
};

// The borderless window that covers the screen while the map is shown full
// screen. Closing it gives the map back.
class TMapPageView::TCoveringWindow : public QWidget {
 public:
  // The window has no parent, so it is a top-level window. WA_DeleteOnClose makes closing it free
  // it, and the zero margins let the map fill it edge to edge.
  explicit TCoveringWindow(std::function<void()> onClose)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), onClose_(std::move(onClose)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  // The callback runs before the base handler, so the map is already back on the page before the
  // window, which deletes itself on close, can take its child widgets with it.
  void closeEvent(QCloseEvent* e) override {
    if (onClose_) onClose_();
    QWidget::closeEvent(e);
  }

 private:
  std::function<void()> onClose_;
};

// menuState_ and delayer_ are built from context_ in the initialiser list. They depend on context_
// being declared before them in the class, which it is.
TMapPageView::TMapPageView(TMapPageContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      menuState_(context_.Options),
      delayer_(context_.Clock) {
  if (context_.StationRoot.empty()) context_.StationRoot = GetStationRoot();
  if (context_.ProgramData.empty()) context_.ProgramData = ProgramDataDir();
  if (!context_.Network) context_.Network = std::make_shared<TMapNetworkParams>();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  map_ = new TGUITiledMapRenderer(this, context_.Renderer);
  layout->addWidget(map_);
  // Tiles are cached under the station folder, and the trailing slash is part of the path given to
  // the renderer. Error tiles come from the programs' data folder instead.
  map_->Renderer().SetCachePath((context_.StationRoot / "mapdata").string() + "/");
  map_->Renderer().SetErrorTilesFolder((context_.ProgramData / "mapdata").string());
  map_->SetNetworkParams(context_.Network);
  // 17 is the zoom asked for at design time. The selected source's maximum can lower it; the
  // "Second" source with maxz=16 gives 16.
  map_->SetMapZoom(17);
  map_->SetMapZoomMin(1);
  map_->SetPointViewMargin(60);
  map_->Setimenu_backcolor(0xFF8000);
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  map_->SetimenuFont(font, Qt::white);
  map_->SetimenuHoverFont(font, Qt::white);
  // Each drag by the user restarts the delayer, which pauses following the sonde until the delay
  // has passed without a further drag.
  map_->OnMapMoveByUserMouse = [this] { delayer_.Restart(); };
  // A map type picked in the map's own menu is written back through the menu state, so it is
  // restored by the next InitializeSteps.
  map_->OnTileSourceSelected = [this](int index) { menuState_.StoreTileSource(index); };

  // The menu items are added in a fixed order: follow, full screen, to station, offline, then the
  // map-type caption. That gives five items, the last of which becomes the map-type submenu.
  follow_ = menu_.addAction(QString::fromUtf8(kMapMenuFollow));
  follow_->setCheckable(true);
  connect(follow_, &QAction::triggered, this,
          [this](bool checked) { menuState_.OnFollowClicked(checked); });
  fullScreenAction_ = menu_.addAction(QString::fromUtf8(kMapMenuFullScreen));
  fullScreenAction_->setCheckable(true);
  connect(fullScreenAction_, &QAction::triggered, this,
          [this](bool checked) { SetFullScreen(checked); });
  QAction* toStation = menu_.addAction(QString::fromUtf8(kMapMenuToStation));
  connect(toStation, &QAction::triggered, this, [this] { PositionOnStation(); });
  offline_ = menu_.addAction(QString::fromUtf8(kMapMenuOffline));
  offline_->setCheckable(true);
  // Only a click writes the option; the program's own reload sets the mark.
  connect(offline_, &QAction::triggered, this, [this](bool checked) {
    menuState_.OnOfflineClicked(checked, [this] { LoadNetworkParams(); });
  });
  // A placeholder only. Once SetIntegratedMenu has handed over the menu, the page test finds it as
  // the "Тип карты" submenu listing the loaded sources.
  menu_.addAction(QString::fromUtf8(kTilesSelectorCaption));

  // The feeder keeps references to the target, the delayer and the menu state, so target_ is made
  // first. feeder_ is declared after target_ and is therefore destroyed before it.
  target_ = std::make_unique<TTarget>(*this);
  feeder_ = std::make_unique<TMapTrackFeeder>(*target_, delayer_, menuState_);
  // The interval is set here but the timer only runs while the covering window exists;
  // SetFullScreen starts it and the close callback stops it.
  fullScreenCheck_.setInterval(kFullScreenCheckMs);
  connect(&fullScreenCheck_, &QTimer::timeout, this, [this] { CheckFullScreenGeometry(); });
}

// The timer is stopped first so that no geometry check runs during teardown.
TMapPageView::~TMapPageView() {
  fullScreenCheck_.stop();
  if (fullScreen_ != nullptr) {
    // Deleting the window directly does not run its closeEvent. The map is therefore reparented to
    // the page here, or it would be deleted along with the window.
    PutMapBack();
    delete fullScreen_.data();
  }
  // The control (a child) goes with the page; the menu after it.
  delete map_;
  map_ = nullptr;
}

// A file in the station's own mapdata folder takes precedence. If it is absent, or the existence
// check fails (the error code reads as "not there"), the programs' data folder is used. The
// fallback path is returned without checking that it exists.
std::filesystem::path TMapPageView::MapDataFile(const char* name) const {
  const std::filesystem::path own = context_.StationRoot / "mapdata" / name;
  std::error_code ec;
  if (std::filesystem::exists(own, ec)) return own;
  return context_.ProgramData / "mapdata" / name;
}

void TMapPageView::InitializeSteps() {
  // 1. Centre on the station and activate; polyline 0 exists.
  zpUniPacket station{};
  // Without a collector the packet stays zero-initialised, so the map centres on latitude 0,
  // longitude 0.
  if (context_.Collector != nullptr) station = context_.Collector->GetStationpuni();
  map_->SetMapCenter(station.Latitude, station.Longitude);
  map_->SetActive(true);
  map_->PolyLine(0).MakeIndexValid();
  // 2. The main window's own page controls (see the header).
  // 3. The tile sources.
  LoadTileSourcesIni(
      TileSourcesIniPath(context_.StationRoot),
      [this](const std::string& name, const std::vector<std::string>& urls, std::int32_t maxzoom,
             std::int32_t size) { return map_->AddTileSrc(name, urls, maxzoom, size); });
  // 4. The menu inside the map, its "Оффлайн режим" following the settings
  // from the start (so an offline station never goes online before the
  // window's first reload of them).
  map_->SetIntegratedMenu(&menu_);
  LoadNetworkParams();
  // 5. The stored map type and follow mode.
  map_->SetTileSource(menuState_.StoredTileSource());
  follow_->setChecked(menuState_.FollowProbe());
  // 6. The station and sonde icons, pins at the middle of their bottom edge.
  stationIcon_ = map_->IconAddFromFile(QString::fromStdString(MapDataFile("Station.png").string()));
  probeIcon_ = map_->IconAddFromFile(QString::fromStdString(MapDataFile("Probe.png").string()));
  // Both icons are anchored by the middle of their bottom edge, so the pin's tip marks the
  // position.
  for (TMapIconClass* icon : {stationIcon_, probeIcon_}) {
    icon->SetDrawOffset(miotBottomCenter);
    icon->SetVisible(true);
  }
  stationIcon_->SetLatLon(station.Latitude, station.Longitude);
  // The sonde icon waits at 0, 0 until the feeder moves it; TTarget::SetProbeIcon also sets its
  // visibility.
  probeIcon_->SetLatLon(0, 0);
  // 7. The track's style.
  map_->PolyLine(0).DefValues(kTrackOutlineColour, kTrackLineColour, kTrackOutlineWidth,
                              kTrackLineWidth);
}

// Any exception from the set-up steps is reported and turned into false. Steps after the failing
// one are skipped, so some icons or the track style may stay unset.
bool TMapPageView::MapGuiInitialize() {
  try {
    InitializeSteps();
    return true;
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("map init error: ") + e.what());
  } catch (...) {
    ZM_ASSERT_MSG("map init error: unknown exception");
  }
  return false;
}

// Without a collector nothing is fed and the station is not rechecked.
void TMapPageView::Refresh(bool full) {
  if (context_.Collector == nullptr) return;
  // exchange(false) reads and clears the flag in one step, so each station move causes exactly one
  // re-centring.
  if (gmapstationchanged.exchange(false)) PositionOnStation();
  TMapFeedInput in;
  // The feeder gets a pointer to the collector's data, not a copy, so it reads the live records
  // during Feed.
  in.Data = &context_.Collector->Data;
  in.LastForDisplay = context_.Collector->GetLastForGui();
  in.Station = context_.Collector->GetStationpuni();
  in.SmoothingLength = context_.Collector->ECEFSplineLength;
  in.FullRefresh = full;
  feeder_->Feed(in);
}

// With no options store the parameters keep their current values but are still applied to the menu
// state. setChecked emits toggled, not triggered, so the click handler that writes the option does
// not run.
void TMapPageView::LoadNetworkParams() {
  if (context_.Options != nullptr) ::LoadNetworkParams(*context_.Options, *context_.Network);
  menuState_.ApplyNetworkParams(*context_.Network);
  offline_->setChecked(menuState_.Offline());
}

void TMapPageView::PositionOnStation() {
  if (context_.Collector == nullptr) return;
  const zpUniPacket station = context_.Collector->GetStationpuni();
  map_->SetMapCenter(station.Latitude, station.Longitude);
}

// Any drag in progress is cancelled and the centre is saved first, because reparenting and the new
// size would otherwise move the view. After setParent the widget is hidden, so it has to be shown
// again.
void TMapPageView::PutMapBack() {
  map_->mouseCancel();
  const double lat = map_->MapCenterLat(), lon = map_->MapCenterLon();
  map_->setParent(this);
  layout()->addWidget(map_);
  map_->show();
  map_->SetMapCenter(lat, lon);
}

// Turning on when already on, or off when already off, changes nothing. The lines at the end still
// bring the menu item and menu state into line with whether a window exists.
void TMapPageView::SetFullScreen(bool on) {
  if (on && fullScreen_ == nullptr) {
    map_->mouseCancel();
    const double lat = map_->MapCenterLat(), lon = map_->MapCenterLon();
    // setChecked(false) in this callback does not emit triggered, so it does not call
    // SetFullScreen again.
    auto* window = new TCoveringWindow([this] {
      // Closed (by the user or by the menu): the map comes back; the window
      // frees itself.
      fullScreenCheck_.stop();
      PutMapBack();
      fullScreen_ = nullptr;
      fullScreenAction_->setChecked(false);
      menuState_.SetFullScreen(false);
    });
    fullScreen_ = window;
    window->layout()->addWidget(map_);
    // The page's own screen is used when it has one, otherwise the primary screen. With no screen
    // at all the window keeps its default geometry.
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) window->setGeometry(screen->geometry());
    window->show();
    map_->show();
    map_->SetMapCenter(lat, lon);
    fullScreenCheck_.start();
  } else if (!on && fullScreen_ != nullptr) {
    // close() runs the callback synchronously, which sets fullScreen_ to null, so the lines below
    // see the window as gone.
    fullScreen_->close();  // gives the map back (WA_DeleteOnClose frees the window)
  }
  const bool shown = fullScreen_ != nullptr;
  fullScreenAction_->setChecked(shown);
  menuState_.SetFullScreen(shown);
}

// The window is re-fitted to whichever screen it is on now. If it was moved to 10,10 with size
// 100×100, it is set back to that screen's full geometry; nothing happens when it already matches.
void TMapPageView::CheckFullScreenGeometry() {
  if (fullScreen_ == nullptr) return;
  QScreen* screen = fullScreen_->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr && fullScreen_->geometry() != screen->geometry())
    fullScreen_->setGeometry(screen->geometry());
}
