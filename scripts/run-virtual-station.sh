#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole station without hardware, live: a simulated sounding plays through
# ALSA's file-backed capture device into the line input, the simulated tuner
# and power supply sit on pseudo-terminals, and ZaldekMeteo runs on them
# ("-nogui" when there is no display). Everything lives in
# $BUILD_DIR/virtual-station: the station folder, a demo home whose
# .asoundrc defines the capture device, the simulators' byte logs.
#
# Environment: SOUNDING_SECONDS (600) length of the sounding; LINEIN_PACE (1)
# speed of the line input, × real time; RUN_SECONDS (unset) stop the station
# after this long instead of waiting for it. Extra arguments go to
# ZaldekMeteo. On exit only the processes started here are stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BIN="$(cd "$BUILD_DIR" && pwd)/bin"
SOUNDING_SECONDS=${SOUNDING_SECONDS:-600}
LINEIN_PACE=${LINEIN_PACE:-1}

for p in ZaldekMeteo zmeteo sondesim devsim; do
  if [ ! -x "$BIN/$p" ]; then
    cmake --build "$BUILD_DIR" -j2 --target ZaldekMeteo zmeteo sondesim devsim
    break
  fi
done

DEMO="$(mkdir -p "$BUILD_DIR/virtual-station" && cd "$BUILD_DIR/virtual-station" && pwd)"
STATION="$DEMO/station"
DEMO_HOME="$DEMO/home"
mkdir -p "$STATION" "$DEMO_HOME"

echo "== a ${SOUNDING_SECONDS} s sounding as the sound card's raw input"
"$BIN/sondesim" --seconds "$SOUNDING_SECONDS" --ebn0 20 --wav "$DEMO/sounding.wav" \
  --truth "$DEMO/sounding-truth.csv"
# ALSA's file plugin reads its infile raw: a WAV header would arrive as
# eleven frames of garbage, so the 44-byte header is cut off.
tail -c +45 "$DEMO/sounding.wav" >"$DEMO/linein.raw"
cat >"$DEMO_HOME/.asoundrc" <<ASOUNDRC
pcm.zmlinein {
  type file
  slave.pcm { type null }
  file "/dev/null"
  infile "$DEMO/linein.raw"
  format "raw"
  hint { show on description "Virtual station line in (file)" }
}
ASOUNDRC

PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== simulated tuner and power supply"
"$BIN/devsim" tuner --link "$DEMO/ttyTUNER" --sync >"$DEMO/tuner.log" 2>&1 &
PIDS+=($!)
"$BIN/devsim" psu --link "$DEMO/ttyPSU" >"$DEMO/psu.log" 2>&1 &
PIDS+=($!)
for link in "$DEMO/ttyTUNER" "$DEMO/ttyPSU"; do
  for _ in $(seq 100); do
    [ -L "$link" ] && break
    sleep 0.05
  done
  [ -L "$link" ] || { echo "run-virtual-station: no $link" >&2; exit 1; }
done

echo "== the station's options"
set_option() { "$BIN/zmeteo" options set "$1" "$2" --root "$STATION" "${@:3}"; }
set_option '$tcu.com' "$DEMO/ttyTUNER"
set_option '$psu.com' "$DEMO/ttyPSU"
set_option linein.device zmlinein
set_option 'linein channel' 0 --type integer
set_option linein.pace "$LINEIN_PACE" --type number
# The demo never powers its computer off.
set_option psu.shutdown.dryrun true --type boolean

GUI=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  GUI=(-nogui)
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
echo "== ZaldekMeteo ${GUI[*]} -root $STATION (stop it with Ctrl-C)"
HOME="$DEMO_HOME" "$BIN/ZaldekMeteo" -root "$STATION" -nosplash -decoderK7-Neo "${GUI[@]}" "$@" &
STATION_PID=$!
PIDS+=("$STATION_PID")
if [ -n "${RUN_SECONDS:-}" ]; then
  ( sleep "$RUN_SECONDS"; kill -TERM "$STATION_PID" 2>/dev/null || true ) &
  PIDS+=($!)
fi
status=0
wait "$STATION_PID" || status=$?
echo
echo "Results:"
echo "  station folder   $STATION (zmetsysdata/zm_work.log is UTF-16LE)"
echo "  recordings       $STATION/systemlogs"
echo "  truth            $DEMO/sounding-truth.csv"
echo "  simulator logs   $DEMO/tuner.log, $DEMO/psu.log"
exit "$status"
