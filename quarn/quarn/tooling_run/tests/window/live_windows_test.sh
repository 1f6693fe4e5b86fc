#!/usr/bin/env bash
# A window the program declares, run live on a display of its own (Xvfb, lavapipe): the demo
# declares "inspector" and its child "palette". --window palette alone opens only "Palette",
# at its own size or the one --size gives it; with --native, a script, a frame count and a trace
# it opens live too, traces itself at its own size and closes after the frames.
#   live_windows_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"
# The names of the top-level windows that are mapped, one a line.
shown() { xwininfo -root -children | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": .*/\1/p'; }
# Opens the demo's palette live with ARGS, checks it alone is shown at WIDTHxHEIGHT, and ends it.
opens_alone() {
  local size=$1
  shift
  "$demo" windows "$@" >"$work/live.out" 2>"$work/live.err" &
  local pid=$!
  pids+=("$pid")
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name '^Palette$' | head -1)
  [ -n "$id" ] || fail "$*: no Palette window"
  local names
  names=$(shown)
  grep -qx 'Quarn tooling demo' <<<"$names" && fail "$*: the main window opened too"
  grep -qx 'Inspector' <<<"$names" && fail "$*: the inspector opened too"
  local got
  got=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [ "$got" = "$size" ] || fail "$*: the palette is $got, not $size"
  kill "$pid"
  wait "$pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "$*: the loop ended with status $status after SIGTERM"
}

opens_alone 240x160 --window palette
opens_alone 300x200 --window palette --size 300x200

# With the script, a frame count and a trace: still live, and it closes by itself.
echo '[{"t": 0.1, "type": "tap", "x": 20, "y": 20}]' >"$work/s.json"
timeout 60 "$demo" windows --window palette --native --script "$work/s.json" --frames 3 \
  --trace "$work/t.jsonl" >"$work/script.out" 2>"$work/script.err" ||
  fail "the scripted palette did not close by itself after 3 frames (status $?)"
[ -f "$work/t.jsonl" ] || fail "no trace"
jq -e 'select(.type == "header") | .clock == "wall" and .width == 240 and .height == 160' \
  <(head -1 "$work/t.jsonl") >/dev/null || fail "the header is not the palette's: $(head -1 "$work/t.jsonl")"
[ "$(tail -n +2 "$work/t.jsonl" | wc -l)" -eq 3 ] || fail "not 3 frame lines"
grep -q '^quarn: frames palette: ' "$work/script.err" || fail "no frame statistics for the palette"
echo "ok: the declared palette opened live alone, at its size and at --size, and with a script"
