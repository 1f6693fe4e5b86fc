#!/usr/bin/env bash
# Drives the window host through the window demo's JSON lines on a display of its own (Xvfb,
# no window manager): visibility by map state, release, placement and moves,
# the display's scale, window states, a transparent visual, click-through, and a failed
# surface.
#   window_host_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

# Xvfb resets when its last client leaves; a client of our own keeps it up between demos.
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

# start NAME ARGS...: runs the demo reading the fifo NAME.in, writing NAME.out and NAME.err.
start() {
  local name=$1; shift
  mkfifo "$work/$name.in"
  "$demo" lines "$@" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  eval "exec {fd_$name}>\"$work/$name.in\""
}
send() { local fd="fd_$1"; echo "$2" >&"${!fd}"; }
# wait_line NAME PATTERN [COUNT]: waits (up to a minute) until NAME.out holds COUNT matching lines.
wait_line() {
  local want=${3:-1}
  for _ in $(seq 600); do
    [ "$(grep -c -- "$2" "$work/$1.out")" -ge "$want" ] && return 0
    sleep 0.1
  done
  fail "$1 never printed $want × $2: $(cat "$work/$1.out" "$work/$1.err")"
}
window_of() { grep -o '"window":"0x[0-9a-f]*"' "$work/$1.out" | tail -1 | cut -d'"' -f4; }
map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
# wait_state ID STATE: the X server catches up with a request.
wait_state() {
  for _ in $(seq 100); do [ "$(map_state "$1")" = "$2" ] && return 0; sleep 0.05; done
  fail "window $1 is $(map_state "$1"), not $2"
}
geometry_x() { xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p'; }

# 1. Show, hide, show: the map state follows, and each change is reported.
start a
wait_line a '"event":"shown"'
id=$(window_of a)
wait_state "$id" IsViewable
send a '{"do":"hide"}'; wait_line a '"event":"hidden"'; wait_state "$id" IsUnMapped
send a '{"do":"show"}'; wait_line a '"event":"shown"' 2; wait_state "$id" IsViewable
# A placement at the end with a 16-point margin, then a move: the last one wins.
send a '{"do":"place","align":"end","margin":16}'
for _ in $(seq 100); do [ "$(geometry_x "$id")" = $((1280 - 16 - 640)) ] && break; sleep 0.05; done
[ "$(geometry_x "$id")" = $((1280 - 16 - 640)) ] || fail "placed at x = $(geometry_x "$id")"
send a '{"do":"move","x":40,"y":50}'
for _ in $(seq 100); do [ "$(geometry_x "$id")" = 40 ] && break; sleep 0.05; done
[ "$(geometry_x "$id")" = 40 ] || fail "moved to x = $(geometry_x "$id")"
# Level 1 is above other windows; out of the dock is out of the task bar and pager.
send a '{"do":"level","level":1}'
send a '{"do":"dock","show":false}'
for _ in $(seq 100); do xprop -id "$id" _NET_WM_STATE | grep -q SKIP_PAGER && break; sleep 0.05; done
states=$(xprop -id "$id" _NET_WM_STATE)
grep -q '_NET_WM_STATE_ABOVE' <<<"$states" || fail "level 1: $states"
grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$states" || fail "dock false: $states"
send a '{"do":"close"}'
wait_line a '"event":"closed"'
wait "${pids[-1]}" || fail "close: status $?, $(cat "$work/a.err")"

# 2. Released when hidden: the next show makes a new X window.
start b --release
wait_line b '"event":"shown"'
first=$(window_of b)
send b '{"do":"hide"}'; wait_line b '"event":"released"'
xwininfo -id "$first" >/dev/null 2>&1 && fail "the released window $first still exists"
send b '{"do":"show"}'; wait_line b '"event":"shown"' 2
second=$(window_of b)
[ "$second" != "$first" ] || fail "a released window came back as $first"
wait_state "$second" IsViewable
send b '{"do":"quit"}'
wait "${pids[-1]}" || fail "quit: status $?"

# 3. A transparent window has a 32-bit visual; an opaque one the screen's 24.
start c --transparent
wait_line c '"event":"shown"'
depth=$(xwininfo -id "$(window_of c)" | sed -n 's/.*Depth: //p')
[ "$depth" = 32 ] || fail "transparent window depth $depth"
send c '{"do":"quit"}'; wait "${pids[-1]}"

# 3b. A transparent undecorated window with 12-point corners has a rounded outline. Xvfb
# composites 32-bit windows itself and paints what the outline cuts off black instead of the
# desktop, so the check is that the corners differ from the window inside the curve.
xsetroot -solid '#3366cc'
start r --rounded 12
wait_line r '"event":"shown"'
rid=$(window_of r)
shape=$(xwininfo -shape -id "$rid")
grep -q 'Window shape extents:  640x400+0+0' <<<"$shape" || fail "no bounding shape: $shape"
rx=$(geometry_x "$rid"); ry=$(xwininfo -id "$rid" | sed -n 's/.*Absolute upper-left Y: *//p')
sleep 0.5
xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/root.ppm" || fail "xwd -root"
pixel() { pixels pixel "$work/root.ppm" "$1" "$2"; }
inside=$(pixel $((rx + 12)) $((ry + 12)))
[ "$(pixel $((rx + 320)) $((ry + 200)))" = "$inside" ] || fail "the window isn't one colour inside"
for corner in "$rx $ry" "$((rx + 639)) $ry" "$rx $((ry + 399))" "$((rx + 639)) $((ry + 399))" "$((rx + 2)) $((ry + 1))"; do
  [ "$(pixel $corner)" != "$inside" ] || fail "corner $corner is inside the outline"
done
[ "$(pixel $((rx + 12)) $ry)" = "$inside" ] || fail "the top edge past the curve is cut"
# A resize makes the outline again at the new size.
send r '{"do":"size","width":300,"height":200}'
for _ in $(seq 100); do xwininfo -shape -id "$rid" | grep -q 'Window shape extents:  300x200+0+0' && break; sleep 0.05; done
xwininfo -shape -id "$rid" | grep -q 'Window shape extents:  300x200+0+0' || fail "the outline after a resize: $(xwininfo -shape -id "$rid")"
send r '{"do":"quit"}'; wait "${pids[-1]}"
xsetroot -solid black

# 4. Clicks on a click-through window reach the window beneath; on an ordinary one they don't.
for mode in through plain; do
  xev -geometry 640x400+0+0 -event button >"$work/xev.$mode" 2>/dev/null &
  xev_pid=$!
  pids+=($xev_pid)
  for _ in $(seq 100); do xdotool search --name '^Event Tester$' >/dev/null 2>&1 && break; sleep 0.05; done
  if [ $mode = through ]; then start "d$mode" --click-through; else start "d$mode"; fi
  wait_line "d$mode" '"event":"shown"'
  send "d$mode" '{"do":"move","x":0,"y":0}'
  sleep 0.5
  xdotool mousemove 100 100 click 1
  sleep 0.5
  send "d$mode" '{"do":"quit"}'; wait "${pids[-1]}"
  kill $xev_pid 2>/dev/null; wait $xev_pid 2>/dev/null
  if [ $mode = through ]; then
    grep -q ButtonPress "$work/xev.$mode" || fail "the click didn't go through"
  else
    ! grep -q ButtonPress "$work/xev.$mode" || fail "a click went through an ordinary window"
  fi
done

# 5. A surface that can't be made: the creation error, and the launch error for the program.
QUARN_TEST_FAIL_SURFACE=1 start e
wait_line e '"event":"launch-error"'
grep -qx 'quarn: could not create the window main: the window surface was refused (QUARN_TEST_FAIL_SURFACE)' \
  "$work/e.err" || fail "creation error: $(cat "$work/e.err")"
grep -q '"event":"created"' "$work/e.out" && fail "a failed creation reported a window"
send e '{"do":"quit"}'; wait "${pids[-1]}"

# 6. Xft.dpi 192 makes every point two pixels.
echo 'Xft.dpi: 192' | xrdb -merge
start f
wait_line f '"event":"shown"'
info=$(xwininfo -id "$(window_of f)")
xrdb -remove
grep -q 'Width: 1280$' <<<"$info" || fail "scale 2 width: $info"
grep -q 'Height: 800$' <<<"$info" || fail "scale 2 height: $info"
send f '{"do":"quit"}'; wait "${pids[-1]}"

echo "window host: show/hide, release, placement and move, level, dock, depth 32, rounded outline, click-through, surface failure, scale 2"
