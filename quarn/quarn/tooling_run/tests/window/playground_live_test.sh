#!/usr/bin/env bash
# The demo's playground in a live window, on a display of its own (Xvfb, lavapipe): the chord
# opens it; dragging the navigator's edge stores its width in the preferences file and a double
# click on the edge takes the stored width away again; the chord closes it.
#   playground_live_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
# Waits up to 10 s for the demo's output to say PATTERN COUNT times.
said() {
  for _ in $(seq 100); do
    [ "$(grep -c "$1" "$work/run.out")" -ge "$2" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
# Waits up to 10 s until the stored navigator width is WIDTH, or absent for "none"; else prints
# the width stored and leaves the preferences file where a failure shows it.
stored() {
  local got
  for _ in $(seq 100); do
    got=$(jq -r '.playground_sidebar_w // "none"' "$prefs" 2>/dev/null || echo none)
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  cp "$prefs" "$work/prefs.json.out" 2>/dev/null
  echo "$got"
  return 1
}

export XDG_CONFIG_HOME=$work/config
prefs=$XDG_CONFIG_HOME/quarn-tooling-demo/prefs.json
"$demo" --native --size 1000x600 >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=("$pid")
id=$(timeout 20 xdotool search --sync --name "Quarn tooling demo" | head -1)
[ -n "$id" ] || fail "the window never showed"
sleep 0.5
xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"

xdotool key --clearmodifiers ctrl+shift+p
said "playground open" 1 || fail "the chord didn't open the playground"
sleep 0.3

# The navigator is 200 wide; its edge is 7 wide from x 197. Dragged 60 to the right, it
# stores 260 when the drag ends.
xdotool mousemove --window "$id" 200 300
sleep 0.2
xdotool mousedown 1
for x in 215 230 245 260; do
  xdotool mousemove --window "$id" "$x" 300
  sleep 0.05
done
xdotool mouseup 1
got=$(stored 260) || fail "after the drag the stored width is $got, not 260"

# A double click on the edge, now at 257, puts 200 back, which is stored as no key at all.
sleep 0.6
xdotool mousemove --window "$id" 260 300
sleep 0.2
xdotool click --repeat 2 --delay 80 1
got=$(stored none) || fail "after the double click the stored width is $got"

xdotool key --clearmodifiers ctrl+shift+p
said "playground closed" 1 || fail "the chord didn't close the playground"
echo "ok: the chord opened and closed the playground; the edge's width was stored and taken away"
