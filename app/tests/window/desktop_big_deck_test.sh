#!/usr/bin/env bash
# kestrin-desktop's window on a generated library of 10,000 cards whose first deck holds 2,000
# of them, shown at the moment the library was made (faketime): the deck lists its first 500
# cards and the toolbar reads "Review 500"; the wheel over the grid reaches the last tile; and
# Down held from the top walks the selection to the last row with the grid following it, the
# end matching a reviewed picture. What the window shows is read from the laid-out tree it
# leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_big_deck_test.sh DESKTOP KESTRIN MAKE_LIBRARY GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3 golden_dir=$4 actual_dir=$5
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

# The grid's scroll offset, its box ("x y width height") and, when given, the box of the element
# keyed $1 inside it ("-" when it isn't laid out).
grid() {
  python3 - "$DUMP/tree.json" "${1:-}" <<'PY'
import json, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
def find(n, key):
    if n.get("key") == key and not n.get("exiting"):
        return n
    for c in n.get("children", []):
        got = find(c, key)
        if got:
            return got
for root in tree:
    box = find(root, "grid-scroll")
    if box:
        line = [str(int(box.get("scroll", [0, 0])[1]))] + [str(int(v)) for v in box["rect"]]
        if sys.argv[2]:
            got = find(box, sys.argv[2])
            line.append(",".join(str(int(v)) for v in got["rect"]) if got else "-")
        print(" ".join(line))
        sys.exit(0)
sys.exit(1)
PY
}
# The grid's scroll offset, read with grep: it is read many times a second while Down is held,
# and Python's start-up alone takes seconds on a loaded machine.
offset() {
  grep -oE '"key":"grid-scroll","role":"[^"]*","rect":\[[^]]*\],"scroll":\[[^,]*,[-0-9.e+]+' \
    "$DUMP/tree.json" 2>/dev/null | head -1 | sed 's/.*,//' | cut -d. -f1
}
# The largest offset the grid can take now, read the same way. Rows laid out for the first time
# replace their estimated heights, so the end moves while the grid is walked.
end_offset() {
  grep -oE '"key":"grid-scroll","role":"[^"]*","rect":\[[^]]*\],"scroll":\[[^]]*\],"scroll_max":\[[^,]*,[-0-9.e+]+' \
    "$DUMP/tree.json" 2>/dev/null | head -1 | sed 's/.*,//' | cut -d. -f1
}
# Succeeds when the grid stands within 200 points of its end as it is now.
at_the_end() {
  local o e
  o=$(offset) e=$(end_offset)
  [ -n "$o" ] && [ -n "$e" ] && [ "$o" -ge $((e - 200)) ]
}
# Succeeds when the element keyed $1 lies wholly inside the grid's box once scrolled (the tree
# holds laid-out places; the offset moves them when drawn).
in_view() {
  local o x y w h r
  read -r o x y w h r <<<"$(grid "$1")" || return 1
  [ "$r" != - ] || return 1
  python3 -c '
import sys
o, y, h = (float(v) for v in sys.argv[1:4])
_, ry, _, rh = (float(v) for v in sys.argv[4].split(","))
ry -= o
sys.exit(0 if ry >= y - 0.5 and ry + rh <= y + h + 0.5 else 1)' "$o" "$y" "$h" "$r"
}

start_on_generated_library --first-deck 2000
wait_for 60 tree has grid-scroll || fail "no cards grid"
xdotool windowfocus --sync "$win" || fail "focus"

# 1. The deck lists its first 500 cards, and the toolbar offers to review them.
wait_for 20 text_is cards-toolbar/title "Deck 0" || fail "the first deck isn't shown: $(tree text cards-toolbar/title)"
wait_for 20 text_is review/count 500 || fail "the toolbar reads Review $(tree text review/count)"
last=$("$kestrin" cards --deck "Deck 0" --limit 500 --json | python3 -c '
import json, sys
v = json.load(sys.stdin)
cards = v["cards"] if isinstance(v, dict) else v
print((cards[-1].get("card") or cards[-1])["id"])') || fail "kestrin cards"

# 2. The wheel over the grid, notch after notch, until the last tile is in view and another
# round of notches no longer moves the grid. Each round is read once the window has stopped
# drawing: on a loaded machine the program (and the X server) may take seconds to catch up
# with the notches, and a read before that would see a grid that merely hasn't moved yet.
read -r _ x y w h <<<"$(grid)" || fail "no grid to scroll"
xdotool mousemove --window "$win" $((x + w / 2)) $((y + h / 2))
sleep 0.3
previous=-1
for _ in $(seq 40); do
  xdotool click --repeat 50 --delay 8 5
  settle 2
  now=$(offset)
  [ "$now" = "$previous" ] && in_view "tile-$last" && break
  previous=$now
done
[ "$now" -gt 20000 ] || fail "the wheel stopped the grid at $now"
in_view "tile-$last" || fail "the wheel's end shows no last tile: $(grid "tile-$last")"

# 3. Down held: the first press selects the first card (and brings the grid back to it), each
# repeat moves a row down, and the grid keeps the selected row in view until the last one.
# Ten repeats a second, so the grid's steps can be watched even on a loaded machine. The walk is
# watched once the grid has left the end, until it is within a row of the grid's end as it is
# then: rows the wheel skipped were counted at their estimated height, so the end moves once every
# row has been laid out (by a few points, or by rows when a loaded machine made the wheel skip
# many). Down stays held a while longer, to the last row, where further repeats change nothing.
xset r rate 250 10
xdotool mousemove 1200 1000
xdotool keydown Down
left_the_end() { [ "$(offset)" -lt "$now" ]; }
wait_for 30 left_the_end || {
  xdotool keyup Down
  fail "Down didn't bring the grid back to the first card: offset $(offset)"
}
trail=""
for _ in $(seq 900); do
  sleep 0.1
  o=$(offset)
  trail="$trail $o"
  at_the_end && break
done
sleep 3
xdotool keyup Down
at_the_end || fail "held Down never reached the last row (its end $(end_offset)): offsets$trail"
# The grid followed row by row rather than jumping to the end.
steps=$(tr ' ' '\n' <<<"$trail" | sort -un | wc -l)
[ "$steps" -ge 5 ] || fail "the grid took only $steps steps to the last row: offsets$trail"
settle
wait_for 20 in_view "tile-$last" || fail "the last tile isn't in view at the end"
# The reveal leaves the offset anywhere within the last row's margin, and where exactly depends on
# which rows were laid out on the way (fractions of a point shift every edge in the picture);
# the grid's own end doesn't. A few notches down take it there; the pointer then leaves, so no
# hover shows.
read -r x y <<<"$(tree rect grid-scroll)" || fail "no grid to scroll"
xdotool mousemove --window "$win" "$x" "$y" click --repeat 5 --delay 50 5
xdotool mousemove 1200 1000
settle
matches_golden big_deck_last_row 1040 680

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
echo "ok"
