#!/usr/bin/env bash
# The program as its users meet it: the built glyphon on a real X server, asking a real chartd
# at its chart service address, driven by keys and clicks from xdotool; what it shows, copies
# and saves is read back (screenshot, xclip, the saved file) and decoded by ZXing-cpp. With
# GLYPHON_TEST_WINDOW_MANAGER set (tests/support/with-window-manager.sh), a window manager runs
# on the display and the steps that need one run too: Alt+F4, the title-bar close button.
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
for tool in xdotool xclip import xwininfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

# The checks here reach chartd directly, whatever proxy the caller's shell names; the program
# is given a proxy that refuses every connection, which it must not use for a loopback service.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY
readonly refusing_proxy=http://127.0.0.1:9
export QT_QPA_PLATFORM=xcb
readonly window_manager=${GLYPHON_TEST_WINDOW_MANAGER:-}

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

# How many of the program's windows are on screen (pop-ups, which have no title, included).
visible_windows() {
  xdotool search --all --onlyvisible --pid "$glyphon_pid" 2>/dev/null | wc -l
}

# "LEFT RIGHT TOP BOTTOM": the frame a window manager put around the window, 0 0 0 0 for none.
frame_extents() {
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null)
  if [[ $extents =~ =\ *([0-9]+),\ *([0-9]+),\ *([0-9]+),\ *([0-9]+) ]]; then
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
  else
    echo "0 0 0 0"
  fi
}

# "X Y WIDTH HEIGHT" of a window's client area on the screen.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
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

act_clear_by_enter_then_generate() {
  # Tab from the width field: height, level list, Generate, Save..., Clear.
  click width
  keys Tab Tab Tab Tab Tab Return
  click Generate
}

act_save_onto_the_saved_file() {
  click Save
  focus "$dialog_title"
  keys ctrl+a
  # The whole name of a file that is there: the dialog's completion list shows it.
  type_text "$work/saved QR.png"
  sleep 0.5
  keys Return
}

act_about_then_alt_f4() {
  click About
  focus "$about_title"
  keys alt+F4
}

act_restart() {
  start_program
}

act_title_bar_close() {
  local id x y w h left right top bottom
  id=$(window_id "$main_title") && [[ -n $id ]] || fail "no main window to close"
  read -r x y w h <<<"$(client_geometry "$id")"
  read -r left right top bottom <<<"$(frame_extents "$id")"
  ((top > 0)) || fail "the main window has no title bar"
  # openbox's close button is the rightmost in the title bar.
  xdotool mousemove --sync $((x + w + right - 11)) $((y - top / 2)) click 1 || fail "cannot click the title bar"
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

# The first showing: a client area of 560x344, or more where the smallest outer size (576x378,
# frame included) asks for it, and the frame centred on the desktop.
check_first_showing() {
  local id got= desktop_w desktop_h
  read -r desktop_w desktop_h <<<"$(xdotool getdisplaygeometry)"
  id=$(window_id "$main_title") && [[ -n $id ]] || fail "no main window"
  placed() {
    local x y w h left right top bottom want_w want_h frame_x frame_y frame_w frame_h
    read -r x y w h <<<"$(client_geometry "$id")"
    read -r left right top bottom <<<"$(frame_extents "$id")"
    want_w=$((576 - left - right > 560 ? 576 - left - right : 560))
    want_h=$((378 - top - bottom > 344 ? 378 - top - bottom : 344))
    frame_x=$((x - left)) frame_y=$((y - top)) frame_w=$((w + left + right)) frame_h=$((h + top + bottom))
    got="client ${w}x$h at $x,$y, frame $left $right $top $bottom"
    ((w == want_w && h == want_h)) \
      && (((2 * frame_x + frame_w - desktop_w) ** 2 <= 4)) \
      && (((2 * frame_y + frame_h - desktop_h) ** 2 <= 4))
  }
  until_true placed || fail "first showing on a ${desktop_w}x$desktop_h desktop: $got"
}

# Only the main window is on screen: no dialog, box or pop-up left behind.
check_only_main_window() {
  local count=
  alone() { count=$(visible_windows) && ((count == 1)); }
  until_true alone || fail "$count windows of the program are on screen"
}

check_saved_again_alone() {
  check_saved_file_holds "$1"
  check_only_main_window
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
  "start-up shows the first picture, the proxy named not standing in the way|act_nothing|check_shows $start_text"
  "the first showing is sized and centred|act_nothing|check_first_showing"
  "typed width, height and two lines, then Generate|act_type_options_and_text|check_shows $typed_text"
  "a letter in the width field brings the Invalid key box|act_letter_in_width|check_closes_with_enter $box_title"
  "Generate after the refused letter keeps the typed size|act_click Generate|check_shows $typed_text"
  "Copy puts the picture on the clipboard|act_click Copy|check_clipboard_holds $typed_size $typed_text"
  "Save through the dialog writes the picture|act_save_through_dialog|check_saved_file_holds $typed_size $typed_text"
  "Save onto that file by its completed name leaves no list behind|act_save_onto_the_saved_file|check_saved_again_alone $typed_size $typed_text"
  "Enter on the focused Clear, then Generate, brings the refusal box|act_clear_by_enter_then_generate|check_closes_with_enter $box_title"
  "after Clear and the refused Generate the picture area is empty|act_nothing|check_shows_nothing"
  "with no picture, Copy brings its warning|act_click Copy|check_closes_with_enter Warning"
  "About opens the About box, Enter closes it|act_click About|check_closes_with_enter $about_title"
)
if [[ -n $window_manager ]]; then
  steps+=("Alt+F4 closes the About box|act_about_then_alt_f4|check_only_main_window")
fi
steps+=("Exit ends the program with status 0|act_click Exit|check_exits_with 0")
if [[ -n $window_manager ]]; then
  steps+=(
    "started again, the first showing is sized and centred|act_restart|check_first_showing"
    "the title-bar close button ends the program with status 0|act_title_bar_close|check_exits_with 0"
  )
fi

start_program() {
  http_proxy=$refusing_proxy all_proxy=$refusing_proxy "$glyphon" >"$work/glyphon.out" 2>&1 &
  glyphon_pid=$!
  [[ -n $(window_id "$main_title") ]] || fail "the main window '$main_title' did not show (output: $(cat "$work/glyphon.out"))"
}

echo "window manager: ${window_manager:-none}"
start_chart_service
start_program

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
