// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapPageView: the map page of the telemetry category. It holds the map
// control with its menu ("Следить за зондом", "Полноэкранная карта",
// "Спозиционироваться на станцию", "Оффлайн режим" and the map types), the
// station and sonde icons and the track, and feeds them from the flight.
//
// TODO(mainwindow): the main window places one TMapPageView on its "Карта"
// tab and, at its creation with a user interface, selects the first page of
// its settings, charts, wind limits and telemetry page controls (step 2 of
// the set-up) and calls MapGuiInitialize; its 100 ms cycle calls
// Refresh(false) while "Карта" is shown (Refresh(true) when the page is
// opened or a file was opened); after each change of the network settings
// it calls LoadNetworkParams and refills its settings controls from
// NetworkParams().
//
// Used on the user interface thread.

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "mapcontrol/GUITiledMapRenderer.h"
#include "mappage/MapMenuState.h"
#include "mappage/MapMoveDelayer.h"
#include "mappage/MapTrackFeeder.h"

class TOptions;
class TMeteoDataCollector;
class TMapIconClass;
class QAction;

struct TMapPageContext {
  TOptions* Options = nullptr;                 // the options store; null keeps values in memory
  TMeteoDataCollector* Collector = nullptr;    // the current flight; null shows none
  std::shared_ptr<TMapNetworkParams> Network;  // shared with the settings page; made when null
  std::filesystem::path StationRoot;           // mapdata/ is here (the station folder when empty)
  std::filesystem::path ProgramData;           // the programs' data (ProgramDataDir() when empty)
  TMapSteadyClock Clock;                       // the follow pause (steady clock when empty)
  TMapRendererSettings Renderer;
};

// The track's style: outline and line colours, outline and line widths.
inline constexpr std::uint32_t kTrackOutlineColour = 0xFF003000;
inline constexpr std::uint32_t kTrackLineColour = 0xFF50FF45;
inline constexpr float kTrackOutlineWidth = 4.6f;
inline constexpr float kTrackLineWidth = 2.0f;
// How often the covering window checks that it still covers its screen.
inline constexpr int kFullScreenCheckMs = 200;

class TMapPageView : public QWidget {
 public:
  explicit TMapPageView(TMapPageContext context, QWidget* parent = nullptr);
  ~TMapPageView() override;

  // Set-up steps 1 and 3 .. 7: centre on the station and activate, read
  // the tile sources, the menu (and the network settings), the stored map
  // type and follow mode, the two icons, the track's style. A failure is reported as "map init
  // error: " + its text and false is returned; the program goes on.
  bool MapGuiInitialize();
  // Feeds the map from the flight; a full refresh clears the track first.
  // Also re-centres on the station when it moved.
  void Refresh(bool full);
  // Reads the six network options into the parameters; the menu's
  // "Оффлайн режим" follows them (nothing is written).
  void LoadNetworkParams();
  std::shared_ptr<TMapNetworkParams> NetworkParams() const { return context_.Network; }

  void PositionOnStation();
  // "Полноэкранная карта": a borderless window covering the screen takes
  // the map (keeping its centre); off, or that window closed, gives it back.
  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_ != nullptr; }
  QWidget* FullScreenWindow() const { return fullScreen_; }
  // The covering window's 200 ms check (public for tests).
  void CheckFullScreenGeometry();

  TGUITiledMapRenderer* Map() const { return map_; }
  QMenu* MapMenu() { return &menu_; }
  QAction* FollowAction() const { return follow_; }
  QAction* FullScreenAction() const { return fullScreenAction_; }
  QAction* OfflineAction() const { return offline_; }
  TMapIconClass* StationIcon() const { return stationIcon_; }
  TMapIconClass* ProbeIcon() const { return probeIcon_; }
  const TMapMenuState& MenuState() const { return menuState_; }
  TMapMoveDelayer& MoveDelayer() { return delayer_; }

 private:
  class TTarget;
  class TCoveringWindow;
  void InitializeSteps();
  std::filesystem::path MapDataFile(const char* name) const;
  void PutMapBack();

  TMapPageContext context_;
  TGUITiledMapRenderer* map_ = nullptr;  // a child of this page or of the covering window
  QMenu menu_;
  QAction* follow_ = nullptr;
  QAction* fullScreenAction_ = nullptr;
  QAction* offline_ = nullptr;
  TMapMenuState menuState_;
  TMapMoveDelayer delayer_;
  std::unique_ptr<TTarget> target_;
  std::unique_ptr<TMapTrackFeeder> feeder_;
  TMapIconClass* stationIcon_ = nullptr;  // owned by the map control
  TMapIconClass* probeIcon_ = nullptr;
  QPointer<QWidget> fullScreen_;
  QTimer fullScreenCheck_;
};
