#!/usr/bin/env bash
# The runtime demo under a window manager (openbox, on a display of its own): a press on its
# title bar drags the window through the manager's _NET_WM_MOVERESIZE, even one the program
# hears of only once it is over, and a double click there maximises it to the work area; a
# second double click restores it. Skipped (status 77) where
# openbox isn't installed.
#   runtime_wm_test.sh DEMO
set -uo pipefail
command -v openbox >/dev/null || { echo "openbox is not installed: skipped"; exit 77; }
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

openbox --sm-disable >"$work/openbox.out" 2>"$work/openbox.err" &
pids+=($!)
# The manager claims the display before it has read its theme; it maps windows, and so lets a
# new one show, only once it has set the work area too.
ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null | grep -q '_NET_WORKAREA(CARDINAL)'; }
for _ in $(seq 300); do ready && break; sleep 0.1; done
ready || fail "openbox never took the display"

"$demo" --drag >"$work/drag.out" 2>"$work/drag.err" &
pid=$!
pids+=($pid)
for _ in $(seq 600); do
  grep -q '"event":"frame","n":1,' "$work/drag.out" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
grep -q '"event":"frame","n":1,' "$work/drag.out" || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/drag.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
sleep 0.5
at() { xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x "," y}'; }
width() { xwininfo -id "$id" | awk '/^ *Width:/{print $2}'; }
state() { xprop -id "$id" _NET_WM_STATE; }
# Whether the window came to lie DX,DY from $start (sets `moved`); the manager may take its time
# over the last moves.
moved_by() {
  for _ in $(seq 50); do
    moved=$(at)
    [ "$((${moved%,*} - ${start%,*})),$((${moved#*,} - ${start#*,}))" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The drag: the manager moves the window with the pointer until the release.
start=$(at)
xdotool mousemove --window "$id" 100 10
sleep 0.3
xdotool mousedown 1
sleep 0.3
for _ in 1 2 3 4; do
  xdotool mousemove_relative 15 10
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1
moved_by 60,40 || fail "the drag moved the window from $start to $moved, not by 60,40"

# The same drag while the program is busy (stopped): it hears of the press, the moves and the
# release only once they are over, and still puts the window where the drag left it.
start=$(at)
kill -STOP $pid
xdotool mousemove --window "$id" 100 10
xdotool mousedown 1
for _ in 1 2 3 4; do
  xdotool mousemove_relative 15 10
  sleep 0.05
done
xdotool mouseup 1
kill -CONT $pid
moved_by 60,40 || fail "a drag the busy program heard late moved the window from $start to $moved, not by 60,40"

# A double click on the title bar maximises, a second one restores.
before=$(width)
xdotool mousemove --window "$id" 100 10
sleep 0.3
xdotool click --repeat 2 --delay 80 1
for _ in $(seq 50); do state | grep -q MAXIMIZED_HORZ && break; sleep 0.1; done
state | grep -q '_NET_WM_STATE_MAXIMIZED_HORZ' || fail "a double click didn't maximise: $(state)"
state | grep -q '_NET_WM_STATE_MAXIMIZED_VERT' || fail "maximised one way only: $(state)"
sleep 0.5
[ "$(width)" -gt 1200 ] || fail "maximised to $(width) wide on a 1280-wide screen"
xdotool mousemove --window "$id" 100 10
sleep 0.6
xdotool click --repeat 2 --delay 80 1
for _ in $(seq 50); do state | grep -q MAXIMIZED_HORZ || break; sleep 0.1; done
! state | grep -q MAXIMIZED || fail "a second double click didn't restore: $(state)"
sleep 0.5
[ "$(width)" = "$before" ] || fail "restored to $(width) wide, not $before"

! grep -qi 'validation' "$work/drag.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "runtime demo under openbox: drag through the manager, maximise and restore by double click"
