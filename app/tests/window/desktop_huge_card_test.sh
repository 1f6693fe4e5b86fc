#!/usr/bin/env bash
# kestrin-desktop's window on the sample library it hosts, with huge cards added from outside
# through the tool, read back through the tool: a card of 290,000 list items (2 MB, under the
# display cap) shows as a tile and is counted by "Review N"; its tile's face stays above the
# foot, and a front nested 100,000 lists deep draws no bullet outside its tile; the huge card
# opens in the editor, and keys typed there reach the core when saved. Then keys pressed while
# the program is held (SIGSTOP) are not replayed into a screen an earlier one opened: Escape
# closes the editor and the "n" pressed behind it opens no new card.
#   desktop_huge_card_test.sh DESKTOP KESTRIN
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

deck_id() {
  "$kestrin" decks --json | python3 -c '
import json, sys
for d in json.load(sys.stdin):
    if d["name"] == sys.argv[1]:
        print(d["id"]); break
else:
    sys.exit(1)' "$1"
}
# Adds the Markdown in file $1 to Spanish and prints the new card's id.
add() {
  "$kestrin" add --deck Spanish --json - <"$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])'
}
# The number of cards in Spanish, as the core counts them.
core_count() { "$kestrin" cards --deck Spanish --json | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
# The saved content of card $1 ends with $2.
content_ends() {
  "$kestrin" show "$1" --json | python3 -c '
import json, sys
c = json.load(sys.stdin)
c = c.get("card", c)
sys.exit(0 if c["content"].endswith(sys.argv[1]) else 1)' "$2"
}
# The element keyed $2 inside the one keyed $1 ends above the top of the one keyed $3 in it.
above() {
  python3 - "$DUMP/tree.json" "$@" <<'PY'
import json, sys
tree = json.load(open(sys.argv[1]))
def find(n, key):
    if n.get("key") == key and not n.get("exiting"):
        return n
    for c in n.get("children", []):
        got = find(c, key)
        if got:
            return got
tile = find({"children": tree}, sys.argv[2])
a, b = find(tile, sys.argv[3]), find(tile, sys.argv[4])
sys.exit(0 if a and b and a["rect"][1] + a["rect"][3] <= b["rect"][1] + 0.5 else 1)
PY
}
editor_open() { tree has editor-dialog; }

start_desktop
wait_temp_core
wait_for 60 tree has inbox || fail "no sidebar"
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
spanish=$(deck_id Spanish) || fail "no Spanish deck in the sample library"
click "deck-$spanish"
wait_for 10 text_is cards-toolbar/title Spanish || fail "the Spanish deck wasn't selected"

# 1. Added from outside, the huge card shows as a tile, and Review counts it with the others.
python3 -c 'import sys; sys.stdout.write("- item\n" * 290000)' >"$work/items.md"
python3 -c 'import sys; sys.stdout.write("- " * 100000 + "x")' >"$work/deep.md"
huge=$(add "$work/items.md") || fail "kestrin add (290,000 items)"
deep=$(add "$work/deep.md") || fail "kestrin add (deep)"
wait_for 120 tree has "tile-$huge" || fail "the huge card has no tile"
wait_for 20 tree has "tile-$deep" || fail "the deep card has no tile"
count=$(core_count) || fail "kestrin cards"
wait_for 20 text_is review/count "$count" || fail "the toolbar reads Review $(tree text review/count), the deck holds $count"

# 2. Each face ends above its foot; the deep front's bullets stay inside its tile: the gap
# between it and the next column is the page's own colour. Newest first, the deep card's tile
# follows the "New card" tile, with the huge card's to its right.
click sort-direction
newest_first() {
  local dx dy hx hy
  read -r dx dy _ <<<"$(tree box "tile-$deep")" && read -r hx hy _ <<<"$(tree box "tile-$huge")" &&
    [ "$dy" = "$hy" ] && [ "$dx" -lt "$hx" ]
}
wait_for 10 newest_first || fail "the direction button didn't put the newest cards first"
settle
above "tile-$huge" face foot || fail "the huge card's face runs into its foot"
above "tile-$deep" face foot || fail "the deep card's face runs into its foot"
read -r x y w h <<<"$(tree box "tile-$deep")"
read -r gx _ gw _ <<<"$(tree box grid-scroll)"
[ $((x + w + 100)) -lt $((gx + gw)) ] || fail "the deep card's tile isn't in a column with another to its right: at $x,$y, $w wide, in a grid from $gx, $gw wide"
window_pnm "$win" "$work/window.ppm" || fail "xwd"
python3 - "$work/window.ppm" "$x" "$y" "$w" "$h" <<'PY' || fail "the deep card's bullets reach out of its tile"
import sys
data = open(sys.argv[1], "rb").read()
fields, i = [], 0
while len(fields) < 4:
    while data[i:i + 1].isspace():
        i += 1
    j = i
    while not data[j:j + 1].isspace():
        j += 1
    fields.append(data[i:j])
    i = j
width, height = int(fields[1]), int(fields[2])
pixels = data[i + 1:]
x, y, w, h = (int(v) for v in sys.argv[2:6])
def at(px, py):
    k = (py * width + px) * 3
    return pixels[k:k + 3]
# The middle of the 12-point gap right of the tile, down the tile's face.
page = at(x + w + 6, y - 4)
for py in range(y + 8, min(y + h - 8, height)):
    for px in range(x + w + 4, x + w + 9):
        if any(abs(a - b) > 6 for a, b in zip(at(px, py), page)):
            sys.exit(f"a mark at {px},{py}")
PY

# 3. The huge card opens in the editor with its caret at the end of its front; keys typed there
# are saved.
click "tile-$huge"
wait_for 60 editor_open || fail "a click on the huge tile opened no editor"
typed() { xdotool type --delay 40 -- "$1"; }
typed "zz"
xdotool key ctrl+Return
wait_for 60 no editor_open || fail "Ctrl+Return left the huge card open: $(tree text editor-dialog/error)"
wait_for 20 content_ends "$huge" $'- item\n- itemzz' ||
  fail "the typed keys never reached the saved card, which ends $("$kestrin" show "$huge" --json | python3 -c 'import json, sys; c = json.load(sys.stdin); print(repr(c.get("card", c)["content"][-20:]))')"

# 4. Keys pressed while the program is held: Escape closes the editor they were pressed on, and
# the n pressed after it, on that same editor, opens no new card once the program goes on.
click "tile-$huge"
wait_for 60 editor_open || fail "the huge tile opened no editor the second time"
settle
kill -STOP "$app"
xdotool key Escape n
sleep 0.5
kill -CONT "$app"
huge_editor_gone() { ! text_is editor-dialog/title "Edit card"; }
wait_for 60 huge_editor_gone || fail "Escape left the huge card's editor open"
settle
no editor_open || fail "the n pressed on the huge card's editor opened a $(tree text editor-dialog/title) editor"
exit 0
