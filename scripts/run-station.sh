#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the station program and runs it headless on its built-in default.
# Extra arguments go to ZaldekMeteo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "${BUILD_DIR:-build}/bin/ZaldekMeteo" -nogui -nosplash "$@"
