#!/usr/bin/env bash
# Pop-up menus in a real window (Xvfb, lavapipe): F10 opens the menu bar, whose arrows and
# Return reach Tools > Search; a menu anchored to an element opens below it, a click on an
# item picks it, and a click on another program's window (xev) dismisses it; closing the window
# while a menu is open ends the menu without a pick.
#   popup_menu_test.sh DEMO PEER
set -uo pipefail
demo=$1
peer=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$work/run.out" 10 -F "$1" "$pid"; }
# Waits until window $1 is gone: the next menu is asked for only once the last one's grab has ended.
gone() { for _ in $(seq 50); do xwininfo -id "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done; return 1; }
# Whether the window has the keyboard focus. A menu reads the keyboard through a grab of its own
# and leaves the focus with its window: a menu window that took it would have xdotool send the
# release of the key that opened the menu to the window by hand, leaving the key held down in the
# server, so that its next press (the next F4 below, sent at once) never came.
has_focus() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$((id))" ]; }
field() { xwininfo -id "$1" | awk -v k="$2" '$0 ~ k { print $NF; exit }'; }

echo "Xft.dpi: 96" | xrdb -merge
"$demo" --form --menus >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"frame","n":1,' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true
wx=$(field "$id" 'Absolute upper-left X')
wy=$(field "$id" 'Absolute upper-left Y')

# F10: the menu bar at the window's corner; application, Edit, Tools, Window.
children >"$work/before"
xdotool key F10
bar=$(new_window) || fail "F10 opened no menu window"
has_focus || fail "the menu bar took the keyboard focus from its window"
[ "$(field "$bar" 'Absolute upper-left X')" = "$wx" ] || fail "the menu bar isn't at the window's left edge"
[ "$(field "$bar" 'Absolute upper-left Y')" = "$wy" ] || fail "the menu bar isn't at the window's top"
xdotool key Down Down Down Return Return
wait_for '{"event":"menu search"}' || fail "Down, Return didn't reach Tools > Search"
gone "$bar" || fail "the menu bar stayed open after the pick"

# F4: a menu below the "ok" button (24 points in, 184 down: padding 24, two fields of 34 and
# the 28-point "next", 12 apart), which a click picks from.
children >"$work/before"
xdotool key --window "$id" F4
menu=$(new_window) || fail "F4 opened no pop-up menu"
has_focus || fail "the pop-up menu took the keyboard focus from its window"
mx=$(field "$menu" 'Absolute upper-left X')
my=$(field "$menu" 'Absolute upper-left Y')
[ "$mx" = $((wx + 24)) ] || fail "the menu isn't at the button's left edge: $mx against $((wx + 24))"
[ "$my" = $((wy + 184)) ] || fail "the menu isn't below the button: $my against $((wy + 184))"
xdotool mousemove $((mx + 40)) $((my + 16)) click 1
wait_for '{"event":"popup pick first"}' || fail "a click on First didn't pick it"
gone "$menu" || fail "the menu stayed open after its pick"

# A click on another program's window dismisses the menu without a pick.
xev -geometry 200x200+900+700 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
children >"$work/before"
xdotool key --window "$id" F4
menu=$(new_window) || fail "F4 opened no pop-up menu the second time"
xdotool mousemove 1000 800 click 1
wait_for '{"event":"popup cancel"}' || fail "a click on xev didn't dismiss the menu"
[ "$(grep -c '"popup pick' "$work/run.out")" = 1 ] || fail "the dismissal picked something"
gone "$menu" || fail "the menu stayed open after its dismissal"

# The window closes (as the window manager's close button asks) while a menu is open: the
# menu goes, its handler hears a dismissal, and the program ends with its window.
children >"$work/before"
xdotool key --window "$id" F4
menu=$(new_window) || fail "F4 opened no pop-up menu the third time"
"$peer" close "$id"
for _ in $(seq 50); do [ "$(grep -c '"popup cancel"' "$work/run.out")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '"popup cancel"' "$work/run.out")" = 2 ] || fail "closing the window didn't end the menu as a dismissal"
[ "$(grep -c '"popup pick' "$work/run.out")" = 1 ] || fail "closing the window picked something"
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
! xwininfo -id "$menu" >/dev/null 2>&1 || fail "the menu stayed on screen after its window closed"
wait $pid || fail "closing the window: status $?"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
echo "pop-up menus: the menu bar on F10, a menu below its element, a pick, a dismissal and a close as expected"
