#!/usr/bin/env bash
# kestrin-desktop's window on a real library (the sample one, hosted by the program): the
# sidebar shows the core's decks with their counts and the "Review" total; a card added from
# outside (`kestrin add`) changes the counts on screen; and a window with nothing to do draws
# no frame. What the window shows is read from the laid-out tree it leaves in
# KESTRIN_DESKTOP_DUMP.
#   desktop_library_test.sh DESKTOP KESTRIN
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
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break; sleep 0.1; done

# The sample library in a temporary home of this test's own.
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1
unset KESTRIN_HOME
dump="$work/dump"
mkdir -p "$dump"

# Compares the sidebar in the window's tree with the core's deck list ($1, `kestrin decks
# --json`): every deck's row by id, its name, its due and new counts (shown only when not 0),
# and the "Review" count over the decks without a parent. Prints what differs.
sidebar_differs() {
  python3 - "$dump/tree.json" "$1" <<'PY'
import json, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    print("no tree yet"); sys.exit(0)
decks = json.loads(sys.argv[2])
rows = {}
def walk(node, row):
    key = node.get("key", "")
    if key.startswith("deck-"):
        row = rows.setdefault(key[5:], {})
    if key == "inbox":
        row = rows.setdefault("review", {})
    if "text" in node and row is not None:
        row[key] = node["text"]
    for child in node.get("children", []):
        walk(child, row)
for node in tree:
    walk(node, None)
problems = []
total = 0
for d in decks:
    if d["deleted"]:
        continue
    want = {"label": d["name"]}
    if d["due"]:
        want["due"] = str(d["due"])
    if d["new"]:
        want["new"] = str(d["new"])
    got = rows.get(d["id"], {})
    if got != want:
        problems.append(f"{d['name']}: {got} != {want}")
    if d["parent_id"] is None:
        total += d["due"] + d["new"]
want = {"label": "Review"}
if total:
    want["count"] = str(total)
if rows.get("review") != want:
    problems.append(f"review: {rows.get('review')} != {want}")
print("; ".join(problems))
PY
}

# Waits up to $2 seconds for the sidebar to show the deck list $1.
wait_sidebar() {
  local decks=$1 tries=$(($2 * 10)) last
  for _ in $(seq "$tries"); do
    last=$(sidebar_differs "$decks")
    [ -z "$last" ] && return 0
    sleep 0.1
  done
  echo "$last"
  return 1
}

KESTRIN_DESKTOP_DUMP="$dump" "$desktop" >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
for _ in $(seq 600); do
  sock=$(ls "$work"/kestrin-temp-dev-*/core.sock 2>/dev/null) && [ -S "$sock" ] && break
  kill -0 $app 2>/dev/null || fail "the program ended: $(cat "$work/err")"
  sleep 0.1
done
[ -S "${sock:-}" ] || fail "the program never served its library: $(cat "$work/err")"

# 1. The sidebar shows the core's decks and counts.
decks=$("$kestrin" decks --json 2>/dev/null) || fail "kestrin decks"
[ "$(python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])))' "$decks")" -ge 3 ] ||
  fail "the sample library has too few decks: $decks"
why=$(wait_sidebar "$decks" 60) || fail "the sidebar: $why"

# 2. A card added from outside: the change event brings a frame with the new counts.
"$kestrin" add --deck Spanish $'el gato\n---\nthe cat' >/dev/null 2>&1 || fail "kestrin add"
after=$("$kestrin" decks --json 2>/dev/null) || fail "kestrin decks after the add"
[ "$after" != "$decks" ] || fail "the add changed no deck"
why=$(wait_sidebar "$after" 20) || fail "the sidebar after the add: $why"

# 3. With nothing to do the window draws nothing: no frame in five seconds, once the counts'
# change has played out (a second without a frame, within half a minute).
frames() { wc -l <"$dump/frames"; }
before=$(frames)
for _ in $(seq 30); do
  sleep 1
  [ "$(frames)" -eq "$before" ] && break
  before=$(frames)
done
sleep 5
[ "$(frames)" -eq "$before" ] || fail "the idle window drew $(($(frames) - before)) frames in 5 s"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
for _ in $(seq 600); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
wait $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status: $(cat "$work/err")"
echo "ok"
