#!/usr/bin/env bash
# The desktop's clipboard between the clipboard demo and other X clients (xclip, the selection
# peer) on a display of its own: the targets a copy offers, HTML's charset, 10 MiB both ways
# (in steps), a paste into a field, a secret that expires, an owner that never answers, and a
# copy that outlives the program through a clipboard manager.
#   clipboard_test.sh DEMO PEER
set -uo pipefail
. "$(dirname "$0")/own_display.sh"
demo=$1
peer=$2
. "$(dirname "$0")/harness.sh"

out="$work/run.out"
wait_for() { # SECONDS PATTERN
  for _ in $(seq $(($1 * 10))); do
    grep -qF "$2" "$out" && return 0
    sleep 0.1
  done
  return 1
}
clip() { timeout 5 xclip -o -selection clipboard "$@" 2>/dev/null; }
# The worker takes the selection a moment after the key: wait until xclip reads what we expect.
clip_is() { # EXPECTED [XCLIP ARGS]
  local want=$1
  shift
  for _ in $(seq 50); do
    [ "$(clip "$@")" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}
own() { # TEXT: another program copies it
  printf '%s' "$1" | xclip -i -selection clipboard
}

head -c 7864320 /dev/urandom | base64 -w 100 | head -c 10485760 >"$work/big.txt"
[ "$(stat -c %s "$work/big.txt")" = 10485760 ] || fail "could not make the 10 MiB text"

start_demo() {
  : >"$out"
  "$demo" --copy-file "$work/big.txt" --paste-out "$work/pasted.txt" >>"$out" 2>"$work/run.err" &
  pid=$!
  pids+=($pid)
  wait_for 30 '"event":"frame","n":1' || fail "no first frame"
  id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
  xdotool windowfocus --sync "$id" 2>/dev/null || true
}
start_demo

# 1. A window paste of 10 MiB that another program offers (it sends it in steps).
xclip -i -selection clipboard "$work/big.txt"
xdotool key --window "$id" ctrl+v
wait_for 20 '"event":"paste window","bytes":10485760' || fail "the 10 MiB paste didn't arrive whole: $(grep paste "$out")"
cmp -s "$work/big.txt" "$work/pasted.txt" || fail "the 10 MiB paste differs from what xclip offered"

# 2. A rich copy: the targets, its text, its HTML with the charset put in front.
xdotool key --window "$id" F1
wait_for 10 '"copied html"' || fail "F1 didn't copy"
clip_is "bold move" -t UTF8_STRING || fail "UTF8_STRING reads $(clip -t UTF8_STRING)"
targets=$(clip -t TARGETS)
for t in TARGETS TIMESTAMP MULTIPLE UTF8_STRING 'text/plain;charset=utf-8' STRING TEXT text/html; do
  grep -qxF "$t" <<<"$targets" || fail "TARGETS lacks $t: $targets"
done
! grep -qxF image/png <<<"$targets" || fail "TARGETS offers an image the copy doesn't have"
[ "$(clip -t text/html)" = '<meta charset="utf-8"><b>bold</b> move' ] || fail "text/html reads $(clip -t text/html)"
[ "$(clip -t STRING)" = "bold move" ] || fail "STRING reads $(clip -t STRING)"
xdotool key --window "$id" F4
wait_for 10 '"copied html with charset"' || fail "F4 didn't copy"
clip_is '<html><head><meta charset="utf-8"></head><body>café</body></html>' -t text/html ||
  fail "HTML that names its charset came back as $(clip -t text/html)"
grep -qxF STRING <<<"$(clip -t TARGETS)" || fail "Latin-1 text isn't offered as STRING"

# 3. 10 MiB copied here and read by xclip, in steps.
xdotool key --window "$id" F2
wait_for 10 '"copied file","bytes":10485760' || fail "F2 didn't copy the file"
for _ in $(seq 50); do
  clip -t UTF8_STRING >"$work/read.txt"
  cmp -s "$work/big.txt" "$work/read.txt" && break
  sleep 0.2
done
cmp -s "$work/big.txt" "$work/read.txt" || fail "xclip read $(stat -c %s "$work/read.txt") bytes, not the 10 MiB copied"

# 4. Another program's text pasted into the focused field.
xdotool key --window "$id" Tab
own "from xclip"
xdotool key --window "$id" ctrl+v
wait_for 10 '"field":"from xclip"' || fail "the field didn't take xclip's text: $(grep field "$out" | tail -1)"

# 5. A secret: offered with the password hint, gone after its second.
xdotool key --window "$id" F3
wait_for 10 '"copied secret"' || fail "F3 didn't copy"
clip_is "s3cret" -t UTF8_STRING || fail "the secret reads $(clip -t UTF8_STRING)"
[ "$(clip -t x-kde-passwordManagerHint)" = secret ] || fail "the secret has no password hint"
sleep 1.3
[ -z "$(clip -t UTF8_STRING)" ] || fail "the secret outlived its second: $(clip -t UTF8_STRING)"
# Replaced by another program before it expires: that program's text stays.
xdotool key --window "$id" F3
wait_for 10 '"copied secret"' || fail "F3 didn't copy again"
clip_is "s3cret" -t UTF8_STRING || fail "the second secret reads $(clip -t UTF8_STRING)"
own "mine"
sleep 1.3
[ "$(clip -t UTF8_STRING)" = mine ] || fail "the expiry took another program's copy: $(clip -t UTF8_STRING)"

# 6. An owner that never answers: no paste, and the window goes on taking keys meanwhile.
"$peer" silent >"$work/peer.out" &
pids+=($!)
silent=$!
for _ in $(seq 50); do grep -q ready "$work/peer.out" && break; sleep 0.1; done
xdotool key --window "$id" ctrl+a BackSpace
xdotool key --window "$id" ctrl+v
xdotool type --window "$id" --delay 30 "ok"
wait_for 1 '"field":"ok"' || fail "typing waited for the silent owner: $(grep field "$out" | tail -1)"
sleep 1.5
kill "$silent"
own "later"
xdotool key --window "$id" ctrl+a ctrl+v
wait_for 10 '"field":"later"' || fail "no paste after the silent owner: $(grep field "$out" | tail -1)"
! grep -qF '"field":"okfrom' "$out" || fail "the silent owner's paste landed"

# 7. A copy survives the program through a clipboard manager.
"$peer" manager >"$work/manager.out" &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/manager.out" && break; sleep 0.1; done
xdotool key --window "$id" F1
wait_for 10 '"copied html"' || fail "F1 didn't copy before quitting"
clip_is "bold move" -t UTF8_STRING || fail "the copy before quitting reads $(clip -t UTF8_STRING)"
kill -TERM "$pid"
wait "$pid" || fail "SIGTERM: status $?"
grep -qF "saved 9" "$work/manager.out" || fail "the manager saved nothing: $(cat "$work/manager.out")"
[ "$(clip -t UTF8_STRING)" = "bold move" ] || fail "the copy didn't outlive the program: $(clip -t UTF8_STRING)"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
echo "clipboard: targets, HTML charset, 10 MiB both ways, field paste, secrets, a silent owner, the manager"
