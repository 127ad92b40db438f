// SPDX-License-Identifier: GPL-3.0-or-later
// Scenes that check uishots itself (shown only with --self-check): each
// must make the run fail.

#include <QWidget>

#include "uishots/UiShotScenes.h"

ZM_UISHOT_SCENE(selfcheck_flat, "selfcheck-flat") {
  auto w = std::make_unique<QWidget>();
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::darkCyan);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  return {std::move(w), nullptr};
}

ZM_UISHOT_SCENE(selfcheck_never_ready, "selfcheck-never-ready") {
  return {std::make_unique<QWidget>(), [] { return false; }};
}
