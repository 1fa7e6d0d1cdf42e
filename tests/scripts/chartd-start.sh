#!/usr/bin/env bash
# scripts/lib/chartd.sh against the real chartd and small stand-ins: readiness by the listening
# line, failures that say why and leave nothing running, the health probe, stopping.
# Usage: chartd-start.sh CHARTD
# Exits 0 when every check passed, 1 otherwise.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/chartd.sh"
readonly chartd=$1

work=$(mktemp -d)
trap 'chartd_stop; rm -rf "$work"' EXIT
failed=0

# check NAME COMMAND [ARG...]: one expectation.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
  else
    echo "FAIL: $name" >&2
    failed=1
  fi
}
not() { ! "$@"; }
matches() { [[ $1 =~ $2 ]]; }
contains() { grep -qF -- "$2" "$1"; }
running() { kill -0 "$1" 2>/dev/null; }

# A stand-in program: records its pid in NAME.pid, prints LINE... at once (one write, so that
# all are out before it can be stopped) and waits to be stopped.
make_stand_in() {
  local name=$1
  shift
  # bash's printf writes each line on its own; cat copies the whole file in one write.
  printf '%s\n' "$@" >"$work/$name.lines"
  {
    echo "echo \$\$ >'$work/$name.pid'"
    echo "cat '$work/$name.lines'"
    echo "exec sleep 60"
  } >"$work/$name"
}

# --- chartd on a free port
chartd_start "$chartd" --listen 127.0.0.1:0
check "chartd is ready" running "$CHARTD_PID"
check "with the address it listens on" matches "$CHARTD_URL" '^http://127\.0\.0\.1:[0-9]+$'
first=${CHARTD_URL#http://}
check "which answers the health probe" chartd_answers "$first"
first_pid=$CHARTD_PID
chartd_start "$chartd" --listen 127.0.0.1:0 2>"$work/second.err"
check "a second start while it runs is refused" [ $? = 1 ]
check "and keeps it" [ "$CHARTD_PID" = "$first_pid" ]
check "with the reason" contains "$work/second.err" "is still running"

# --- failures say why and leave nothing running; the first chartd is kept aside meanwhile
kept_pid=$CHARTD_PID
CHARTD_PID=""

chartd_start "$chartd" --listen "$first" 2>"$work/taken.err"
check "a taken port is refused" [ $? = 1 ]
check "with chartd's status for it" [ "$CHARTD_EXIT_STATUS" = 3 ]
check "and the reason" contains "$work/taken.err" "ended before it was listening: the address is in use"

chartd_start "$chartd" --no-such-option 2>"$work/option.err"
check "a bad option is refused" [ $? = 1 ]
check "with its status and reason" contains "$work/option.err" "ended before it was listening: a bad option"

chartd_start "$work/no-such-program" 2>"$work/missing.err"
check "a program that cannot run is refused" [ $? = 1 ]
check "with its status" contains "$work/missing.err" "ended before it was listening: exit status 127"

# A quick failure's status must come back every time while another child (the kept chartd) is
# running: bash's wait on a process substitution lost it now and then, or waited on for ever.
statuses=""
for _ in $(seq 100); do
  chartd_start "$work/no-such-program" 2>/dev/null
  statuses+="$CHARTD_EXIT_STATUS "
done
check "each of 100 quick failures reports its status" [ "$statuses" = "$(printf '127 %.0s' $(seq 100))" ]

make_stand_in silent "starting"
SECONDS=0
CHARTD_START_SECONDS=1 chartd_start bash "$work/silent" 2>"$work/silent.err"
check "a program that never says it listens is given up" [ $? = 1 ]
check "after the time allowed" [ "$SECONDS" -le 3 ]
check "with the reason" contains "$work/silent.err" "did not say it was listening within 1 s"
check "and what it printed" contains "$work/silent.err" "starting"
check "and it is stopped" not running "$(cat "$work/silent.pid")"

check "no failure leaves a process to stop" [ -z "$CHARTD_PID$CHARTD_URL" ]
CHARTD_PID=$kept_pid
chartd_stop
check "chartd_stop ends chartd" not running "$kept_pid"
check "and the probe finds nothing there" not chartd_answers "$first"

# --- what comes after the listening line is passed on
make_stand_in talker "stand-in listening on http://127.0.0.1:9" "a later line"
chartd_start bash "$work/talker" >"$work/talker.out"
check "a program with a listening line is ready" [ "$CHARTD_URL" = "http://127.0.0.1:9" ]
talker=$CHARTD_PID
chartd_stop
wait  # for the copy of its output, which ends with it
check "chartd_stop ends it" not running "$talker"
check "its later output was passed on" contains "$work/talker.out" "a later line"
check "the listening line itself was not" not contains "$work/talker.out" "listening on"

exit $failed
