#!/usr/bin/env bash
# Drives the window demo on a display of its own (Xvfb): the window's size, title, icon and
# first frame as X clients see them, both ways the application ends, and the message without
# a display.
#   window_demo_test.sh DEMO
#   window_demo_test.sh DEMO no-display
set -uo pipefail
demo=$1

if [ "${2:-}" = no-display ]; then
  said=$(env -u DISPLAY "$demo" 2>&1 >/dev/null)
  status=$?
  fail() { echo "FAIL: $*" >&2; exit 1; }
  [ "$status" -ne 0 ] || fail "without a display the demo exited 0"
  expected="event loop: no window server session (DISPLAY is not set or its X server can't be reached)"
  [ "$said" = "$expected" ] || fail "without a display it said: $said"
  echo "no display: status $status, the session line"
  exit 0
fi

. "$(dirname "$0")/../../../testing/window/harness.sh"
# Xvfb resets when its last client leaves, and refuses connections while it does; a client of
# our own stays connected so one demo's exit can't fail the next one's start.
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

# Waits (up to a minute, for a loaded machine) until the demo's output holds a line.
wait_for() { await "$1" 60 -G "$2" "$3"; } # FILE PATTERN PID

# 1. The window as X clients see it, then SIGTERM: the system's exit runs the close hook.
"$demo" >"$work/out" 2>"$work/err" &
pid=$!
wait_for "$work/out" '^ready 0x' $pid || fail "the demo never showed its window: $(cat "$work/err")"
id=$(awk '/^ready/{print $2}' "$work/out")

info=$(xwininfo -id "$id")
grep -q 'Width: 640$' <<<"$info" || fail "width: $info"
grep -q 'Height: 400$' <<<"$info" || fail "height: $info"
grep -q 'Map State: IsViewable' <<<"$info" || fail "not viewable: $info"

name=$(xprop -id "$id" -notype _NET_WM_NAME)
[ "$name" = '_NET_WM_NAME = "Kestrin — fenêtre d’essai ✓"' ] || fail "title: $name"
icon=$(xprop -id "$id" _NET_WM_ICON | head -1)
grep -q 'Icon (32 x 32)' <<<"$icon" || fail "icon: $icon"

# Every pixel of the dump is the clear colour (236, 239, 244).
xwd -id "$id" -silent >"$work/window.xwd" || fail "xwd"
xwdtopnm "$work/window.xwd" 2>/dev/null | pnmtopng >"$work/window.png" 2>/dev/null || fail "xwd to PNG"
colours=$(pngtopnm "$work/window.png" | pnmdepth 255 | ppmhist -noheader)
[ "$(wc -l <<<"$colours")" -eq 1 ] || fail "more than one colour: $colours"
read -r r g b _ count <<<"$colours"
[ "$r $g $b $count" = "236 239 244 256000" ] || fail "the dump is $colours"

kill -TERM $pid
wait $pid
status=$?
[ "$status" -eq 0 ] || fail "SIGTERM: status $status, $(cat "$work/err")"
grep -q '^on_close ran$' "$work/out" || fail "SIGTERM didn't run on_close: $(cat "$work/out")"
grep -q '^loop ended$' "$work/out" || fail "the loop didn't return after SIGTERM"

# 2. A program thread asks to quit: the loop ends, status 0, no close hook.
"$demo" quit-from-thread >"$work/out2" 2>"$work/err2" &
pid=$!
wait $pid
status=$?
[ "$status" -eq 0 ] || fail "request_quit: status $status, $(cat "$work/err2")"
grep -q '^ready 0x' "$work/out2" || fail "request_quit run never showed its window"
grep -q '^loop ended$' "$work/out2" || fail "request_quit didn't end the loop"
! grep -q 'on_close' "$work/out2" || fail "a quit request ran on_close"

# 3. The event loop runs once per process: a second run is refused with its message.
"$demo" quit-from-thread second-loop >"$work/out3" 2>"$work/err3"
status=$?
[ "$status" -eq 3 ] || fail "second loop: status $status, $(cat "$work/err3")"
[ "$(cat "$work/err3")" = "event loop: the event loop runs once per process" ] || fail "second loop said: $(cat "$work/err3")"

echo "window demo: size, title, icon, clear colour, SIGTERM, request_quit and a second loop as expected"
