// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The GUI tests draw with the project's pinned fonts only, so that other
// installed fonts never change a picture or a text width.

#include <string>

namespace guitest {

// Empty when the running application sees the pinned fonts (FONTCONFIG_FILE
// names the project's fonts.conf, the interface font is "DejaVu Sans" and a
// DSEG7 family is loaded); otherwise a message saying what is wrong and how
// to run the tests. Needs a QGuiApplication.
std::string PinnedFontsProblem();

// The project's fonts.conf of this build.
const char* PinnedFontsConf();

}  // namespace guitest
