#!/usr/bin/env bash
# Selecting text with the pointer in a live window (Xvfb, lavapipe): a drag across two
# paragraphs prints the selection and Ctrl+C puts it on the desktop's clipboard; a double click
# selects one word; a right click on another word selects it and opens the "Copy" menu, whose
# item copies it; a click with Super held (Control after the swap) does the same.
#   text_selection_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

out="$work/run.out"
wait_for() { await "$out" "$1" -F "$2"; } # SECONDS PATTERN
# Waits up to five seconds for the desktop's clipboard to hold TEXT.
clipboard_is() { # TEXT
  for _ in $(seq 50); do
    [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
"$demo" --text >"$out" 2>"$work/run.err" &
pids+=($!)
wait_for 30 '"event":"frame","n":1' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
xdotool windowfocus --sync "$id" 2>/dev/null || true

# From the start of the first paragraph to past the end of the second (24 points in, lines of
# about 19 points, 12 apart).
xdotool mousemove --window "$id" 25 33 mousedown 1
xdotool mousemove --window "$id" 120 50
xdotool mousemove --window "$id" 380 64
sleep 0.3
xdotool mouseup 1
wait_for 10 '"text":"Select across two\nparagraphs of text"' ||
  fail "the drag printed $(grep selection "$out" | tail -1)"
xdotool key --window "$id" ctrl+c
clipboard_is $'Select across two\nparagraphs of text' ||
  fail "the clipboard holds $(timeout 5 xclip -o -selection clipboard 2>/dev/null)"

# A double click on "paragraphs".
xdotool mousemove --window "$id" 60 64 click --repeat 2 --delay 80 1
wait_for 10 '"text":"paragraphs"' || fail "the double click printed $(grep selection "$out" | tail -1)"

field() { xwininfo -id "$1" | awk -v k="$2" '$0 ~ k { print $NF; exit }'; }
# Clicks the one item of the menu that opened since the windows listed in $work/before.
pick_copy() {
  local menu
  menu=$(new_window) || fail "$1 opened no menu"
  xdotool mousemove $(($(field "$menu" 'Absolute upper-left X') + 30)) \
    $(($(field "$menu" 'Absolute upper-left Y') + 16)) click 1
}

# A right click on "Select", outside the selection: the word is selected and the menu opens at
# the pointer; a click on its one item copies the word.
children >"$work/before"
xdotool mousemove --window "$id" 30 33 click 3
wait_for 10 '"text":"Select"' || fail "the right click printed $(grep selection "$out" | tail -1)"
pick_copy "the right click"
clipboard_is "Select" ||
  fail "after Copy the clipboard holds $(timeout 5 xclip -o -selection clipboard 2>/dev/null)"

# With Super held (Control once the keys are swapped) a primary click is the secondary click:
# on "paragraphs" it selects the word and opens the same menu.
before=$(grep -cF '"text":"paragraphs"' "$out")
children >"$work/before"
xdotool mousemove --window "$id" 60 64 keydown super click 1 keyup super
for _ in $(seq 100); do
  [ "$(grep -cF '"text":"paragraphs"' "$out")" -gt "$before" ] && break
  sleep 0.1
done
[ "$(grep -cF '"text":"paragraphs"' "$out")" -gt "$before" ] ||
  fail "the click with Super held printed $(grep selection "$out" | tail -1)"
pick_copy "the click with Super held"
clipboard_is "paragraphs" ||
  fail "after Copy from the Super-click menu the clipboard holds $(timeout 5 xclip -o -selection clipboard 2>/dev/null)"
echo "text selection: ok"
