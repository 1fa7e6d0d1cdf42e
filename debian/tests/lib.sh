# Shared by the tests of the installed packages (sourced, not a test itself).

work=${AUTOPKGTEST_TMP:-$(mktemp -d)}
started_pids=""

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log"):"; cat "$log"; } >&2
  done
  exit 1
}

stop_started() {
  for pid in $started_pids; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_started EXIT

# Runs a command until it succeeds, for at most $1 seconds.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The command line of a system unit's ExecStart, without systemd's prefix characters; empty when
# the unit is not installed.
unit_exec_start() {
  unit_value "$1" ExecStart | sed 's/^[-@:+!]*//'
}

# The value of KEY in a system unit's file (its first occurrence); empty when the unit is not
# installed.
unit_value() {
  local dir
  for dir in /lib/systemd/system /usr/lib/systemd/system; do
    if [ -f "$dir/$1" ]; then
      sed -n "s/^$2=//p" "$dir/$1" | head -n 1
      return
    fi
  done
}

# Starts a chartd command line in the background (output in $work/NAME.log, default chartd) and
# waits for its ready line; sets chartd_pid.
start_chartd() {
  local log="$work/${2:-chartd}.log"
  # shellcheck disable=SC2086
  $1 >"$log" 2>&1 &
  chartd_pid=$!
  started_pids="$started_pids $chartd_pid"
  ready() { grep -q '^chartd listening on ' "$log" || ! kill -0 "$chartd_pid" 2>/dev/null; }
  within 20 ready || fail "chartd did not get ready within 20 s"
  kill -0 "$chartd_pid" 2>/dev/null || fail "chartd ended at start-up"
}

# Stops the chartd of chartd_pid with SIGTERM; fails unless it ends with status 0.
stop_chartd() {
  local status=0
  kill -TERM "$chartd_pid"
  wait "$chartd_pid" || status=$?
  [ "$status" -eq 0 ] || fail "chartd ended with status $status after SIGTERM"
}

# The addresses (ADDRESS:PORT, one a line) that chartd_pid's TCP sockets listen on.
listening_addresses() {
  local inodes
  inodes=$(find "/proc/$chartd_pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  awk -v inodes="$inodes" '
    function dec(hex,   i, value) {
      value = 0
      for (i = 1; i <= length(hex); i++) value = value * 16 + index("0123456789ABCDEF", substr(hex, i, 1)) - 1
      return value
    }
    BEGIN { n = split(inodes, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") mine[list[i]] = 1 }
    FNR > 1 && $4 == "0A" && ($10 in mine) {
      split($2, local, ":")
      hex = local[1]; port = dec(local[2])
      if (length(hex) == 8) {
        address = dec(substr(hex, 7, 2)) "." dec(substr(hex, 5, 2)) "." dec(substr(hex, 3, 2)) "." dec(substr(hex, 1, 2))
      } else {
        address = "[" hex "]"
      }
      print address ":" port
    }' /proc/net/tcp /proc/net/tcp6 | sort
}
