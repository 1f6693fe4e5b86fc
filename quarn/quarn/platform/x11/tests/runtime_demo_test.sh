#!/usr/bin/env bash
# Drives the runtime demo on a display of its own (Xvfb, lavapipe): the window
# shows the root's fill, follows a resize with the runtime's viewport, and an idle window
# presents nothing while a redraw of the same frame is reported unchanged; entering or leaving
# full screen redraws it; Xft.dpi going from
# 96 to 192 redraws the window at twice the pixels; a drag by its title bar moves it without a
# window manager; a scene of elements in the window matches its headless render.
#   runtime_demo_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

wait_for() { await "$1" 60 -E "$2" "$3"; } # FILE PATTERN PID
count() { grep -cE "$2" "$1"; }

echo "Xft.dpi: 96" | xrdb -merge
"$demo" --fill 0.5 0.5 0.5 --reports >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$work/run.out" '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no shown line"
sleep 0.5

# A grey of 0.5 is 188 of 255 once encoded for the screen; every pixel of the window shows it.
xwd -id "$id" -silent >"$work/window.xwd" || fail "xwd"
xwdtopnm "$work/window.xwd" 2>/dev/null >"$work/window.ppm" || fail "xwd to PNM"
near=$(pixels near "$work/window.ppm" 188 188 188 2) || fail "the window's pixels"
read -r grey all <<<"$near"
[ "$grey" = "$all" ] || fail "$((all - grey)) of $all pixels off 188 by more than 2"

# Idle: nothing is presented for a second.
before=$(count "$work/run.out" '"kind":0')
sleep 1
[ "$(count "$work/run.out" '"kind":0')" = "$before" ] || fail "an idle window presented frames"

# The pointer moving in redraws; the same frame is reported unchanged, not presented.
unchanged=$(count "$work/run.out" '"kind":1')
xdotool mousemove --window "$id" 20 20
for _ in $(seq 100); do [ "$(count "$work/run.out" '"kind":1')" -gt "$unchanged" ] && break; sleep 0.1; done
[ "$(count "$work/run.out" '"kind":1')" -gt "$unchanged" ] || fail "no unchanged report after the pointer moved"
[ "$(count "$work/run.out" '"kind":0')" = "$before" ] || fail "an unchanged frame was presented"

# Entering and leaving full screen draw the window again though its size stays (with no window
# manager the state is written onto the window directly); another state change doesn't.
drawn() { for _ in $(seq 100); do [ "$(count "$work/run.out" '"kind":0')" -gt "$1" ] && return 0; sleep 0.1; done; return 1; }
before=$(count "$work/run.out" '"kind":0')
xprop -id "$id" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_FULLSCREEN
drawn "$before" || fail "entering full screen didn't draw the window"
before=$(count "$work/run.out" '"kind":0')
xprop -id "$id" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_ABOVE
drawn "$before" || fail "leaving full screen didn't draw the window"
reports=$(count "$work/run.out" '"report"')
xprop -id "$id" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_ABOVE,_NET_WM_STATE_STICKY
sleep 1
[ "$(count "$work/run.out" '"report"')" = "$reports" ] || fail "a state other than full screen drew the window"

# Resized: the runtime lays out for the new size.
xdotool windowsize "$id" 640 360
wait_for "$work/run.out" '"viewport":\[640,360\],"scale":1' $pid || fail "the viewport didn't follow the resize"

# Xft.dpi from 96 to 192: the same points at twice the pixels.
echo "Xft.dpi: 192" | xrdb -merge
wait_for "$work/run.out" '"viewport":\[640,360\],"scale":2' $pid || fail "the scale change didn't reach the runtime"
width=$(xwininfo -id "$id" | awk '/^  Width:/{print $2}')
[ "$width" = 1280 ] || fail "at scale 2 the window is $width pixels wide, not 1280"
ones=$(count "$work/run.out" '"scale":1}')
echo "Xft.dpi: 96" | xrdb -merge
for _ in $(seq 300); do [ "$(count "$work/run.out" '"scale":1}')" -gt "$ones" ] && break; sleep 0.1; done
[ "$(count "$work/run.out" '"scale":1}')" -gt "$ones" ] || fail "the scale didn't come back"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# A card on the fill: once its elements have entered, the window shows what the same frame
# drawn headless shows, within 2/255 on 99.9 % of pixels.
# The pointer rests on the card while it enters and after.
"$demo" --scene --reports >"$work/scene.out" 2>"$work/scene.err" &
pid=$!
pids+=($pid)
wait_for "$work/scene.out" '"event":"frame","n":1,' $pid || fail "no first frame of the scene"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/scene.out" | grep -oE '0x[0-9a-f]+')
xdotool mousemove --window "$id" 150 60
# Settled: no frame presented for half a second.
settled=
for _ in $(seq 60); do
  before=$(count "$work/scene.out" '"kind":0')
  sleep 0.5
  [ "$(count "$work/scene.out" '"kind":0')" = "$before" ] && { settled=1; break; }
done
[ -n "$settled" ] || fail "the scene kept presenting frames"
# A pointer resting inside a settled window brings no frame, presented or not.
before=$(count "$work/scene.out" '"report"')
sleep 2
[ "$(count "$work/scene.out" '"report"')" = "$before" ] ||
  fail "under a still pointer the window drew $(($(count "$work/scene.out" '"report"') - before)) frames in 2 s"
xwd -id "$id" -silent >"$work/scene.xwd" || fail "xwd of the scene"
xwdtopnm "$work/scene.xwd" 2>/dev/null | pnmtopng >"$work/scene.png" || fail "xwd to PNG"
"$demo" --scene --snapshot "$work/headless.png" 2>"$work/headless.err" || fail "the headless render"
# The card covers a good part of the headless picture, so a window showing only its fill fails.
near=$(pixels near "$work/headless.png" 188 188 188 2) || fail "the headless render's pixels"
read -r grey all <<<"$near"
[ $((5 * grey)) -le $((4 * all)) ] || fail "the headless render shows no card: $grey of $all pixels are the fill"
pixels close "$work/scene.png" "$work/headless.png" 2 0.001 || fail "the window differs from its headless render"
! grep -qi 'validation' "$work/scene.err" || fail "the validation layer spoke in the scene"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# A press on the title bar drags the window with the pointer; there is no window manager.
"$demo" --drag >"$work/drag.out" 2>"$work/drag.err" &
pid=$!
pids+=($pid)
wait_for "$work/drag.out" '"event":"frame","n":1,' $pid || fail "no first frame of the dragged window"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/drag.out" | grep -oE '0x[0-9a-f]+')
x0=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{print $4}')
y0=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/{print $4}')
xdotool mousemove --window "$id" 100 10
sleep 0.3
xdotool mousedown 1
sleep 0.3
xdotool mousemove_relative 60 40
sleep 0.3
xdotool mouseup 1
sleep 0.3
x1=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{print $4}')
y1=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/{print $4}')
[ "$((x1 - x0)),$((y1 - y0))" = "60,40" ] || fail "the drag moved the window by $((x1 - x0)),$((y1 - y0)), not 60,40"
# A press below the title bar drags nothing.
xdotool mousemove --window "$id" 100 100 mousedown 1 mousemove_relative 30 30 mouseup 1
sleep 0.3
[ "$(xwininfo -id "$id" | awk '/Absolute upper-left X/{print $4}')" = "$x1" ] || fail "a press on the content dragged"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# Links given at launch reach the program's open-URL callback once its window started, in order
# (the callback runs on the window's runtime: without the window there is nothing to run it).
"$demo" --open-urls kestrin:deck/42 --frames 3 'x-test:a"b' >"$work/urls.out" 2>"$work/urls.err" &
pid=$!
pids+=($pid)
wait $pid || fail "the links run: status $?"
grep -F '"event":"open url"' "$work/urls.out" >"$work/urls.got"
printf '%s\n' '{"event":"open url","url":"kestrin:deck/42"}' '{"event":"open url","url":"x-test:a\"b"}' >"$work/urls.want"
cmp -s "$work/urls.want" "$work/urls.got" || fail "the links at launch: $(cat "$work/urls.out")"
echo "runtime demo: fill, idle, unchanged frame, resize, scale change, scene, drag and links at launch as expected"
