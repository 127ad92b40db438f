#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite: installs dependencies, builds, runs a short fuzzing
# round of the flight file reader and of the recording index and replay
# side by side (clang, AddressSanitizer), then every test.
#   FUZZ_SECONDS  fuzzing time of each target (default 30; 0 leaves the round out)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ "${FUZZ_SECONDS:-30}" != "0" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz-smoke.sh 2>&1 | tail -n 9
fi
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
