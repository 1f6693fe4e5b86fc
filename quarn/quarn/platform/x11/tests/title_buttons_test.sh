#!/usr/bin/env bash
# A window that draws its own title bar: the runtime demo undecorated, its close, minimise and
# zoom buttons at (25, 25). Their discs are read back from the screen at x 25, 45 and 65 (plain,
# then marked under the pointer, then darkened under a held press), a press dragged off a disc
# does nothing, and a click on close runs the program's close hook and closes the window. With
# `wm` (openbox, skipped where it isn't installed): zoom fills the work area, then restores it;
# Hide (Ctrl+H) and minimise iconify the window.
#   title_buttons_test.sh DEMO [wm]
set -uo pipefail
if [ "${2:-}" = wm ]; then
  command -v openbox >/dev/null || { echo "openbox is not installed: skipped"; exit 77; }
fi
. "$(dirname "$0")/own_display.sh"
demo=$1
mode=${2:-plain}
. "$(dirname "$0")/harness.sh"

if [ "$mode" = wm ]; then
  openbox --sm-disable >"$work/openbox.out" 2>"$work/openbox.err" &
  pids+=($!)
  ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null | grep -q '_NET_WORKAREA(CARDINAL)'; }
  for _ in $(seq 300); do ready && break; sleep 0.1; done
  ready || fail "openbox never took the display"
fi

xdotool mousemove 1000 900
"$demo" --title-buttons 25 25 --fill 0.9 0.9 0.9 >"$work/demo.out" 2>"$work/demo.err" &
pid=$!
pids+=($pid)
await "$work/demo.out" 60 -F '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/demo.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
sleep 0.5

# One pixel of the window as "R G B".
pixel() {
  xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/window.ppm" || fail "xwd"
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
magic, w, h, top, rest = data.split(maxsplit=4)
i = (int(sys.argv[3]) * int(w) + int(sys.argv[2])) * 3
print(*rest[i:i + 3])' "$work/window.ppm" "$1" "$2"
}
# Whether "R G B" is near a colour, each channel within 24.
near() { python3 -c '
import sys
a, b = sys.argv[1].split(), sys.argv[2].split()
sys.exit(0 if all(abs(int(x) - int(y)) <= 24 for x, y in zip(a, b)) else 1)' "$1" "$2"; }
# Probes each disc below its centre, clear of the marks: close, minimise, zoom; the window's
# fill between them.
discs() { echo "$(pixel 31 35)/$(pixel 51 35)/$(pixel 71 35)/$(pixel 41 31)"; }
expect_discs() { # WHAT CLOSE MINIMISE ZOOM
  local got
  for _ in $(seq 30); do
    got=$(discs)
    IFS=/ read -r c m z gap <<<"$got"
    near "$c" "$2" && near "$m" "$3" && near "$z" "$4" && break
    sleep 0.1
  done
  near "$c" "$2" && near "$m" "$3" && near "$z" "$4" || fail "$1: the discs read $got"
  near "$gap" "243 243 243" || fail "$1: between the discs: $gap"
}

# Active (under the pointer's focus or the manager's) or not, the pointer over the group
# shows them in colour.
xdotool mousemove --window "$id" 41 31
expect_discs "marked" "255 95 87" "254 188 46" "40 200 64"
[ -n "${QUARN_TITLE_BUTTONS_PICTURE:-}" ] && xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmcut 0 0 120 60 | pnmtopng >"$QUARN_TITLE_BUTTONS_PICTURE"
# Every disc keeps its mark's ink clear of the probe, and carries it at its centre.
near "$(pixel 51 31)" "153 87 0" || fail "no minimise mark: $(pixel 51 31)"

# A held press darkens its disc only; dragged off, it is cancelled.
xdotool mousemove --window "$id" 51 31 mousedown 1
expect_discs "pressed" "255 95 87" "198 147 36" "40 200 64"
xdotool mousemove --window "$id" 200 200
sleep 0.2
xdotool mouseup 1
sleep 0.5
xwininfo -id "$id" | grep -q 'IsViewable' || fail "a press dragged off minimise still minimised"

if [ "$mode" = wm ]; then
  wm_state() { xprop -id "$id" WM_STATE 2>/dev/null | grep -o 'window state: [A-Za-z]*'; }
  net_state() { xprop -id "$id" _NET_WM_STATE; }
  width() { xwininfo -id "$id" | awk '/^ *Width:/{print $2}'; }
  before=$(width)
  # Zoom fills the work area; a second click restores the size.
  xdotool mousemove --window "$id" 71 31 click 1
  for _ in $(seq 50); do net_state | grep -q MAXIMIZED_VERT && break; sleep 0.1; done
  net_state | grep -q '_NET_WM_STATE_MAXIMIZED_HORZ' || fail "zoom didn't maximise: $(net_state)"
  area=$(xprop -root _NET_WORKAREA | grep -oE '[0-9]+, [0-9]+$' | tr -d ' ')
  for _ in $(seq 30); do [ "$(width)" = "${area%,*}" ] && break; sleep 0.1; done
  [ "$(width)" = "${area%,*}" ] || fail "zoomed to $(width) wide, the work area is ${area%,*}"
  xdotool mousemove --window "$id" 71 31 click 1
  for _ in $(seq 50); do net_state | grep -q MAXIMIZED || break; sleep 0.1; done
  ! net_state | grep -q MAXIMIZED || fail "a second zoom didn't restore: $(net_state)"
  for _ in $(seq 30); do [ "$(width)" = "$before" ] && break; sleep 0.1; done
  [ "$(width)" = "$before" ] || fail "restored to $(width) wide, not $before"
  # Hide (Ctrl+H) hides it the way the minimise button does; shown again, it takes the keys.
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  xdotool key ctrl+h
  for _ in $(seq 50); do [ "$(wm_state)" = "window state: Iconic" ] && break; sleep 0.1; done
  [ "$(wm_state)" = "window state: Iconic" ] || fail "Ctrl+H left the window $(wm_state)"
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  for _ in $(seq 50); do [ "$(wm_state)" = "window state: Normal" ] && break; sleep 0.1; done
  [ "$(wm_state)" = "window state: Normal" ] || fail "the hidden window didn't come back: $(wm_state)"
  sleep 0.5
  # Minimise iconifies.
  xdotool mousemove --window "$id" 51 31 click 1
  for _ in $(seq 50); do [ "$(wm_state)" = "window state: Iconic" ] && break; sleep 0.1; done
  [ "$(wm_state)" = "window state: Iconic" ] || fail "minimise left the window $(wm_state)"
  grep -q '"event":"on close"' "$work/demo.out" && fail "the buttons closed the window"
  ! grep -qi 'validation' "$work/demo.err" || fail "the validation layer spoke"
  kill -TERM $pid
  wait $pid || fail "SIGTERM: status $?"
  echo "title-bar buttons under openbox: zoom maximises and restores, Hide and minimise iconify"
  exit 0
fi

# Close: the program's close hook runs and the window goes; the program ends with it.
xdotool mousemove --window "$id" 31 31 click 1
await "$work/demo.out" 20 -F '"event":"on close"' $pid || fail "the close hook didn't run"
await "$work/demo.out" 20 -F '"event":"closed"' $pid || fail "the window didn't close"
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
! kill -0 $pid 2>/dev/null || fail "the program outlived its window"
wait $pid || fail "status $? after the close"
! grep -qi 'validation' "$work/demo.err" || fail "the validation layer spoke"
echo "title-bar buttons: discs at x 25, 45, 65, marked, pressed, a drag-off cancels, close closes"
