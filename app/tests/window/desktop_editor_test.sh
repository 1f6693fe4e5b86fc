#!/usr/bin/env bash
# The card editor's sides under the pointer, in kestrin-desktop's window on sample data: a click
# into a side focuses its input, and typing lands there; a click at the start of the text puts
# the caret there; a double click selects a word, which the typed text replaces. What the side
# holds is read from the laid-out tree the window leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_editor_test.sh DESKTOP
. "$(dirname "$0")/lib.sh"
desktop=$1
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

side_is() { text_is side-0/input "$1"; }

start_desktop --fixtures lived-in
win=$(window_of $app) || fail "no window"
wait_for 60 test -s "$DUMP/tree.json" || fail "no tree"
xdotool windowfocus --sync "$win" || fail "focus"

# Ctrl+N opens the editor with one empty side.
xdotool key ctrl+n
wait_for 10 tree has editor-dialog || fail "Ctrl+N opened no editor"
settle 0.15

# 1. A click into the side, then typing: the text lands in the side.
click side-0/input
settle 0.15
xdotool type --delay 30 "mundo"
wait_for 10 side_is "mundo" || fail "typing after a click into the side gave '$(tree text side-0/input)'"

# 2. A click at the start of the text puts the caret there.
read -r x y _ <<<"$(tree box side-0/input)"
x=$((x + 1)) y=$((y + 8))
xdotool mousemove --window "$win" "$x" "$y" click 1
settle 0.15
xdotool type --delay 30 "hola "
wait_for 10 side_is "hola mundo" || fail "typing after a click at the start gave '$(tree text side-0/input)'"

# 3. A double click on the first word selects it; typing replaces it.
xdotool mousemove --window "$win" $((x + 8)) "$y" click --repeat 2 --delay 80 1
settle 0.15
xdotool type --delay 30 "chau"
wait_for 10 side_is "chau mundo" || fail "typing over a double-clicked word gave '$(tree text side-0/input)'"
exit 0
