#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station's main job without hardware: builds everything (with the
# geoid grid, a build product), simulates a whole sounding once (ascent to 30 km, burst,
# descent; a telemetry recording as the sound card would have delivered it)
# and runs the station program headless on that recording. The completed
# flight is saved beside the recording, summarised and exported.
# Extra arguments go to ZaldekMeteo (e.g. -replayspeed 1 for real time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"

DEMO="$BUILD_DIR/demo"
RECORDING="$DEMO/sounding.zmsl"
mkdir -p "$DEMO"
if [ ! -f "$RECORDING" ]; then
  echo "== simulating a 2-hour sounding into $RECORDING"
  "$BIN/zmeteo" simulate -o "$RECORDING" --type 1 --seconds 7200 --truth "$DEMO/sounding-truth.csv"
fi

echo "== ZaldekMeteo -nogui -replay $RECORDING"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
"$BIN/ZaldekMeteo" -nogui -nosplash -decoderK7-Neo -replay "$RECORDING" -replayspeed 0 \
  -exitonend "$@"

FLIGHT="$DEMO/sounding.zmdf"
if [ ! -f "$FLIGHT" ]; then
  echo "run-station: no flight was saved; see $BIN/zmetsysdata/zm_work.log (UTF-16LE)" >&2
  exit 1
fi
echo "== flight summary"
"$BIN/zmeteo" info "$FLIGHT"
for f in txt kml tae3; do
  "$BIN/zmeteo" export "$FLIGHT" --format "$f" -o "$DEMO/sounding.$f" >/dev/null ||
    echo "run-station: the $f export failed (see above)" >&2
done
echo
echo "Results:"
echo "  flight file      $FLIGHT"
echo "  exports          $DEMO/sounding.txt, .kml, .tae3"
echo "  recording        $RECORDING (truth: $DEMO/sounding-truth.csv)"
echo "  working log      $BIN/zmetsysdata/zm_work.log (UTF-16LE)"
