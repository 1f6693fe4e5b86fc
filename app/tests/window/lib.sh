# Shared by the desktop's window tests, sourced first thing: `. "$(dirname "$0")/lib.sh"`.
# On the window tests' harness (a display of its own, a work folder removed on exit with the
# processes in `pids`, `fail`, waits and `pixels`), adds readers of the laid-out tree the window
# leaves in KESTRIN_DESKTOP_DUMP and of the program's library.

. "$(dirname "${BASH_SOURCE[0]}")/../../../quarn/quarn/testing/window/harness.sh"
# The window's laid-out tree: the program writes DUMP/tree.json and DUMP/frames.
DUMP="$work/dump"
mkdir -p "$DUMP"

# Reads the last tree in DUMP:
#   tree has KEY    succeeds when an element so keyed is there
#   tree text KEY   its text, or the first text inside it (a button's: its label's)
#   tree rect KEY   the centre of its rect, "x y"
#   tree box KEY    its rect, "x y width height"
#   tree card       the id of the card on the review stage (its column is keyed "card-ID-N")
#   tree size       the window's laid-out size, "width height"
# A KEY ending in "*" matches keys so beginning; "a/b" is a "b" inside an "a". Nodes on their
# way out (exiting) don't count.
tree() {
  python3 - "$DUMP/tree.json" "$@" <<'PY'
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
if what == "size":
    r = tree[0]["rect"]; print(int(r[2]), int(r[3])); sys.exit(0)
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
r = hit.get("rect", [0, 0, 0, 0])
if what == "rect":
    print(int(r[0] + r[2] / 2), int(r[1] + r[3] / 2))
elif what == "box":
    print(" ".join(str(int(v)) for v in r))
elif what == "text":
    texts = [m["text"] for m in nodes(hit) if "text" in m]
    print(texts[0] if texts else "")
PY
}
# Loops that answer card after card read the tree with grep: Python's start-up alone takes
# seconds on a loaded machine. A node on its way out has "exiting" before its "rect".
#   stage_column    the key of the card column on the review stage, "card-ID-N" (N counts the
#                   answers, so every answer changes it); empty without one
#   flying          succeeds while an answered card flies off
#   shown KEY       succeeds while an element keyed KEY (a plain key) is there
stage_column() {
  grep -oE '"key":"card-[0-9A-Z]+-[0-9]+","role":"[^"]*","rect"' "$DUMP/tree.json" 2>/dev/null |
    head -1 | cut -d'"' -f4
}
shown() {
  grep -qE '"key":"'"$1"'","role":"[^"]*",("text":"([^"\\]|\\.)*",)?("focused":true,)?"rect"' \
    "$DUMP/tree.json" 2>/dev/null
}
flying() { shown flying-card; }
# Waits up to 20 seconds for the stage to leave the card column keyed $1 (for another card or
# none) with no answered card still flying, so the next answer is taken.
next_card() {
  local was=$1
  moved_on() { [ "$(stage_column)" != "$was" ] && ! flying; }
  wait_for 20 moved_on
}
text_is() { [ "$(tree text "$1")" = "$2" ]; }
no() { ! "$@"; }
# Compares the sidebar in the window's tree with the core's deck list ($1, `kestrin decks
# --json`): every deck's row by id, its name, its due and new counts (shown only when not 0),
# and the "Review" count over the decks without a parent. Prints what differs.
sidebar_differs() {
  python3 - "$DUMP/tree.json" "$1" <<'PY'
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

# Waits up to $2 seconds by the clock for the sidebar to show the deck list $1 (counting tries
# instead let a loaded machine, seconds a Python start, wait many times as long).
wait_sidebar() {
  local decks=$1 until last
  clock
  until=$((clock_now + $2))
  while :; do
    last=$(sidebar_differs "$decks")
    [ -z "$last" ] && return 0
    clock
    [ "$clock_now" -lt "$until" ] || break
    sleep 0.1
  done
  echo "$last"
  return 1
}
# The sidebar pane's laid-out width.
pane_width() {
  local w
  read -r _ _ w _ <<<"$(tree box sidebar-pane)"
  echo "${w:-none}"
}
pane_is() { [ "$(pane_width)" = "$1" ]; }
wait_pane() { wait_for 10 pane_is "$1"; }
# Clicks the centre of the element keyed $1 in window $win.
click() {
  local x y
  read -r x y <<<"$(tree rect "$1")" || fail "nothing keyed $1 to click"
  xdotool mousemove --window "$win" "$x" "$y" click 1
}
# Waits for the window to stop drawing: no frame for $1 seconds (default 1), within half a
# minute.
settle() {
  local quiet=${1:-1} before now
  before=$(wc -l <"$DUMP/frames" 2>/dev/null)
  for _ in $(seq 30); do
    sleep "$quiet"
    now=$(wc -l <"$DUMP/frames" 2>/dev/null)
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}
# The viewable window titled "Kestrin Dev" of process $1 (of any process when $1 is empty),
# waiting up to a minute; fails when the process ends first.
window_of() {
  local pid=$1 id
  for _ in $(seq 600); do
    for id in $(xdotool search --all ${pid:+--pid "$pid"} --name '^Kestrin Dev$' 2>/dev/null); do
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
    done
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Starts the program with arguments "$@", its tree in DUMP, its output in $work/out and
# $work/err; sets `app`. Variables set before the call reach the program.
start_desktop() {
  KESTRIN_DESKTOP_DUMP="$DUMP" "$desktop" "$@" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
}
# start_desktop with the wall clock at 2026-03-10 12:00 UTC (the monotonic clock runs on).
# libfaketime goes straight into the program: the faketime wrapper's child would outlive a kill.
# Files keep their real times (NO_FAKE_STAT): with faked ones, fontconfig finds every font
# folder changed, scans them all again and rewrites the machine's font caches with the fake
# date, and every program started at the real date then does the same (about a second each).
start_at_fixed_date() {
  LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME="2026-03-10 12:00:00" \
    DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 TZ=UTC start_desktop "$@"
}
# Makes a library of 10,000 cards in 200 decks in KESTRIN_HOME with `make_library` at
# 2026-03-10 12:00 UTC (more of its options in "$@"), starts the program on it at that moment
# and sets `win`.
start_on_generated_library() {
  "$make_library" "$KESTRIN_HOME" --cards 10000 --decks 200 --now 1773144000000 "$@" >/dev/null ||
    fail "make-library"
  start_at_fixed_date
  win=$(window_of $app) || fail "no window"
}
# Waits up to a minute for the temporary library that the program `app` hosts in TMPDIR
# (KESTRIN_TEMP_DB) to serve.
wait_temp_core() {
  local sock
  for _ in $(seq 600); do
    sock=$(ls "$TMPDIR"/kestrin-temp-dev-*/core.sock 2>/dev/null) && [ -S "$sock" ] && return 0
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    sleep 0.1
  done
  fail "the program never served its library"
}
# Waits up to a minute for process $1 to end; returns its status (124 when it didn't).
wait_gone() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep 0.1
  done
  return 124
}
# Compares the top left of window $win with the reviewed picture GOLDEN_DIR/$1.png: within
# 2/255 on 99.9 % of its pixels. Without a reviewed picture it fails over $2 × $3 pixels. On
# failure the window's part is left in ACTUAL_DIR/$1.png to review.
# The picture is taken again until it matches, for up to 30 seconds: the program counts a frame
# presented once lavapipe has it, and lavapipe puts the image on the display later; on a loaded
# machine one frame can take longer than `settle`'s quiet second, so the first picture may still
# show the frame before.
# With QUARN_UPDATE_GOLDENS=1 any differing pixel counts, and a picture that still differs after
# the 30 seconds (when the window has long settled) replaces the reviewed one.
matches_golden() {
  local name=$1 width=$2 height=$3 until why
  clock
  until=$((clock_now + 30))
  # A picture with no colour in it is stored as greyscale: ppmtoppm widens it to RGB.
  pngtopnm "$golden_dir/$name.png" 2>/dev/null | ppmtoppm >"$work/golden.ppm" 2>/dev/null ||
    printf 'P6\n%d %d\n255\n' "$width" "$height" >"$work/golden.ppm"
  while :; do
    window_pnm "$win" "$work/window.ppm" || fail "xwd"
    why=$(pixels golden "$work/window.ppm" "$work/golden.ppm" "$work/part.ppm" "${QUARN_UPDATE_GOLDENS:-0}" 2>&1) &&
      return 0
    clock
    [ "$clock_now" -lt "$until" ] || break
    sleep 0.5
  done
  if [ "${QUARN_UPDATE_GOLDENS:-0}" = 1 ]; then
    pnmtopng "$work/part.ppm" >"$golden_dir/$name.png" 2>/dev/null || fail "writing $golden_dir/$name.png"
    return 0
  fi
  pnmtopng "$work/part.ppm" >"$actual_dir/$name.png" 2>/dev/null
  fail "the picture $name differs: $why (actual: $actual_dir/$name.png)"
}
