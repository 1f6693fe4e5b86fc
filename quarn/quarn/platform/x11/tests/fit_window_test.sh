#!/usr/bin/env bash
# A window whose height follows its content, on a display of its own: it opens at its rows'
# height and grows when a click adds a row; a height the user gives it ends the fit and stays,
# until the content changes again.
#   fit_window_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 60 -E "$2" "$3"; } # FILE PATTERN PID
height() { xwininfo -id "$id" | awk '/Height:/{print $2}'; }
wait_height() { # PIXELS
  for _ in $(seq 100); do
    [ "$(height)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

out="$work/run.out"
"$demo" --fit >"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$out" '"event":"frame","n":1' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
# Two rows of 50 points.
grep -q '"viewport":\[480,100\]' "$out" || fail "the window didn't open at its content's height"
wait_height 100 || fail "the window is $(height) pixels tall, not 100"

# A click adds a row: the window grows to hold it.
xdotool mousemove --window "$id" 40 40 click 1
wait_for "$out" '"event":"fit","fitted":150' $pid || fail "the third row asked for no new height"
wait_height 150 || fail "the window is $(height) pixels tall after the third row, not 150"
wait_for "$out" '"viewport":\[480,150\]' $pid || fail "the viewport didn't follow the fit"
# The window's spring settles (it holds the frame until then) before the user takes over.
sleep 1

# The user's height ends the fit and stays while the content stays.
xdotool windowsize "$id" 480 300
wait_for "$out" '"event":"fit","fitted":null' $pid || fail "the user's height didn't end the fit"
wait_for "$out" '"viewport":\[480,300\]' $pid || fail "the viewport didn't take the user's height"
sleep 0.5
[ "$(height)" = 300 ] || fail "the window went back to $(height) pixels"

# New content fits the window again.
xdotool mousemove --window "$id" 40 40 click 1
wait_for "$out" '"event":"fit","fitted":200' $pid || fail "the fourth row asked for no new height"
wait_height 200 || fail "the window is $(height) pixels tall after the fourth row, not 200"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "fitted window: opened at its content, grew with it, kept the user's height, fitted again"
