#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer) in their
# own build folder and runs them side by side for a while: the flight data
# file reader, the index and replay of telemetry recordings (seeded with
# short simulated recordings from fuzz/seeds/zmsl), and the map's tile index
# loader (seeded with small indexes from fuzz/seeds/aatree).
#   FUZZ_SECONDS   run time of each target in seconds (default 60)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_JOBS      parallel compile jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-smoke: clang++ is not installed" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZM_BUILD_FUZZ=ON -DZM_SANITIZE=address \
  -DZM_BUILD_GUI=OFF -DZM_BUILD_BENCH=OFF -DBUILD_TESTING=ON
ninja -C "$build" -j "${FUZZ_JOBS:-2}" fuzz_zmdf_reader fuzz_worklog_replay fuzz_aatree_load
mkdir -p "$build/fuzz-corpus/zmdf" "$build/fuzz-corpus/zmsl" "$build/fuzz-corpus/aatree"

# A single allocation above 64 MiB is a failure: no input of the lengths
# allowed here may make a reader ask for that much.
"$build/bin/fuzz_zmdf_reader" -max_total_time="$seconds" -max_len=4096 \
  -malloc_limit_mb=64 -rss_limit_mb=2048 -dict=fuzz/zmdf.dict "$build/fuzz-corpus/zmdf" \
  >"$build/fuzz-zmdf.log" 2>&1 &
zmdf=$!
# The seeds are the records of simulated one-second soundings (zmeteo
# simulate --seconds 1, u-blox and Navis) without the noise before and after
# the carrier, which compresses poorly and would only make them long.
"$build/bin/fuzz_worklog_replay" -max_total_time="$seconds" -max_len=16384 \
  -malloc_limit_mb=64 -rss_limit_mb=2048 -dict=fuzz/zmsl.dict "$build/fuzz-corpus/zmsl" \
  fuzz/seeds/zmsl >"$build/fuzz-zmsl.log" 2>&1 &
zmsl=$!
"$build/bin/fuzz_aatree_load" -max_total_time="$seconds" -max_len=4096 \
  -malloc_limit_mb=64 -rss_limit_mb=2048 "$build/fuzz-corpus/aatree" fuzz/seeds/aatree \
  >"$build/fuzz-aatree.log" 2>&1 &
aatree=$!

status=0
wait "$zmdf" || status=1
wait "$zmsl" || status=1
wait "$aatree" || status=1
for name in zmdf zmsl aatree; do
  echo "fuzz-smoke: $name"
  tail -n 3 "$build/fuzz-$name.log"
done
if [ "$status" != 0 ]; then
  echo "fuzz-smoke: a target failed; its log: $build/fuzz-*.log" >&2
fi
exit "$status"
