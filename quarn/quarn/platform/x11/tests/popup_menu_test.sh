#!/usr/bin/env bash
# Pop-up menus in a real window (Xvfb, lavapipe): F10 opens the menu bar, whose arrows and
# Return reach Tools > Search; a menu anchored to an element opens below it, a click on an
# item picks it, and a click on another program's window (xev) dismisses it; closing the window
# while a menu is open ends the menu without a pick.
#   popup_menu_test.sh DEMO PEER
set -uo pipefail
. "$(dirname "$0")/own_display.sh"
demo=$1
peer=$2
. "$(dirname "$0")/harness.sh"
wait_for() {
  local pattern=$1
  for _ in $(seq 100); do
    grep -qF "$pattern" "$work/run.out" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "$pattern" "$work/run.out"
}
# Waits until window $1 is gone: the next menu is asked for only once the last one's grab has ended.
gone() { for _ in $(seq 50); do xwininfo -id "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done; return 1; }
# Gives the window the focus back after a menu's grab and lets the program hear it before a key:
# a key sent in the same moment as the focus can reach the window before it knows it has the focus.
focus_window() { xdotool windowfocus --sync "$id" 2>/dev/null || true; sleep 0.3; }
# Keys that open a menu go through XTest alone, never `key --window`: that sends each half of a
# key through XTest only while the window has the focus, so the release of a key whose press
# opened a menu (which takes the focus) goes as a synthetic event, and the server holds the key
# down, repeating it, until the next press of it.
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
[ "$(field "$bar" 'Absolute upper-left X')" = "$wx" ] || fail "the menu bar isn't at the window's left edge"
[ "$(field "$bar" 'Absolute upper-left Y')" = "$wy" ] || fail "the menu bar isn't at the window's top"
xdotool key Down Down Down Return Return
wait_for '{"event":"menu search"}' || fail "Down, Return didn't reach Tools > Search"
gone "$bar" || fail "the menu bar stayed open after the pick"

# F4: a menu below the "ok" button (24 points in, 184 down: padding 24, two fields of 34 and
# the 28-point "next", 12 apart), which a click picks from.
children >"$work/before"
focus_window
xdotool key F4
menu=$(new_window) || fail "F4 opened no pop-up menu"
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
focus_window
xdotool key F4
menu=$(new_window) || fail "F4 opened no pop-up menu the second time"
xdotool mousemove 1000 800 click 1
wait_for '{"event":"popup cancel"}' || fail "a click on xev didn't dismiss the menu"
[ "$(grep -c '"popup pick' "$work/run.out")" = 1 ] || fail "the dismissal picked something"
gone "$menu" || fail "the menu stayed open after its dismissal"

# The window closes (as the window manager's close button asks) while a menu is open: the
# menu goes, its handler hears a dismissal, and the program ends with its window.
children >"$work/before"
focus_window
xdotool key F4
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
