#!/usr/bin/env bash
# The window's activation as the desktop changes it, on a display of its own: with the pointer
# over a hovered box, moving the keyboard focus to another program's window tells the program
# its window went inactive and the box that the pointer left it; focusing it again tells it the
# window is active. A size the desktop sets reaches the runtime as a new viewport.
#   window_focus_test.sh DEMO PEER
set -uo pipefail
demo=$1
peer=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 60 -E "$2" "$3"; } # FILE PATTERN PID
# Lines the demo printed since `lines` was counted, and a wait for one of them.
since() { tail -n +$((lines + 1)) "$out"; }
wait_new() { # PATTERN
  for _ in $(seq 300); do
    since | grep -qE "$1" && return 0
    sleep 0.1
  done
  return 1
}

out="$work/run.out"
"$demo" --focus >"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$out" '"event":"frame","n":1' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true
wait_for "$out" '"event":"window focus","active":true' $pid || fail "the window never heard it was active"

# The pointer over the box: it hears it entered.
xdotool mousemove --window "$id" 40 40
wait_for "$out" '"event":"hover","in":true' $pid || fail "the box heard no hover"

# Another program's window takes the keyboard focus, then gives it back.
"$peer" window >"$work/peer.out" &
pids+=($!)
for _ in $(seq 50); do grep -q '^window ' "$work/peer.out" && break; sleep 0.1; done
other=$(awk '/^window /{print $2}' "$work/peer.out")
[ -n "$other" ] || fail "the other window didn't map"
lines=$(wc -l <"$out")
xdotool windowfocus --sync "$other"
wait_new '"event":"window focus","active":false' || fail "losing the focus wasn't heard: $(since)"
wait_new '"event":"hover","in":false' || fail "the hovered box wasn't left: $(since)"
# The focus first, then the leave. (The box may hear the pointer, which never left it, again
# afterwards: hover doesn't wait for the window to be active.)
after=$(since | grep -E '"window focus"|"hover"' | head -2 | tr -d '\n')
[ "$after" = '{"event":"window focus","active":false}{"event":"hover","in":false}' ] ||
  fail "the loss came as: $after"
lines=$(wc -l <"$out")
xdotool windowfocus --sync "$id"
wait_new '"event":"window focus","active":true' || fail "the focus coming back wasn't heard: $(since)"
sleep 0.5
[ "$(since | grep -c '"window focus"')" = 1 ] || fail "the return was told more than once: $(since)"

# A size the desktop sets: the runtime lays out for it.
xdotool windowsize "$id" 500 300
wait_for "$out" '"viewport":\[500,300\]' $pid || fail "the viewport didn't follow the new size"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "window focus: inactive with the hover left, active again, and a new size"
