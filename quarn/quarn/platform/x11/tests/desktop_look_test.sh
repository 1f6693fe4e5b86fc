#!/usr/bin/env bash
# A window that follows the desktop's look, on a display and a session bus of its own: a
# stand-in desktop portal says dark with an orange accent and animations off, then light, then
# no preference (which draws dark). Each look is read back from the window's pixels. A window
# that opens light unless told otherwise follows dark, then draws light when the desktop states
# no preference, and opens light when no portal answers.
#   desktop_look_test.sh DEMO FAKE_PORTAL [SHOTS_DIR]
set -uo pipefail
demo=$1
portal=$2
shots=${3:-}
here=$(dirname "$0")
. "$(dirname "$0")/../../../testing/window/harness.sh"
wait_for() { await "$1" 60 -F "$2" "$3"; } # FILE PATTERN PID

. "$here/../../../portal/tests/private_bus.sh" || fail "no private_bus.sh"
private_bus

look() { # SCHEME
  printf '%s\n' "org.freedesktop.appearance color-scheme u $1" \
    "org.freedesktop.appearance accent-color (ddd) 0.9 0.4 0.1" \
    "org.gnome.desktop.interface enable-animations b 0" >"$work/settings"
}
look 1
"$portal" --ready "$work/ready" --settings "$work/settings" >"$work/portal.out" 2>"$work/portal.err" &
portal_pid=$!
pids+=($portal_pid)
for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || fail "the portal never came up"

out="$work/run.out"
"$demo" --desktop-look >"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$out" '"event":"frame","n":1,' $pid || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')

# The page's colour at the window's centre and the accent bar's near its top.
pixel() { # NAME X Y
  xwd -id "$id" -silent | xwdtopnm 2>/dev/null >"$work/$1.ppm" || fail "xwd"
  [ -n "$shots" ] && pnmtopng "$work/$1.ppm" >"$shots/$1.png" 2>/dev/null
  pnmcut -left "$2" -top "$3" -width 1 -height 1 "$work/$1.ppm" | pnmnoraw | tail -1 | xargs
}
check() { # NAME DARK
  local page bar
  page=$(pixel "$1" 240 200)
  bar=$(pixel "$1" 240 40)
  set -- "$1" "$2" $page $bar
  if [ "$2" = dark ]; then
    [ "$3" -lt 90 ] && [ "$4" -lt 90 ] && [ "$5" -lt 90 ] || fail "$1: the page isn't dark: $page"
  else
    [ "$3" -gt 200 ] && [ "$4" -gt 200 ] && [ "$5" -gt 200 ] || fail "$1: the page isn't light: $page"
  fi
  # Orange: much red, some green, little blue.
  [ "$6" -gt 200 ] && [ "$7" -gt 60 ] && [ "$7" -lt 160 ] && [ "$8" -lt 60 ] || fail "$1: the bar isn't the accent: $bar"
}
accent='"accent":[0.7874,0.1329,0.0100]'
wait_for "$out" "{\"event\":\"look\",\"dark\":true,$accent,\"reduced_motion\":true}" $pid ||
  fail "the first frame isn't the desktop's dark look"
check dark dark

look 2
kill -USR1 $portal_pid
wait_for "$out" "{\"event\":\"look\",\"dark\":false,$accent,\"reduced_motion\":true}" $pid ||
  fail "the change to light didn't reach the window"
sleep 0.3
check light light

look 0
kill -USR1 $portal_pid
for _ in $(seq 100); do [ "$(grep -c '"dark":true' "$out")" = 2 ] && break; sleep 0.1; done
[ "$(grep -c '"dark":true' "$out")" = 2 ] || fail "no preference didn't draw dark"
sleep 0.3
check none dark

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

look 1
kill -USR1 $portal_pid
out="$work/light.out"
"$demo" --desktop-look-light >"$out" 2>"$work/light.err" &
pid=$!
pids+=($pid)
wait_for "$out" '"event":"frame","n":1,' $pid || fail "light unless told: no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
wait_for "$out" "{\"event\":\"look\",\"dark\":true,$accent,\"reduced_motion\":true}" $pid ||
  fail "light unless told: the desktop's dark look didn't reach the window"
sleep 0.3
check light-dark dark
look 0
kill -USR1 $portal_pid
wait_for "$out" "{\"event\":\"look\",\"dark\":false,$accent,\"reduced_motion\":true}" $pid ||
  fail "light unless told: no preference didn't draw light"
sleep 0.3
check light-none light
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# No portal at all: nothing answers, and the window opens light.
kill $portal_pid
wait $portal_pid 2>/dev/null
out="$work/alone.out"
"$demo" --desktop-look-light >"$out" 2>"$work/alone.err" &
pid=$!
pids+=($pid)
wait_for "$out" '"event":"frame","n":1,' $pid || fail "without a portal: no first frame"
grep -q '"event":"look","dark":false' "$out" || fail "without a portal the window isn't light"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "desktop look: dark, light, then no preference (dark), each with the desktop's accent;" \
  "light unless told: dark, then light for no preference, and light without a portal"
