#!/usr/bin/env bash
# The menus of kestrin-desktop's window on a small generated library. The View menu, drawn in
# the window, shows the row under the pointer and the row the arrow keys reach in its highlight
# (read back from the window's pixels), none while a click opened it, and Return picks the row
# shown. The menu bar (F10) holds the program's own commands: Help > Keyboard Shortcuts opens the
# shortcut list.
#   desktop_menus_test.sh DESKTOP MAKE_LIBRARY
. "$(dirname "$0")/lib.sh"
desktop=$1
make_library=$2
unset KESTRIN_TEMP_DB
export KESTRIN_HOME="$work/home" XDG_CONFIG_HOME="$work/config" KESTRIN_NET=local KESTRIN_DISABLE_UPDATES=1
"$make_library" "$KESTRIN_HOME" --cards 40 --decks 2 >/dev/null || fail "make-library"
start_desktop
win=$(window_of $app) || fail "no window"
wait_for 60 tree has view-button || fail "no View button"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"

# The View menu's three rows as they show: 1 for a row in the highlight (at least 3/255 darker
# than the lightest row, 4 points in from its left edge, half-way down), else 0: "010".
rows_lit() {
  local boxes
  boxes=$(for r in 0 1 2; do tree box "view-item$r" || return 1; done) || return 1
  window_pnm "$win" "$work/w.ppm" || return 1
  python3 - "$work/w.ppm" $boxes <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
magic, w, h, top, rest = data.split(maxsplit=4)
w = int(w)
v = [int(a) for a in sys.argv[2:]]
greys = []
for r in range(3):
    x, y, _, height = v[4 * r:4 * r + 4]
    i = ((y + height // 2) * w + x + 4) * 3
    greys.append(sum(rest[i:i + 3]) / 3)
print("".join("1" if max(greys) - g >= 3 else "0" for g in greys))
PY
}
lit_is() { [ "$(rows_lit)" = "$1" ]; }

click view-button
wait_for 10 tree has view-item2 || fail "the View menu didn't open"
settle
lit_is 000 || fail "a click opened the menu with rows lit: $(rows_lit)"
read -r x y <<<"$(tree rect view-item1)"
xdotool mousemove --window "$win" "$x" "$y"
wait_for 10 lit_is 010 || fail "the row under the pointer isn't lit: $(rows_lit)"
xdotool key Down
wait_for 10 lit_is 001 || fail "Down didn't light the next row: $(rows_lit)"
xdotool key Return
wait_for 10 tree has column-left || fail "Return didn't pick the row shown, Column view"
wait_for 10 no tree has view-menu || fail "the menu stayed open"

# F10, then H for Help, Right into it and Return on its first item.
xdotool key F10
wait_for 10 menu_shown || fail "F10 opened no menu bar"
xdotool key h Right Return
wait_for 10 tree has section-Anywhere || fail "Help > Keyboard Shortcuts didn't open the shortcut list"
echo "desktop menus: the View menu lights what the pointer and the keys reach; Help > Keyboard Shortcuts"
