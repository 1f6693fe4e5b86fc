#!/usr/bin/env bash
# A live window that traces itself, on a display of its own (Xvfb, lavapipe): the demo with
# --native --frames 3 --trace writes a wall-clock header announcing "cpu-submit" and three
# frame lines whose times grow, then closes by itself.
#   live_trace_test.sh DEMO
set -uo pipefail
if [ -z "${QUARN_TEST_DISPLAY:-}" ]; then
  QUARN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/run.err" ] && tail -20 "$work/run.err" >&2
  [ -f "$work/t.jsonl" ] && head -c 2000 "$work/t.jsonl" >&2
  exit 1
}

timeout 60 "$demo" --native --frames 3 --trace "$work/nested/t.jsonl" >"$work/run.out" 2>"$work/run.err" ||
  fail "the window did not close by itself after 3 frames (status $?)"
trace=$work/nested/t.jsonl
[ -f "$trace" ] || fail "no trace"
[ "$(wc -l <"$trace")" -eq 4 ] || fail "$(wc -l <"$trace") lines, not a header and 3 frames"
jq -e 'select(.type == "header") | .clock == "wall" and .timestamp == "cpu-submit" and .unit == "pt"' \
  <(head -1 "$trace") >/dev/null || fail "the header: $(head -1 "$trace")"
tail -n +2 "$trace" | jq -e -s 'length == 3 and all(.[]; .n == 1 and (.t | type) == "number" and .t > 0)
  and .[0].t < .[1].t and .[1].t < .[2].t and (.[0].m | length) > 0' >/dev/null ||
  fail "the frame lines"
echo "ok: a live window traced 3 frames and closed"
