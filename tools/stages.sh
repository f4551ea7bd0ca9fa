# Sourced by tools/test.sh and tools/harden.sh: stage timing and the test
# summary.
#   stage <name>   ends the running stage (if any) and starts <name>
#   stage_end      ends the running stage
#   stage_table    prints every stage's seconds (from $STAGE_LOG, if set)
#   slowest_tests <build-dir>   the ten slowest tests of that folder's last run
_stage_name=""
_stage_start=$SECONDS
stage_end() {
  if [ -n "$_stage_name" ]; then
    local took=$((SECONDS - _stage_start))
    echo "== $_stage_name: $took s"
    [ -n "${STAGE_LOG:-}" ] && printf '%s\t%s\n' "$took" "$_stage_name" >>"$STAGE_LOG"
  fi
  _stage_name=""
}
stage() {
  stage_end
  _stage_name=$1
  _stage_start=$SECONDS
  echo "== $1"
}
stage_table() {
  [ -n "${STAGE_LOG:-}" ] && [ -s "$STAGE_LOG" ] || return 0
  echo "== Stages (seconds)"
  awk -F'\t' '{ printf "%7d  %s\n", $1, $2; sum += $1 } END { printf "%7d  total\n", sum }' "$STAGE_LOG"
}
slowest_tests() {
  # From ctest's log of the last run: a "n/m Test: <name>" line opens each
  # test's entry, "Test time = <s> sec" closes it.
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "== Ten slowest tests ($1)"
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
       /^Test time = / && name != "" { printf "%9.1f s  %s\n", $4, name; name = "" }' "$log" |
    sort -rn | head -n 10
}
