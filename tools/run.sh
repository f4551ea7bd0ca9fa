#!/usr/bin/env bash
# Installs what is needed, builds and starts Korvel Tarvendel.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
source tools/buildenv.sh
# The test command's flags: what one built, the other finds in the cache.
# The helper programs the README's how-tos run (demo thermal data, the
# simulated aircraft) are built too; the tests and benchmarks are not.
tools/build.sh -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF -DKORVEL_BUILD_HELPERS=ON "${SHIP_FLAGS[@]}"
exec "${BUILD_DIR:-build}/bin/KorvelTarvendel" "$@"
