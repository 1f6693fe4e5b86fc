#!/usr/bin/env bash
# A transparent window's material panel on a display of its own (Xvfb, lavapipe): its place,
# corners rounded, is the window's blur-behind region, and the region leaves with the panel.
#   materials_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

echo "Xft.dpi: 96" | xrdb -merge
"$demo" --materials >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
await "$work/run.out" 60 -E '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
[ -n "$id" ] || fail "no shown line"

region() { xprop -id "$id" _KDE_NET_WM_BLUR_BEHIND_REGION; }
for _ in $(seq 100); do region | grep -q CARDINAL && break; sleep 0.1; done
# x, y, width, height per span: together they cover 24..224 × 24..144, and the corners are
# rounded, so the first and last rows are narrower than the panel.
region | python3 -c '
import re, sys
text = sys.stdin.read()
values = [int(v) for v in re.findall(r"-?\d+", text.split("=", 1)[1])] if "=" in text else []
if not values or len(values) % 4:
    sys.exit("no region: " + text)
spans = [values[i:i + 4] for i in range(0, len(values), 4)]
box = (min(s[0] for s in spans), min(s[1] for s in spans),
       max(s[0] + s[2] for s in spans), max(s[1] + s[3] for s in spans))
if box != (24, 24, 224, 144):
    sys.exit(f"the region spans {box}, not the panel: {spans}")
top = min(spans, key=lambda s: s[1])
if top[2] >= 200 or len(spans) < 3:
    sys.exit(f"the corners are not rounded: {spans}")
' || fail "the blur-behind region"

# A click takes the panel away; the region goes with it.
xdotool mousemove --window "$id" 10 10 click 1
await "$work/run.out" 20 -F '"materials off"' $pid || fail "the click was not heard"
for _ in $(seq 100); do region | grep -q 'not found' && break; sleep 0.1; done
region | grep -q 'not found' || fail "the region stayed after its panel left: $(region)"
echo "materials: blur-behind region of a material panel, rounded; gone with the panel"
