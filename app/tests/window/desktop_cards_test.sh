#!/usr/bin/env bash
# The cards screen in kestrin-desktop's window, driven by mouse and keyboard.
# At a fixed date (faketime), on the sample library the program hosts:
#   a click on "Spanish" shows its grid, Ctrl+2 its list, Ctrl+3 its Column view, each
#   matching a reviewed picture; in Column, Down then Return rings the detail; "?" shows the
#   shortcut list (picture) and Escape closes it; a search for "zzz" shows "no results"
#   (picture); a deck made from outside shows its empty page (picture).
# At a fixed date, on homes of their own: a new home's first-run page and a home with an
# unreadable kestrin.db, which runs on sample data and says so (pictures).
# At the real date: "/" then typing "desayuno" leaves one card; the sort menu's "Due date" gives
# the core's due order; the grid's columns follow the window's width; and a restart keeps the
# deck's view and sort.
# What the window shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP. The
# three parts run as tests of their own, side by side:
#   desktop_cards_test.sh views|pages|live DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
part=$1 desktop=$2 kestrin=$3 golden_dir=$4 actual_dir=$5
export KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

# The ids of the cards laid out in the window, in order: tiles in Grid and List, compact rows
# in Column.
shown() {
  python3 - "$DUMP/tree.json" <<'PY'
import json, re, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
ids = []
def walk(n):
    if n.get("exiting"):
        return
    m = re.fullmatch(r"(?:tile|compact)-([0-9A-Z]+)", n.get("key", ""))
    if m and m.group(1) not in ids:
        ids.append(m.group(1))
    for c in n.get("children", []):
        walk(c)
for n in tree:
    walk(n)
print(" ".join(ids))
PY
}
shown_is() { [ "$(shown)" = "$1" ]; }
# The ids of the core's cards of deck $1 in the order of `kestrin cards` options $2...
core_order() {
  local deck=$1
  shift
  "$kestrin" cards --deck "$deck" "$@" --json | python3 -c '
import json, sys
v = json.load(sys.stdin)
cards = v["cards"] if isinstance(v, dict) else v
print(" ".join((c.get("card") or c)["id"] for c in cards))'
}
deck_id() {
  "$kestrin" decks --json | python3 -c '
import json, sys
print(next(d["id"] for d in json.load(sys.stdin) if d["name"] == sys.argv[1] and not d["deleted"]))' "$1"
}
# Starts the program with the function $1 (start_desktop or start_at_fixed_date), its tree in
# DUMP $2, and sets `win` once the window shows the tree key $3.
start() {
  mkdir -p "$2"
  DUMP=$2
  $1
  wait_for 60 tree has "$3" || fail "no $3 in the window"
  win=$(window_of $app) || fail "no window"
  timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
}
# Keeps the pointer off the window, so no hover shows in a picture.
pointer_away() { xdotool mousemove 1200 1000; }
# Waits for the window to stop drawing, then compares all of it with picture $1.
picture() {
  pointer_away
  settle
  matches_golden "$1" 1040 680
}
stop() {
  "$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
  wait_gone $app
  local status=$?
  [ $status -eq 0 ] || fail "the program ended with $status"
}
# The colours of the pixels 2 points left of the box of the element keyed $1, along its
# middle half: where a 2-point ring 1 point outside the edge is drawn.
left_ring() {
  local x y w h
  read -r x y w h <<<"$(tree box "$1")" || return 1
  window_pnm "$win" "$work/ring.ppm" || return 1
  pixels column "$work/ring.ppm" "$((x - 2))" "$((y + h / 4))" "$((y + 3 * h / 4))" 8
}

case "$part" in
views)
# 1. At a fixed date: the Spanish deck in its three views.
export TMPDIR="$work/fixed"
mkdir -p "$TMPDIR"
start start_at_fixed_date "$work/dump.fixed" inbox
spanish=$(deck_id Spanish) || fail "no Spanish deck in the core"
click "deck-$spanish"
wait_for 20 text_is cards-toolbar/title Spanish || fail "a click on Spanish shows $(tree text cards-toolbar/title)"
wait_for 20 tree has cards-Grid || fail "Spanish opened in no grid"
picture cards_window_grid
xdotool key ctrl+2
wait_for 20 tree has cards-List || fail "Ctrl+2 showed no list"
picture cards_window_list
xdotool key ctrl+3
wait_for 20 tree has cards-Column || fail "Ctrl+3 showed no Column view"
picture cards_window_column

# 2. Column: Down selects the second card and the detail follows it; Return rings the detail.
second=$(core_order Spanish | cut -d' ' -f2)
xdotool key Down
wait_for 20 tree has "detail-$second" || fail "Down detailed no second card"
settle
before=$(left_ring "detail-$second") || fail "no detail to look at"
xdotool key Return
ringed() { [ "$(left_ring "detail-$second")" != "$before" ]; }
wait_for 20 ringed || fail "Return left the detail without its ring"
xdotool key Escape
unringed() { [ "$(left_ring "detail-$second")" = "$before" ]; }
wait_for 20 unringed || fail "Escape left the detail ringed"

# 3. "?" shows the shortcut list; Escape closes it.
xdotool key question
wait_for 20 tree has shortcuts-dialog || fail "? showed no shortcut list"
picture cards_window_shortcuts
xdotool key Escape
wait_for 20 no tree has shortcuts-dialog || fail "Escape left the shortcut list open"

# 4. A search that matches nothing, back in the grid.
xdotool key ctrl+1
wait_for 20 tree has cards-Grid || fail "Ctrl+1 showed no grid"
xdotool key slash
xdotool type --delay 30 zzz
wait_for 20 tree has no-results || fail "the search for zzz left $(shown)"
picture cards_window_no_results
xdotool key Escape Escape
wait_for 20 no tree has no-results || fail "Escape kept the empty search"

# 5. A deck made from outside, empty.
"$kestrin" decks add Griego >/dev/null || fail "kestrin decks add"
griego=$(deck_id Griego) || fail "no deck Griego"
wait_for 20 tree has "deck-$griego" || fail "the sidebar never showed Griego"
click "deck-$griego"
wait_for 20 tree has empty || fail "Griego shows no empty page"
picture cards_window_empty_deck
stop
;;
pages)
# 6. A new home opens on its first-run page; a home whose kestrin.db can't be read runs on
# sample data and says why.
KESTRIN_TEMP_DB= KESTRIN_HOME="$work/new" start start_at_fixed_date "$work/dump.new" start-review
picture cards_window_first_run
KESTRIN_HOME="$work/new" "$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown (new home)"
wait_gone $app
mkdir -p "$work/unreadable"
head -c 4096 /dev/zero | tr '\0' x >"$work/unreadable/kestrin.db"
# The home is named from the folder the program starts in, so the note names the same file in
# every run.
cd "$work" || fail "cd $work"
KESTRIN_TEMP_DB= KESTRIN_HOME=unreadable start start_at_fixed_date "$work/dump.unreadable" offline
cd - >/dev/null || fail "cd back"
picture cards_window_offline
kill $app
wait_gone $app
;;
live)
# 7. At the real date: the search and the sort against the core, and what a restart keeps.
export TMPDIR="$work/live"
mkdir -p "$TMPDIR"
start start_desktop "$work/dump.live" inbox
spanish=$(deck_id Spanish) || fail "no Spanish deck in the core"
click "deck-$spanish"
wait_for 20 text_is cards-toolbar/title Spanish || fail "a click on Spanish shows $(tree text cards-toolbar/title)"
all=$(core_order Spanish)
wait_for 20 shown_is "$all" || fail "the grid shows $(shown), the core $all"
xdotool key slash
xdotool type --delay 30 desayuno
one=$(core_order Spanish --q desayuno)
[ "$(wc -w <<<"$one")" = 1 ] || fail "the core finds $one for desayuno"
wait_for 20 shown_is "$one" || fail "typing desayuno left $(shown)"
xdotool key Escape Escape
wait_for 20 shown_is "$all" || fail "Escape left $(shown)"

click sort-button
wait_for 20 tree has sort-menu || fail "the sort button opened no menu"
item=$(python3 - "$DUMP/tree.json" <<'PY'
import json, sys
def walk(n, item):
    key = n.get("key", "")
    if key.startswith("sort-item"):
        item = key
    if n.get("text") == "Due date" and item:
        print(item); sys.exit(0)
    for c in n.get("children", []):
        walk(c, item)
for n in json.load(open(sys.argv[1])):
    walk(n, None)
sys.exit(1)
PY
) || fail "no Due date item in the sort menu"
click "sort-menu/$item"
due=$(core_order Spanish --sort due)
wait_for 20 shown_is "$due" || fail "sorted by due date the grid shows $(shown), the core $due"
wait_for 20 text_is sort-button Due || fail "the sort button reads $(tree text sort-button)"

# The grid's columns follow the window's width: 4 at 1,270 points, 2 at 900, where the card
# area is under 660 points and the sort button shows only its icon.
xdotool windowsize "$win" 1270 680 || fail "resize"
wait_for 20 tree has "grid-4-*" || fail "at 1,270 points the grid has rows $(tree box 'grid-*')"
xdotool windowsize "$win" 900 680 || fail "resize"
wait_for 20 tree has "grid-2-*" || fail "at 900 points the grid has no 2 columns"
wait_for 20 text_is sort-button "" || fail "at 900 points the sort button reads $(tree text sort-button)"
xdotool windowsize "$win" 1040 680 || fail "resize"
wait_for 20 text_is sort-button Due || fail "at 1,040 points the sort button reads $(tree text sort-button)"
xdotool key ctrl+3
wait_for 20 tree has cards-Column || fail "Ctrl+3 showed no Column view"
stop

# The same library again, now not a temporary one (a temporary library is made afresh): the
# deck opens in Column view, sorted by due date.
home=$(ls -d "$TMPDIR"/kestrin-temp-dev-*) || fail "no temporary library left"
KESTRIN_TEMP_DB= KESTRIN_HOME="$home" start start_desktop "$work/dump.again" inbox
export KESTRIN_HOME="$home" KESTRIN_TEMP_DB=
click "deck-$spanish"
wait_for 20 text_is cards-toolbar/title Spanish || fail "after the restart a click on Spanish shows $(tree text cards-toolbar/title)"
wait_for 20 tree has cards-Column || fail "after the restart Spanish isn't in Column view"
wait_for 20 text_is sort-button Due || fail "after the restart the sort button reads $(tree text sort-button)"
wait_for 20 shown_is "$due" || fail "after the restart the list shows $(shown), the core $due"
stop
;;
*) fail "no part $part" ;;
esac
echo "ok"
