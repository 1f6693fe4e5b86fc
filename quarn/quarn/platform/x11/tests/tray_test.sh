#!/usr/bin/env bash
# The Dock menu in the system tray (Xvfb, a small tray host): the demo starts before the tray,
# and its icon docks once the tray announces itself; a new application icon shows in the tray
# without anything exposing it; a left click on the icon brings the hidden window back, and a
# right click opens the Dock menu, whose pick runs the program's item.
#   tray_test.sh DEMO PEER
set -uo pipefail
demo=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 10 -F "$2"; } # FILE PATTERN
count() { grep -cF -- "$2" "$1"; }
field() { xwininfo -id "$1" | awk -v k="$2" '$0 ~ k { print $NF; exit }'; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# The colour at the centre of window $1, "R G B".
centre() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pixels centre -; }

echo "Xft.dpi: 96" | xrdb -merge
"$demo" --dock >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$work/run.out" '"event":"frame","n":1,' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')

# The tray comes after the program: its announcement docks the icon.
"$peer" tray >"$work/tray.out" 2>"$work/tray.err" &
pids+=($!)
wait_for "$work/tray.out" 'docked 0x' || fail "the icon didn't dock when the tray appeared"
tray=$(grep -oE '^tray 0x[0-9a-f]+' "$work/tray.out" | grep -oE '0x[0-9a-f]+')
icon=$(grep -oE '^docked 0x[0-9a-f]+' "$work/tray.out" | grep -oE '0x[0-9a-f]+')
xwininfo -tree -id "$tray" | grep -q "$icon" || fail "the icon isn't a child of the tray"
for _ in $(seq 30); do viewable "$icon" && break; sleep 0.1; done
viewable "$icon" || fail "the docked icon isn't shown"
[ "$(count "$work/tray.out" docked)" = 1 ] || fail "the icon docked more than once"

# The program changes its icon (F6: plain #30a040): the docked icon shows it at once, though
# nothing covered or exposed it.
before=$(centre "$icon")
[ "$before" != "48 160 64" ] || fail "the icon was green before F6"
xdotool windowfocus --sync "$id" 2>/dev/null || true
sleep 0.3
xdotool key --window "$id" F6
wait_for "$work/run.out" '{"event":"icon"}' || fail "F6 didn't reach the demo"
for _ in $(seq 30); do [ "$(centre "$icon")" = "48 160 64" ] && break; sleep 0.1; done
[ "$(centre "$icon")" = "48 160 64" ] || fail "the tray icon kept its old picture ($(centre "$icon")) after the application icon changed"

# Closed, the window hides; a left click on the icon reopens it.
"$peer" close "$id"
wait_for "$work/run.out" '"event":"hidden"' || fail "closing didn't hide the window"
xdotool mousemove 616 16 click 1
wait_for "$work/run.out" '{"event":"reopen"}' || fail "a click on the icon didn't reopen the program"
for _ in $(seq 50); do viewable "$id" && break; sleep 0.1; done
viewable "$id" || fail "the reopened window isn't shown"

# A right click: the Dock menu at the pointer, whose item a click picks.
children >"$work/before"
xdotool mousemove 616 16 click 3
menu=$(new_window) || fail "a right click on the icon opened no menu"
mx=$(field "$menu" 'Absolute upper-left X')
my=$(field "$menu" 'Absolute upper-left Y')
xdotool mousemove $((mx + 40)) $((my + 16)) click 1
wait_for "$work/run.out" '{"event":"dock hello"}' || fail "the Dock menu's pick didn't run its item"
[ "$(count "$work/run.out" '"reopen"')" = 1 ] || fail "the right click reopened too"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "tray: docks when the tray appears, a click reopens, a right click offers the Dock menu"
