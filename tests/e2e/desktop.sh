#!/usr/bin/env bash
# The program as its users meet it: the built glyphon on a real X server, asking a real chartd
# at its chart service address, driven by keys and clicks from xdotool; what it shows, copies
# and saves is read back (screenshot, xclip, the saved file) and decoded by ZXing-cpp.
#
# Usage: desktop.sh GLYPHON CHARTD DECODE_PNG LISTEN
#   LISTEN is the HOST:PORT of the chart service address the program was built with (empty when
#   chartd cannot serve it); a chart service already answering there is used, otherwise chartd
#   is started there (loopback addresses only).
# Exits 0 when every step passed, 1 at the first failed step, 77 when there is no X display.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/chartd.sh"

if (($# != 4)); then
  echo "usage: $0 GLYPHON CHARTD DECODE_PNG LISTEN" >&2
  exit 1
fi
readonly glyphon=$1 chartd=$2 decode_png=$3 listen=$4

if [[ -z ${DISPLAY:-} ]]; then
  echo "SKIP: no X display (DISPLAY is not set); the test command runs these steps under xvfb-run"
  exit 77
fi
for tool in xdotool xclip import; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

# Requests must reach the chart service directly, whatever proxy the caller's shell names.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export QT_QPA_PLATFORM=xcb

readonly start_text='http://tallowick.github.io/glyphon/\r\n'
readonly typed_text='Glyphon end to end\r\nsecond line: 42 & more'
readonly typed_size=230x190
readonly main_title='Glyphon 1.0'
readonly box_title='QR Codes Generator'
readonly about_title='About Glyphon 1.0'
readonly dialog_title='Save QR Image'
readonly wait_seconds=20

work=$(mktemp -d)
glyphon_pid=
cleanup() {
  [[ -n $glyphon_pid ]] && kill "$glyphon_pid" 2>/dev/null
  chartd_stop
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in glyphon chartd; do
    [[ -s $work/$log.out ]] && { echo "--- $log's output:"; cat "$work/$log.out"; } >&2
  done
  exit 1
}

# Runs a command until it succeeds or the deadline passes.
until_true() {
  local deadline=$((SECONDS + wait_seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# --- chart service ----------------------------------------------------------------------------

start_chart_service() {
  [[ -n $listen ]] || fail "the program was built to ask a chart service that chartd cannot be"
  if chartd_answers "$listen"; then
    echo "using the chart service already answering at http://$listen"
    return
  fi
  [[ $listen == 127.0.0.1:* ]] || fail "no chart service answers at http://$listen, and it is no loopback address to start one at"
  if ! CHARTD_START_SECONDS=$wait_seconds chartd_start "$chartd" --listen "$listen" 2>"$work/chartd.out"; then
    [[ $CHARTD_EXIT_STATUS == 3 ]] && fail "$listen is taken by something that is not a chart service (no answer 200 at /healthz)"
    fail "chartd could not start at $listen"
  fi
  echo "chartd listening on $CHARTD_URL"
}

# --- windows, keys and clicks -----------------------------------------------------------------

# The title as a regular expression matching exactly it.
title_regex() { printf '^%s$' "$(sed 's/[].[^$*+?(){}|\\]/\\&/g' <<<"$1")"; }

# The id of the program's visible window with exactly this title, waited for.
window_id() {
  local ids
  ids=$(timeout "$wait_seconds" xdotool search --sync --all --onlyvisible --pid "$glyphon_pid" \
    --name "$(title_regex "$1")" 2>/dev/null) || return 1
  echo "${ids%%$'\n'*}"
}

window_gone() {
  ! xdotool search --all --onlyvisible --pid "$glyphon_pid" --name "$(title_regex "$1")" >/dev/null 2>&1
}

# Gives the keyboard to the window titled $1 (there is no window manager to do it on a click).
focus() {
  local id
  id=$(window_id "$1") && [[ -n $id ]] || fail "no window titled '$1'"
  xdotool windowfocus --sync "$id" || fail "cannot focus '$1'"
}

keys() { xdotool key --delay 30 "$@" || fail "xdotool key $*"; }
type_text() { xdotool type --delay 15 -- "$1" || fail "xdotool type $1"; }

# Where the main window's controls are: x from its left edge (from its right edge when
# negative), y from its top edge (from its bottom edge when negative), as the layout keeps them
# whatever the window's size.
declare -A control_at=(
  [Generate]="50 -27" [Save]="142 -27" [Clear]="230 -27" [Copy]="318 -27"
  [About]="-135 -27" [Exit]="-46 -27"
  [width]="304 -66" [text]="100 100"
)

click() {
  local id geometry width height dx dy
  id=$(window_id "$main_title") && [[ -n $id ]] || fail "no main window to click $1 in"
  geometry=$(xdotool getwindowgeometry --shell "$id") || fail "no geometry for the main window"
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  read -r dx dy <<<"${control_at[$1]}"
  ((dx < 0)) && dx=$((width + dx))
  ((dy < 0)) && dy=$((height + dy))
  xdotool mousemove --sync --window "$id" "$dx" "$dy" click 1 || fail "cannot click $1"
}

# --- what the program shows, copies and saves --------------------------------------------------

# "<width>x<height> <text>" of the QR symbol in a PNG file; fails when there is none.
decoded() { "$decode_png" "$1"; }

screenshot() {
  local id
  id=$(window_id "$main_title") && [[ -n $id ]] || return 1
  import -window "$id" "png:$work/window.png" 2>/dev/null
}

# The text the window's picture shows ("" when it shows none).
shown_text() {
  local line
  screenshot || return 1
  line=$(decoded "$work/window.png") || { echo ""; return 0; }
  echo "${line#* }"
}

# --- the steps: one action, then one check --------------------------------------------------

act_nothing() { :; }

act_type_options_and_text() {
  # At start-up the width field has the keyboard with its text selected.
  focus "$main_title"
  keys Home shift+End
  type_text "${typed_size%x*}"
  keys Tab
  type_text "${typed_size#*x}"
  click text
  keys ctrl+a
  type_text "Glyphon end to end"
  keys Return
  type_text "second line: 42 & more"
  click Generate
}

act_letter_in_width() {
  focus "$main_title"
  click width
  keys Home shift+End a
}

act_click() { click "$1"; }

act_save_through_dialog() {
  click Save
  focus "$dialog_title"
  keys ctrl+a
  type_text "$work/saved QR.png"
  keys Return
}

act_clear_then_generate() {
  click Clear
  click Generate
}

check_shows() {
  local got= expected=$1
  shows_expected() { got=$(shown_text) && [[ $got == "$expected" ]]; }
  until_true shows_expected || fail "the window shows '${got:-no QR code}', expected '$1'"
}

check_shows_nothing() {
  local got=
  shows_nothing() { got=$(shown_text) && [[ -z $got ]]; }
  until_true shows_nothing || fail "the window still shows a QR code: '$got'"
}

# A window titled $1 is open; Enter closes it.
check_closes_with_enter() {
  focus "$1"
  keys Return
  until_true window_gone "$1" || fail "'$1' is still open after Enter"
}

check_clipboard_holds() {
  local got= expected=$1
  clipboard_holds() {
    xclip -selection clipboard -t image/png -o >"$work/clipboard.png" 2>/dev/null \
      && got=$(decoded "$work/clipboard.png") && [[ $got == "$expected" ]]
  }
  until_true clipboard_holds || fail "the clipboard holds '${got:-no QR picture}', expected '$1'"
}

check_saved_file_holds() {
  local got= file="$work/saved QR.png"
  saved() { [[ -s $file ]] && window_gone "$dialog_title"; }
  until_true saved || fail "the save dialog wrote no file '$file'"
  got=$(decoded "$file") || fail "the saved file holds no QR code: $got"
  [[ $got == "$1" ]] || fail "the saved file holds '$got', expected '$1'"
}

check_exits_with() {
  running() { kill -0 "$glyphon_pid" 2>/dev/null; }
  local deadline=$((SECONDS + wait_seconds))
  while running; do
    ((SECONDS < deadline)) || fail "the program is still running after Exit"
    sleep 0.05
  done
  wait "$glyphon_pid"
  local status=$?
  glyphon_pid=
  ((status == $1)) || fail "the program ended with status $status, expected $1"
}

# name | action [argument] | check [argument]
steps=(
  "start-up shows the first picture|act_nothing|check_shows $start_text"
  "typed width, height and two lines, then Generate|act_type_options_and_text|check_shows $typed_text"
  "a letter in the width field brings the Invalid key box|act_letter_in_width|check_closes_with_enter $box_title"
  "Generate after the refused letter keeps the typed size|act_click Generate|check_shows $typed_text"
  "Copy puts the picture on the clipboard|act_click Copy|check_clipboard_holds $typed_size $typed_text"
  "Save through the dialog writes the picture|act_save_through_dialog|check_saved_file_holds $typed_size $typed_text"
  "Clear then Generate brings the invalid-header box|act_clear_then_generate|check_closes_with_enter $box_title"
  "after Clear and the failed Generate the picture area is empty|act_nothing|check_shows_nothing"
  "with no picture, Copy brings its warning|act_click Copy|check_closes_with_enter Warning"
  "About opens the About box, Enter closes it|act_click About|check_closes_with_enter $about_title"
  "Exit ends the program with status 0|act_click Exit|check_exits_with 0"
)

start_chart_service
"$glyphon" >"$work/glyphon.out" 2>&1 &
glyphon_pid=$!
[[ -n $(window_id "$main_title") ]] || fail "the main window '$main_title' did not show (output: $(cat "$work/glyphon.out"))"

for row in "${steps[@]}"; do
  IFS='|' read -r name action check <<<"$row"
  echo "--- $name"
  read -r action_name action_arg <<<"$action"
  read -r check_name check_arg <<<"$check"
  "$action_name" ${action_arg:+"$action_arg"}
  "$check_name" ${check_arg:+"$check_arg"}
  echo "    ok"
done
echo "PASS: ${#steps[@]} steps"
