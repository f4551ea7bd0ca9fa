# Sourced by tools/test.sh and tools/harden.sh: stage timing and the test
# summary.
#   stage <name>   ends the running stage (if any) and starts <name>
#   stage_end      ends the running stage
#   stage_table    prints every stage's seconds (from $STAGE_LOG, if set)
#                  and the whole command's, where stages ran side by side
#   slowest_tests <build-dir>   the ten slowest tests of that folder's last run
#   own_tmp <command...>   the command with temporary folders it must leave empty
# Beside the wall time, the CPU time (user + system) of the processes the
# stage ran: the figure that tells a busy machine from a slow build.
_stage_name=""
_stage_start=$SECONDS
_stages_began=$SECONDS
_stage_cpu0=0
_cpu_file=$(mktemp)
trap 'rm -f "$_cpu_file"' EXIT
# Sets _cpu_now to the children's CPU seconds so far. Not in a command
# substitution: its subshell has no children of its own.
_cpu() {
  local _ user sys
  times >"$_cpu_file"
  { read -r _; read -r user sys; } <"$_cpu_file"
  _cpu_now=$(awk -v u="$user" -v s="$sys" 'BEGIN { split(u, a, /[ms]/); split(s, b, /[ms]/)
    printf "%d", a[1] * 60 + a[2] + b[1] * 60 + b[2] }')
}
stage_end() {
  if [ -n "$_stage_name" ]; then
    _cpu
    local took=$((SECONDS - _stage_start)) cpu=$((_cpu_now - _stage_cpu0))
    echo "== $_stage_name: $took s (CPU $cpu s)"
    [ -n "${STAGE_LOG:-}" ] && printf '%s\t%s\t%s\n' "$took" "$cpu" "$_stage_name" >>"$STAGE_LOG"
  fi
  _stage_name=""
}
stage() {
  stage_end
  _stage_name=$1
  _stage_start=$SECONDS
  _cpu
  _stage_cpu0=$_cpu_now
  echo "== $1"
}
stage_table() {
  [ -n "${STAGE_LOG:-}" ] && [ -s "$STAGE_LOG" ] || return 0
  echo "== Stages: seconds, CPU seconds (user + system)"
  # A stage that ran beside another (its name says so) counts once in the
  # total, which is the command's own time.
  awk -F'\t' -v wall=$((SECONDS - _stages_began)) '{ printf "%7d %7d  %s\n", $1, $2, $3; c += $2 }
    END { printf "%7d %7d  total\n", wall, c }' "$STAGE_LOG"
}
# own_tmp <command...>: runs the command with TMPDIR a new folder of its own,
# and KORVEL_MEMORY_TMP one in memory (/dev/shm) where there is one.
# Whatever is left there afterwards (a temporary outliving its test) is
# named and fails the command; then the folders go, also when the run is
# interrupted (Ctrl-C, a kill on a time limit), after which the signal
# ends the shell as it would have.
own_tmp() {
  local tmp mem="" left rc=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvel-tests-XXXXXX")
  # Where the session has no runtime folder, Qt makes one in the temporary
  # folder; the command gets one there, as a desktop session would give it,
  # for what tools keep for a session (ccache's temporaries among them).
  mkdir -m 700 "$tmp/runtime"
  if [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    mem=$(mktemp -d /dev/shm/korvel-tests-XXXXXX)
  fi
  _own_tmp_folders=("$tmp" $mem)
  trap '_own_tmp_interrupted INT' INT
  trap '_own_tmp_interrupted TERM' TERM
  trap '_own_tmp_interrupted HUP' HUP
  TMPDIR=$tmp XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} KORVEL_MEMORY_TMP=$mem "$@" || rc=$?
  trap - INT TERM HUP
  left=$(cd "$tmp" && ls -A | grep -vx runtime || true)
  [ -n "$mem" ] && left="$left $(ls -A "$mem")"
  if [ -n "${left// /}" ]; then
    echo "left in the tests' temporary folders:" $left
    [ $rc != 0 ] || rc=1
  fi
  _own_tmp_clear "$tmp" $mem
  return $rc
}
# The shell waits for the command to end before it runs a trap.
_own_tmp_interrupted() {
  _own_tmp_clear "${_own_tmp_folders[@]}"
  trap - "$1"
  kill -"$1" "$BASHPID"  # a subshell's own, where own_tmp runs in one
}
# Removes the folders without entering a mount. A killed test's mount script
# takes its mount away soon after the test ends: that is waited for, within
# OWN_TMP_MOUNT_WAIT seconds (default 60).
_own_tmp_clear() {
  local d waited
  for d in "$@"; do
    waited=0
    while grep -qF " ${d// /\\040}/" /proc/mounts 2>/dev/null \
          && [ "$waited" -lt "$((${OWN_TMP_MOUNT_WAIT:-60} * 10))" ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    rm -rf --one-file-system "$d" || true
  done
}
failed_checks() {
  # What each test that did not pass said of its failure, from ctest's log
  # of the last run: the output's head and tail alone often miss it.
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "== Failed checks ($1)"
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0; last = ""; buf = ""; next }
       name == "" { next }
       /^(FAIL!|   Loc:|QFATAL|ERROR: AddressSanitizer|SUMMARY: |.*runtime error:)/ {
         if (n++ < 8) buf = buf "  " substr($0, 1, 300) "\n"; next }
       /^PASS   : / { last = $3; next }
       /^Test Passed\./ { name = ""; next }
       /^Test (Failed|Not Run)|^Test time = / {
         if ($0 ~ /^Test time/) { t = $4; next }
         printf "%s (%s s), last passed: %s\n%s", name, t, (last == "" ? "-" : last), buf
         name = "" }' "$log"
}
slowest_tests() {
  # From ctest's log of the last run: a "n/m Test: <name>" line opens each
  # test's entry, "Test time = <s> sec" closes it.
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "== Ten slowest tests ($1)"
  # The whole list is read (awk, not head): under pipefail, head ending
  # early could end sort with SIGPIPE and the command with it.
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
       /^Test time = / && name != "" { printf "%9.1f s  %s\n", $4, name; name = "" }' "$log" |
    sort -rn | awk 'NR <= 10'
}
