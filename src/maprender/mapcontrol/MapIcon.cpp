// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcontrol/MapIcon.h"

#include <QImageReader>

#include "mapcontrol/GUITiledMapRenderer.h"

namespace {
// Icons are small pictures; anything larger is not read.
constexpr int kMaxIconEdge = 1024;
}  // namespace

// The owner starts null, so going through SetOwner adds the icon to the owner's list when one is
// given.
TMapIconClass::TMapIconClass(TGUITiledMapRenderer* owner) {
  SetOwner(owner);
}

// The image size is read from the header before decoding, so a picture over 1024 pixels on an edge
// is never decoded. An unreadable or too large file still returns an icon, with an empty picture.
TMapIconClass* TMapIconClass::CreateFromFile(TGUITiledMapRenderer* owner, const QString& FileName) {
  auto* icon = new TMapIconClass(owner);
  QImageReader reader(FileName);
  const QSize size = reader.size();
  if (size.isValid() && size.width() <= kMaxIconEdge && size.height() <= kMaxIconEdge) {
    QImage img = reader.read();
    if (!img.isNull()) icon->FImage = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  icon->Changed();
  return icon;
}

TMapIconClass::~TMapIconClass() {
  if (owner_ != nullptr) owner_->IconListRemove(this);
}

void TMapIconClass::SetOwner(TGUITiledMapRenderer* owner) {
  // Setting the same owner again does nothing, so the icon is never listed twice.
  if (owner == owner_) return;
  if (owner_ != nullptr) owner_->IconListRemove(this);
  owner_ = owner;
  if (owner_ != nullptr) owner_->IconListAdd(this);
}

void TMapIconClass::Changed() {
  if (owner_ != nullptr) owner_->MarkForRebuild();
}

void TMapIconClass::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TMapIconClass::SetDrawOffset(TMapIconOffsetType t) {
  offset_ = t;
  Changed();
}

void TMapIconClass::SetLatLon(double lat, double lon) {
  // The rebuild is skipped only when the icon was already geographic at the same point.
  const bool changed = !isLatlon_ || lat != lat_ || lon != lon_;
  isLatlon_ = true;
  lat_ = lat;
  lon_ = lon;
  if (changed) Changed();
}

void TMapIconClass::SetScreenPos(TPositionValue x, TPositionValue y) {
  isLatlon_ = false;
  xpos_ = x;
  ypos_ = y;
  Changed();
}

void TMapIconClass::SetImage(const QImage& img) {
  // Pictures are kept premultiplied, and a null picture stays null, so IsEmptyImage stays true for
  // it.
  FImage = img.isNull() ? QImage() : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Changed();
}
