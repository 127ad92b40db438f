#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the project's include lines:
#  - a project header is included by its qualified name ("flight/X.h"), never
#    by its bare file name;
#  - a header under a library's detail/ folder is included only from inside
#    that library's folder.
# Status 1 with the offending lines listed.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
bare=$(git ls-files '*.cpp' '*.h' '*.c' |
  xargs grep -nE '^\s*#\s*include\s+"[^"/]+"' |
  grep -vE '#\s*include\s+"[^"]+\.(inc|moc)"' |
  grep -vE '#\s*include\s+"(moc_|ui_)[^"]+"' || true)
if [ -n "$bare" ]; then
  echo "include-check: project headers included by their bare name (qualify them):" >&2
  echo "$bare" >&2
  status=1
fi
while IFS=: read -r file line text; do
  inc=$(sed -E 's/.*#\s*include\s+"([^"]+)".*/\1/' <<<"$text")
  owner=${inc%%/detail/*}
  case "$file" in
    */"$owner"/*) ;;
    *)
      echo "include-check: $file:$line reaches into another library's private header $inc" >&2
      status=1
      ;;
  esac
done < <(git ls-files '*.cpp' '*.h' '*.c' | xargs grep -nE '^\s*#\s*include\s+"[^"]*/detail/' || true)
if [ $status -eq 0 ]; then echo "include-check: every include is qualified; private headers stay private"; fi
exit $status
