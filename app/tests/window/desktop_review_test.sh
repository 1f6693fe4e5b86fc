#!/usr/bin/env bash
# Reviewing in kestrin-desktop's window on the sample library the program hosts: a click on
# the sidebar's "Review" row starts a review of every deck, Space shows the next side, Space
# again answers "Remembered" and the core records it with the time the card was shown, F
# answers "Forgot" and the header counts it, and Escape leaves a review of every deck running.
# What the window shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP; each
# step waits for the tree to show the key's effect, never for a fixed time.
#   desktop_review_test.sh DESKTOP KESTRIN
set -uo pipefail
# A display of its own: keys typed into another test's window (ctest -j, or two runs sharing
# one display) would land in the wrong program.
if [ -z "${KESTRIN_TEST_DISPLAY:-}" ]; then
  KESTRIN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
desktop=$1 kestrin=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/err" ] && sed 's/^/  program: /' "$work/err" >&2
  exit 1
}

[ -n "${DISPLAY:-}" ] || fail "needs a display: run under xvfb-run"
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME
dump="$work/dump"
mkdir -p "$dump"

# Reads the window's last tree: "rect KEY" prints the element's centre, "text KEY" its text,
# "has KEY" succeeds when an element so keyed is there, "card" prints the id of the card on
# the stage (its column is keyed "card-ID-N"). A KEY ending in "*" matches keys so beginning;
# "a/b" is a "b" inside an "a". Nodes on their way out (exiting) don't count.
tree() {
  python3 - "$dump/tree.json" "$@" <<'PY'
import json, re, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
what = sys.argv[2]
def nodes(n):
    if n.get("exiting"):
        return
    yield n
    for c in n.get("children", []):
        yield from nodes(c)
root = {"children": tree}
if what == "card":
    for n in nodes(root):
        m = re.fullmatch(r"card-([0-9A-Z]+)-\d+", n.get("key", ""))
        if m:
            print(m.group(1)); sys.exit(0)
    sys.exit(1)
def find(n, key):
    for m in nodes(n):
        k = m.get("key", "")
        if m is not n and (k == key or (key.endswith("*") and k.startswith(key[:-1]))):
            return m
hit = root
for key in sys.argv[3].split("/"):
    hit = find(hit, key)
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
no() { ! "$@"; }

KESTRIN_DESKTOP_DUMP="$dump" "$desktop" >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
for _ in $(seq 600); do
  sock=$(ls "$work"/kestrin-temp-dev-*/core.sock 2>/dev/null) && [ -S "$sock" ] && break
  kill -0 $app 2>/dev/null || fail "the program ended"
  sleep 0.1
done
[ -S "${sock:-}" ] || fail "the program never served its library"
wait_for 60 tree has inbox || fail "no Review row in the sidebar"
win=
for _ in $(seq 100); do
  win=$(xdotool search --all --onlyvisible --pid $app --name '^Kestrin Dev$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"

read -r x y <<<"$(tree rect inbox)"
xdotool mousemove --window "$win" "$x" "$y" click 1
wait_for 20 tree card || fail "the Review row started no review"
text_is review-title/title Review || fail "the header says $(tree text review-title/title)"
card=$(tree card)
reviews() { "$kestrin" history "$1" --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["reviews"]))'; }
before=$(reviews "$card") || fail "kestrin history $card"

xdotool key space
wait_for 20 tree has side-1 || fail "Space showed no second side"
xdotool key space
after_answer() { [ "$(reviews "$card")" -gt "$before" ]; }
wait_for 20 after_answer || fail "Space on the last side recorded no answer"
"$kestrin" history "$card" --json | python3 -c '
import json, sys
r = json.load(sys.stdin)["reviews"][0]
sys.exit(0 if r["rating"] == 3 and (r.get("duration_ms") or 0) > 0 else 1)' ||
  fail "the answer isn't a timed Remembered: $("$kestrin" history "$card" --json)"

# Answers are refused while the answered card flies: F once its flight has left the tree.
wait_for 20 no tree has flying-card || fail "the answered card never finished its flight"
xdotool key f
wait_for 20 tree has review-title/forgotten || fail "F left no forgotten count"
case "$(tree text review-title/forgotten)" in
*" forgotten") ;;
*) fail "the forgotten count reads $(tree text review-title/forgotten)" ;;
esac

# Keys are handled in order: Escape, then Ctrl+Y opens the card's history; Escape closes the
# history, and the review is still there under it.
xdotool key Escape ctrl+y
wait_for 20 tree has history || fail "Ctrl+Y after Escape opened no card history"
xdotool key Escape
wait_for 20 tree card || fail "Escape ended a review of every deck"
text_is review-title/title Review || fail "after Escape the header says $(tree text review-title/title)"
exit 0
