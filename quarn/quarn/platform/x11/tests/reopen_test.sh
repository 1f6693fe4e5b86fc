#!/usr/bin/env bash
# Reopening a running program from another thread, on a display of its own: with its window on
# screen the program's reopen hook hears it and nothing else changes; once the window was closed
# (and so hidden), the reopen shows it again. With "wm" the same under a window manager
# (openbox; skipped without it), where the reopened window also becomes the active one, and an
# iconified window comes back too.
#   reopen_test.sh DEMO PEER [wm]
set -uo pipefail
if [ "${3:-}" = wm ]; then
  command -v openbox >/dev/null || { echo "openbox is not installed: skipped"; exit 77; }
fi
demo=$1
peer=$2
wm=${3:-}
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 60 -F "$2" "$3"; } # FILE PATTERN PID
viewable() { xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_viewable() { for _ in $(seq 100); do viewable && return 0; sleep 0.1; done; return 1; }
count() { grep -cF -- "$1" "$out"; }

if [ -n "$wm" ]; then
  openbox --sm-disable >"$work/openbox.out" 2>"$work/openbox.err" &
  pids+=($!)
  ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null | grep -q '_NET_WORKAREA(CARDINAL)'; }
  for _ in $(seq 300); do ready && break; sleep 0.1; done
  ready || fail "openbox never took the display"
fi

out="$work/run.out"
mkfifo "$work/in"
"$demo" --dock --stdin <"$work/in" >"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
exec 3>"$work/in"
wait_for "$out" '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
wait_viewable || fail "the window never showed"

# On screen: the hook hears the reopen; the window is left as it is.
echo reopen >&3
wait_for "$out" '{"event":"reopen asked","reached":true}' $pid || fail "the request didn't reach the loop"
wait_for "$out" '{"event":"reopen"}' $pid || fail "the program's reopen hook wasn't asked"
sleep 0.5
viewable || fail "the reopen hid the window"
[ "$(count '"event":"shown"')" = 1 ] || fail "a window on screen was shown again"

# Closed, the window hides; the next reopen shows it again.
"$peer" close "$id"
wait_for "$out" '"event":"hidden"' $pid || fail "closing didn't hide the window"
for _ in $(seq 50); do viewable || break; sleep 0.1; done
! viewable || fail "the closed window is still on screen"
echo reopen >&3
for _ in $(seq 100); do [ "$(count '"event":"shown"')" = 2 ] && break; sleep 0.1; done
[ "$(count '"event":"shown"')" = 2 ] || fail "the reopen didn't show the window"
wait_viewable || fail "the reopened window isn't on screen"
[ "$(count '{"event":"reopen"}')" = 2 ] || fail "the hook wasn't asked the second time"

if [ -n "$wm" ]; then
  active() { xprop -root _NET_ACTIVE_WINDOW | grep -oE '0x[0-9a-f]+$'; }
  for _ in $(seq 50); do [ "$(active)" = "$id" ] && break; sleep 0.1; done
  [ "$(active)" = "$id" ] || fail "the reopened window isn't the active one: $(active)"
  # Iconified, the window comes back the same way.
  xdotool windowminimize --sync "$id"
  for _ in $(seq 50); do viewable || break; sleep 0.1; done
  ! viewable || fail "the window didn't iconify"
  echo reopen >&3
  wait_viewable || fail "the reopen didn't bring the iconified window back"
fi

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
exec 3>&-
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "reopen: the hook hears it, a shown window stays, a hidden one comes back${wm:+ as the active window}"
