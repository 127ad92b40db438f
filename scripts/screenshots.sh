#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window layer for people (never compared): builds
# tools/uishots and runs it on a virtual 1024 × 768 X screen at 96 dpi with
# the project's pinned fonts; it writes OUTDIR/NN-scene.png and
# OUTDIR/index.html (scene, commit, date).
#   scripts/screenshots.sh [OUTDIR [UISHOTS OPTION...]]
#                                        (OUTDIR default: build/screenshots)
#   BUILD_DIR            build folder (default: build)
#   SCREENSHOTS_NO_BUILD 1: use the uishots already built (the ctest entry)
# Exit status: uishots' (1 when a scene never gets ready or a picture is
# one flat colour).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build/screenshots}
shift || true
if ! command -v xvfb-run >/dev/null; then
  echo "screenshots.sh: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
if [ "${SCREENSHOTS_NO_BUILD:-0}" != "1" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target uishots -j2
fi
build=$(cd "$build" && pwd)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git diff --quiet HEAD 2>/dev/null; then commit="$commit (with local changes)"; fi
mkdir -p "$out"
# The same surroundings as the GUI tests, on X instead of offscreen.
env FONTCONFIG_FILE="$build/gui/fonts.conf" XDG_RUNTIME_DIR="$build/gui/runtime" \
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_ENABLE_HIGHDPI_SCALING=0 \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/bin/uishots" --commit "$commit" "$@" "$out"
