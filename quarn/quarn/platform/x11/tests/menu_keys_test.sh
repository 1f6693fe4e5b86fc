#!/usr/bin/env bash
# Key equivalents of the menu bar in a real window (Xvfb, lavapipe): the program's Tools >
# Search fires on Ctrl+K (Command here), and, offered to the window first, loses the press to
# a key hook that takes it; Edit > Copy and Paste carry Ctrl+C and Ctrl+V to the focused
# field; Window > Close closes on Ctrl+W unless a key hook took the press.
#   menu_keys_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$work/run.out" 10 -F "$1" "$pid"; }
count() { grep -cF "$1" "$work/run.out"; }
last_text() { grep -F '"event":"text"' "$work/run.out" | tail -1; }

"$demo" --form --menus >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"frame","n":1,' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true

xdotool key --window "$id" ctrl+k
wait_for '{"event":"menu search"}' || fail "Ctrl+K didn't run Tools > Search"

xdotool key --window "$id" F2
wait_for '{"event":"take on"}' || fail "F2 didn't reach the key hook"
xdotool key --window "$id" ctrl+k
wait_for '{"event":"hook k"}' || fail "the key hook didn't see Ctrl+K first"
sleep 0.3
[ "$(count '{"event":"menu search"}')" = 1 ] || fail "Search ran although the window took Ctrl+K"

# Edit > Copy and Paste: the first field's text copied into the second one.
xdotool key --window "$id" Tab
xdotool type --window "$id" --delay 60 "menu"
wait_for '"name":"menu","note":""' || fail "typing didn't reach the first field: $(last_text)"
xdotool key --window "$id" ctrl+a ctrl+c Tab ctrl+v
wait_for '"name":"menu","note":"menu"' || fail "Ctrl+C and Ctrl+V didn't go through Edit: $(last_text)"

# A key hook that takes Ctrl+W keeps the window (without it, Window > Close closes it: below).
xdotool key --window "$id" F3
wait_for '{"event":"take on"' || fail "F3 didn't reach the key hook"
xdotool key --window "$id" ctrl+w
wait_for '{"event":"hook w"}' || fail "the key hook didn't see Ctrl+W"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "a taken Ctrl+W closed the window"
! grep -qF '"closed"' "$work/run.out" || fail "a taken Ctrl+W closed the window"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# Nobody takes Ctrl+W: Window > Close closes the window, which ends the demo.
"$demo" --form --menus >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"frame","n":1,' || fail "no first frame (second run)"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" ctrl+w
wait_for '"closed"' || fail "Ctrl+W didn't close the window"
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
! kill -0 $pid 2>/dev/null || fail "the demo outlived its closed window"
echo "menu keys: a program item, window-first routing, Edit > Copy/Paste and a kept Ctrl+W as expected"
