#!/usr/bin/env bash
# The window host's overlay panel on a display of its own (Xvfb, no window manager): the
# window says what it is to a window manager, shows without taking the focus, lets clicks
# through to xev beneath when made click-through, and hides unmapped.
#   panel_host_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

# A window beneath, where the panel will lie, that prints its presses.
xev -geometry 640x400+0+0 -event button >"$work/xev.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xwininfo -root -tree | grep -q '"Event Tester"' && break; sleep 0.1; done

mkfifo "$work/panel.in"
"$demo" lines --panel --click-through <"$work/panel.in" >"$work/panel.out" 2>"$work/panel.err" &
pids+=($!)
exec {fd}>"$work/panel.in"
await "$work/panel.out" 60 -F '"event":"shown"' || fail "the panel never showed"
id=$(grep -o '"window":"0x[0-9a-f]*"' "$work/panel.out" | tail -1 | cut -d'"' -f4)
for _ in $(seq 100); do xwininfo -id "$id" | grep -q 'IsViewable' && break; sleep 0.05; done
xwininfo -id "$id" | grep -q 'IsViewable' || fail "the panel is not mapped"

props=$(xprop -id "$id")
grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY' <<<"$props" || fail "type: $props"
for s in ABOVE STICKY SKIP_TASKBAR SKIP_PAGER; do
  grep -q "_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_$s" <<<"$props" || fail "no state $s: $props"
done
grep -q '_NET_WM_DESKTOP(CARDINAL) = 4294967295' <<<"$props" || fail "not on every desktop: $props"
grep -q '_NET_WM_USER_TIME(CARDINAL) = 0' <<<"$props" || fail "mapped as if activated: $props"
grep -q '_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295' <<<"$props" || fail "not opaque when shown: $props"

# Click-through: the press lands on xev beneath.
xdotool mousemove 50 50 click 1
for _ in $(seq 50); do grep -q ButtonPress "$work/xev.out" && break; sleep 0.1; done
grep -q ButtonPress "$work/xev.out" || fail "the click did not fall through to the window beneath"

echo '{"do":"hide"}' >&"$fd"
await "$work/panel.out" 20 -F '"event":"hidden"' || fail "no hidden event"
for _ in $(seq 100); do xwininfo -id "$id" | grep -q 'IsUnMapped' && break; sleep 0.05; done
xwininfo -id "$id" | grep -q 'IsUnMapped' || fail "the hidden panel is still mapped"
echo "panel host: type and states, no activation, click-through to xev, hidden unmapped"
