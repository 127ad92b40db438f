#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the station's geoid grid zmetsysdata/egm2008wgs84.dat (about 149 MB)
# from the EGM96 grid of Debian's proj-data package, once: an existing file is
# left alone.
# Usage: scripts/build-geoid.sh [STATION_DIR]
#   STATION_DIR  the station folder (default: $BUILD_DIR/bin, the folder of
#                the built programs; BUILD_DIR defaults to build)
#   GEOID_SOURCE the source grid (default: /usr/share/proj/egm96_15.gtx)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
STATION_DIR=${1:-$BUILD_DIR/bin}
GEOID_SOURCE=${GEOID_SOURCE:-/usr/share/proj/egm96_15.gtx}
OUTPUT="$STATION_DIR/zmetsysdata/egm2008wgs84.dat"

if [ -f "$OUTPUT" ]; then
  echo "build-geoid: $OUTPUT is present"
  exit 0
fi
if [ ! -f "$GEOID_SOURCE" ]; then
  echo "build-geoid: $GEOID_SOURCE not found (install proj-data: scripts/install-deps.sh)" >&2
  exit 1
fi
TOOL="$BUILD_DIR/bin/zmgeoidbuild"
if [ ! -x "$TOOL" ]; then
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR" --target zmgeoidbuild
fi
mkdir -p "$STATION_DIR/zmetsysdata"
"$TOOL" "$GEOID_SOURCE" "$OUTPUT"
