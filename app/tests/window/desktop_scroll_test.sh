#!/usr/bin/env bash
# The wheel in kestrin-desktop's window on a generated library of one deck of 300 cards:
# notches over the cards grid move it 40 points each and mount the rows that come into view;
# and moving the selection down with the arrow keys keeps the selected row in view. Offsets
# and rows are read from the laid-out tree the window leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_scroll_test.sh DESKTOP MAKE_LIBRARY [SCREENSHOT.png]
. "$(dirname "$0")/lib.sh"
desktop=$1 make_library=$2
shot=${3:-}
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

# Prints, for the scroll container with key $1: its vertical offset, its rect's centre, the
# first and last rows (children of its child) laid out, and the rect of the child of key $2
# when given.
container() {
  python3 - "$DUMP/tree.json" "$1" "${2:-}" <<'PY'
import json, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(0)
want, marked = sys.argv[2], sys.argv[3]
def find(node, key):
    if node.get("key") == key:
        return node
    for child in node.get("children", []):
        got = find(child, key)
        if got:
            return got
    return None
for root in tree:
    box = find(root, want)
    if not box:
        continue
    x, y, w, h = box["rect"]
    rows = [r.get("key", "") for c in box.get("children", []) for r in c.get("children", [])]
    line = [str(int(box.get("scroll", [0, 0])[1])), str(int(x + w / 2)), str(int(y + h / 2)),
            rows[0] if rows else "-", rows[-1] if rows else "-"]
    if marked:
        got = find(box, marked)
        line.append(",".join(str(int(v)) for v in got["rect"]) if got else "-")
    print(" ".join(line))
    break
PY
}
# Waits until container $1 scrolled to $2.
wait_offset() {
  local last
  for _ in $(seq 100); do
    last=$(container "$1")
    [ "${last%% *}" = "$2" ] && return 0
    sleep 0.1
  done
  echo "$last"
  return 1
}

home="$work/home"
"$make_library" "$home" --cards 300 --decks 1 --now 1773144000000 >/dev/null || fail "make-library"
KESTRIN_HOME="$home" start_desktop
win=$(window_of $app) || fail "no window"
wait_for 60 grep -q '"grid-scroll"' "$DUMP/tree.json" || fail "no cards grid"
xdotool windowfocus --sync "$win" || fail "focus"

# 1. Notches over the grid: 40 points each, and rows below mount.
read -r offset cx cy first last <<<"$(container grid-scroll)"
[ "$offset" = 0 ] || fail "the grid starts scrolled to $offset"
xdotool mousemove --window "$win" "$cx" "$cy"
sleep 0.3
xdotool click 5
why=$(wait_offset grid-scroll 40) || fail "a notch moved the grid to: $why"
xdotool click --repeat 9 --delay 120 5
why=$(wait_offset grid-scroll 400) || fail "ten notches moved the grid to: $why"
xdotool click 4
why=$(wait_offset grid-scroll 360) || fail "a notch up moved the grid to: $why"
read -r offset cx cy first2 last2 <<<"$(container grid-scroll)"
[ "$last2" != "$last" ] || fail "no other rows mounted ($first..$last, then $first2..$last2)"
if [ -n "$shot" ]; then
  sleep 0.5
  window_pnm "$win" "$work/shot.ppm" && pnmtopng "$work/shot.ppm" >"$shot"
fi
xdotool click --repeat 12 --delay 60 4
why=$(wait_offset grid-scroll 0) || fail "the grid didn't come back to its top: $why"

# 2. The selection moved down with the arrow keys past the bottom of the view: the grid
# follows it.
xdotool key --delay 150 Down Down Down Down Down Down
scrolled() { [ "$(container grid-scroll | cut -d' ' -f1)" -gt 0 ]; }
wait_for 10 scrolled || fail "moving the selection down never scrolled the grid"
exit 0
