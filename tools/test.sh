#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test headless,
# then the hardening run (fuzz targets and the tests under the sanitizers).
# Warnings fail both builds. Ends with each stage's time and the ten slowest
# tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Stages and their seconds, one per line; tools/harden.sh adds its own.
STAGE_LOG=$(mktemp)
export STAGE_LOG
source tools/stages.sh
trap 'rm -f "$STAGE_LOG" "$_cpu_file"' EXIT
stage "packages"
tools/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR KORVEL_WERROR=ON
stage "build ($BUILD_DIR)"
source tools/buildenv.sh
# The benchmarks are built (not run) so that they keep compiling; tools/run.sh
# leaves them and the tests out of the same folder.
tools/build.sh -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=ON "${SHIP_FLAGS[@]}"
stage "layers and writes"
python3 tools/check-layers.py "$BUILD_DIR"
python3 tools/check-writes-selftest.py
python3 tools/check-writes.py
stage "tests ($BUILD_DIR)"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
# Three tests per core: many wait for windows, deadlines and other processes
# more than they compute (two cores: 439 s against 513 s with two per core,
# the cores then busy all but 3 % of the time). The sanitizer run keeps its
# own default, two per core: its tests need more memory and time each.
if ! (cd "$BUILD_DIR" && own_tmp ctest --output-on-failure -j "${TEST_JOBS:-$(($(nproc) * 3))}" "$@"); then
  failed_checks "$BUILD_DIR"
  exit 1
fi
# Fuzz targets and the sanitizer test run (HARDEN=0 leaves them out).
if [ "${HARDEN:-1}" != 0 ]; then
  stage_end
  tools/harden.sh
fi
stage_end
stage_table
slowest_tests "$BUILD_DIR"
[ "${HARDEN:-1}" != 0 ] && slowest_tests "${ASAN_BUILD:-build-asan}"
exit 0
