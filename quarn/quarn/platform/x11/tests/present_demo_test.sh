#!/usr/bin/env bash
# Drives the present demo on a display of its own (Xvfb, lavapipe): frames
# paced by the display link and their present times, the summary and statistics lines, the
# window's pixels against the last frame's offscreen render, and the window's misses when it is
# unmapped, covered and resized.
#   present_demo_test.sh DEMO
set -uo pipefail
demo=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/../../../testing/window/harness.sh"
# Xvfb resets when its last client leaves; a client of our own keeps it up between demos.
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

# Waits (up to a minute, for a loaded machine) until a file holds a line matching a pattern.
wait_for() { await "$1" 60 -E "$2" "$3"; } # FILE PATTERN PID

# 1. 120 frames: the trace, the summary, the statistics line and the pixels.
"$demo" --trace "$work/trace.jsonl" --last-png "$work/last.png" >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for "$work/run.out" '^done 120$' $pid || fail "the demo never finished its 120 frames"
id=$(awk '/^ready/{print $2}' "$work/run.out")
[ -n "$id" ] || fail "no ready line"
! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"

python3 "$here/present_trace_check.py" "$work/trace.jsonl" || fail "the trace"

summary=$(grep -P '^\tpresent: ' "$work/run.err")
grep -qP '^\tpresent: 120 frames, \d+ presented, \d+ skipped at 60 Hz; interval (p50 \d+\.\d\d p95 \d+\.\d\d max \d+\.\d\d ms|none); \d+ bunched \(<2 ms\), \d+ missed \(>25\.00 ms\); lag (p50 -?\d+\.\d\d p95 -?\d+\.\d\d max -?\d+\.\d\d ms|none)$' <<<"$summary" \
  || fail "summary line: $summary"
stats=$(grep '^present-demo: ' "$work/run.err")
grep -qP '^present-demo: \d+ redraws/s \(\d+ unpaced\), \d+ presents/s, \d+ failed acquires/s \(occluded \d+, timeout \d+, outdated \d+\), \d+ skipped/s, \d+ loop turns/s \(\d+ wakes\); totals 120 presents, \d+ failed, \d+ skipped; pacing: idle$' <<<"$stats" \
  || fail "stats line: $stats"

# The window shows the last frame: its dump equals the offscreen render within 2/255.
xwd -id "$id" -silent >"$work/window.xwd" || fail "xwd"
xwdtopnm "$work/window.xwd" 2>/dev/null | pnmtopng >"$work/window.png" 2>/dev/null || fail "xwd to PNG"
pixels close "$work/window.png" "$work/last.png" 2 || fail "the window's pixels"
# ... and the reviewed picture of frame 120 (the bar at x 476 on its band), within 2/255.
pixels close "$work/window.png" "$here/golden/present_demo_frame_120.png" 2 \
  || fail "the window's pixels against the golden"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

# 2. Drawing on: unmapped, covered and resized.
"$demo" --frames 0 --events >"$work/live.out" 2>"$work/live.err" &
pid=$!
pids+=($pid)
wait_for "$work/live.out" '^frame 30 ' $pid || fail "the live demo never drew 30 frames"
id=$(awk '/^ready/{print $2}' "$work/live.out")

# Unmapped: skipped frames with occluded retries of 250, 500, 1,000 and 2,000 ms; then mapped
# again, it draws.
xdotool windowunmap "$id"
wait_for "$work/live.out" '^miss occluded 2000$' $pid || fail "no occluded retries while unmapped"
seq=$(grep -E '^miss occluded' "$work/live.out" | head -4 | awk '{print $3}' | tr '\n' ' ')
[ "$seq" = "250 500 1000 2000 " ] || fail "occluded retries: $seq"
frames=$(grep -c '^frame ' "$work/live.out")
xdotool windowmap "$id"
wait_for "$work/live.out" '^occluded 0$' $pid || fail "mapping again wasn't seen"
for _ in $(seq 600); do [ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] && break; sleep 0.1; done
[ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] || fail "no frames after mapping again"

# Covered by a second window of the same size at the same place: occluded.
geo=$(xwininfo -id "$id")
x=$(awk '/Absolute upper-left X/{print $4}' <<<"$geo")
y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$geo")
before=$(grep -c '^miss occluded' "$work/live.out")
"$demo" --frames 0 --at "$x" "$y" >"$work/cover.out" 2>"$work/cover.err" &
cover=$!
pids+=($cover)
wait_for "$work/cover.out" '^ready' $cover || fail "the covering window never showed"
for _ in $(seq 600); do [ "$(grep -c '^miss occluded' "$work/live.out")" -gt "$before" ] && break; sleep 0.1; done
[ "$(grep -c '^miss occluded' "$work/live.out")" -gt "$before" ] || fail "a covered window wasn't occluded"
kill -TERM $cover
wait $cover
frames=$(grep -c '^frame ' "$work/live.out")
for _ in $(seq 600); do [ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] && break; sleep 0.1; done
[ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] || fail "no frames once uncovered"

# Resized: the surface is configured for the new size and frames go on.
xdotool windowsize "$id" 800 500
wait_for "$work/live.out" '^configure 800 500$' $pid || fail "the surface wasn't configured for 800 × 500"
frames=$(grep -c '^frame ' "$work/live.out")
for _ in $(seq 600); do [ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] && break; sleep 0.1; done
[ "$(grep -c '^frame ' "$work/live.out")" -gt $((frames + 10)) ] || fail "no frames after the resize"
! grep -qi 'validation' "$work/live.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"

echo "present demo: paced frames, present times, summary, statistics, pixels, unmap, cover and resize as expected"
