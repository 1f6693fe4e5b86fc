#!/usr/bin/env bash
# Drives the input demo on a display of its own (Xvfb, lavapipe) with xdotool:
# a click, a double click, a right click, a click with Super held (Control after the swap, so
# the secondary click), middle and back clicks, a drag and the pointer leaving reach the
# elements' handlers with the same calls a script of the same input gives headless; the window
# taking the keyboard focus runs the program's focus hook.
#   input_demo_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

wait_for() { await "$work/run.out" 10 -E "$1" "$pid"; }
count() { grep -cE "$1" "$work/run.out"; }

"$demo" >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"shown"' || fail "the window never showed"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
sleep 0.5

# A click on "a" (20,20 to 140,80): hovered, then clicked with the primary button.
xdotool mousemove --window "$id" 80 50
wait_for '"hover","key":"a","in":true' || fail "moving onto a didn't hover it"
xdotool click 1
wait_for '"click","key":"a","button":0' || fail "a click on a didn't reach its handler"
[ "$(count '"double","key":"a"')" = 0 ] || fail "a single click gave a double click"

# Two clicks 100 ms apart: two clicks, one double click.
sleep 0.7
clicks=$(count '"click","key":"a"')
xdotool click --repeat 2 --delay 100 1
wait_for '"double","key":"a"' || fail "a double click on a gave no double click"
[ "$(count '"click","key":"a"')" = $((clicks + 2)) ] || fail "a double click didn't give two clicks"
[ "$(count '"double","key":"a"')" = 1 ] || fail "more than one double click"

# The secondary button on "b" (20,100 to 140,160) at 80,130: the point in b's coordinates.
xdotool mousemove --window "$id" 80 130
wait_for '"hover","key":"a","in":false' || fail "leaving a didn't end its hover"
xdotool click 3
wait_for '"secondary","key":"b","point":\[60,30\]' || fail "a right click on b didn't reach its handler"
[ "$(count '"click","key":"b"')" = 0 ] || fail "a right click gave a primary click"

# Super held: Control once the keys are swapped, and a Control-click is the secondary click.
secondaries=$(count '"secondary","key":"b"')
xdotool keydown super click 1 keyup super
for _ in $(seq 100); do
  [ "$(count '"secondary","key":"b"')" -gt "$secondaries" ] && break
  sleep 0.1
done
[ "$(count '"secondary","key":"b"')" = $((secondaries + 1)) ] || fail "a click with Super held on b wasn't its secondary click"
[ "$(count '"click","key":"b"')" = 0 ] || fail "a click with Super held gave a primary click"

# The middle button on b, which takes no other button, reaches nothing; on a, the middle and
# back (X button 8) buttons click with their button kinds, 2 and 3.
xdotool click 2
xdotool mousemove --window "$id" 80 50
sleep 0.2
xdotool click 2
wait_for '"click","key":"a","button":2' || fail "a middle click on a didn't reach its handler"
xdotool click 8
wait_for '"click","key":"a","button":3' || fail "a back-button click on a didn't reach its handler"
[ "$(count '"click","key":"b"')" = 0 ] || fail "a middle click on b clicked it"

# A drag on "drag" (160,20 to 280,80): down, moves, up, in its own coordinates.
xdotool mousemove --window "$id" 200 50
sleep 0.2
xdotool mousedown 1
wait_for '"drag","phase":0,"point":\[40,30\]' || fail "no drag down"
xdotool mousemove --window "$id" 230 60
wait_for '"drag","phase":1,"point":\[70,40\]' || fail "no drag move"
xdotool mouseup 1
wait_for '"drag","phase":2,"point":\[70,40\]' || fail "no drag up"

# Pressed on "a", released outside it: no click.
clicks=$(count '"click","key":"a"')
xdotool mousemove --window "$id" 80 50
sleep 0.2
xdotool mousedown 1
sleep 0.2
xdotool mousemove --window "$id" 80 250
sleep 0.2
xdotool mouseup 1
sleep 0.5
[ "$(count '"click","key":"a"')" = "$clicks" ] || fail "a release away from a clicked it"

# Focus taken by another window and given back: the program's focus hook hears both.
xev -geometry 100x100+600+600 >/dev/null 2>&1 &
xev_pid=$!
pids+=($xev_pid)
xev_id=
for _ in $(seq 100); do
  xev_id=$(xdotool search --name '^Event Tester$' 2>/dev/null | head -n 1)
  [ -n "$xev_id" ] && break
  sleep 0.1
done
[ -n "$xev_id" ] || fail "no second window to take the focus"
timeout 10 xdotool windowfocus --sync "$id" || fail "the window didn't take the focus"
sleep 0.3
timeout 10 xdotool windowfocus --sync "$xev_id" || fail "the second window didn't take the focus"
wait_for '"focus","active":false' || fail "losing the focus didn't reach the focus hook"
focus_in=$(count '"focus","active":true')
timeout 10 xdotool windowfocus --sync "$id" || fail "the window didn't take the focus back"
for _ in $(seq 100); do
  [ "$(count '"focus","active":true')" -gt "$focus_in" ] && break
  sleep 0.1
done
[ "$(count '"focus","active":true')" -gt "$focus_in" ] || fail "xdotool windowfocus didn't reach the focus hook"
kill "$xev_pid" 2>/dev/null

# The pointer leaving the window ends every hover.
xdotool mousemove --window "$id" 80 130
wait_for '"hover","key":"b","in":true' || fail "no hover on b"
xdotool mousemove 1270 1010
wait_for '"hover","key":"b","in":false' || fail "leaving the window didn't end b's hover"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
exit 0
