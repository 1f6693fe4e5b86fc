#!/usr/bin/env bash
# What a user typed or started in kestrin-desktop's window is never a dead end, read back
# through the tool on the same home:
#   a new card's text stays when the dimmed page beside the editor is clicked, survives the
#   program being killed, comes back at the next start and is saved from there; a draft
#   cancelled with Escape leaves no file and no card;
#   a first run whose deck is deleted from outside becomes the ordinary window (the sidebar,
#   "No decks yet"), and a first run on the user's own one-card deck says "1 card".
#   desktop_drafts_test.sh DESKTOP KESTRIN MAKE_LIBRARY
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

cards_hold() { "$kestrin" cards --json 2>/dev/null | grep -qF "$1"; }
side_text() { tree text editor-dialog/input; }
side_is() { [ "$(side_text)" = "$1" ]; }
drafts="$KESTRIN_HOME/drafts.json"
started() {
  win=$(window_of $app) || fail "no window"
  wait_for 60 tree has deck-menu-button || fail "no sidebar"
  xdotool windowfocus --sync "$win" || fail "focus"
}

"$make_library" "$KESTRIN_HOME" --cards 40 --decks 3 >/dev/null || fail "make-library"
start_desktop
started

# 1. N, a sentence, then a click on the dimmed page beside the editor: the editor stays with it.
xdotool key n
wait_for 10 tree has editor-dialog || fail "N opened no editor"
xdotool type --delay 20 "Kept through a kill"
wait_for 10 side_is "Kept through a kill" || fail "the side shows: $(side_text)"
xdotool mousemove --window "$win" 100 300 click 1
sleep 1
tree has editor-dialog || fail "a click beside the editor closed it with its text"
side_is "Kept through a kill" || fail "after the click the side shows: $(side_text)"

# 2. Killed: the draft is beside the library, and the next start shows it in the editor.
wait_for 10 grep -q "Kept through a kill" "$drafts" || fail "no draft beside the library"
kill -9 $app
wait_gone $app
start_desktop
started
wait_for 20 side_is "Kept through a kill" || fail "the draft didn't come back: $(side_text)"
xdotool key ctrl+Return
wait_for 10 cards_hold "Kept through a kill" || fail "the restored draft wasn't saved"
wait_for 10 no tree has editor-dialog || fail "the editor stayed after saving"
[ ! -e "$drafts" ] || fail "the saved draft's file stayed: $(cat "$drafts")"

# 3. Escape is the explicit cancel: no file, no card.
xdotool key n
wait_for 10 tree has editor-dialog || fail "N opened no editor"
xdotool type --delay 20 "Thrown away"
wait_for 10 grep -q "Thrown away" "$drafts" || fail "no draft while typing"
xdotool key Escape
wait_for 10 no tree has editor-dialog || fail "Escape left the editor open"
[ ! -e "$drafts" ] || fail "the cancelled draft's file stayed: $(cat "$drafts")"
cards_hold "Thrown away" && fail "a cancelled draft was saved"
"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app

# 4. A first run whose deck goes: the window becomes an ordinary one, with its sidebar and its
# way to make a deck.
export KESTRIN_HOME="$work/fresh"
start_desktop
win=$(window_of $app) || fail "no window on a new home"
wait_for 60 tree has first-run || fail "a new home shows no first-run page"
"$kestrin" decks rm "Kestrin basics" >/dev/null || fail "kestrin decks rm"
wait_for 20 tree has no-decks || fail "the first-run page stayed without its deck"
wait_pane 232 || fail "the sidebar stayed closed: $(pane_width)"
tree has sidebar-toggle || fail "no sidebar toggle"

# 5. The user's own deck of one card, at the next start: a first run, in the singular.
"$kestrin" add --deck Mine "Mine alone" >/dev/null || fail "kestrin add"
"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
start_desktop
win=$(window_of $app) || fail "no window on the rescued home"
wait_for 60 tree has first-run || fail "one deck of one new card isn't a first run"
lede=$(tree text first-run/lede)
[[ "$lede" == "1 card that shows you how Kestrin works."* ]] || fail "the lede: $lede"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
echo "ok"
