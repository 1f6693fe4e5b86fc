#!/usr/bin/env bash
# Help texts as the desktop's tool tips: the runtime demo's help scene with its tips in windows
# of their own. The pointer resting on a box opens an override-redirect tool-tip window below
# it after the delay (none at once) holding the text; a changed text replaces it at once, the
# box moving from under the pointer takes it down, a press hides it, the part of a box that a
# later box covers has none, and leaving the window takes it down.
#   tool_tip_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

xdotool mousemove 1000 900
"$demo" --help-tips --fill 0.9 0.9 0.9 >"$work/demo.out" 2>"$work/demo.err" &
pid=$!
pids+=($pid)
await "$work/demo.out" 60 -F '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/demo.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no window id"
xdotool windowfocus --sync "$id" 2>/dev/null || true
sleep 0.3
wx=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
wy=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')

# The mapped override-redirect windows: the tips shown.
tips() {
  for w in $(children); do
    [ "$w" = "$id" ] && continue
    info=$(xwininfo -id "$w" 2>/dev/null)
    grep -q 'Map State: IsViewable' <<<"$info" && grep -q 'Override Redirect State: yes' <<<"$info" && echo "$w"
  done
}
tip() { tips | head -1; }
await_tip() { for _ in $(seq 60); do [ -n "$(tip)" ] && return 0; sleep 0.1; done; return 1; }
await_no_tip() { for _ in $(seq 60); do [ -z "$(tip)" ] && return 0; sleep 0.1; done; return 1; }
width_of() { xwininfo -id "$1" | awk '/^ *Width:/{print $2}'; }
# How many pixels of the tip are dark: its text.
ink() {
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/tip.ppm" || fail "xwd"
  pixels ink "$work/tip.ppm" 100
}

# Resting on the first box: nothing at once, then a tip below the pointer with the text.
xdotool mousemove --window "$id" 40 40
sleep 0.2
[ -z "$(tip)" ] || fail "a tip opened before the delay"
await_tip || fail "no tip after resting on the box"
t=$(tip)
xprop -id "$t" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP || fail "not typed as a tool tip: $(xprop -id "$t" _NET_WM_WINDOW_TYPE)"
tx=$(xwininfo -id "$t" | sed -n 's/.*Absolute upper-left X: *//p')
ty=$(xwininfo -id "$t" | sed -n 's/.*Absolute upper-left Y: *//p')
[ "$tx" = "$((wx + 40))" ] && [ "$ty" = "$((wy + 60))" ] ||
  fail "the tip opened at $tx,$ty, not 20 points below the pointer at $((wx + 40)),$((wy + 60))"
[ "$(ink "$t")" -gt 40 ] || fail "no text in the tip"
short=$(width_of "$t")

# The text changes under the pointer: the tip shows the new one at once, wider.
xdotool key --window "$id" t
await "$work/demo.out" 10 -F '"event":"help text"' $pid || fail "the key didn't reach the demo"
for _ in $(seq 30); do t=$(tip); [ -n "$t" ] && [ "$(width_of "$t")" -gt "$short" ] && break; sleep 0.1; done
[ -n "$t" ] && [ "$(width_of "$t")" -gt "$short" ] || fail "the changed text didn't show: $(tips)"

# The box moves from under the pointer: its tip goes without the pointer moving.
xdotool key --window "$id" m
await "$work/demo.out" 10 -F '"event":"help moved"' $pid || fail "the key didn't reach the demo"
await_no_tip || fail "the tip stayed after its box moved away"

# The second box (now at y 220): its uncovered left half has a tip, a press hides it.
xdotool mousemove --window "$id" 40 250
await_tip || fail "no tip on the uncovered part of a box"
xdotool click 1
await_no_tip || fail "a press left the tip up"
sleep 1
[ -z "$(tip)" ] || fail "the tip came back after a press with the pointer still"
# Its covered right half has none.
xdotool mousemove --window "$id" 110 250
sleep 1.5
[ -z "$(tip)" ] || fail "a tip on the part a later box covers"
# Back on the tip's part, then out of the window: the tip goes.
xdotool mousemove --window "$id" 30 250
await_tip || fail "no tip on the uncovered part again"
xdotool mousemove 1000 900
await_no_tip || fail "the tip stayed after the pointer left the window"

! grep -qi 'validation' "$work/demo.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "tool tips: shown after the delay below the pointer, follow text changes, go with their box, a press, or the pointer"
