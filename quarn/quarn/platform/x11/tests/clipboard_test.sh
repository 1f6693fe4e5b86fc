#!/usr/bin/env bash
# The desktop's clipboard between the clipboard demo and other X clients (xclip, the selection
# peer) on a display of its own: the targets a copy offers, HTML's charset, 10 MiB both ways
# (in steps), a PNG byte for byte, a handler's read of HTML at and past its limit and of the
# program's own rich copy, a paste into a field (also of HTML alone), the primary selection, a
# secret that expires, an owner that never answers, and a copy that outlives the program through
# a clipboard manager.
#   clipboard_test.sh DEMO PEER
set -uo pipefail
demo=$1
peer=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

out="$work/run.out"
wait_for() { await "$out" "$1" -F "$2"; } # SECONDS PATTERN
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
# A PNG of noise, large enough (about 480 KiB) to travel in steps; HTML of 5 MiB, past the
# 4 MiB a paste takes, and of exactly 4 MiB, which it takes whole.
/usr/bin/python3 - "$work" <<'PY'
import os, struct, sys, zlib
work = sys.argv[1]
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
w, h = 400, 400
rows = b''.join(b'\x00' + os.urandom(w * 3) for _ in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(rows, 0)) + chunk(b'IEND', b'')
open(work + '/pic.png', 'wb').write(png)
for name, size in (('over.html', 5 * 1024 * 1024), ('exact.html', 4 * 1024 * 1024)):
    body = b'<p>' + b'a' * (size - 7) + b'</p>'
    assert len(body) == size
    open(work + '/' + name, 'wb').write(body)
PY

start_demo() {
  : >"$out"
  "$demo" --copy-file "$work/big.txt" --copy-png "$work/pic.png" --paste-out "$work/pasted.txt" \
    --read-out "$work/read.html" --secret-seconds 3 >>"$out" 2>"$work/run.err" &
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

# 3b. A PNG copied here is read back by xclip byte for byte.
xdotool key --window "$id" F5
wait_for 10 '"copied png"' || fail "F5 didn't copy the PNG"
for _ in $(seq 50); do
  clip -t image/png >"$work/read.png"
  cmp -s "$work/pic.png" "$work/read.png" && break
  sleep 0.2
done
cmp -s "$work/pic.png" "$work/read.png" || fail "xclip read $(stat -c %s "$work/read.png") bytes of PNG, not the copy"
grep -qxF image/png <<<"$(clip -t TARGETS)" || fail "the PNG copy doesn't offer image/png"

# 3b'. Three files copied here: one URI each, encoded from their bytes, for file managers too.
xdotool key --window "$id" F8
wait_for 10 '"copied files"' || fail "F8 didn't copy the files"
clip_is "three files" -t UTF8_STRING || fail "the files' text reads $(clip -t UTF8_STRING)"
[ "$(clip -t text/uri-list | tr -d '\r')" = "$(printf 'file:///tmp/drag%%20one.txt\nfile:///tmp/c%%FF.bin\nfile:///tmp/plain')" ] ||
  fail "text/uri-list reads $(clip -t text/uri-list)"
[ "$(clip -t x-special/gnome-copied-files)" = "$(printf 'copy\nfile:///tmp/drag%%20one.txt\nfile:///tmp/c%%FF.bin\nfile:///tmp/plain')" ] ||
  fail "x-special/gnome-copied-files reads $(clip -t x-special/gnome-copied-files)"

# 3c. A handler reads the whole clipboard: HTML past 4 MiB is left out and the text kept;
# exactly 4 MiB arrives whole.
reads=0
read_is() { # EXPECTED-LINE WHAT
  reads=$((reads + 1))
  xdotool key --window "$id" F6
  for _ in $(seq 150); do
    [ "$(grep -cF '"event":"read"' "$out")" -ge $reads ] && break
    sleep 0.1
  done
  local got
  got=$(grep -F '"event":"read"' "$out" | sed -n "${reads}p")
  [ "$got" = "$1" ] || fail "$2: the read gave ${got:-nothing}"
}
offer() { # TEXT_FILE HTML_FILE: another program copies them; its pid is in $offered
  "$peer" offer "$1" "$2" >"$work/offer.out" &
  offered=$!
  pids+=($offered)
  for _ in $(seq 50); do grep -q ready "$work/offer.out" && break; sleep 0.1; done
}
printf 'kept text' >"$work/kept.txt"
head -c 1048576 /dev/zero | tr '\0' b >"$work/b.txt"
printf '<p>b</p>' >"$work/small.html"
offer "$work/kept.txt" "$work/over.html"
first=$offered
read_is '{"event":"read","text":9,"html":-1,"image":-1,"files":0,"own":false}' "5 MiB of HTML"
# The first owner's transfer was given up midway, and it still sends a step whenever it sees
# its property deleted: the next owner's answer, itself in steps, must not take them in.
offer "$work/b.txt" "$work/small.html"
read_is '{"event":"read","text":1048576,"html":8,"image":-1,"files":0,"own":false}' "a read after an abandoned transfer"
kill "$first" "$offered"
offer "$work/kept.txt" "$work/exact.html"
rm -f "$work/read.html"
read_is '{"event":"read","text":9,"html":4194304,"image":-1,"files":0,"own":false}' "4 MiB of HTML"
cmp -s "$work/read.html" "$work/exact.html" || fail "the 4 MiB of HTML changed on the way"
kill "$offered"
# The program's own rich copy, read back while it is still on the clipboard, is known as its
# own; once another program copies the same, it is not.
xdotool key --window "$id" F7
wait_for 10 '"copied pill"' || fail "F7 didn't copy"
clip_is "pill here" -t UTF8_STRING || fail "the pill copy reads $(clip -t UTF8_STRING)"
read_is '{"event":"read","text":9,"html":36,"image":-1,"files":0,"own":true}' "the program's own rich copy"
"$peer" offer <(printf 'pill here') <(printf '<span data-pill="p">pill</span> here') >"$work/offer.out" &
offered=$!
pids+=($offered)
for _ in $(seq 50); do grep -q ready "$work/offer.out" && break; sleep 0.1; done
read_is '{"event":"read","text":9,"html":36,"image":-1,"files":0,"own":false}' "another program's copy of the same"
kill "$offered"

# 4. Another program's text pasted into the focused field.
xdotool key --window "$id" Tab
own "from xclip"
xdotool key --window "$id" ctrl+v
wait_for 10 '"field":"from xclip"' || fail "the field didn't take xclip's text: $(grep field "$out" | tail -1)"
# The field's selection is the primary selection; a middle press there pastes another's.
xdotool key --window "$id" ctrl+a
for _ in $(seq 50); do
  [ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = "from xclip" ] && break
  sleep 0.1
done
[ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = "from xclip" ] ||
  fail "the selected text isn't the primary selection: $(timeout 5 xclip -o -selection primary 2>&1)"
xdotool key --window "$id" End
printf ' mid' | xclip -i -selection primary
xdotool mousemove --window "$id" 200 40 click 2
wait_for 10 '"field":"from xclip mid"' || fail "a middle press didn't paste the primary selection: $(grep field "$out" | tail -1)"
# Another program's rich copy that holds only HTML: the field takes the HTML's text, its
# paragraphs side by side.
printf '<p>from</p><p><b>html</b> only</p>' | xclip -i -selection clipboard -t text/html
xdotool key --window "$id" ctrl+a ctrl+v
wait_for 10 '"field":"from html only"' || fail "an HTML-only clipboard pasted $(grep field "$out" | tail -1)"

# 5. A secret (three seconds, so a loaded machine still reads it): offered with the password
# hint, then gone.
gone() { # SECONDS: the clipboard empties within them
  for _ in $(seq $(($1 * 10))); do
    [ -z "$(clip -t UTF8_STRING)" ] && return 0
    sleep 0.1
  done
  return 1
}
xdotool key --window "$id" F3
wait_for 10 '"copied secret"' || fail "F3 didn't copy"
clip_is "s3cret" -t UTF8_STRING || fail "the secret reads $(clip -t UTF8_STRING)"
[ "$(clip -t x-kde-passwordManagerHint)" = secret ] || fail "the secret has no password hint"
gone 10 || fail "the secret outlived its expiry: $(clip -t UTF8_STRING)"
wait_for 5 '"secret cleared"' || fail "the expired secret wasn't told cleared: $(grep secret "$out")"
# Replaced by another program before it expires: that program's text stays.
: >"$out"
xdotool key --window "$id" F3
wait_for 10 '"copied secret"' || fail "F3 didn't copy again"
clip_is "s3cret" -t UTF8_STRING || fail "the second secret reads $(clip -t UTF8_STRING)"
own "mine"
wait_for 5 '"secret gone"' || fail "the replaced secret wasn't told gone: $(grep secret "$out")"
sleep 4
[ "$(clip -t UTF8_STRING)" = mine ] || fail "the expiry took another program's copy: $(clip -t UTF8_STRING)"

# 6. An owner that never answers: no paste, and the window goes on taking keys meanwhile.
"$peer" silent >"$work/peer.out" &
pids+=($!)
silent=$!
for _ in $(seq 50); do grep -q ready "$work/peer.out" && break; sleep 0.1; done
xdotool key --window "$id" ctrl+a BackSpace
# Three pastes keep the worker waiting three seconds; the window takes keys meanwhile.
xdotool key --window "$id" ctrl+v ctrl+v ctrl+v
xdotool type --window "$id" --delay 30 "ok"
wait_for 2 '"field":"ok"' || fail "typing waited for the silent owner: $(grep field "$out" | tail -1)"
# A handler's read of the silent owner hears, after the pastes' waits and its own, that
# nothing came.
xdotool key --window "$id" F6
wait_for 10 '"event":"read failed","error":"the clipboard'"'"'s owner didn'"'"'t answer"' ||
  fail "the handler's read of a silent owner got no answer: $(grep read "$out" | tail -1)"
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
echo "clipboard: targets, HTML charset, 10 MiB both ways, a PNG, HTML's limit, field paste, secrets, a silent owner, the manager"
