#!/usr/bin/env bash
# A live window that traces itself, on a display of its own (Xvfb, lavapipe): the demo with
# --native --frames 3 --trace writes a wall-clock header announcing "cpu-submit" at the display
# link's rate (Xvfb reports none: 60) and three frame lines whose times grow, each with the time
# its image reached the screen, the later two with the interval since the one before; it closes
# by itself and prints its frame statistics and the present summary. Its ready file goes into a
# folder that didn't exist yet.
#   live_trace_test.sh DEMO
set -uo pipefail
demo=$1
. "$(dirname "$0")/../../../testing/window/harness.sh"

QUARN_READY_DIR="$work/ready/nested" timeout 60 "$demo" --native --frames 3 --trace "$work/nested/t.jsonl" \
  >"$work/run.out" 2>"$work/run.err" ||
  fail "the window did not close by itself after 3 frames (status $?)"
trace=$work/nested/t.jsonl
[ -f "$trace" ] || fail "no trace"
[ "$(wc -l <"$trace")" -eq 4 ] || fail "$(wc -l <"$trace") lines, not a header and 3 frames"
jq -e 'select(.type == "header") | .clock == "wall" and .timestamp == "cpu-submit" and .unit == "pt"
  and (.hz - 60 | fabs) < 0.01' \
  <(head -1 "$trace") >/dev/null || fail "the header: $(head -1 "$trace")"
tail -n +2 "$trace" | jq -e -s 'length == 3 and all(.[]; .n == 1 and (.t | type) == "number" and .t > 0)
  and .[0].t < .[1].t and .[1].t < .[2].t and (.[0].m | length) > 0' >/dev/null ||
  fail "the frame lines"
# A frame reaches the screen after it was submitted; intervals are present_ms differences.
tail -n +2 "$trace" | jq -e -s 'all(.[]; (.present_ms | type) == "number" and .present_ms > 0)
  and (.[0] | has("present_dt_ms") | not)
  and (.[1].present_dt_ms - (.[1].present_ms - .[0].present_ms) | fabs) < 0.002
  and (.[2].present_dt_ms - (.[2].present_ms - .[1].present_ms) | fabs) < 0.002
  and .[0].present_ms < .[1].present_ms and .[1].present_ms < .[2].present_ms' >/dev/null ||
  fail "the present times: $(tail -n +2 "$trace" | jq -c '{t, present_ms, present_dt_ms}')"
grep -q '^quarn: frames main: ' "$work/run.err" || fail "no frame statistics line"
grep -qP '^\tpresent: 3 frames, 3 presented, 0 skipped at 60 Hz; ' "$work/run.err" ||
  fail "no present summary"
# The ready file went into folders made for it, private to the user, and left with the loop.
for d in "$work/ready" "$work/ready/nested"; do
  [ "$(stat -c %a "$d" 2>/dev/null)" = 700 ] || fail "$d is not a folder of mode 700: $(stat -c %a "$d" 2>&1)"
done
[ -z "$(ls -A "$work/ready/nested")" ] || fail "the ready file stayed: $(ls -A "$work/ready/nested")"
echo "ok: a live window traced 3 frames with their present times and closed"
