#!/usr/bin/env bash
# The menu bar (Xvfb, no window manager), light and dark: F10 opens it, Down Down Return opens
# Edit beside it with Undo lit. The two menu windows, cut from the screen, match the reviewed
# pictures in golden/menu_bar_{light,dark}.png within 2/255 a channel on all but 0.2 % of the
# pixels; what lies around them counts as black. Escape then closes Edit alone, a second one the
# menu bar, each leaving the window's own pixels where it was, and the keyboard is the window's
# again: F4, typed without giving the window the
# focus, opens the demo's pop-up menu. QUARN_UPDATE_GOLDENS=1 writes the pictures
# instead (look at each before committing it); a failure leaves the actual one in the working
# folder (ctest's: the build folder) as menu_bar_*.actual.png.
#   menu_bar_test.sh DEMO
set -uo pipefail
demo=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$work/run.out" 10 -F "$1" "$pid"; }
# A window's rectangle on the screen: "x y width height".
rect() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } END { print x, y, w, h }'
}

# Whether the screen shows in rectangle "X Y W H" what it showed before the menus opened
# ($work/clean.ppm), within 2/255 a channel; tried for up to three seconds.
shows_clean() {
  for _ in $(seq 30); do
    xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/now.ppm" || fail "xwd"
    pixels same "$work/now.ppm" "$work/clean.ppm" $1 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

echo "Xft.dpi: 96" | xrdb -merge
for look in light dark; do
  flag=()
  [ "$look" = dark ] && flag=(--dark)
  "$demo" --form --menus "${flag[@]}" >"$work/run.out" 2>"$work/run.err" &
  pid=$!
  pids+=($pid)
  wait_for '"event":"frame","n":1,' || fail "$look: no first frame"
  id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.3

  # The screen before: what a closed menu must leave behind.
  xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/clean.ppm" || fail "xwd"
  children >"$work/before"
  xdotool key F10
  bar=$(new_windows 1) || fail "$look: F10 opened no menu window"
  xdotool key Down Down Return
  menus=$(new_windows 2) || fail "$look: Down Down Return didn't open Edit beside the menu bar"
  # A moment for the last row's light to be drawn.
  sleep 0.3
  rects=$(for w in $menus; do rect "$w"; done)
  xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/screen.ppm" || fail "xwd"
  # The menus' bounding box, each menu's pixels from the screen and black between them.
  pixels cut "$work/screen.ppm" "$work/$look.ppm" $rects || fail "$look: cutting the menus out"
  pnmtopng "$work/$look.ppm" >"$work/$look.png" 2>/dev/null || fail "PNM to PNG"
  golden="$here/golden/menu_bar_$look.png"
  if [ -n "${QUARN_UPDATE_GOLDENS:-}" ]; then
    cp "$work/$look.png" "$golden"
    echo "wrote $golden"
  else
    pixels close "$work/$look.png" "$golden" 2 0.002 || {
      cp "$work/$look.png" "$PWD/menu_bar_$look.actual.png"
      fail "$look: the menu bar differs from its golden (actual: $PWD/menu_bar_$look.actual.png)"
    }
  fi

  # Escape steps back one level at a time, and the window beneath shows again where a menu
  # was, at once (no compositor keeps it: the window draws it again), the pointer left alone.
  read -r _ bar_rect <<<"$(for w in $menus; do [ "$w" = "$bar" ] && echo "$w $(rect "$w")"; done)"
  read -r _ edit_rect <<<"$(for w in $menus; do [ "$w" != "$bar" ] && echo "$w $(rect "$w")"; done)"
  xdotool key Escape
  sleep 0.3
  [ "$(comm -13 "$work/before" <(children) | grep -c .)" = 1 ] || fail "$look: Escape didn't close Edit alone"
  # Edit's place but its left edge, which the menu bar still covers.
  read -r x y w h <<<"$edit_rect"
  shows_clean "$((x + 8)) $y $((w - 8)) $h" || fail "$look: Edit's picture stayed over the window"
  xdotool key Escape
  for _ in $(seq 30); do xwininfo -id "$bar" >/dev/null 2>&1 || break; sleep 0.1; done
  ! xwininfo -id "$bar" >/dev/null 2>&1 || fail "$look: the second Escape didn't close the menu bar"
  shows_clean "$bar_rect" || fail "$look: the menu bar's picture stayed over the window"
  children >"$work/before"
  xdotool key F4
  new_windows 1 >/dev/null || fail "$look: after the menu bar closed, F4 didn't reach the window"
  xdotool key Escape
  wait_for '{"event":"popup cancel"}' || fail "$look: Escape didn't dismiss the pop-up menu"
  ! grep -qF '"key Escape"' "$work/run.out" || fail "$look: an Escape meant for a menu reached the window"
  kill -TERM $pid
  wait $pid || fail "$look: SIGTERM: status $?"
  ! grep -qi 'validation' "$work/run.err" || fail "$look: the validation layer spoke"
done
echo "menu bar: F10 and its Edit menu look as reviewed, light and dark; Escape steps back; the keyboard returns"
