# Starting chartd and waiting until it is ready, for bash scripts: source this file.
# The installed glyphon-launch carries a copy of these functions, made when the build is
# configured, so this file is the one place that says how.
#
#   chartd_answers HOST:PORT        whether a chart service answers GET /healthz there with 200
#   chartd_start PROGRAM [ARG...]   starts chartd (or a program with its command line and its
#                                   "listening on" line) and waits for that line
#   chartd_stop                     stops the chartd that chartd_start started, if any

# Set by chartd_start: the process, its address from the "listening on" line, and its exit status
# when it ended before it was ready (empty otherwise).
CHARTD_PID=""
CHARTD_URL=""
CHARTD_EXIT_STATUS=""

# Seconds chartd_start waits for the "listening on" line.
: "${CHARTD_START_SECONDS:=10}"

chartd_answers() {
  local host=${1%:*} port=${1##*:}
  host=${host#[}
  host=${host%]}
  # In a subshell: a server that closes at once must not end the caller with SIGPIPE.
  (
    exec {probe}<>"/dev/tcp/$host/$port" || exit 1
    printf 'GET /healthz HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$1" >&"$probe" || exit 1
    IFS= read -r -t 2 status <&"$probe" || exit 1
    [[ $status == "HTTP/1."[01]" 200"* ]]
  ) 2>/dev/null
}

# What chartd's exit status says (its usage text lists them).
chartd_exit_reason() {
  case $1 in
    2) echo "a bad option" ;;
    3) echo "the address is in use" ;;
    4) echo "the server could not start" ;;
    *) echo "exit status $1" ;;
  esac
}

# Runs PROGRAM ARG... in the background and reads its standard output until the line
# "<name> listening on http://HOST:PORT". Returns 0 with CHARTD_PID and CHARTD_URL set; what the
# program prints on standard output after that line is passed on to ours, and its standard
# error goes to ours throughout. Returns 1 when the program ends first (CHARTD_EXIT_STATUS set)
# or prints no such line within CHARTD_START_SECONDS (then it is stopped); either way the reason
# is written to standard error, with what the program printed on standard output, and no
# process is left running. One at a time: a chartd started earlier must be stopped first.
chartd_start() {
  local name=${1##*/} line="" printed="" output pid read_status=0 status=0 pipe_dir
  if [[ -n $CHARTD_PID ]]; then
    echo "chartd_start: the chartd started before (pid $CHARTD_PID) is still running" >&2
    return 1
  fi
  CHARTD_URL=""
  CHARTD_EXIT_STATUS=""
  # The program is an ordinary background job, whose exit status `wait` always gives; bash loses
  # it now and then for a process substitution. Its output comes through a named pipe: each
  # side's open waits for the other's, and the pipe's name is removed once both are open.
  pipe_dir=$(mktemp -d) || return 1
  if ! mkfifo -m 600 "$pipe_dir/output"; then
    rmdir "$pipe_dir"
    return 1
  fi
  "$@" >"$pipe_dir/output" &
  pid=$!
  exec {output}<"$pipe_dir/output"
  rm -r "$pipe_dir"
  while IFS= read -r -t "$CHARTD_START_SECONDS" -u "$output" line || { read_status=$?; false; }; do
    if [[ $line == *" listening on http://"* ]]; then
      CHARTD_PID=$pid
      CHARTD_URL=${line##* listening on }
      # Its later output goes on to ours; the copy ends with it.
      cat <&"$output" &
      exec {output}<&-
      return 0
    fi
    printed+="$line"$'\n'
  done
  [[ -n $line ]] && printed+="$line"$'\n'
  if ((read_status > 128)); then
    # Hung before it was ready: it may not be able to act on a request to stop.
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$name did not say it was listening within $CHARTD_START_SECONDS s, so it was stopped" >&2
  else
    wait "$pid" || status=$?
    CHARTD_EXIT_STATUS=$status
    echo "$name ended before it was listening: $(chartd_exit_reason "$status")" >&2
  fi
  exec {output}<&-
  if [[ -n $printed ]]; then
    printf '%s printed:\n%s' "$name" "$printed" >&2
  fi
  return 1
}

chartd_stop() {
  if [[ -n $CHARTD_PID ]]; then
    kill -TERM "$CHARTD_PID" 2>/dev/null || true
    wait "$CHARTD_PID" 2>/dev/null || true
    CHARTD_PID=""
    CHARTD_URL=""
  fi
  return 0
}
