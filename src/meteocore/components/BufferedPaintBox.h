// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A paint box with its own off-screen image: the owner draws into
// BufCanvas() when asked through OnNeedRedraw (once per change of the size
// or of Caption, BoolProp1, BoolProp2) and the box copies the image when
// painted. The on-screen keypad uses Caption as the key text and BoolProp2
// as "pressed". GUI thread only.

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "components/BufferedPaintBoxLogic.h"

class QPainter;

class TBufferedPaintBox : public QWidget {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TBufferedPaintBox* sender)>;

  explicit TBufferedPaintBox(QWidget* parent = nullptr);
  ~TBufferedPaintBox() override;

  // A painter on the image (null while the box has no area). The image
  // follows the box's size.
  QPainter* BufCanvas();
  const QImage& BufImage() const { return image_; }
  void SetOnNeedRedraw(TNotifyEvent f);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  bool BoolProp1() const { return logic_.BoolProp1(); }
  void SetBoolProp1(bool value) { logic_.SetBoolProp1(value); }
  bool BoolProp2() const { return logic_.BoolProp2(); }
  void SetBoolProp2(bool value) { logic_.SetBoolProp2(value); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void EnsureImage();

  TBufferedPaintBoxLogic logic_;
  QString caption_;
  QImage image_;
  std::unique_ptr<QPainter> painter_;
  TNotifyEvent onNeedRedraw_;
};
