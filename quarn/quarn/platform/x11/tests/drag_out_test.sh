#!/usr/bin/env bash
# Boxes of the clipboard demo dragged out with xdotool into a small XDND target, on a display of
# its own: three paths arrive as three file URIs, a text alone as one UTF8_STRING; the target's
# copy, move, link and private answers reach the element as copied, moved, linked and moved;
# Shift asks for a move;
# a refused drop, Escape and a drop back onto the program's own window end not dropped.
#   drag_out_test.sh DEMO TARGET
set -uo pipefail
demo=$1
target=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

out="$work/run.out"
wait_for() { await "$1" "$2" -F "$3"; } # FILE SECONDS PATTERN

"$demo" >>"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$out" 30 '"event":"frame","n":1' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
sleep 0.5

tpid=
start_target() { # MODE
  [ -n "$tpid" ] && { kill "$tpid" 2>/dev/null; wait "$tpid" 2>/dev/null; }
  : >"$work/target.out"
  "$target" 1000 50 200 200 "$1" >"$work/target.out" 2>"$work/target.err" &
  tpid=$!
  pids+=($tpid)
  wait_for "$work/target.out" 10 ready || fail "the target didn't start"
}
# Presses the box at (X, Y) of the demo's window, passes the threshold, goes to the screen
# point (TX, TY) in steps, then ends with ACTION (up, or escape with the button still held).
drag() { # X Y TX TY ACTION
  xdotool mousemove --window "$id" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  xdotool mousemove --window "$id" $(($1 + 6)) $(($2 + 6))
  sleep 0.3
  for step in 1 2 3; do
    xdotool mousemove $(($3 - 30 + step * 10)) "$4"
    sleep 0.2
  done
  if [ "$5" = escape ]; then
    xdotool key Escape
    sleep 0.2
    xdotool mouseup 1
  else
    xdotool mouseup 1
  fi
}
ends=0
expect_end() { # KEY OUTCOME WHAT
  ends=$((ends + 1))
  for _ in $(seq 100); do
    [ "$(grep -cF '"event":"drag-end"' "$out")" -ge $ends ] && break
    sleep 0.1
  done
  last=$(grep -F '"event":"drag-end"' "$out" | sed -n "${ends}p")
  [ "$last" = "{\"event\":\"drag-end\",\"key\":\"$1\",\"outcome\":$2}" ] || fail "$3: the drag ended as: ${last:-nothing}"
}

# 1. Three paths, copied: the target reads three URIs, byte for byte.
start_target ask
drag 60 80 1100 150 up
expect_end files 0 "a copied drag"
grep -qx 'enter version=5 types=text/uri-list,x-special/gnome-copied-files' "$work/target.out" ||
  fail "the offer wasn't the files: $(cat "$work/target.out")"
grep -qx 'position action=XdndActionCopy' "$work/target.out" || fail "no copy asked"
grep -qx 'drop text/uri-list .*' "$work/target.out" || fail "no uri-list read: $(cat "$work/target.out")"
[ "$(grep -c '^data file://' "$work/target.out")" = 3 ] || fail "not three URIs: $(cat "$work/target.out")"
grep -qx 'data file:///tmp/drag%20one.txt' "$work/target.out" || fail "the space wasn't encoded"
grep -qx 'data file:///tmp/c%FF.bin' "$work/target.out" || fail "the 0xff byte wasn't encoded"
grep -qF '"event":"drag-start","key":"files"' "$out" || fail "the element heard no start"

# 2. A text alone is offered as one UTF8_STRING.
start_target ask
drag 160 80 1100 150 up
expect_end words 0 "a text drag"
grep -qx 'enter version=5 types=UTF8_STRING' "$work/target.out" || fail "the text offer: $(cat "$work/target.out")"
grep -qx 'data hello words' "$work/target.out" || fail "the text read: $(cat "$work/target.out")"

# 3. The target's choice of action is the outcome; a private action counts as moved.
for answer in move:1 link:2 private:1; do
  start_target "${answer%%:*}"
  drag 60 80 1100 150 up
  expect_end files "${answer##*:}" "a drop finished with ${answer%%:*}"
done

# Shift held during the drag asks for a move, which the asking target grants.
start_target ask
xdotool mousemove --window "$id" 60 80 mousedown 1
sleep 0.2
xdotool mousemove --window "$id" 66 86
sleep 0.3
xdotool keydown shift
for step in 1 2 3; do
  xdotool mousemove $((1070 + step * 10)) 150
  sleep 0.2
done
xdotool mouseup 1
xdotool keyup shift
expect_end files 1 "a drag with Shift held"
grep -qx 'position action=XdndActionMove' "$work/target.out" || fail "Shift didn't ask for a move: $(cat "$work/target.out")"

# 4. Not dropped: a target that refuses, Escape over a target, and the program's own window.
start_target refuse
drag 60 80 1100 150 up
expect_end files 3 "a refused drop"
grep -qx leave "$work/target.out" || fail "the refusing target heard no leave"
start_target ask
drag 60 80 1100 150 escape
expect_end files 3 "Escape"
grep -qx leave "$work/target.out" || fail "Escape didn't leave the target"
! grep -q '^drop' "$work/target.out" || fail "Escape still dropped"
: >"$work/target.out"
xdotool mousemove --window "$id" 60 80 mousedown 1
sleep 0.2
xdotool mousemove --window "$id" 70 90
sleep 0.3
xdotool mousemove --window "$id" 300 40
sleep 0.3
xdotool mouseup 1
expect_end files 3 "a drop on the program's own window"
! grep -qF '"event":"drop"' "$out" || fail "the program's own window took the drag: $(grep -F '"event":"drop"' "$out")"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "drag-out: files as three URIs, text as UTF8_STRING, copy/move/link/private outcomes, refusals and Escape not dropped"
