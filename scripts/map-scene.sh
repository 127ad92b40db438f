#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scene "map" on a real X display (Xvfb): the map page of the station
# over the test tile server with a two-hour track, saved as a picture.
#   scripts/map-scene.sh [OUT.png]     (default build/scenes/map.png)
#   BUILD_DIR   build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
out="${1:-$build/scenes/map.png}"
mkdir -p "$(dirname "$out")"
cmake --build "$build" --target mapscene -j2 >/dev/null
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/mapscene" --out "$out"
