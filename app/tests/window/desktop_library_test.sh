#!/usr/bin/env bash
# kestrin-desktop's window on a real library (the sample one, hosted by the program): the
# sidebar shows the core's decks with their counts and the "Review" total; a card added from
# outside (`kestrin add`) changes the counts on screen; a window with nothing to do draws no
# frame; a card typed into the editor is saved; and at a fixed date (faketime) the sidebar's pixels match the reviewed picture. What
# the window shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_library_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
set -uo pipefail
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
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

# The sample library in a temporary home of this test's own, and preferences of its own.
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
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

# 4. The sidebar's keys from the keyboard: Ctrl+Shift+B hides it, Ctrl+\ brings it back (the
# pane's laid-out width).
# The sidebar pane's laid-out width in the tree of dump folder $1 (the first test's when not given).
pane_width() {
  python3 - "${1:-$dump}/tree.json" <<'PY'
import json, sys
def walk(node):
    if node.get("key") == "sidebar-pane":
        print(int(node["rect"][2]))
    for child in node.get("children", []):
        walk(child)
for node in json.load(open(sys.argv[1])):
    walk(node)
PY
}
wait_pane() {
  for _ in $(seq 100); do [ "$(pane_width)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
id=$(xdotool search --all --onlyvisible --pid $app --name '^Kestrin Dev$' 2>/dev/null | head -1)
[ -n "$id" ] || fail "no window to type into"
xdotool windowfocus --sync "$id" || fail "focus"
wait_pane 232 || fail "the sidebar before the keys: $(pane_width)"
xdotool key ctrl+shift+b
wait_pane 0 || fail "Ctrl+Shift+B left the sidebar at $(pane_width)"
xdotool key ctrl+backslash
wait_pane 232 || fail "Ctrl+\\ left the sidebar at $(pane_width)"

# 5. A card written in the window: Ctrl+N opens the editor with the caret in its first side, the
# typed text lands there and Ctrl+Return saves it into the core.
xdotool key ctrl+n
for _ in $(seq 100); do grep -q '"editor-dialog"' "$dump/tree.json" && break; sleep 0.1; done
grep -q '"editor-dialog"' "$dump/tree.json" || fail "Ctrl+N opened no editor"
sleep 0.5
xdotool type --delay 30 "la casa roja"
sleep 0.5
xdotool key ctrl+Return
saved=
for _ in $(seq 100); do
  "$kestrin" cards --json 2>/dev/null | grep -q "la casa roja" && saved=1 && break
  sleep 0.1
done
[ -n "$saved" ] || fail "the typed card never reached the core"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
for _ in $(seq 600); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
wait $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status: $(cat "$work/err")"

# 6. The sidebar's picture: a fresh sample library made and shown at a fixed date (the wall
# clock only; the monotonic clock runs on), its window dumped once it stops drawing. The page
# beside the sidebar belongs to other screens' pictures.
fixed="$work/fixed"
mkdir -p "$fixed" "$dump.fixed"
TMPDIR="$fixed" KESTRIN_DESKTOP_DUMP="$dump.fixed" DONT_FAKE_MONOTONIC=1 TZ=UTC \
  faketime "2026-03-10 12:00:00" "$desktop" >"$work/fixed.out" 2>"$work/fixed.err" &
fixed_app=$!
pids+=($fixed_app)
# faketime runs the program as a child of its own: the window is found by its title.
id=
for _ in $(seq 600); do
  id=$(xdotool search --all --onlyvisible --name '^Kestrin Dev$' 2>/dev/null | head -1)
  [ -n "$id" ] && [ -s "$dump.fixed/tree.json" ] && break
  sleep 0.1
done
[ -n "$id" ] || fail "no window at the fixed date: $(cat "$work/fixed.err")"
frames() { wc -l <"$dump.fixed/frames"; }
before=$(frames)
for _ in $(seq 30); do
  sleep 1
  [ "$(frames)" -eq "$before" ] && break
  before=$(frames)
done
xwd -id "$id" -silent >"$work/window.xwd" || fail "xwd"
xwdtopnm "$work/window.xwd" 2>/dev/null >"$work/window.ppm" || fail "xwd to PNM"
pngtopnm "$golden_dir/sample_sidebar.png" >"$work/golden.ppm" || fail "the golden picture"
# Within 2/255 on 99.9 % of the sidebar's pixels (its left 232 points, the window's height).
python3 - "$work/window.ppm" "$work/golden.ppm" "$work/sidebar.ppm" <<'PY' || {
import sys
def read(path):
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[i + 1:i + 1 + w * h * 3]
w, h, window = read(sys.argv[1])
gw, gh, golden = read(sys.argv[2])
if h != gh or w < gw:
    sys.exit(f"window {w}x{h}, picture {gw}x{gh}")
side = b"".join(window[y * w * 3:(y * w + gw) * 3] for y in range(h))
open(sys.argv[3], "wb").write(b"P6\n%d %d\n255\n" % (gw, gh) + side)
off = sum(1 for p in range(gw * gh) if any(abs(side[3 * p + c] - golden[3 * p + c]) > 2 for c in range(3)))
if off > gw * gh // 1000:
    sys.exit(f"{off} of {gw * gh} pixels differ")
PY
  pnmtopng "$work/sidebar.ppm" >"$actual_dir/sample_sidebar.png" 2>/dev/null
  fail "the sidebar's picture differs (actual: $actual_dir/sample_sidebar.png)"
}
kill $fixed_app

# 7. A new home (the help deck only) opens in first-run mode: the sidebar closed, the deck's
# first-run page.
mkdir -p "$work/new" "$dump.new"
KESTRIN_TEMP_DB= KESTRIN_HOME="$work/new" KESTRIN_DESKTOP_DUMP="$dump.new" "$desktop" >/dev/null 2>"$work/new.err" &
new_app=$!
pids+=($new_app)
for _ in $(seq 600); do grep -q '"Start review"' "$dump.new/tree.json" 2>/dev/null && break; sleep 0.1; done
grep -q '"Start review"' "$dump.new/tree.json" 2>/dev/null || fail "no first-run page: $(cat "$work/new.err")"
[ "$(pane_width "$dump.new")" = 0 ] || fail "the first-run sidebar is $(pane_width "$dump.new") wide"
KESTRIN_HOME="$work/new" "$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown (new home)"
echo "ok"
