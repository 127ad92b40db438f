// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/FontCheck.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

namespace guitest {

// The fontconfig file that FONTCONFIG_FILE must name; it is also quoted in the advice that ends
// every problem message.
const char* PinnedFontsConf() {
  return ZM_GUI_FONTS_CONF;
}

// The checks run in order (environment, interface font, DSEG7), and the first failure is returned
// as one sentence.
std::string PinnedFontsProblem() {
  const std::string howTo =
      " Run them through ctest (or set FONTCONFIG_FILE=" + std::string(PinnedFontsConf()) + ").";
  const QByteArray conf = qgetenv("FONTCONFIG_FILE");
  if (conf != PinnedFontsConf()) {
    return "GUI tests need the project's pinned fonts: FONTCONFIG_FILE is \"" + conf.toStdString() +
           "\"." + howTo;
  }
  // QFontInfo reports the family that was actually matched, so a substituted font fails here.
  const QString family = QFontInfo(QGuiApplication::font()).family();
  if (family != QStringLiteral("DejaVu Sans")) {
    return "GUI tests need the project's pinned fonts: the interface font is \"" +
           family.toStdString() + "\", not \"DejaVu Sans\" (is fonts-dejavu-core installed?)." +
           howTo;
  }
  bool dseg7 = false;
  // Any loaded family whose name starts with DSEG7 is enough.
  for (const QString& f : QFontDatabase::families()) dseg7 = dseg7 || f.startsWith("DSEG7");
  if (!dseg7) {
    return "GUI tests need the project's pinned fonts: no DSEG7 family is loaded (is fonts-dseg "
           "installed?)." +
           howTo;
  }
  // An empty string means all three checks passed.
  return {};
}

}  // namespace guitest
