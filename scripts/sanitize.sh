#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the project with a sanitizer in its own build folder and runs the
# whole test suite there.
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer
#                                 (build-asan; leaks are reported too)
#   scripts/sanitize.sh thread    ThreadSanitizer (build-tsan)
# Extra arguments go to ctest (e.g. -R Decoder).
#   SANITIZE_JOBS  parallel compile jobs (default: the number of cores)
#   SANITIZE_GUI   ON (default) or OFF: with OFF the window layer is left out,
#                  which also proves that everything below it builds alone
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
shift || true
suffix=""
if [ "${SANITIZE_GUI:-ON}" = "OFF" ]; then suffix="-nogui"; fi
case "$kind" in
  address) build=build-asan$suffix; sanitize="address,undefined" ;;
  thread) build=build-tsan$suffix; sanitize="thread" ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2
    exit 2
    ;;
esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZM_SANITIZE="$sanitize" -DZM_BUILD_BENCH=OFF -DBUILD_TESTING=ON \
    -DZM_BUILD_GUI="${SANITIZE_GUI:-ON}"
fi
cmake --build "$build" -j "${SANITIZE_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
supp="$PWD/scripts/sanitizer-suppressions"
# alloc_dealloc_mismatch: GCC 12's std::stable_sort hands its temporary
# buffer back through a path the checker takes for free() of new'd memory.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:alloc_dealloc_mismatch=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
