#!/usr/bin/env bash
# Keeps the machine busy as a developer's machine is while the tests run:
# compilers on some cores and writers that sync their files to the disk.
# Run the test command beside it on the cores it leaves free, e.g.
#
#   tools/busy.sh &                 # cores 2 and up, for 30 minutes
#   taskset -c 0,1 tools/test.sh
#
#   busy.sh [seconds]   stops by itself after that long (default 1800), on
#                       Ctrl-C or when killed; what it wrote is removed
#   BUSY_CPUS       the cores it loads, as taskset takes them (default: every
#                   core but the first two; the whole machine on two or less)
#   BUSY_COMPILERS  compile loops (default: one per core it loads)
#   BUSY_WRITERS    synced writers (default 2)
#   BUSY_DIR        where the writers write (default: $TMPDIR or /tmp, the
#                   tests' homes' disk)
set -euo pipefail
seconds=${1:-1800}
cores=$(nproc)
if [ -z "${BUSY_CPUS:-}" ]; then
  if [ "$cores" -gt 2 ]; then
    BUSY_CPUS=2-$((cores - 1))
  else
    BUSY_CPUS=0-$((cores - 1))
  fi
fi
# The number of cores in a taskset list ("2-7,9").
count=0
IFS=, read -ra ranges <<<"$BUSY_CPUS"
for r in "${ranges[@]}"; do
  if [[ $r == *-* ]]; then
    count=$((count + ${r#*-} - ${r%-*} + 1))
  else
    count=$((count + 1))
  fi
done
compilers=${BUSY_COMPILERS:-$count}
writers=${BUSY_WRITERS:-2}
work=$(mktemp -d "${BUSY_DIR:-${TMPDIR:-/tmp}}/korvel-busy.XXXXXX")
end=$(($(date +%s) + seconds))

# Each loop also stops at the end time on its own, should this script be
# killed without a chance to stop them.
compile_loop() {
  local i=$1 flags=()
  # Qt's widget headers and some templates: what this project's build does.
  if pkg-config --exists Qt5Widgets 2>/dev/null; then
    read -ra flags <<<"$(pkg-config --cflags Qt5Widgets) -fPIC"
    printf '#include <QtWidgets/QtWidgets>\n' >"$work/c$i.cpp"
  else
    : >"$work/c$i.cpp"
  fi
  cat >>"$work/c$i.cpp" <<'EOF'
#include <map>
#include <regex>
#include <string>
#include <vector>
template <int N> struct Deep { std::map<std::string, std::vector<Deep<N - 1>>> m; };
template <> struct Deep<0> { int v; };
int main(int argc, char **argv)
{
    Deep<12> d;
    std::regex r(argc > 1 ? argv[1] : "a+b*");
    return int(d.m.size()) + int(std::regex_match("aab", r));
}
EOF
  while [ "$(date +%s)" -lt "$end" ]; do
    "${CXX:-c++}" -std=c++17 -O2 "${flags[@]}" -c "$work/c$i.cpp" -o "$work/c$i.o" 2>/dev/null || sleep 1
  done
}
write_loop() {
  local i=$1
  while [ "$(date +%s)" -lt "$end" ]; do
    dd if=/dev/zero of="$work/w$i" bs=1M count=64 conv=fsync status=none || sleep 1
    rm -f "$work/w$i"
  done
}

pids=()
stop() {
  trap - INT TERM EXIT
  # Each loop is a process group of its own (set -m): its compiler or dd
  # goes with it.
  for pid in "${pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
  echo "busy: stopped"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
set -m
for ((i = 0; i < compilers; i++)); do
  taskset -c "$BUSY_CPUS" bash -c "$(declare -p work end); $(declare -f compile_loop); compile_loop $i" &
  pids+=($!)
done
for ((i = 0; i < writers; i++)); do
  taskset -c "$BUSY_CPUS" bash -c "$(declare -p work end); $(declare -f write_loop); write_loop $i" &
  pids+=($!)
done
set +m
echo "busy: $compilers compilers and $writers synced writers on cores $BUSY_CPUS for $seconds s (in $work)"
while [ "$(date +%s)" -lt "$end" ]; do
  sleep 5 &
  wait $! || true
done
