#!/usr/bin/env bash
# kestrin-desktop's window on a display of its own (Xvfb), in every way it starts: its size,
# title, limits and icon; `kestrin shutdown` ending it; a second start handing over; a windowed
# start showing a background core's window; a damaged library left as it was; sample data
# writing nothing; the background host without a display; a window that can't be made; and a
# display that goes away under the window.
#   desktop_window_test.sh DESKTOP KESTRIN MAKE_LIBRARY
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"

wait_socket() {
  for _ in $(seq 600); do [ -S "$1/core.sock" ] && return 0; sleep 0.1; done
  return 1
}

now=1773144000000
home="$work/home"
"$make_library" "$home" --cards 40 --decks 3 --now $now >/dev/null || fail "make-library"

# Waits up to a minute for the ready file of process $1 in $work/ready; prints its line.
wait_ready() {
  for _ in $(seq 600); do
    [ -e "$work/ready/kestrin-desktop.$1" ] && { cat "$work/ready/kestrin-desktop.$1"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# 1. A windowed start hosts the core and maps its window as the platform sees it; once the
# window shows its first frame, the ready file says so.
QUARN_READY_DIR="$work/ready" KESTRIN_HOME="$home" "$desktop" >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=($first)
line=$(wait_ready $first) || fail "no ready file: $(cat "$work/first.err")"
[[ "$line" =~ ^\{\"pid\":$first,\"bundle_id\":\"kestrin-desktop\",\"ready_ms\":[0-9]+,\"quarn\":\"0\.0\.1\"\}$ ]] ||
  fail "the ready file: $line"
id=$(window_of $first) || fail "no window: $(cat "$work/first.err")"
info=$(xwininfo -id "$id")
grep -q 'Width: 1040$' <<<"$info" || fail "width: $info"
grep -q 'Height: 680$' <<<"$info" || fail "height: $info"
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 560 by 480' <<<"$hints" || fail "minimum size: $hints"
# The icon's first two numbers are its width and height (xprop's own picture of it stops at
# smaller icons). It goes on just after the first frame.
icon_is() { [ "$(xprop -id "$id" -f _NET_WM_ICON 32c ' = $0 x $1' _NET_WM_ICON)" = "$1" ]; }
wait_for 10 icon_is "_NET_WM_ICON(CARDINAL) = 1024 x 1024" ||
  fail "icon: $(xprop -id "$id" -f _NET_WM_ICON 32c ' = $0 x $1' _NET_WM_ICON)"
wait_socket "$home" || fail "no core.sock"
KESTRIN_HOME="$home" "$kestrin" decks >/dev/null || fail "the hosted core doesn't answer"

# 2. A second windowed start hands over to the first and ends at once, with status 0.
KESTRIN_HOME="$home" timeout 60 "$desktop" >/dev/null 2>"$work/second.err"
[ $? -eq 0 ] || fail "the second start: $(cat "$work/second.err")"
kill -0 $first 2>/dev/null || fail "the first program ended with the second"

# 3. `kestrin shutdown` stops the hosted core, and the program with it.
KESTRIN_HOME="$home" "$kestrin" shutdown >/dev/null || fail "kestrin shutdown"
wait_gone $first
status=$?
[ $status -eq 0 ] || fail "after shutdown the program ended with $status: $(cat "$work/first.err")"
[ ! -e "$home/core.sock" ] || fail "core.sock stayed"
[ ! -e "$work/ready/kestrin-desktop.$first" ] || fail "the ready file stayed"

# 4. A background host shows no window until a windowed start asks for it.
QUARN_READY_DIR="$work/ready" KESTRIN_HOME="$home" "$desktop" --background >"$work/bg.out" 2>"$work/bg.err" &
bg=$!
pids+=($bg)
wait_socket "$home" || fail "the background host never served: $(cat "$work/bg.err")"
sleep 0.5
[ -z "$(xdotool search --all --onlyvisible --pid $bg --name '^Kestrin Dev$' 2>/dev/null)" ] ||
  fail "the background host showed a window by itself"
[ ! -e "$work/ready/kestrin-desktop.$bg" ] || fail "a ready file before the window showed"
KESTRIN_HOME="$home" timeout 60 "$desktop" >/dev/null 2>"$work/opener.err"
[ $? -eq 0 ] || fail "the windowed start beside the background host: $(cat "$work/opener.err")"
wait_ready $bg >/dev/null || fail "no ready file once the window was asked for: $(cat "$work/bg.err")"
window_of $bg >/dev/null || fail "the background host's window never showed: $(cat "$work/bg.err")"
KESTRIN_HOME="$home" "$kestrin" shutdown >/dev/null || fail "kestrin shutdown (background)"
wait_gone $bg
status=$?
[ $status -eq 0 ] || fail "the background host ended with $status: $(cat "$work/bg.err")"

# 5. A library damaged inside, where nothing the program reads at start would meet it, is left
# byte for byte; the window comes up on the sample, says which file and what to do, and stays.
bad="$work/bad"
"$make_library" "$bad" --cards 40 --decks 3 --now $now --damage page >/dev/null || fail "make-library (damaged)"
sum=$(sha256sum <"$bad/kestrin.db")
KESTRIN_HOME="$bad" KESTRIN_DESKTOP_DUMP="$DUMP" "$desktop" >/dev/null 2>"$work/bad.err" &
badpid=$!
pids+=($badpid)
window_of $badpid >/dev/null || fail "no window over an unreadable library: $(cat "$work/bad.err")"
# The fresh sample in first-run mode (its page, the sidebar closed) says why.
said="Couldn’t start the Kestrin core, so this is sample data. $bad/kestrin.db is damaged (database disk image is \
malformed). Kestrin left it untouched: to start afresh beside it, rename it (for example to kestrin-damaged.db) and \
open Kestrin again."
offline() { [ "$(tree text offline)" = "$said" ]; }
wait_for 30 offline || fail "no note of the bind error: $(tree text offline)"
tree has first-run || fail "not the first-run page"
[ "$(pane_width)" = 0 ] || fail "the sidebar is $(pane_width) wide"
sleep 1
kill -0 $badpid 2>/dev/null || fail "the program ended over an unreadable library: $(cat "$work/bad.err")"
[ "$(sha256sum <"$bad/kestrin.db")" = "$sum" ] || fail "the unreadable library changed"
kill $badpid
wait_gone $badpid

# 6. Sample data shows its decks and neither probes nor writes: the home stays empty.
empty="$work/empty"
mkdir -p "$empty"
rm -f "$DUMP/tree.json"
KESTRIN_HOME="$empty" KESTRIN_DESKTOP_DUMP="$DUMP" "$desktop" --fixtures lived-in >/dev/null 2>"$work/fixture.err" &
fix=$!
pids+=($fix)
window_of $fix >/dev/null || fail "no window on sample data: $(cat "$work/fixture.err")"
# Its three decks in the sidebar.
deck_names() {
  python3 - "$DUMP/tree.json" <<'PY'
import json, sys
def rows(n):
    label = [c for c in n.get("children", []) if c.get("key") == "label"]
    if n.get("key", "").startswith("deck-") and label and not n.get("exiting"):
        yield label[0]["text"]
    for c in n.get("children", []):
        yield from rows(c)
print(",".join(sorted(name for n in json.load(open(sys.argv[1])) for name in rows(n))))
PY
}
shows_lived_in() { [ "$(deck_names)" = "Kestrin basics,Rust,Spanish" ]; }
wait_for 30 shows_lived_in || fail "the sample's decks: $(deck_names)"
kill $fix
wait_gone $fix
[ -z "$(ls -A "$empty")" ] || fail "sample data wrote into the home: $(ls -A "$empty")"

# 7. Without a display the background host serves headless, and a shutdown ends it.
nodisplay="$work/nodisplay"
env -u DISPLAY KESTRIN_HOME="$nodisplay" "$desktop" --background >/dev/null 2>"$work/nd.err" &
nd=$!
pids+=($nd)
wait_socket "$nodisplay" || fail "no headless core: $(cat "$work/nd.err")"
KESTRIN_HOME="$nodisplay" "$kestrin" shutdown >/dev/null || fail "kestrin shutdown (headless)"
wait_gone $nd
status=$?
[ $status -eq 0 ] || fail "the headless host ended with $status: $(cat "$work/nd.err")"

# 8. A window that can't be made (no usable GPU driver) ends the windowed run with a failure,
# and the core it hosted stops and takes its socket with it.
nogpu="$work/nogpu"
"$make_library" "$nogpu" --cards 5 --decks 1 --now $now >/dev/null || fail "make-library (no GPU)"
VK_ICD_FILENAMES=/nonexistent.json KESTRIN_HOME="$nogpu" "$desktop" >/dev/null 2>"$work/nogpu.err" &
ng=$!
pids+=($ng)
wait_gone $ng
status=$?
[ $status -eq 1 ] || fail "without a GPU driver the program ended with $status: $(cat "$work/nogpu.err")"
grep -q '^quarn: could not create the window main: ' "$work/nogpu.err" || fail "no reason given: $(cat "$work/nogpu.err")"
[ ! -e "$nogpu/core.sock" ] || fail "core.sock stayed after the failed window"

# 9. A traced window: --native --frames 3 --trace writes a wall-clock header and three frame
# lines on the real library, then the window closes and its hosted core stops.
traced="$work/traced"
"$make_library" "$traced" --cards 5 --decks 1 --now $now >/dev/null || fail "make-library (traced)"
KESTRIN_HOME="$traced" timeout 120 "$desktop" --native --frames 3 --trace "$work/t.jsonl" >/dev/null 2>"$work/traced.err"
status=$?
[ $status -eq 0 ] || fail "the traced window ended with $status: $(cat "$work/traced.err")"
[ "$(wc -l <"$work/t.jsonl")" -eq 4 ] || fail "the trace: $(head -c 2000 "$work/t.jsonl")"
jq -e 'select(.type == "header") | .clock == "wall" and .timestamp == "cpu-submit"' <(head -1 "$work/t.jsonl") >/dev/null ||
  fail "the trace's header: $(head -1 "$work/t.jsonl")"
tail -n +2 "$work/t.jsonl" | jq -e -s 'length == 3 and .[0].t < .[1].t and .[1].t < .[2].t' >/dev/null ||
  fail "the trace's frame lines"
[ ! -e "$traced/core.sock" ] || fail "core.sock stayed after the traced window closed"

# 10. The display goes away under a running window (a display of its own here, ended): the
# program ends, and the core it hosted stops and takes its socket with it.
lost="$work/lost"
"$make_library" "$lost" --cards 5 --decks 1 --now $now >/dev/null || fail "make-library (lost display)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
pids+=($xvfb)
wait_for 30 test -s "$work/display" || fail "no display of its own"
DISPLAY=":$(cat "$work/display")" QUARN_READY_DIR="$work/ready" KESTRIN_HOME="$lost" "$desktop" >/dev/null \
  2>"$work/lost.err" &
lp=$!
pids+=($lp)
wait_ready $lp >/dev/null || fail "no window on the display of its own: $(cat "$work/lost.err")"
wait_socket "$lost" || fail "no core.sock on the display of its own: $(cat "$work/lost.err")"
KESTRIN_HOME="$lost" "$kestrin" decks >/dev/null || fail "the hosted core doesn't answer"
kill $xvfb
wait_gone $lp
[ $? -ne 124 ] || fail "the program outlived its display: $(cat "$work/lost.err")"
[ ! -e "$lost/core.sock" ] || fail "core.sock stayed after the display went away: $(cat "$work/lost.err")"

echo "ok"
