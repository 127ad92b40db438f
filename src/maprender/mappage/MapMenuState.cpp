// SPDX-License-Identifier: GPL-3.0-or-later
#include "mappage/MapMenuState.h"

#include "core/Options.h"

// The follow setting is read once, here; with no store it starts as false.
TMapMenuState::TMapMenuState(TOptions* options) : options_(options) {
  if (options_ != nullptr) follow_ = options_->getBoolean(kOptMapFollowProbe);
}

void TMapMenuState::OnFollowClicked(bool checked) {
  follow_ = checked;
  if (options_ != nullptr) options_->setBoolean(kOptMapFollowProbe, checked);
}

// The option is written before reload runs, so the reload reads the new value. An empty reload
// function is skipped.
void TMapMenuState::OnOfflineClicked(bool checked, const std::function<void()>& reload) {
  offline_ = checked;
  if (options_ != nullptr) options_->setBoolean(kOptNwOffline, checked);
  if (reload) reload();
}

// Only the check mark changes; the store is not touched.
void TMapMenuState::ApplyNetworkParams(const TMapNetworkParams& params) {
  offline_ = params.OfflineMode();
}

// With a store, each call reads it afresh and returns -1 when nothing is stored; tileSource_ is
// used only when there is no store.
int TMapMenuState::StoredTileSource() const {
  if (options_ == nullptr) return tileSource_;
  return options_->Getinteger(kOptMapTileSrc, -1);
}

void TMapMenuState::StoreTileSource(int index) {
  tileSource_ = index;
  if (options_ != nullptr) options_->setint(kOptMapTileSrc, index);
}
