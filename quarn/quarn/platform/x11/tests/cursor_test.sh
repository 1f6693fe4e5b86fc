#!/usr/bin/env bash
# Points at the cursor demo's elements with xdotool and reads the screen's cursor back with
# XFixes (the probe): the theme's pointing hand over both neighbours alike (the second one has
# no handler, only its cursor), the text cursor,
# a picture at the window's scale with its hot spot and pixels, no pointer over "hidden" while
# the window has the keyboard, and the arrow with one message for a picture too large to be a
# cursor, however often the pointer comes back to it.
#   cursor_test.sh DEMO PROBE
set -uo pipefail
demo=$1 probe=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

wait_for() { await "$work/run.out" 10 -E "$1" "$pid"; }
# The cursor over window point X,Y: the probe's line once the pointer has been there a moment.
at() {
  xdotool mousemove --window "$id" "$1" "$2"
  sleep 0.4
  "$probe"
}
field() { echo "$1" | cut -d' ' -f"$2"; }

"$demo" >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"shown"' || fail "the window never showed"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
xdotool windowfocus --sync "$id" 2>/dev/null
wait_for '"focus","active":true' || fail "the window never took the keyboard"
sleep 0.3

arrow=$(at 400 50)
[ "$(field "$arrow" 1)" = default ] || fail "the window's own area shows $arrow, not the theme's arrow"
hand=$(at 70 50)
[ "$(field "$hand" 1)" = pointer ] || fail "hand shows $hand, not the theme's pointer"
hand2=$(at 170 50)
[ "$hand2" = "$hand" ] || fail "hand2 shows $hand2 where its neighbour showed $hand"
text=$(at 290 50)
[ "$(field "$text" 1)" = text ] || fail "text shows $text"
[ "$(field "$text" 6)" != "$(field "$hand" 6)" ] || fail "the text cursor is the hand's"

picture=$(at 70 130)
[ "$(field "$picture" 2-5)" = "16 16 4 6" ] ||
  fail "the picture shows $picture, not 16 × 16 with its hot spot at 4,6 (scale 1)"
[ "$(field "$picture" 7-8)" = "opaque ffff0000" ] || fail "the picture's first pixel: $picture"

hidden=$(at 190 130)
[ "$(field "$hidden" 7)" = transparent ] || fail "hidden shows $hidden"

for _ in 1 2 3; do
  wide=$(at 310 130)
  [ "$(field "$wide" 1)" = default ] || fail "a 257 × 10 picture shows $wide, not the arrow"
  at 400 50 >/dev/null
done
lines=$(grep -c 'quarn: cursor image ([0-9]* bytes) shows the arrow instead: 257×10 px is over the 256 px limit' \
  "$work/run.err")
[ "$lines" = 1 ] || fail "the too-large picture was reported $lines times"

[ "$(at 70 50)" = "$hand" ] || fail "the hand came back different"
echo "PASS"
