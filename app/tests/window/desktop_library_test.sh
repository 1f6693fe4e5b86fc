#!/usr/bin/env bash
# kestrin-desktop's window on a real library (the sample one, hosted by the program): the
# sidebar shows the core's decks with their counts and the "Review" total; a card added from
# outside (`kestrin add`) changes the counts on screen; a window with nothing to do draws no
# frame; a card typed into the editor is saved; at a fixed date (faketime) the sidebar's pixels
# match the reviewed picture; and a new home opens on the first-run page. What the window
# shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_library_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4

# The sample library in a temporary home of this test's own, and preferences of its own.
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

start_desktop
wait_temp_core

# 1. The sidebar shows the core's decks and counts.
decks=$("$kestrin" decks --json 2>/dev/null) || fail "kestrin decks"
[ "$(python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])))' "$decks")" -ge 3 ] ||
  fail "the sample library has too few decks: $decks"
why=$(wait_sidebar "$decks" 60) || fail "the sidebar: $why"

# 2. A card added from outside: the change event brings a frame with the new counts.
"$kestrin" add --deck Spanish $'el gato\n---\nthe cat' >/dev/null 2>&1 || fail "kestrin add"
after=$("$kestrin" decks --json 2>/dev/null) || fail "kestrin decks after the add"
[ "$after" != "$decks" ] || fail "the add changed no deck"
why=$(wait_sidebar "$after" 20) || fail "the sidebar after the add: $why"

# 3. With nothing to do the window draws nothing: no frame in five seconds, once the counts'
# change has played out (a second without a frame, within half a minute).
settle
before=$(wc -l <"$DUMP/frames")
sleep 5
later=$(wc -l <"$DUMP/frames")
[ "$later" -eq "$before" ] || fail "the idle window drew $((later - before)) frames in 5 s"

# 4. The sidebar's keys from the keyboard: Ctrl+Shift+B hides it, Ctrl+\ brings it back (the
# pane's laid-out width).
win=$(window_of $app) || fail "no window to type into"
xdotool windowfocus --sync "$win" || fail "focus"
wait_pane 232 || fail "the sidebar before the keys: $(pane_width)"
xdotool key ctrl+shift+b
wait_pane 0 || fail "Ctrl+Shift+B left the sidebar at $(pane_width)"
xdotool key ctrl+backslash
wait_pane 232 || fail "Ctrl+\\ left the sidebar at $(pane_width)"

# 5. A card written in the window: Ctrl+N opens the editor with the caret in its first side, the
# typed text lands there and Ctrl+Return saves it into the core.
xdotool key ctrl+n
wait_for 10 tree has editor-dialog || fail "Ctrl+N opened no editor"
sleep 0.5
xdotool type --delay 30 "la casa roja"
sleep 0.5
xdotool key ctrl+Return
saved() { "$kestrin" cards --json 2>/dev/null | grep -q "la casa roja"; }
wait_for 10 saved || fail "the typed card never reached the core"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status: $(cat "$work/err")"

# 6. The sidebar's picture: a fresh sample library made and shown at a fixed date (the wall
# clock only; the monotonic clock runs on), its window dumped once it stops drawing. The page
# beside the sidebar belongs to other screens' pictures.
DUMP="$work/dump.fixed"
mkdir -p "$work/fixed" "$DUMP"
TMPDIR="$work/fixed" start_at_fixed_date
win=$(window_of $app) || fail "no window at the fixed date"
wait_for 60 tree has inbox || fail "no sidebar at the fixed date"
settle
matches_golden sample_sidebar 232 680
kill $app
wait_gone $app

# 7. A new home (the help deck only) opens in first-run mode: the sidebar closed, the deck's
# first-run page.
DUMP="$work/dump.new"
mkdir -p "$work/new" "$DUMP"
KESTRIN_TEMP_DB= KESTRIN_HOME="$work/new" start_desktop
wait_for 60 grep -q '"Start review"' "$DUMP/tree.json" || fail "no first-run page"
[ "$(pane_width)" = 0 ] || fail "the first-run sidebar is $(pane_width) wide"
KESTRIN_HOME="$work/new" "$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown (new home)"
echo "ok"
