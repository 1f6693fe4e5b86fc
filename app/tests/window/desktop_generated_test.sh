#!/usr/bin/env bash
# kestrin-desktop's window on a generated library of 10,000 cards in 200 decks, shown at the
# moment the library was made (faketime): the sidebar shows the core's decks, counts and
# "Review" total, and matches the reviewed picture; "Add decks" → "New deck" names a deck by
# keyboard below the long list; and in a window too narrow for both, a click on the scrim
# closes the sidebar.
#   desktop_generated_test.sh DESKTOP KESTRIN MAKE_LIBRARY GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3 golden_dir=$4 actual_dir=$5
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

start_on_generated_library

# 1. The sidebar against the core, and its picture once the window stops drawing.
# The tool asks the program's core, which counts at the program's (faked) time.
decks=$("$kestrin" decks --json 2>/dev/null) || fail "kestrin decks"
why=$(wait_sidebar "$decks" 60) || fail "the sidebar: $why"
settle
matches_golden generated_sidebar 232 680

# 2. "Add decks" → "New deck": the field below the 200 decks takes the typed name, Return makes
# the deck and selects it.
xdotool windowfocus --sync "$win" || fail "focus"
click deck-menu-button
wait_for 10 tree has deck-item0 || fail "the Add decks menu never opened"
click deck-item0
focused() { grep -q '"key":"new-deck-field","role":"textbox","text":"[^"]*","focused":true' "$DUMP/tree.json"; }
wait_for 10 focused || fail "the new-deck field never took the focus"
xdotool type --delay 30 "Griego"
wait_for 10 grep -q '"key":"new-deck-field","role":"textbox","text":"Griego"' "$DUMP/tree.json" ||
  fail "the field never showed the typed name"
xdotool key Return
made() { "$kestrin" decks --json 2>/dev/null | grep -q '"Griego"'; }
wait_for 10 made || fail "no deck Griego in the core"
wait_for 10 text_is cards-toolbar/title Griego || fail "the new deck isn't selected: $(tree text cards-toolbar/title)"
wait_for 10 no tree has deck-adding || fail "the field stayed"

# 3. 700 points wide leaves the page under 480 beside the sidebar: the sidebar covers it with a
# scrim, and a click on the scrim (right of the sidebar) closes the sidebar.
xdotool windowsize "$win" 700 680 || fail "resize"
wait_for 20 tree has scrim || fail "no scrim at 700 wide: $(tree size)"
xdotool mousemove --window "$win" 500 400 click 1
wait_for 10 no tree has scrim || fail "the scrim stayed after a click"
pane_closed() { [ "$(pane_width)" = 0 ]; }
wait_for 10 pane_closed || fail "the sidebar stayed open: $(pane_width)"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
echo "ok"
