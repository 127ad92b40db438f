#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over the
# sources of the libraries and programs, using the compile commands of a
# configured build folder.
#   scripts/tidy-check.sh              every source outside tests/ folders
#   scripts/tidy-check.sh <rev>        only the sources changed since <rev>
#   BUILD_DIR                          build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "tidy-check: no $BUILD_DIR/compile_commands.json (configure the build first)" >&2
  exit 2
fi
if [ $# -gt 0 ] && ! git rev-parse -q --verify "$1^{commit}" >/dev/null; then
  echo "tidy-check: $1 is not in this clone's history; nothing to compare against"
  exit 0
fi
if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=AM "$1" -- 'src/*.cpp' 'tools/*.cpp' | grep -v '/tests/' || true)
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '/tests/')
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy-check: no sources to check"
  exit 0
fi
start=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Generated sources (moc, file-type templates) must exist before the check:
# run it after a build. Every finding counts; run-clang-tidy's own status only
# reports errors.
status=0
run-clang-tidy -p "$BUILD_DIR" -j "$(nproc)" -quiet "${files[@]/#/$PWD/}" >"$log" 2>&1 || status=$?
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "^[^ ]+:[0-9]+:[0-9]+: (warning|error):" | sort -u || true)
if [ $status -ne 0 ] || [ -n "$findings" ]; then
  if [ -n "$findings" ]; then echo "$findings" >&2; else tail -n 40 "$log" >&2; fi
  echo "tidy-check: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "tidy-check: ${#files[@]} sources clean in $(( $(date +%s) - start )) s"
