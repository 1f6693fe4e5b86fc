#!/usr/bin/env bash
# An overlay panel drawn by a runtime (the runtime demo's --panel) over xev, on a display of its
# own without a window manager: in Regions mode a click on the panel's box reaches the box's
# handler and a click beside it reaches xev beneath; with None both fall through; with All the
# panel takes both.
#   runtime_panel_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

xev -geometry 1000x800+0+0 -event button >"$work/xev.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xwininfo -root -tree | grep -q '"Event Tester"' && break; sleep 0.1; done
xwininfo -root -tree | grep -q '"Event Tester"' || fail "xev never showed"

boxes() { grep -c '"click box"' "$work/panel.out"; }
presses() { grep -c ButtonPress "$work/xev.out"; }

# A click at (X, Y) on the screen and who heard it: "box" (the panel's handler), "xev" (the
# window beneath), or "panel" (the panel took it and its handler had nothing there).
click() {
  local box=$(boxes) xev=$(presses)
  xdotool mousemove "$1" "$2" click 1
  for _ in $(seq 30); do
    [ "$(boxes)" -gt "$box" ] && { echo box; return; }
    [ "$(presses)" -gt "$xev" ] && { echo xev; return; }
    sleep 0.1
  done
  echo panel
}

for case in "regions box xev" "none xev xev" "all box panel"; do
  read -r mode on_box beside <<<"$case"
  : >"$work/panel.out"
  "$demo" --panel "$mode" --fill 0.9 0.9 0.9 >"$work/panel.out" 2>"$work/panel.err" &
  pid=$!
  pids+=($pid)
  await "$work/panel.out" 60 -F '"event":"frame","n":1,' $pid || fail "$mode: no first frame"
  id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/panel.out" | grep -oE '0x[0-9a-f]+')
  [ -n "$id" ] || fail "$mode: no window id"
  for _ in $(seq 50); do xwininfo -id "$id" | grep -q IsViewable && break; sleep 0.1; done
  xprop -id "$id" | grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY' || fail "$mode: not a panel"
  x=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $NF}')
  y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $NF}')
  sleep 0.3
  # The box spans (20, 20) to (140, 80) in the panel; (300, 200) is bare fill.
  got=$(click $((x + 50)) $((y + 50)))
  [ "$got" = "$on_box" ] || fail "$mode: a click on the box reached $got, not $on_box"
  got=$(click $((x + 300)) $((y + 200)))
  [ "$got" = "$beside" ] || fail "$mode: a click beside the box reached $got, not $beside"
  kill "$pid"
  wait "$pid" 2>/dev/null
  echo "$mode: box $on_box, beside $beside"
done
