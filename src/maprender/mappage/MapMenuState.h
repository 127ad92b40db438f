// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state behind the map page's menu and the options it keeps:
//   "Следить за зондом"            check item, stored as "map.followprobe";
//   "Полноэкранная карта"          check item, checked while the covering window exists;
//   "Спозиционироваться на станцию" a command;
//   "Оффлайн режим"                check item: a user click writes "nw.offline"
//                                  and reloads the network settings; the program's
//                                  own reload only sets the check mark;
//   the map type                   stored as "$map.tilesrc".
// Without an options store (null) the values stay in memory.

#include <functional>

#include "mapcore/MapNetworkParams.h"

class TOptions;

inline constexpr const char* kOptMapTileSrc = "$map.tilesrc";
inline constexpr const char* kOptMapFollowProbe = "map.followprobe";

// The menu's captions.
inline constexpr const char* kMapMenuFollow = "Следить за зондом";
inline constexpr const char* kMapMenuFullScreen = "Полноэкранная карта";
inline constexpr const char* kMapMenuToStation = "Спозиционироваться на станцию";
inline constexpr const char* kMapMenuOffline = "Оффлайн режим";

class TMapMenuState {
 public:
  // Reads "map.followprobe".
  explicit TMapMenuState(TOptions* options);

  bool FollowProbe() const { return follow_; }
  // The user (un)checked "Следить за зондом": stored at once.
  void OnFollowClicked(bool checked);

  bool FullScreen() const { return fullScreen_; }
  void SetFullScreen(bool v) { fullScreen_ = v; }

  bool Offline() const { return offline_; }
  // The user clicked "Оффлайн режим": writes "nw.offline", then reload()
  // (the window's LoadNetworkParams) applies the whole set.
  void OnOfflineClicked(bool checked, const std::function<void()>& reload);
  // After a reload of the network settings: the check mark follows them;
  // nothing is written.
  void ApplyNetworkParams(const TMapNetworkParams& params);

  // The map type chosen last; -1 when none was stored.
  int StoredTileSource() const;
  void StoreTileSource(int index);

 private:
  TOptions* options_;
  bool follow_ = false;
  bool fullScreen_ = false;
  bool offline_ = false;
  int tileSource_ = -1;
};
