#!/usr/bin/env bash
# The settings screen in kestrin-desktop's window on the sample library the program hosts, on
# this machine only (KESTRIN_NET=local): Ctrl+, opens it, and at a fixed date (faketime) its top
# matches the reviewed picture; the two switches write prefs.json; picking 05:00 moves the
# review day; the web switch starts web access, whose QR code in a screenshot reads as the link
# and whose "Copy link" puts it on the clipboard; "Show token" shows the token; the hosting
# switch and "Pair a phone" show a code that reads as the pairing link, "Copy code" copies the
# ticket as issued, a second library signs in with the ticket read from the code, and within
# a poll the ticket goes and the device reads "Connected"; "Remove" unpairs it. What the window
# shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP; each step waits for
# its effect.
#   desktop_settings_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
set -uo pipefail
# A display of its own: keys typed into another test's window would land in the wrong program.
if [ -z "${KESTRIN_TEST_DISPLAY:-}" ]; then
  KESTRIN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -S "$work/phone/core.sock" ] && KESTRIN_TEMP_DB= KESTRIN_HOME="$work/phone" "$kestrin" shutdown >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/err" ] && sed 's/^/  program: /' "$work/err" >&2
  exit 1
}

[ -n "${DISPLAY:-}" ] || fail "needs a display: run under xvfb-run"
export KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_NET=local
unset KESTRIN_HOME
dump="$work/dump"

# Reads the window's last tree in dump folder $DUMP: "rect KEY" prints the element's centre,
# "text KEY" its text (a button's: its label's), "has KEY" succeeds when an element so keyed is
# there, "size" prints the window's laid-out size. A KEY ending in "*" matches keys so
# beginning; "a/b" is a "b" inside an "a". Nodes on their way out don't count.
DUMP=$dump
tree() {
  python3 - "$DUMP/tree.json" "$@" <<'PY'
import json, sys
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
    texts = [m["text"] for m in nodes(hit) if "text" in m]
    print(texts[0] if texts else "")
PY
}
wait_for() { # wait_for SECONDS CHECK...: retries the check until it holds
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
text_is() { [ "$(tree text "$1")" = "$2" ]; }
no() { ! "$@"; }
click() {
  local x y
  read -r x y <<<"$(tree rect "$1")" || fail "nothing keyed $1 to click"
  xdotool mousemove --window "$win" "$x" "$y" click 1
}
# Waits for frames to stop: a second without a frame, within half a minute.
settle() {
  local before now
  before=$(wc -l <"$DUMP/frames")
  for _ in $(seq 30); do
    sleep 1
    now=$(wc -l <"$DUMP/frames")
    [ "$now" -eq "$before" ] && return 0
    before=$now
  done
}
# What the QR codes in the window read, one per line.
codes() {
  xwd -id "$win" -silent >"$work/shot.xwd" && xwdtopnm "$work/shot.xwd" 2>/dev/null >"$work/shot.ppm" &&
    zbarimg --quiet --raw "$work/shot.ppm" 2>/dev/null
}
json_field() { python3 -c 'import json,sys; v=json.load(sys.stdin); print(json.dumps(eval("v"+sys.argv[1])))' "$1"; }
# Starts the program on the sample library in TMPDIR $1 with its dump in $2 (more arguments go
# before the program, e.g. faketime); sets `app` and `win` once its window shows the sidebar.
start() {
  local tmp=$1 out=$2
  shift 2
  mkdir -p "$tmp" "$out"
  TMPDIR="$tmp" KESTRIN_DESKTOP_DUMP="$out" "$@" "$desktop" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  DUMP=$out
  wait_for 60 tree has inbox || fail "no sidebar"
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --all --onlyvisible --name '^Kestrin Dev$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window"
  timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
}

# 1. At a fixed date (the wall clock only), Ctrl+, shows settings; the window's top 470 points
# (sync, your phone and web access, above the home folder's path) match the reviewed picture.
# libfaketime straight into the program (not the faketime wrapper, whose child would outlive a kill).
start "$work/fixed" "$dump.fixed" env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \
  FAKETIME="2026-03-10 12:00:00" DONT_FAKE_MONOTONIC=1 TZ=UTC
xdotool key ctrl+comma
wait_for 20 tree has settings-body || fail "Ctrl+, opened no settings"
settle
xwd -id "$win" -silent >"$work/window.xwd" || fail "xwd"
xwdtopnm "$work/window.xwd" 2>/dev/null >"$work/window.ppm" || fail "xwd to PNM"
# Without a reviewed picture the comparison fails and leaves the window's top to review.
pngtopnm "$golden_dir/settings_top.png" >"$work/golden.ppm" 2>/dev/null || printf 'P6\n1040 470\n255\n' >"$work/golden.ppm"
python3 - "$work/window.ppm" "$work/golden.ppm" "$work/top.ppm" <<'PY' || {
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
golden = golden.ljust(gw * gh * 3, b"\x00")
if w != gw or h < gh:
    sys.exit(f"window {w}x{h}, picture {gw}x{gh}")
top = window[:gw * gh * 3]
open(sys.argv[3], "wb").write(b"P6\n%d %d\n255\n" % (gw, gh) + top)
off = sum(1 for p in range(gw * gh) if any(abs(top[3 * p + c] - golden[3 * p + c]) > 2 for c in range(3)))
if off > gw * gh // 1000:
    sys.exit(f"{off} of {gw * gh} pixels differ")
PY
  pnmtopng "$work/top.ppm" >"$actual_dir/settings_top.png" 2>/dev/null
  fail "the settings' picture differs (actual: $actual_dir/settings_top.png)"
}
kill $app
wait $app 2>/dev/null

# The rest at the real date, in a window tall enough for the whole page.
start "$work/live" "$dump"
export TMPDIR="$work/live"
xdotool windowsize --sync "$win" 1040 1000
wait_for 20 eval '[ "$(tree size)" = "1040 1000" ]' || fail "the window is $(tree size)"
xdotool key ctrl+comma
wait_for 20 tree has settings-body || fail "Ctrl+, opened no settings"

# 2. The two switches flip their keys in prefs.json.
pref() {
  local file
  file=$(find "$XDG_CONFIG_HOME" -name prefs.json 2>/dev/null | head -1)
  [ -n "$file" ] && python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])).get(sys.argv[2]) is True else 1)' "$file" "$1"
}
click full-width
wait_for 20 pref review.full-width || fail "the full-width switch wrote no review.full-width"
click separate-sides
wait_for 20 pref experiment.separate-sides || fail "the experiment switch wrote nothing"

# 3. The hour menu: 05:00 moves the review day.
click rollover-button
wait_for 20 tree has rollover/item-5 || fail "the hour button opened no menu"
click rollover/item-5
day() { [ "$("$kestrin" day --json | json_field '["rollover_hour"]')" = 5 ]; }
wait_for 20 day || fail "picking 05:00 left the day at $("$kestrin" day --json)"
wait_for 20 text_is rollover-button 05:00 || fail "the hour button reads $(tree text rollover-button)"

# 4. Web access on a port of this test's own: the switch starts it, its code reads as the link,
# "Copy link" copies the link and "Show token" shows the token.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$kestrin" web on --port "$port" --bind 127.0.0.1 >/dev/null 2>&1 && "$kestrin" web off >/dev/null 2>&1 ||
  fail "kestrin web on/off"
click web-switch
web_running() { "$kestrin" web --json | python3 -c 'import json,sys; w=json.load(sys.stdin); sys.exit(0 if w["enabled"] and w["running"] else 1)'; }
wait_for 20 web_running || fail "the web switch left web access at $("$kestrin" web --json)"
link=$("$kestrin" web --json | json_field '["link"]' | tr -d '"')
token=$("$kestrin" web --json | json_field '["token"]' | tr -d '"')
wait_for 20 tree has web-access/qr || fail "no web-access code"
settle
codes | grep -qxF "$link" || fail "the web code reads $(codes), not $link"
click copy-link
clip() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
wait_for 20 eval '[ "$(clip)" = "$link" ]' || fail "the clipboard holds $(clip), not $link"
click show-token
wait_for 20 text_is web-access/token "Token $token" || fail "the token line reads $(tree text web-access/token)"

# 5. Hosting and pairing: the code reads as the ticket's link in upper case, "Copy code" copies
# the ticket as issued.
click host-switch
hosting() { "$kestrin" host --json | python3 -c 'import json,sys; h=json.load(sys.stdin); sys.exit(0 if h["enabled"] and h["running"] else 1)'; }
wait_for 20 hosting || fail "the hosting switch left hosting at $("$kestrin" host --json)"
wait_for 20 tree has pair-phone || fail "no pairing button"
click pair-phone
wait_for 20 tree has ticket/qr || fail "Pair a phone showed no code"
settle
pairing=$(codes | grep '^kestrin://pair/') || fail "no pairing code in the window: $(codes)"
read_ticket=${pairing#kestrin://pair/}
click copy-ticket
wait_for 20 eval '[ -n "$(clip)" ] && [ "$(clip)" != "$link" ]' || fail "Copy code copied nothing"
issued=$(clip)
case "$issued" in zvtkt1*) ;; *) fail "the copied ticket is $issued" ;; esac
[ "${issued^^}" = "$read_ticket" ] || fail "the code holds $read_ticket, the ticket is $issued"

# 6. A second library signs in with the ticket read from the code: within a poll the ticket
# goes and the device's row reads "Connected".
phone="$work/phone"
mkdir -p "$phone"
# The tool starts that library's core: the program in the background.
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" status >/dev/null 2>&1 || fail "kestrin status on the second library"
wait_for 60 test -S "$phone/core.sock" || fail "the second library's core never started"
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" sync login --hub "$read_ticket" --name phone-x >/dev/null 2>"$work/login.err" ||
  fail "signing in with the code's ticket: $(cat "$work/login.err")"
wait_for 10 no tree has ticket || fail "the ticket stayed after the phone paired"
wait_for 20 text_is device-*/name phone-x || fail "no device row for phone-x"
wait_for 20 text_is device-*/state Connected || fail "the device reads $(tree text device-*/state)"

# 7. "Remove" unpairs it.
click device-*/remove
unpaired() { [ "$("$kestrin" host --json | json_field '["devices"]')" = "[]" ]; }
wait_for 20 unpaired || fail "Remove left $("$kestrin" host --json)"
wait_for 20 no tree has device-* || fail "the device row stayed"

# 8. Settings closed, the cards screen's notice names the paired phone.
xdotool key Escape
wait_for 20 text_is notice "Paired phone-x" || fail "the notice reads $(tree text notice)"
exit 0
