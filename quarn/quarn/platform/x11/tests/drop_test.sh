#!/usr/bin/env bash
# Files dragged onto the clipboard demo's window by a small XDND source, on a display of its own:
# the window hears the drag enter with the files, move, and drop, in that order, at the points
# the source moved to; the source hears the copy accepted. A move-only drag is refused and
# reaches nothing; a drag that leaves ends with an exit.
#   drop_test.sh DEMO SOURCE
set -uo pipefail
. "$(dirname "$0")/own_display.sh"
demo=$1
source=$2
. "$(dirname "$0")/harness.sh"

out="$work/run.out"
wait_for() { # SECONDS PATTERN
  for _ in $(seq $(($1 * 10))); do
    grep -qF "$2" "$out" && return 0
    sleep 0.1
  done
  return 1
}
drops() { grep -F '"event":"drop"' "$out" | sed -E 's/.*"stage":"([a-z]+)".*/\1/' | tr '\n' ' '; }

"$demo" >>"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for 30 '"event":"frame","n":1' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
wait_for 10 '"event":"created"' || true
sleep 0.5 # the worker marks the window as a drop target just after it is made

# 1. A copy: enter with both paths, moves, the drop at the last point.
"$source" "$id" copy drop 20,30 40,50 60,70 -- "/tmp/a.png" "/tmp/deck one/b.md" >"$work/src.out" ||
  fail "the source failed: $(cat "$work/src.out")"
[ "$(grep -c 'status accept=1 action=XdndActionCopy' "$work/src.out")" = 3 ] ||
  fail "positions weren't accepted as copies: $(cat "$work/src.out")"
grep -qx 'finished accepted=1 action=XdndActionCopy' "$work/src.out" || fail "the drop wasn't finished: $(cat "$work/src.out")"
wait_for 10 '"stage":"drop"' || fail "the window heard no drop: $(drops)"
grep -qF '"stage":"enter","paths":["/tmp/a.png","/tmp/deck one/b.md"],"x":20,"y":30' "$out" ||
  fail "the enter didn't carry the files at its point: $(grep -F '"stage":"enter"' "$out")"
grep -qF '"stage":"drop","paths":["/tmp/a.png","/tmp/deck one/b.md"],"x":60,"y":70' "$out" ||
  fail "the drop didn't carry the files at the last point: $(grep -F '"stage":"drop"' "$out")"
[[ "$(drops)" =~ ^enter\ (over\ )+drop\ $ ]] || fail "the steps came as: $(drops)"

# 2. A move-only drag is refused at every position and reaches nothing.
: >"$out"
"$source" "$id" move drop 20,30 -- "/tmp/a.png" >"$work/src.out" || fail "the move source failed"
grep -qx 'status accept=0 action=none' "$work/src.out" || fail "a move was accepted: $(cat "$work/src.out")"
grep -qx 'finished accepted=0 action=none' "$work/src.out" || fail "a refused drop finished as taken: $(cat "$work/src.out")"
sleep 0.3
[ -z "$(drops)" ] || fail "a refused drag reached the window: $(drops)"

# 3. A drag that leaves: enter, then exit.
"$source" "$id" private leave 20,30 -- "/tmp/c" >"$work/src.out" || fail "the leaving source failed"
grep -qx 'status accept=1 action=XdndActionPrivate' "$work/src.out" || fail "a private drag was refused: $(cat "$work/src.out")"
wait_for 10 '"stage":"exit"' || fail "no exit after the leave: $(drops)"
[ "$(drops)" = "enter exit " ] || fail "the leaving drag came as: $(drops)"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "drops: enter with files, moves and the drop at their points; a move refused; a leave ends with an exit"
