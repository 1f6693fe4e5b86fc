#!/usr/bin/env bash
# Writing and editing cards in kestrin-desktop's window on the sample library the program
# hosts, checked through the `kestrin` tool against the core: a new card with two sides and a
# tag; a tile opening "Edit card", with Up and Down crossing between sides and "Add side"; Escape
# closing only the tag menu, then the editor without saving; a blank card refused; the deck
# choice telling two decks of one name apart; and "Delete card" pressed twice. Then, at a fixed
# date, against reviewed pictures: a side's live markup as typed, the tag menu, and the sides
# as separate boxes turned on in prefs.json. What the window shows is read from the laid-out
# tree it leaves in KESTRIN_DESKTOP_DUMP; each step waits for its effect, never for a fixed time.
#   desktop_writing_cards_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

# The id of the deck named $1 under the parent named $2 (any parent when not given).
deck_id() {
  "$kestrin" decks --json | python3 -c '
import json, sys
decks = json.load(sys.stdin)
names = {d["id"]: d["name"] for d in decks}
for d in decks:
    if d["name"] == sys.argv[1] and (len(sys.argv) < 3 or names.get(d["parent_id"]) == sys.argv[2]):
        print(d["id"]); break
else:
    sys.exit(1)' "$@"
}
# The card $1 as the core shows it: "content|tags as JSON|deck id".
card_is() {
  [ "$("$kestrin" show "$1" --json | python3 -c '
import json, sys
c = json.load(sys.stdin)
c = c.get("card", c)
print(json.dumps(c["content"]) + "|" + json.dumps(c["tags"]) + "|" + c["deck_id"])')" = "$2" ]
}
# The keys of the elements keyed $1… that hold the text $2, in the tree's order.
keys_with_text() {
  python3 - "$DUMP/tree.json" "$1" "$2" <<'PY'
import json, sys
tree = json.load(open(sys.argv[1]))
def nodes(n):
    if n.get("exiting"):
        return
    yield n
    for c in n.get("children", []):
        yield from nodes(c)
for n in nodes({"children": tree}):
    k = n.get("key", "")
    if k.startswith(sys.argv[2]) and any(m.get("text") == sys.argv[3] for m in nodes(n)):
        print(k)
PY
}
editor_open() { tree has editor-dialog; }
typed() {
  xdotool type --delay 40 -- "$1"
}

start_desktop
wait_temp_core
wait_for 60 tree has inbox || fail "no sidebar"
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
spanish=$(deck_id Spanish) || fail "no Spanish deck in the sample library"

# 1. Over Spanish, Ctrl+N opens "New card"; two sides split by Shift+Return and a tag typed
# into the tag field are saved by Ctrl+Return.
click "deck-$spanish"
wait_for 10 text_is cards-toolbar/title Spanish || fail "the Spanish deck wasn't selected"
xdotool key ctrl+n
wait_for 10 editor_open || fail "Ctrl+N opened no editor"
text_is editor-dialog/title "New card" || fail "the editor's title is $(tree text editor-dialog/title)"
typed "hola"
wait_for 10 text_is side-0/input hola || fail "typing gave '$(tree text side-0/input)'"
xdotool key shift+Return
wait_for 10 tree has side-1/input || fail "Shift+Return made no second side"
typed "hello"
wait_for 10 text_is side-1/input hello || fail "the second side holds '$(tree text side-1/input)'"
click tag-field
typed "vocab,"
wait_for 10 tree has tag-vocab || fail "typing 'vocab,' made no tag"
before=$("$kestrin" cards --deck Spanish --json) || fail "kestrin cards"
xdotool key ctrl+Return
wait_for 10 no editor_open || fail "Ctrl+Return left the editor open: $(tree text editor-dialog/error)"
card=$("$kestrin" cards --deck Spanish --json | python3 -c '
import json, sys
for c in json.load(sys.stdin):
    c = c.get("card", c)
    if c["content"] == "hola\n---\nhello" and c["tags"] == ["vocab"]:
        print(c["id"]); break
else:
    sys.exit(1)') || fail "no card 'hola / hello' tagged vocab in Spanish"

# 2. A click on its tile opens "Edit card" with the caret at the end of the first side. Down
# there goes to the second side's start, Up at a side's start to the end of the one before;
# "Add side" adds a focused third side. The saved change reaches the core.
wait_for 10 tree has "tile-$card" || fail "the new card has no tile"
click "tile-$card"
wait_for 10 editor_open || fail "a click on the tile opened no editor"
text_is editor-dialog/title "Edit card" || fail "the editor's title is $(tree text editor-dialog/title)"
xdotool key Down
typed "oh "
wait_for 10 text_is side-1/input "oh hello" || fail "Down then typing gave '$(tree text side-1/input)'"
xdotool key Home Up
typed "!"
wait_for 10 text_is side-0/input "hola!" || fail "Up then typing gave '$(tree text side-0/input)'"
click add
wait_for 10 tree has side-2/input || fail "Add side added no side"
typed "third"
wait_for 10 text_is side-2/input third || fail "the added side holds '$(tree text side-2/input)'"
xdotool key ctrl+Return
wait_for 10 no editor_open || fail "Ctrl+Return left the edited card open"
wait_for 10 card_is "$card" "\"hola!\\n---\\noh hello\\n---\\nthird\"|[\"vocab\"]|$spanish" ||
  fail "the saved card is $("$kestrin" show "$card" --json)"

# 3. An edit, then the tag menu: the first Escape closes only the menu, the second the editor,
# and nothing reaches the core.
cards=$("$kestrin" cards --json) || fail "kestrin cards"
click "tile-$card"
wait_for 10 editor_open || fail "the tile opened no editor the second time"
typed " zzz"
wait_for 10 text_is side-0/input "hola! zzz" || fail "typing gave '$(tree text side-0/input)'"
click tag-field
typed "ve"
wait_for 10 tree has tag-menu-option-verbs || fail "'ve' in the tag field showed no suggestion"
xdotool key Escape
wait_for 10 no tree has tag-menu-option-verbs || fail "Escape left the tag menu open"
editor_open || fail "the first Escape closed the editor"
xdotool key Escape
wait_for 10 no editor_open || fail "the second Escape left the editor open"
[ "$("$kestrin" cards --json)" = "$cards" ] || fail "a cancelled edit changed the cards"

# 4. A blank card is refused with a message, and the editor stays.
xdotool key ctrl+n
wait_for 10 editor_open || fail "Ctrl+N opened no editor"
xdotool key Return Return ctrl+Return
wait_for 10 grep -q '"Write something on the card first"' "$DUMP/tree.json" ||
  fail "saving a blank card showed no message"
editor_open || fail "a blank card closed the editor"
xdotool key Escape
wait_for 10 no editor_open || fail "Escape left the blank editor open"

# 5. Two decks named "Words" under two parents: the deck choice moves the card to the one
# picked, then to the other.
for cmd in "Alpha" "Beta" "Words --parent Alpha" "Words --parent Beta"; do
  # shellcheck disable=SC2086
  "$kestrin" decks add $cmd >/dev/null 2>&1 || fail "kestrin decks add $cmd"
done
alpha_words=$(deck_id Words Alpha) && beta_words=$(deck_id Words Beta) || fail "the two Words decks"
moved_to() { card_is "$card" "\"hola!\\n---\\noh hello\\n---\\nthird\"|[\"vocab\"]|$1"; }
# In one of the two Words decks, and no longer in deck $1.
moved_from() { (moved_to "$alpha_words" || moved_to "$beta_words") && ! moved_to "$1"; }
two_words_listed() { [ -n "$(keys_with_text deck-choice-item Words | sed -n 2p)" ]; }
was=$spanish
for pick in 1 2; do
  wait_for 10 tree has "tile-$card" || fail "no tile for the card to open"
  click "tile-$card"
  wait_for 10 editor_open || fail "the tile opened no editor to pick a deck in"
  click deck-choice-button
  wait_for 10 two_words_listed ||
    fail "the deck menu lists fewer than two 'Words'"
  click "$(keys_with_text deck-choice-item Words | sed -n "${pick}p")"
  wait_for 10 text_is deck-choice-button/value Words || fail "the deck pill reads $(tree text deck-choice-button/value)"
  xdotool key ctrl+Return
  wait_for 10 no editor_open || fail "Ctrl+Return left the editor open after a deck pick"
  # The second "Words" is another deck than the first.
  wait_for 10 moved_from "$was" || fail "pick $pick left the card at $("$kestrin" show "$card" --json)"
  moved_to "$alpha_words" && was=$alpha_words || was=$beta_words
  # The card left the screen's deck: show the one it is in now.
  click "deck-$was"
  wait_for 10 tree has "tile-$card" || fail "the card isn't listed in the deck it moved to"
done

# 6. "Delete card" asks again before deleting; the second press deletes.
click "tile-$card"
wait_for 10 editor_open || fail "the tile opened no editor to delete from"
click delete
wait_for 10 text_is delete "Delete this card" || fail "the first press reads '$(tree text delete)'"
"$kestrin" show "$card" --json >/dev/null 2>&1 || fail "the first press deleted the card"
click delete
wait_for 10 no editor_open || fail "the second press left the editor open"
gone() { ! "$kestrin" show "$card" --json >/dev/null 2>&1; }
wait_for 10 gone || fail "the second press didn't delete the card"
kill $app
wait_gone $app

# 7. The markup as typed, on a fresh sample library at a fixed date (the wall clock only): a
# heading with its "# " hidden, the caret's line with its syntax faint, bullets continued by
# Return and drawn in place of their hidden "- ", a numbered item's faint marker, and a second
# side split off by a typed rule.
DUMP="$work/dump.fixed"
mkdir -p "$work/fixed" "$DUMP"
TMPDIR="$work/fixed" start_at_fixed_date
wait_for 60 tree has inbox || fail "no sidebar at the fixed date"
win=$(window_of $app) || fail "no window at the fixed date"
timeout 10 xdotool windowfocus --sync "$win" || fail "no keyboard focus at the fixed date"
click "deck-$(TMPDIR="$work/fixed" deck_id Spanish)"
wait_for 10 text_is cards-toolbar/title Spanish || fail "the Spanish deck wasn't selected at the fixed date"
xdotool key ctrl+n
wait_for 10 editor_open || fail "Ctrl+N opened no editor at the fixed date"
typed "# Greetings"
xdotool key Return Return
typed "Say **hola** and *adios*, see [the guide](https://example.com)."
xdotool key Return
typed "- hello"
xdotool key Return
typed "hi there"
xdotool key Return Return
typed "1. first"
xdotool key Return Return
typed "---"
xdotool key Return
typed "back side"
wait_for 10 text_is side-1/input "back side" || fail "the typed rule split no side: '$(tree text side-1/input)'"
# The caret back on the line with the link: Home, Up to the first side's end, and up its lines.
xdotool key Home Up Up Up Up
xdotool mousemove --window "$win" 1 1
settle
read -r width height <<<"$(tree size)"
matches_golden editor_typed_markup "$width" "$height"

# 8. The tag menu under the tag field as "vo" is typed, on a fresh card.
xdotool key Escape
wait_for 10 no editor_open || fail "Escape left the markup editor open"
xdotool key ctrl+n
wait_for 10 editor_open || fail "Ctrl+N opened no editor for the tag menu"
typed "hola"
wait_for 10 text_is side-0/input hola || fail "typing gave '$(tree text side-0/input)'"
click tag-field
typed "vo"
wait_for 10 tree has tag-menu-option-vocab || fail "'vo' in the tag field showed no suggestion"
xdotool mousemove --window "$win" 1 1
settle
matches_golden editor_tag_menu "$width" "$height"
kill $app
wait_gone $app

# 9. The sides as separate boxes, turned on in prefs.json before the program starts.
DUMP="$work/dump.separate"
mkdir -p "$work/separate" "$DUMP" "$work/config.separate/kestrin-desktop-dev"
echo '{"experiment.separate-sides": true}' >"$work/config.separate/kestrin-desktop-dev/prefs.json"
XDG_CONFIG_HOME="$work/config.separate" TMPDIR="$work/separate" start_at_fixed_date
wait_for 60 tree has inbox || fail "no sidebar with separate sides"
win=$(window_of $app) || fail "no window with separate sides"
timeout 10 xdotool windowfocus --sync "$win" || fail "no keyboard focus with separate sides"
xdotool key ctrl+n
wait_for 10 editor_open || fail "Ctrl+N opened no editor with separate sides"
wait_for 10 tree has sides-separate || fail "prefs.json's experiment.separate-sides drew ruled sides"
typed "hola"
xdotool key shift+Return
typed "hello"
wait_for 10 text_is side-1/input hello || fail "the second box holds '$(tree text side-1/input)'"
xdotool mousemove --window "$win" 1 1
settle
read -r width height <<<"$(tree size)"
matches_golden editor_separate_sides "$width" "$height"
exit 0
