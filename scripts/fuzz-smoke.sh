#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the flight data file reader's fuzz target with clang (libFuzzer +
# AddressSanitizer) in its own build folder and runs it for a while.
#   FUZZ_SECONDS   run time in seconds (default 60)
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
ninja -C "$build" -j "${FUZZ_JOBS:-2}" fuzz_zmdf_reader
corpus="$build/fuzz-corpus/zmdf"
mkdir -p "$corpus"
# A single allocation above 64 MiB is a failure: no input of 4 KiB may make
# the reader ask for that much.
"$build/bin/fuzz_zmdf_reader" -max_total_time="$seconds" -max_len=4096 \
  -malloc_limit_mb=64 -rss_limit_mb=2048 -dict=fuzz/zmdf.dict "$corpus"
