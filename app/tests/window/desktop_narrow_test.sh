#!/usr/bin/env bash
# kestrin-desktop's window made narrow and given long names, by mouse and keyboard, on the sample
# library the program hosts at a fixed date (faketime):
#   700 points wide (half a 1400-point screen) the page keeps the whole window and the open
#   sidebar lies over it with a scrim (a reviewed picture); the sidebar's grip is on the edge
#   the eye sees; a deck picked there closes the sidebar; at the 560 x 480 minimum the toolbar
#   and the tools row still end inside the page;
#   a deck named with 500 characters elides in the toolbar, clear of "Review", and its empty
#   page's heading wraps inside the page;
#   after a click on the sort-direction button, Space starts a cram instead of sorting again.
#   desktop_narrow_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
export KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
unset KESTRIN_HOME

start_at_fixed_date
win=$(window_of $app) || fail "no window"
wait_temp_core
wait_for 60 tree has inbox || fail "no sidebar"
xdotool windowfocus --sync "$win" || fail "focus"

# The right edge of the element keyed $1, and its left edge.
right_of() { read -r x _ w _ <<<"$(tree box "$1")" && echo $((x + w)); }
left_of() { read -r x _ _ _ <<<"$(tree box "$1")" && echo "$x"; }
box_is() { [ "$(tree box "$1")" = "$2" ]; }
# Succeeds when the elements keyed "$@" all end at least 20 points inside a window $W wide
# (the page's gutter and padding).
inside_page() {
  local key r
  for key in "$@"; do
    r=$(right_of "$key") || return 1
    [ "$r" -le $((W - 20)) ] || return 1
  done
}

# 1. 700 wide: the page takes the whole window under the open sidebar and its scrim.
W=700
xdotool windowsize "$win" 700 600 || fail "resize"
wait_for 20 box_is main-column "0 0 700 600" || fail "the main column at 700 wide: $(tree box main-column)"
wait_for 10 tree has scrim || fail "no scrim at 700 wide"
pane_is 232 || fail "the sidebar pane: $(pane_width)"
inside_page review new-card || fail "the page's controls run past it: review ends at $(right_of review)"
settle
matches_golden narrow_window 700 600

# 2. The grip lies on the sidebar's visible edge: a drag from just right of it (where the page
# began before) widens the sidebar instead of landing on the scrim.
xdotool mousemove --window "$win" 234 300 mousedown 1 || fail "press on the edge"
for x in 250 265 280; do xdotool mousemove --window "$win" "$x" 300; sleep 0.1; done
xdotool mouseup 1
wide() { w=$(pane_width) && [ "$w" != none ] && [ "${w%.*}" -ge 270 ]; }
wait_for 10 wide || fail "a drag at the edge didn't widen the sidebar: $(pane_width)"
tree has scrim || fail "the drag closed the sidebar"
# Double-click on the grip restores the width.
read -r gx _ <<<"$(tree rect sidebar-grip)" || fail "no grip"
xdotool mousemove --window "$win" "$gx" 300 click --repeat 2 --delay 80 1
wait_pane 232 || fail "a double click on the grip: $(pane_width)"

# 3. A deck picked in the sidebar over the page closes it; the page stays whole.
spanish=$("$kestrin" decks --json | python3 -c '
import json, sys
print(next(d["id"] for d in json.load(sys.stdin) if d["name"] == "Spanish"))') || fail "no Spanish deck"
click "deck-$spanish"
wait_for 10 text_is cards-toolbar/title Spanish || fail "Spanish isn't shown: $(tree text cards-toolbar/title)"
wait_pane 0 || fail "the sidebar stayed open over the page: $(pane_width)"
wait_for 10 no tree has scrim || fail "the scrim stayed"
box_is main-column "0 0 700 600" || fail "the main column with the sidebar closed: $(tree box main-column)"

# 4. The 560 x 480 minimum: the toolbar's "Review" and the tools row's "New card" end inside.
W=560
xdotool windowsize "$win" 560 480 || fail "resize to the minimum"
wait_for 20 box_is main-column "0 0 560 480" || fail "the main column at 560 wide: $(tree box main-column)"
wait_for 10 inside_page review new-card ||
  fail "at 560 wide: review ends at $(right_of review), new-card at $(right_of new-card)"

# 5. After a click on the sort-direction button the keyboard is the window's: Space starts a
# cram over the cards shown, and the order turned once.
W=1040
xdotool windowsize "$win" 1040 680 || fail "resize back"
wait_for 20 box_is main-column "0 0 1040 680" || fail "the main column at 1040 wide: $(tree box main-column)"
click sidebar-toggle
wait_for 20 box_is main-column "232 0 808 680" || fail "the sidebar beside the page again: $(tree box main-column)"
first_tile() { grep -oE '"key":"tile-[0-9A-Z]+"' "$DUMP/tree.json" | head -1; }
before=$(first_tile)
[ -n "$before" ] || fail "no tiles"
click sort-direction
turned() { [ "$(first_tile)" != "$before" ]; }
wait_for 10 turned || fail "the sort direction didn't turn the order: $before"
after=$(first_tile)
xdotool key space
wait_for 10 tree has review-page || fail "Space after the click didn't start a cram: $(first_tile)"
xdotool key Escape
wait_for 10 tree has sort-direction || fail "Escape didn't end the cram"
same_order() { [ "$(first_tile)" = "$after" ]; }
wait_for 10 same_order || fail "the order turned again: $(first_tile), not $after"

# 6. A 500-character deck name: the toolbar's title elides before "Review", and the empty deck's
# heading wraps inside the page, whole.
long=$(python3 -c 'print(("Long deck name " * 40)[:499] + "X")')
"$kestrin" decks add "$long" >/dev/null || fail "kestrin decks add"
long_id=$("$kestrin" decks --json | python3 -c '
import json, sys
print(next(d["id"] for d in json.load(sys.stdin) if d["name"].endswith("X")))') || fail "no long deck"
wait_for 20 tree has "deck-$long_id" || fail "the long deck never showed in the sidebar"
click "deck-$long_id"
wait_for 10 tree has empty || fail "the long deck's empty page never showed"
title_end=$(right_of cards-toolbar/title) && review_start=$(left_of review) || fail "no title or Review"
[ "$title_end" -lt "$review_start" ] || fail "the title runs to $title_end, over Review at $review_start"
read -r px _ pw _ <<<"$(tree box main-pane)"
read -r hx _ hw hh <<<"$(tree box empty/title)"
[ "$hx" -ge "$px" ] && [ $((hx + hw)) -le $((px + pw)) ] ||
  fail "the heading $hx+$hw runs out of the page $px+$pw"
[ "$hh" -gt 40 ] || fail "the heading doesn't wrap: $hh high"
[ "$(tree text empty/title)" = "No cards in $long yet" ] || fail "the heading: $(tree text empty/title)"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
echo "ok"
