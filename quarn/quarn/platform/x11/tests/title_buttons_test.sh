#!/usr/bin/env bash
# A window that draws its own title bar: the runtime demo undecorated, its close, minimise and
# zoom buttons at (25, 25). Their discs are read back from the screen at x 25, 45 and 65 (plain,
# then marked under the pointer, then darkened under a held press), a press dragged off a disc
# does nothing, and a click on close runs the program's close hook and closes the window. With
# `wm` (openbox, skipped where it isn't installed): the window's edges show the resize cursors
# (read back with the cursor probe) and a drag on its right edge, its bottom-right corner or its
# left edge resizes it; zoom fills the work area, then restores it; Hide (Ctrl+H) and minimise
# iconify the window. With `layout`, a stand-in settings manager puts the buttons where a
# desktop's "Gtk/DecorationLayout" says: on the right, then close alone on the left.
#   title_buttons_test.sh DEMO [wm PROBE | layout OWNER]
set -uo pipefail
if [ "${2:-}" = wm ]; then
  command -v openbox >/dev/null || { echo "openbox is not installed: skipped"; exit 77; }
fi
demo=$1
mode=${2:-plain}
probe=${3:-}
owner=${3:-}
. "$(dirname "$0")/../../../testing/window/harness.sh"

if [ "$mode" = wm ]; then
  openbox --sm-disable >"$work/openbox.out" 2>"$work/openbox.err" &
  pids+=($!)
  ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null | grep -q '_NET_WORKAREA(CARDINAL)'; }
  for _ in $(seq 300); do ready && break; sleep 0.1; done
  ready || fail "openbox never took the display"
fi

if [ "$mode" = layout ]; then
  # The desktop puts the buttons on the right, minimise first; later all but close go.
  "$owner" 500 500 ":minimize,maximize,close" "close:" >"$work/owner.out" 2>"$work/owner.err" &
  owner_pid=$!
  pids+=($owner_pid)
  await "$work/owner.out" 10 -F owning $owner_pid || fail "the settings manager didn't start"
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
  pixels pixel "$work/window.ppm" "$1" "$2"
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

if [ "$mode" = layout ]; then
  w=$(xwininfo -id "$id" | awk '/^ *Width:/{print $2}')
  # The discs' probes from the right edge: close 25 in, zoom 20 points left of it, minimise 40.
  right() { echo "$(pixel $((w - 31)) 35)/$(pixel $((w - 51)) 35)/$(pixel $((w - 71)) 35)/$(pixel 31 35)"; }
  expect_right() { # WHAT CLOSE ZOOM MINIMISE LEFT
    local got
    for _ in $(seq 30); do
      got=$(right)
      IFS=/ read -r c z m l <<<"$got"
      near "$c" "$2" && near "$z" "$3" && near "$m" "$4" && near "$l" "$5" && break
      sleep 0.1
    done
    near "$c" "$2" && near "$z" "$3" && near "$m" "$4" && near "$l" "$5" || fail "$1: the discs read $got"
  }
  xdotool mousemove --window "$id" $((w - 51)) 31
  expect_right "on the right" "255 95 87" "40 200 64" "254 188 46" "243 243 243"
  # The desktop changes its mind: only close, on the left.
  kill -USR1 "$owner_pid"
  await "$work/owner.out" 10 -F changed $owner_pid || fail "the settings manager didn't change"
  xdotool mousemove --window "$id" 31 31
  expect_right "close alone on the left" "243 243 243" "243 243 243" "243 243 243" "255 95 87"
  # Where it is now, it closes the window.
  xdotool click 1
  await "$work/demo.out" 20 -F '"event":"closed"' $pid || fail "close on the left didn't close the window"
  echo "title-bar buttons where the desktop puts them: on the right, then close alone on the left"
  exit 0
fi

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
  geometry() { xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x, y, w, h}'; }
  # The pointer's cursor at window point X,Y, by its name in the theme.
  cursor_at() {
    xdotool mousemove --window "$id" "$1" "$2"
    sleep 0.4
    "$probe" | cut -d' ' -f1
  }
  # A press at window point X,Y dragged by DX,DY in four steps, released; then the geometry,
  # once the manager has done with it.
  press_drag() {
    local g
    xdotool mousemove --window "$id" "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    for _ in 1 2 3 4; do
      xdotool mousemove_relative -- $(($3 / 4)) $(($4 / 4))
      sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 30); do
      g=$(geometry)
      sleep 0.2
      [ "$g" = "$(geometry)" ] && break
    done
    echo "$g"
  }
  # The invisible border: the edges' and corners' cursors; a press there resizes the window
  # through the manager, by an edge and by a corner, while the content hears nothing.
  read -r x y w h <<<"$(geometry)"
  [ "$(cursor_at $((w - 2)) $((h / 2)))" = e-resize ] || fail "the right edge shows $(cursor_at $((w - 2)) $((h / 2)))"
  [ "$(cursor_at $((w - 2)) $((h - 2)))" = se-resize ] || fail "the bottom-right corner shows $(cursor_at $((w - 2)) $((h - 2)))"
  [ "$(cursor_at 2 2)" = nw-resize ] || fail "the top-left corner shows $(cursor_at 2 2)"
  [ "$(cursor_at $((w / 2)) $((h / 2)))" = default ] || fail "inside, the cursor is $(cursor_at $((w / 2)) $((h / 2)))"
  got=$(press_drag $((w - 2)) $((h / 2)) 40 0)
  [ "$got" = "$x $y $((w + 40)) $h" ] || fail "the right edge dragged by 40 made $got of $x $y $w $h"
  read -r x y w h <<<"$got"
  got=$(press_drag $((w - 2)) $((h - 2)) 40 20)
  [ "$got" = "$x $y $((w + 40)) $((h + 20))" ] || fail "the corner dragged by 40,20 made $got of $x $y $w $h"
  read -r x y w h <<<"$got"
  got=$(press_drag 1 $((h / 2)) -40 0)
  [ "$got" = "$((x - 40)) $y $((w + 40)) $h" ] || fail "the left edge dragged by -40 made $got of $x $y $w $h"
  ! grep -q '"event":"click"' "$work/demo.out" || fail "a press on the border reached the content"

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
