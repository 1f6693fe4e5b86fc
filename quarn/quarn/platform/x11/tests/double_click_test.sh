#!/usr/bin/env bash
# The time between the two clicks of a double click is the desktop's: with no settings manager
# two clicks 350 ms apart on the input demo's "a" are a double click (half a second); with a
# manager that sets 200 ms they are two single clicks, and clicks 80 ms apart still double;
# once the manager changes the time to 500 ms, the running program takes it: 350 ms doubles.
#   double_click_test.sh DEMO OWNER
set -uo pipefail
demo=$1
owner=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

wait_for() { await "$work/run.out" 10 -E "$1" "$pid"; }
count() { grep -cE "$1" "$work/run.out"; }

# Starts the demo, points at "a" and clicks twice DELAY ms apart; prints the doubles seen.
doubles_after() {
  local delay=$1
  sleep 0.7 # well past any interval since the last click
  local clicks
  clicks=$(count '"click","key":"a"')
  local before
  before=$(count '"double","key":"a"')
  xdotool click --repeat 2 --delay "$delay" 1
  for _ in $(seq 100); do
    [ "$(count '"click","key":"a"')" -ge $((clicks + 2)) ] && break
    sleep 0.1
  done
  [ "$(count '"click","key":"a"')" = $((clicks + 2)) ] || fail "two clicks $delay ms apart didn't give two clicks"
  sleep 0.3
  echo $(($(count '"double","key":"a"') - before))
}

start_demo() {
  : >"$work/run.out"
  "$demo" >"$work/run.out" 2>"$work/run.err" &
  pid=$!
  pids+=($pid)
  wait_for '"event":"shown"' || fail "the window never showed"
  id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/run.out" | grep -oE '0x[0-9a-f]+')
  [ -n "$id" ] || fail "no window id"
  sleep 0.5
  xdotool mousemove --window "$id" 80 50
  wait_for '"hover","key":"a","in":true' || fail "moving onto a didn't hover it"
}

stop_demo() {
  kill -TERM "$pid"
  wait "$pid" || fail "SIGTERM: status $?"
}

start_demo
[ "$(doubles_after 350)" = 1 ] || fail "without a settings manager, clicks 350 ms apart weren't a double click"
stop_demo

"$owner" 200 500 >"$work/owner.out" 2>"$work/owner.err" &
owner_pid=$!
pids+=($owner_pid)
for _ in $(seq 50); do
  grep -q owning "$work/owner.out" && break
  sleep 0.1
done
grep -q owning "$work/owner.out" || fail "the settings manager didn't start"

start_demo
[ "$(doubles_after 350)" = 0 ] || fail "with a 200 ms double-click time, clicks 350 ms apart were a double click"
[ "$(doubles_after 80)" = 1 ] || fail "with a 200 ms double-click time, clicks 80 ms apart weren't a double click"
kill -USR1 "$owner_pid"
for _ in $(seq 50); do
  grep -q changed "$work/owner.out" && break
  sleep 0.1
done
grep -q changed "$work/owner.out" || fail "the settings manager didn't change the setting"
sleep 0.3
[ "$(doubles_after 350)" = 1 ] || fail "after the desktop changed the time to 500 ms, clicks 350 ms apart weren't a double click"
stop_demo
exit 0
