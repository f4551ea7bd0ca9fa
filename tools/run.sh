#!/usr/bin/env bash
# Installs what is needed, builds and starts Korvel Tarvendel.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
source tools/buildenv.sh
# The test command's flags: what one built, the other finds in the cache.
tools/build.sh -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF "${SHIP_FLAGS[@]}"
exec "${BUILD_DIR:-build}/bin/KorvelTarvendel" "$@"
