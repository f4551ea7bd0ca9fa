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
# The instrumented build (tools/harden.sh) beside the plain tests: many of
# them wait for windows, stopped drives and other processes more than they
# compute, and the build takes the time they leave the cores, yielding to
# them (nice) when they want it. Its output comes after the tests'.
harden_build=""
if [ "${HARDEN:-1}" != 0 ]; then
  harden_log=$(mktemp)
  set -m  # its own process group, ended with the script
  HARDEN_BUILD_STAGE="instrumented build (beside the tests)" \
    nice -n "${HARDEN_BUILD_NICE:-10}" tools/harden.sh build >"$harden_log" 2>&1 &
  harden_build=$!
  set +m
  trap 'rm -f "$STAGE_LOG" "$_cpu_file" "$harden_log"; [ -z "$harden_build" ] || kill -- -"$harden_build" 2>/dev/null || true' EXIT
fi
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
# Three tests per core: many wait for windows, deadlines and other processes
# more than they compute (two cores: 439 s against 513 s with two per core,
# the cores then busy all but 3 % of the time). The sanitizer run keeps its
# own default, two per core: its tests need more memory and time each.
if ! (cd "$BUILD_DIR" && own_tmp ctest --output-on-failure -j "${TEST_JOBS:-$(($(nproc) * 3))}" "$@"); then
  failed_checks "$BUILD_DIR"
  exit 1
fi
# Fuzz targets and the sanitizer test run (HARDEN=0 leaves them out), once
# their build ended.
if [ -n "$harden_build" ]; then
  stage_end
  built=0
  wait "$harden_build" || built=$?
  harden_build=""
  cat "$harden_log"
  [ "$built" = 0 ] || exit 1
  tools/harden.sh fuzz sanitize
fi
stage_end
stage_table
slowest_tests "$BUILD_DIR"
[ "${HARDEN:-1}" != 0 ] && slowest_tests "${ASAN_BUILD:-build-asan}"
exit 0
