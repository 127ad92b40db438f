// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapIconClass: a picture drawn over the map, either at a geographic point
// or at a screen position measured from an edge of the control. Icons are
// listed by (and owned by) one map control, their Owner; setting Owner moves
// an icon from one control's list to another's, and deleting an icon takes
// it off its owner's list. Used on the user interface thread.

#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

class TGUITiledMapRenderer;

// A screen coordinate measured from the left/top edge (isLowOffset) or from
// the right/bottom edge.
struct TPositionValue {
  bool isLowOffset = true;
  int OffsetValue = 0;
};

enum TMapIconOffsetType {
  miotBottomCenter,  // the point is the middle of the picture's bottom edge (a pin)
  miotIconCenter,    // the point is the picture's centre
};

class TMapIconClass {
 public:
  explicit TMapIconClass(TGUITiledMapRenderer* owner = nullptr);
  // Loads the picture (PNG and the like, with alpha); a file that cannot be
  // read leaves the picture empty, and the icon is never drawn.
  static TMapIconClass* CreateFromFile(TGUITiledMapRenderer* owner, const QString& FileName);
  ~TMapIconClass();
  TMapIconClass(const TMapIconClass&) = delete;
  TMapIconClass& operator=(const TMapIconClass&) = delete;

  TGUITiledMapRenderer* Owner() const { return owner_; }
  void SetOwner(TGUITiledMapRenderer* owner);

  bool isVisible() const { return visible_; }
  void SetVisible(bool v);
  TMapIconOffsetType DrawOffset() const { return offset_; }
  void SetDrawOffset(TMapIconOffsetType t);
  // Geographic placement; marks the owner for rebuild when it changed or
  // the icon was placed on the screen before.
  void SetLatLon(double lat, double lon);
  bool isLatlon() const { return isLatlon_; }
  double Lat() const { return lat_; }
  double Lon() const { return lon_; }
  // Screen placement, used while the icon has no geographic position.
  void SetScreenPos(TPositionValue x, TPositionValue y);
  TPositionValue XPos() const { return xpos_; }
  TPositionValue YPos() const { return ypos_; }

  const QImage& Image() const { return FImage; }
  void SetImage(const QImage& img);
  bool IsEmptyImage() const {
    return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0;
  }
  // Where it was drawn last, in control pixels.
  QRect guirect;
  // Stored for the host; the control does not fire it.
  std::function<void(TMapIconClass*)> OnClick;

 private:
  friend class TGUITiledMapRenderer;  // clears owner_ when it lets go of an icon
  void Changed();
  TGUITiledMapRenderer* owner_ = nullptr;
  bool visible_ = true;
  TMapIconOffsetType offset_ = miotBottomCenter;
  bool isLatlon_ = false;
  double lat_ = 0, lon_ = 0;
  TPositionValue xpos_, ypos_;
  QImage FImage;
};
