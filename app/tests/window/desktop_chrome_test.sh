#!/usr/bin/env bash
# kestrin-desktop's own title bar under a window manager (openbox; skipped, status 77, where it
# isn't installed), geometry read back with xwininfo: a drag on the toolbar or on the sidebar's
# title moves the window; one the program hears of only once it is over (stopped meanwhile)
# still does; a drag on the right edge or the bottom-right corner resizes it; a double click on
# the toolbar maximises it and a second one restores it.
#   desktop_chrome_test.sh DESKTOP MAKE_LIBRARY
command -v openbox >/dev/null || { echo "openbox is not installed: skipped"; exit 77; }
. "$(dirname "$0")/lib.sh"
desktop=$1
make_library=$2
unset KESTRIN_TEMP_DB
export KESTRIN_HOME="$work/home" XDG_CONFIG_HOME="$work/config" KESTRIN_NET=local KESTRIN_DISABLE_UPDATES=1

openbox --sm-disable >"$work/openbox.out" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null | grep -q '_NET_WORKAREA(CARDINAL)'; }
wait_for 30 wm_ready || fail "openbox never took the display"

"$make_library" "$KESTRIN_HOME" --cards 40 --decks 2 >/dev/null || fail "make-library"
start_desktop
win=$(window_of $app) || fail "no window"
wait_for 60 tree has view-button || fail "no cards screen"
settle

geometry() {
  xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x, y, w, h}'
}
# The geometry once the manager has done with the window: the same twice, a moment apart.
steady() {
  local g
  for _ in $(seq 30); do
    g=$(geometry)
    sleep 0.2
    [ "$g" = "$(geometry)" ] && break
  done
  echo "$g"
}
# A press at window point X,Y dragged by DX,DY in four steps, then released; the geometry after.
press_drag() {
  xdotool mousemove --window "$win" "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  for _ in 1 2 3 4; do
    xdotool mousemove_relative -- $(($3 / 4)) $(($4 / 4))
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  steady
}
# A point of the element keyed $1 that is none of its children's: its left end, mid-height.
free_point() {
  local x y w h
  read -r x y w h <<<"$(tree box "$1")" || fail "nothing keyed $1"
  echo "$((x + w / 2)) $((y + h / 2))"
}

read -r x y w h <<<"$(steady)"
# The toolbar: above the cards screen's tools, clear of its title.
read -r tx _ <<<"$(tree rect toolbar)"
got=$(press_drag "$tx" 20 40 20)
[ "$got" = "$((x + 40)) $((y + 20)) $w $h" ] || fail "a drag on the toolbar made $got of $x $y $w $h"
read -r x y w h <<<"$got"
read -r sx sy <<<"$(free_point sidebar-title)"
got=$(press_drag "$sx" "$sy" -40 -20)
[ "$got" = "$((x - 40)) $((y - 20)) $w $h" ] || fail "a drag on the sidebar's title made $got of $x $y $w $h"
read -r x y w h <<<"$got"

# The same drag while the program is stopped: it hears of it only once it is over.
kill -STOP "$app"
xdotool mousemove --window "$win" "$tx" 20 mousedown 1
for _ in 1 2 3 4; do xdotool mousemove_relative -- 10 5; done
xdotool mouseup 1
kill -CONT "$app"
for _ in $(seq 50); do [ "$(geometry)" = "$((x + 40)) $((y + 20)) $w $h" ] && break; sleep 0.1; done
got=$(steady)
[ "$got" = "$((x + 40)) $((y + 20)) $w $h" ] || fail "a drag the program heard late made $got of $x $y $w $h"
read -r x y w h <<<"$got"

got=$(press_drag $((w - 2)) $((h / 2)) 40 0)
[ "$got" = "$x $y $((w + 40)) $h" ] || fail "the right edge dragged by 40 made $got of $x $y $w $h"
read -r x y w h <<<"$got"
got=$(press_drag $((w - 2)) $((h - 2)) -40 -20)
[ "$got" = "$x $y $((w - 40)) $((h - 20))" ] || fail "the corner dragged by -40,-20 made $got of $x $y $w $h"
read -r x y w h <<<"$got"

state() { xprop -id "$win" _NET_WM_STATE; }
xdotool mousemove --window "$win" "$tx" 20
sleep 0.6
xdotool click --repeat 2 --delay 80 1
wait_for 10 eval 'state | grep -q MAXIMIZED_VERT' || fail "a double click on the toolbar didn't maximise: $(state)"
state | grep -q MAXIMIZED_HORZ || fail "maximised one way only: $(state)"
sleep 0.8
xdotool mousemove --window "$win" "$tx" 20
sleep 0.6
xdotool click --repeat 2 --delay 80 1
wait_for 10 eval '! state | grep -q MAXIMIZED' || fail "a second double click didn't restore: $(state)"
got=$(steady)
[ "$got" = "$x $y $w $h" ] || fail "restored to $got, not $x $y $w $h"
echo "desktop chrome under openbox: drags from the toolbar and the sidebar, late ones too, edge and corner resizes, double click"
