#!/usr/bin/env bash
# The card editor's sides under the pointer, in kestrin-desktop's window on sample data: a click
# into a side focuses its input, and typing lands there; a click at the start of the text puts
# the caret there; a double click selects a word, which the typed text replaces. What the side
# holds is read from the laid-out tree the window leaves in KESTRIN_DESKTOP_DUMP.
#   desktop_editor_test.sh DESKTOP
set -uo pipefail
desktop=$1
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

export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME
dump="$work/dump"
mkdir -p "$dump"

# Prints field $2 of the first side's input in the window's tree: "text", or "x y" of the
# point $3 points right of its left edge on its first line ("left") or of its centre.
side() {
  python3 - "$dump/tree.json" "$1" <<'PY'
import json, sys
try:
    tree = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(0)
def find(node, inside):
    key = node.get("key", "")
    if inside and key == "input":
        return node
    for child in node.get("children", []):
        got = find(child, inside or key == "side-0")
        if got:
            return got
    return None
for node in tree:
    got = find(node, False)
    if got:
        x, y, w, h = got["rect"]
        what = sys.argv[2]
        if what == "text":
            print(got.get("text", ""))
        elif what == "start":
            print(int(x + 1), int(y + 8))
        else:
            print(int(x + w / 2), int(y + h / 2))
        break
PY
}
wait_text() {
  local last
  for _ in $(seq 100); do
    last=$(side text)
    [ "$last" = "$1" ] && return 0
    sleep 0.1
  done
  echo "$last"
  return 1
}
# Waits until the window drew a frame after the last input (its frame log stops growing).
settle() {
  local before
  before=$(wc -l <"$dump/frames")
  for _ in $(seq 20); do
    sleep 0.15
    [ "$(wc -l <"$dump/frames")" -eq "$before" ] && return 0
    before=$(wc -l <"$dump/frames")
  done
}

KESTRIN_DESKTOP_DUMP="$dump" "$desktop" --fixtures lived-in >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
id=
for _ in $(seq 600); do
  id=$(xdotool search --all --onlyvisible --pid $app --name '^Kestrin Dev$' 2>/dev/null | head -1)
  [ -n "$id" ] && [ -s "$dump/tree.json" ] && break
  kill -0 $app 2>/dev/null || fail "the program ended: $(cat "$work/err")"
  sleep 0.1
done
[ -n "$id" ] || fail "no window"
xdotool windowfocus --sync "$id" || fail "focus"

# Ctrl+N opens the editor with one empty side.
xdotool key ctrl+n
for _ in $(seq 100); do grep -q '"editor-dialog"' "$dump/tree.json" && break; sleep 0.1; done
grep -q '"editor-dialog"' "$dump/tree.json" || fail "Ctrl+N opened no editor"
settle

# 1. A click into the side, then typing: the text lands in the side.
read -r x y <<<"$(side centre)"
[ -n "${x:-}" ] || fail "no side input in the tree"
xdotool mousemove --window "$id" "$x" "$y" click 1
settle
xdotool type --delay 30 "mundo"
why=$(wait_text "mundo") || fail "typing after a click into the side gave '$why'"

# 2. A click at the start of the text puts the caret there.
read -r x y <<<"$(side start)"
xdotool mousemove --window "$id" "$x" "$y" click 1
settle
xdotool type --delay 30 "hola "
why=$(wait_text "hola mundo") || fail "typing after a click at the start gave '$why'"

# 3. A double click on the first word selects it; typing replaces it.
xdotool mousemove --window "$id" $((x + 8)) "$y" click --repeat 2 --delay 80 1
settle
xdotool type --delay 30 "chau"
why=$(wait_text "chau mundo") || fail "typing over a double-clicked word gave '$why'"

kill $app 2>/dev/null
wait $app 2>/dev/null
exit 0
