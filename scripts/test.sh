#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite, as CI runs it: installs dependencies, checks the
# formatting and the include lines, builds, runs clang-tidy over the sources
# of the libraries and programs, runs a short fuzzing round of the flight file reader
# and the recording index and replay (clang, AddressSanitizer), then every
# test; then the suite again built with AddressSanitizer +
# UndefinedBehaviorSanitizer and without the window layer (which also proves
# that everything below it builds alone).
#   FUZZ_SECONDS    fuzzing time (default 30; 0 leaves the round out)
#   SANITIZE_SUITE  1 (default) or 0: the sanitizer build and run
#   TIDY            1 (default) or 0: the clang-tidy check of the newest
#                   commit's sources
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
scripts/install-deps.sh
scripts/format-check.sh
scripts/include-check.sh
scripts/build.sh
# The sources the newest commit changed (scripts/tidy-check.sh alone checks
# the whole tree).
if [ "${TIDY:-1}" != "0" ]; then scripts/tidy-check.sh HEAD~1; fi
if [ "${FUZZ_SECONDS:-30}" != "0" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz-smoke.sh 2>&1 | tail -n 8
fi
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
if [ "${SANITIZE_SUITE:-1}" != "0" ]; then
  SANITIZE_GUI=OFF scripts/sanitize.sh address
fi
echo "test.sh: everything passed in $(( $(date +%s) - start )) s"
