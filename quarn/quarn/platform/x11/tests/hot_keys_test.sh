#!/usr/bin/env bash
# Global shortcuts under Xvfb: with xev focused, Ctrl+Alt+K runs the demo's "super+alt+k"
# handler and never reaches xev; once the demo's window is gone the same keys reach xev again;
# and a chord another client grabbed first is refused with the service's message.
#   hot_keys_test.sh DEMO PEER
set -uo pipefail
demo=$1
peer=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 10 -F "$2"; } # FILE PATTERN
# Presses of K that xev saw (its lines name the key's keysym).
k_seen() { grep -A2 'KeyPress event' "$work/xev.out" | grep -c 'keysym 0x6b, k)'; }

xev -geometry 200x200+700+600 >"$work/xev.out" 2>&1 &
pids+=($!)
"$demo" --hot-keys --linger 5 >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$work/run.out" '"event":"frame","n":1,' || fail "no first frame"
xev_id=$(xdotool search --sync --name '^Event Tester$' | head -1)
[ -n "$xev_id" ] || fail "xev has no window"
xdotool windowfocus --sync "$xev_id" || fail "xev can't take the focus"

# The chord while xev has the focus: the demo's handler runs, xev sees no K.
xdotool key ctrl+alt+k
wait_for "$work/run.out" '{"event":"hot key"}' || fail "Ctrl+Alt+K didn't run the super+alt+k handler"
xdotool key ctrl+alt+k
for _ in $(seq 30); do [ "$(grep -c '"hot key"' "$work/run.out")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '"hot key"' "$work/run.out")" = 2 ] || fail "two presses didn't run the handler twice"
[ "$(k_seen)" = 0 ] || fail "xev saw K while the chord was grabbed"
[ -z "$(grep -F 'quarn:' "$work/run.err")" ] || fail "the demo complained"

# The window goes (the process lingers): the chord is released and reaches xev.
kill -TERM $pid
wait_for "$work/run.out" '{"event":"window gone"}' || fail "the demo's window didn't go"
xdotool windowfocus --sync "$xev_id" 2>/dev/null || true
xdotool key ctrl+alt+k
for _ in $(seq 30); do [ "$(k_seen)" -ge 1 ] && break; sleep 0.1; done
[ "$(k_seen)" -ge 1 ] || fail "after the window went, xev still doesn't get Ctrl+Alt+K"
[ "$(grep -c '"hot key"' "$work/run.out")" = 2 ] || fail "a press after the window went ran the handler"
wait $pid || fail "SIGTERM: status $?"

# Another client holds the chord: the demo is refused, says so, and runs on.
"$peer" grab-key >"$work/grab.out" 2>&1 &
pids+=($!)
wait_for "$work/grab.out" grabbed || fail "the other client couldn't grab Ctrl+Alt+K"
"$demo" --hot-keys >"$work/run2.out" 2>"$work/run2.err" &
pid=$!
pids+=($pid)
wait_for "$work/run2.out" '"event":"frame","n":1,' || fail "no first frame with the chord taken"
grep -qx 'quarn: shortcut is already registered' "$work/run2.err" ||
  fail "a chord another client holds wasn't refused: $(cat "$work/run2.err")"
xdotool key ctrl+alt+k
sleep 0.5
! grep -qF '"hot key"' "$work/run2.out" || fail "the refused chord ran the handler"
kill -TERM $pid
wait $pid || fail "SIGTERM with a refused chord: status $?"

! grep -qi 'validation' "$work/run.err" "$work/run2.err" || fail "the validation layer spoke"
echo "hot keys: grabbed while another window has the focus, released with the window, refused when held"
