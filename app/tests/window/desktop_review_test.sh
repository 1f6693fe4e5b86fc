#!/usr/bin/env bash
# Reviewing in kestrin-desktop's window on the sample library the program hosts: a click on
# the sidebar's "Review" row starts a review of every deck, Space shows the next side, Space
# again answers "Remembered" and the core records it with the time the card was shown, F
# answers "Forgot" and the header counts it, and Escape leaves a review of every deck running.
# What the window shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_review_test.sh DESKTOP KESTRIN
set -uo pipefail
desktop=$1 kestrin=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "needs a display: run under xvfb-run"
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME
dump="$work/dump"
mkdir -p "$dump"

# Reads the window's last tree: "rect KEY" prints the element's centre, "text KEY" its text,
# "has KEY" succeeds when an element so keyed (or, ending in "*", so beginning) is there; a
# KEY of "a/b" is a "b" inside an "a".
tree() {
  python3 - "$dump/tree.json" "$@" <<'PY'
import json, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
what, path = sys.argv[2], sys.argv[3].split("/")
def walk(n, key):
    k = n.get("key", "")
    if k == key or (key.endswith("*") and k.startswith(key[:-1])):
        return n
    for c in n.get("children", []):
        hit = walk(c, key)
        if hit:
            return hit
hit = {"children": tree}
for key in path:
    hit = walk(hit, key)
    if not hit:
        sys.exit(1)
if what == "rect":
    r = hit["rect"]; print(int(r[0] + r[2] / 2), int(r[1] + r[3] / 2))
elif what == "text":
    print(hit.get("text", ""))
PY
}
wait_for() { # wait_for SECONDS CHECK...: retries the check until it holds
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
text_is() { [ "$(tree text "$1")" = "$2" ]; }

KESTRIN_DESKTOP_DUMP="$dump" "$desktop" >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
for _ in $(seq 600); do
  sock=$(ls "$work"/kestrin-temp-dev-*/core.sock 2>/dev/null) && [ -S "$sock" ] && break
  kill -0 $app 2>/dev/null || fail "the program ended: $(cat "$work/err")"
  sleep 0.1
done
[ -S "${sock:-}" ] || fail "the program never served its library: $(cat "$work/err")"
wait_for 60 tree has inbox || fail "no Review row in the sidebar"
win=$(xdotool search --name "Kestrin Dev" | head -1)
[ -n "$win" ] || fail "no window"

read -r x y <<<"$(tree rect inbox)"
xdotool mousemove --window "$win" "$x" "$y" click 1
wait_for 20 tree has 'card-*' || fail "the Review row started no review"
text_is review-title/title Review || fail "the header says $(tree text review-title/title)"
card=$(tree has 'card-*' && python3 - "$dump/tree.json" <<'PY'
import json, sys
def walk(n):
    k = n.get("key", "")
    if k.startswith("card-"):
        print(k.split("-")[1]); sys.exit(0)
    for c in n.get("children", []):
        walk(c)
for n in json.load(open(sys.argv[1])):
    walk(n)
PY
)
[ -n "$card" ] || fail "no card on the stage"
reviews() { "$kestrin" history "$1" --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["reviews"]))'; }
before=$(reviews "$card") || fail "kestrin history $card"

xdotool key --window "$win" space
wait_for 20 tree has side-1 || fail "Space showed no second side"
sleep 0.3
xdotool key --window "$win" space
after_answer() { [ "$(reviews "$card")" -gt "$before" ]; }
wait_for 20 after_answer || fail "Space on the last side recorded no answer"
"$kestrin" history "$card" --json | python3 -c '
import json, sys
r = json.load(sys.stdin)["reviews"][0]
sys.exit(0 if r["rating"] == 3 and (r.get("duration_ms") or 0) > 0 else 1)' ||
  fail "the answer isn't a timed Remembered: $("$kestrin" history "$card" --json)"

# F is refused while the answered card still flies (by the window's frame clock): press until
# it is taken.
for _ in $(seq 10); do
  xdotool key --window "$win" f
  wait_for 2 tree has review-title/forgotten && break
done
case "$(tree text review-title/forgotten)" in
*" forgotten") ;;
*) fail "F left no forgotten count" ;;
esac

xdotool key --window "$win" Escape
sleep 0.5
tree has 'card-*' || fail "Escape ended a review of every deck"
text_is review-title/title Review || fail "after Escape the header says $(tree text review-title/title)"
exit 0
