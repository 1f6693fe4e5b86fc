#!/usr/bin/env bash
# Types into the runtime demo's form on a display of its own (Xvfb, lavapipe):
# Escape with nothing focused reaches the window's key callback; Tab and Shift+Tab move focus
# between the fields; typed text (accents too) lands in the focused field; Ctrl is the Command
# key (Ctrl+A selects all, Ctrl+C copies to the desktop's clipboard, Ctrl+V pastes from it,
# also what another program put there);
# Return submits a field or, without a submit handler, presses the default button, once
# however long it is held; held on a button that moves the focus, it acts once.
#   runtime_keys_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$work/run.out" 10 -F "$1" "$pid"; }
last_text() { grep -F '"event":"text"' "$work/run.out" | tail -1; }

echo "Xft.dpi: 96" | xrdb -merge
xset r on
xset r rate 250 30
# "é" on a key of its own: else xdotool maps it to a spare key for each press and maps the key
# back after, and a loaded program that reads the press after that finds no character.
spare=$(xmodmap -pke | awk '$3 == "=" && NF == 3 { print $2; exit }')
[ -n "$spare" ] && xmodmap -e "keycode $spare = eacute Eacute"
"$demo" --form >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for '"event":"frame","n":1,' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true

xdotool key --window "$id" Escape
wait_for '{"event":"key Escape"}' || fail "Escape with nothing focused didn't reach the key callback"

xdotool key --window "$id" Tab
xdotool type --window "$id" --delay 60 "héllo"
wait_for '"name":"héllo","note":""' || fail "typed text didn't land in the first field: $(last_text)"
xdotool key --window "$id" Return
wait_for '{"event":"submit name"}' || fail "Return didn't submit the field"

xdotool key --window "$id" Tab
xdotool type --window "$id" --delay 60 "x y"
wait_for '"name":"héllo","note":"x y"' || fail "Tab didn't move to the second field: $(last_text)"
xdotool key --window "$id" shift+Tab
xdotool key --window "$id" ctrl+a
xdotool type --window "$id" --delay 60 "Z"
wait_for '"name":"Z","note":"x y"' || fail "Shift+Tab and Ctrl+A didn't replace the first field: $(last_text)"

# Ctrl+C copies through the desktop's clipboard; Ctrl+V pastes it over the other field's text.
xdotool key --window "$id" ctrl+a ctrl+c Tab ctrl+a ctrl+v
wait_for '"name":"Z","note":"Z"' || fail "Ctrl+C and Ctrl+V didn't carry the text over: $(last_text)"
# What another program offers on the clipboard, Ctrl+V pastes too.
printf 'from xclip' | xclip -selection clipboard -i >/dev/null 2>&1 || fail "xclip took no clipboard"
xdotool key --window "$id" ctrl+a ctrl+v
wait_for '"name":"Z","note":"from xclip"' || fail "Ctrl+V didn't paste what xclip offered: $(last_text)"

# Held for a second in the second field: the system repeats Return, the button is pressed once.
xdotool keydown --window "$id" Return
sleep 1
xdotool keyup --window "$id" Return
wait_for '{"event":"click ok"}' || fail "Return didn't press the default button"
sleep 0.3
[ "$(grep -cF '{"event":"click ok"}' "$work/run.out")" = 1 ] || fail "a held Return pressed the button more than once"
[ "$(grep -cF '{"event":"submit name"}' "$work/run.out")" = 1 ] || fail "the first field was submitted again"

# Held on a button whose Enter moves the focus on to "ok": the press acts once, and the
# system's repeats, which now find another element focused, press nothing.
xdotool key --window "$id" Tab
xdotool keydown --window "$id" Return
sleep 1
xdotool keyup --window "$id" Return
wait_for '{"event":"next"}' || fail "Return on the button didn't reach its key handler"
sleep 0.3
[ "$(grep -cF '{"event":"next"}' "$work/run.out")" = 1 ] || fail "a held Return acted on the button more than once"
[ "$(grep -cF '{"event":"click ok"}' "$work/run.out")" = 1 ] || fail "the repeats pressed the button focus moved to"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "runtime keys: callback, Tab, typing, Ctrl+A/C/V, submit and the default button as expected"
