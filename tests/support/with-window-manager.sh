#!/usr/bin/env bash
# Runs a command under openbox, a light window manager from Debian, on the X display that
# DISPLAY names, then stops openbox. The command sees GLYPHON_TEST_WINDOW_MANAGER=openbox.
# openbox runs with Debian's own settings (a user's configuration is not read).
#
# Usage: with-window-manager.sh COMMAND [ARGUMENT...]
# Exits with the command's status; 1 when openbox is missing or does not start; 77 when there
# is no X display.
set -uo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 1
fi
if [[ -z ${DISPLAY:-} ]]; then
  echo "SKIP: no X display (DISPLAY is not set); the test command runs these steps under xvfb-run"
  exit 77
fi
if ! command -v openbox >/dev/null; then
  echo "FAIL: openbox is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
openbox_pid=
cleanup() {
  if [[ -n $openbox_pid ]]; then
    kill "$openbox_pid" 2>/dev/null
    wait "$openbox_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/config"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable --startup "touch $work/ready" >"$work/openbox.out" 2>&1 &
openbox_pid=$!
deadline=$((SECONDS + 20))
until [[ -e $work/ready ]]; do
  if ! kill -0 "$openbox_pid" 2>/dev/null || ((SECONDS >= deadline)); then
    echo "FAIL: openbox did not start on $DISPLAY:" >&2
    cat "$work/openbox.out" >&2
    exit 1
  fi
  sleep 0.05
done

GLYPHON_TEST_WINDOW_MANAGER=openbox "$@"
exit $?
