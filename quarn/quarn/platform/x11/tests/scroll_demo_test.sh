#!/usr/bin/env bash
# Drives the scroll demo on a display of its own (Xvfb, lavapipe) with
# xdotool: wheel notches over the list move it 40 points each and report its visible rows,
# the offset stops at the ends, and the horizontal buttons move the strip.
#   scroll_demo_test.sh DEMO [SCREENSHOT.png]
set -uo pipefail
demo=$1
shot=${2:-}
. "$(dirname "$0")/../../../testing/window/harness.sh"

wait_for() { await "$work/run.out" 10 -E "$1" "$pid"; }
last_offset() { grep -oE "\"offset\",\"key\":\"$1\",\"x\":[0-9.]+,\"y\":[0-9.]+" "$work/run.out" | tail -1; }

"$demo" >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"shown"' || fail "the window never showed"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
wait_for '"rows","first":0,"end":5' || fail "the list never reported its first rows"

# Over the list (20,20 to 320,220): a notch down is 40 points, a notch up 40 back.
xdotool mousemove --window "$id" 100 100
sleep 0.3
xdotool click 5
wait_for '"key":"list","x":0.0,"y":40.0' || fail "a notch down didn't move the list 40 points"
wait_for '"rows","first":1,"end":6' || fail "the list didn't report rows 1 to 6"
xdotool click 5
wait_for '"key":"list","x":0.0,"y":80.0' || fail "a second notch didn't move it to 80"
xdotool click 4
wait_for '"key":"list","x":0.0,"y":40.0' || fail "a notch up didn't move it back to 40"

# Up past the top stops at 0.
xdotool click --repeat 3 --delay 150 4
wait_for '"key":"list","x":0.0,"y":0.0' || fail "the list didn't stop at its top"
sleep 0.5
[ "$(last_offset list)" = '"offset","key":"list","x":0.0,"y":0.0' ] || fail "the list went past its top: $(last_offset list)"

# Ten notches, far enough that other rows mount.
xdotool click --repeat 10 --delay 150 5
wait_for '"key":"list","x":0.0,"y":400.0' || fail "ten notches didn't reach 400: $(last_offset list)"
wait_for '"rows","first":10,"end":15' || fail "the list didn't report rows 10 to 15"

# The strip (20,240 to 460,300) scrolls sideways with buttons 6 and 7; the list stays.
xdotool mousemove --window "$id" 100 270
sleep 0.3
xdotool click 7
wait_for '"key":"strip","x":40.0,"y":0.0' || fail "button 7 didn't move the strip 40 points"
xdotool click 7
wait_for '"key":"strip","x":80.0,"y":0.0' || fail "a second button 7 didn't move it to 80"
xdotool click 6
wait_for '"key":"strip","x":40.0,"y":0.0' || fail "button 6 didn't move it back"
[ "$(last_offset list)" = '"offset","key":"list","x":0.0,"y":400.0' ] || fail "the strip's wheel moved the list"

if [ -n "$shot" ]; then
  sleep 0.3
  xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
fi
kill "$pid"
echo "ok"
