#!/usr/bin/env bash
# Reviewing in kestrin-desktop's window on the sample library the program hosts, at a fixed date
# (faketime): a click on the sidebar's "Review" row starts a review of every deck and shows the
# first side, Space shows the next side, Space again answers "Remembered" and the core records
# it with the time the card was shown, F answers "Forgot" and the header counts it; E edits the
# card in place and Ctrl+Return saves it, Super+M moves it to the deck whose name is typed, D
# twice deletes it; Ctrl+Y shows the card's history and Escape returns to the card, which
# Escape alone leaves running; answering on to the end shows the caught-up state; a cram over
# Spanish from the cards screen's "Review" records nothing and ends on its own state. The
# pictures of the first side, the revealed card, the history and the two end states match the
# reviewed ones. What the window shows is read from the laid-out tree it leaves in
# KESTRIN_DESKTOP_DUMP; each step waits for the tree to show the key's effect, never for a fixed
# time.
#   desktop_review_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

# json EXPRESSION: evaluates a Python expression over the JSON on standard input, `v`.
json() { python3 -c 'import json,sys; v=json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"; }
reviews() { "$kestrin" history "$1" --json | json 'len(v["reviews"])'; }
start_at_fixed_date
wait_temp_core
wait_for 60 shown inbox || fail "no Review row in the sidebar"
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
read -r width height <<<"$(tree size)"

# 1. The Review row shows the first side; Space the next.
click inbox
wait_for 30 tree card || fail "the Review row started no review"
text_is review-title/title Review || fail "the header says $(tree text review-title/title)"
# The pointer would leave the row under it lit.
xdotool mousemove --window "$win" $((width - 20)) $((height - 20))
settle
matches_golden review_window_front "$width" "$height"
card=$(tree card)
before=$(reviews "$card") || fail "kestrin history $card"

xdotool key space
wait_for 30 shown side-1 || fail "Space showed no second side"
settle
matches_golden review_window_revealed "$width" "$height"

# 2. Space on the last side answers Remembered, timed.
key=$(stage_column)
xdotool key space
after_answer() { [ "$(reviews "$card")" -gt "$before" ]; }
wait_for 30 after_answer || fail "Space on the last side recorded no answer"
"$kestrin" history "$card" --json | json 'v["reviews"][0]["rating"] == 3 and (v["reviews"][0].get("duration_ms") or 0) > 0' |
  grep -q True || fail "the answer isn't a timed Remembered: $("$kestrin" history "$card" --json)"

# 3. Answers are refused while the answered card flies: F once the next card stands.
next_card "$key" || fail "the answered card never gave way to the next"
card=$(tree card) key=$(stage_column)
xdotool key f
wait_for 30 text_is review-title/forgotten "1 forgotten" ||
  fail "F left the forgotten count at '$(tree text review-title/forgotten)'"
"$kestrin" history "$card" --json | json 'v["reviews"][0]["rating"]' | grep -qx 1 ||
  fail "F recorded no Forgot: $("$kestrin" history "$card" --json)"
next_card "$key" || fail "the forgotten card never gave way to the next"

# 4. E edits the card on the stage in place; typing goes into its first side, Ctrl+Return saves,
# and the card stays.
card=$(tree card)
xdotool key e
wait_for 30 tree has review/side-0/input || fail "E opened no editor in place"
wait_for 30 grep -q '"focused":true' "$DUMP/tree.json" || fail "the editor in place took no focus"
xdotool type --delay 30 " zanahoria"
wait_for 30 grep -q 'zanahoria' "$DUMP/tree.json" || fail "the typed text never showed"
xdotool key ctrl+Return
saved() { "$kestrin" show "$card" --json | grep -q zanahoria; }
wait_for 30 saved || fail "Ctrl+Return saved nothing: $("$kestrin" show "$card" --json)"
wait_for 30 no tree has review/side-0/input || fail "the editor stayed open"
[ "$(tree card)" = "$card" ] || fail "saving replaced the card under review"

# 5. Super+M, the start of another deck's name and Return move the card there.
decks=$("$kestrin" decks --json) || fail "kestrin decks"
deck=$("$kestrin" show "$card" --json | json 'v["deck_id"]') || fail "kestrin show $card"
others='[d for d in v if d["id"] != "'"$deck"'" and not d["deleted"]][0]'
target=$(echo "$decks" | json "${others}[\"name\"]") target_id=$(echo "$decks" | json "${others}[\"id\"]")
xdotool key super+m
wait_for 30 shown move-content || fail "Super+M opened no move picker"
xdotool type --delay 30 "${target:0:3}"
wait_for 30 text_is move-content/search "${target:0:3}" ||
  fail "the picker's search field reads '$(tree text move-content/search)'"
xdotool key Return
moved_deck() { "$kestrin" show "$card" --json | json 'v["deck_id"]' | grep -qx "$target_id"; }
wait_for 30 moved_deck || fail "the card isn't in $target: $("$kestrin" show "$card" --json)"
wait_for 30 no shown move-content || fail "the picker stayed open"
[ "$(tree card)" = "$card" ] || fail "the moved card left the stage before it was answered"

# 6. D arms the confirmation, a second D deletes the card.
xdotool key d
wait_for 30 shown confirm-delete || fail "D asked nothing"
xdotool key d
# The tool fails on a missing card and says why.
gone() { [[ "$("$kestrin" show "$card" --json 2>&1)" == *'"not_found"'* ]]; }
wait_for 30 gone || fail "D, D left the card: $("$kestrin" show "$card" --json 2>&1)"
wait_for 30 eval '[ "$(tree card)" != "$card" ]' || fail "the deleted card stayed on the stage"

# 7. Escape leaves a review of every deck running; Ctrl+Y shows the card's history, Escape
# returns to the card.
card=$(tree card)
xdotool key Escape ctrl+y
wait_for 30 shown history-content || fail "Ctrl+Y after Escape opened no card history"
settle
matches_golden review_window_history "$width" "$height"
xdotool key Escape
wait_for 30 eval '[ "$(tree card)" = "$card" ]' || fail "Escape didn't return to the card"
text_is review-title/title Review || fail "after Escape the header says $(tree text review-title/title)"

# 8. Answering Remembered on to the end: the caught-up state.
for _ in $(seq 60); do
  key=$(stage_column)
  [ -n "$key" ] || break
  xdotool key 2
  next_card "$key" || fail "the answer at $key took no effect"
done
wait_for 30 shown all-caught-up || fail "sixty answers and not caught up"
settle
matches_golden review_window_caught_up "$width" "$height"

# 9. The Spanish deck's cram from the cards screen's "Review": every card remembered, nothing
# recorded.
total() { "$kestrin" stats --json | json 'v["reviews_today"]'; }
recorded=$(total) || fail "kestrin stats: $("$kestrin" stats --json 2>&1)"
spanish=$(echo "$decks" | json '[d["id"] for d in v if d["name"] == "Spanish"][0]')
click "deck-$spanish"
wait_for 30 text_is cards-toolbar/title Spanish || fail "the Spanish deck isn't shown"
click review
wait_for 30 tree card || fail "the cards screen's Review started no cram"
for _ in $(seq 20); do
  key=$(stage_column)
  [ -n "$key" ] || break
  xdotool key 2
  next_card "$key" || fail "the cram's answer at $key took no effect"
done
wait_for 30 shown crammed || fail "twenty answers and the cram isn't done"
[ "$(total)" = "$recorded" ] || fail "the cram recorded answers: $recorded, then $(total)"
xdotool mousemove --window "$win" $((width - 20)) $((height - 20))
settle
matches_golden review_window_crammed "$width" "$height"
exit 0
