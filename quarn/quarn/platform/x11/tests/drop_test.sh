#!/usr/bin/env bash
# Files dragged onto the clipboard demo's window by a small XDND source, on a display of its own:
# the window hears the drag enter with the files, move, go and drop, in that order, at the points
# the source moved to; the source hears the copy accepted. A move-only drag is refused and
# reaches nothing, as is dragged text; a drag that leaves ends with an exit. Image data and a file saved on request
# land in the private drops folder: two cat.png as cat.png and cat 2.png, PNG before TIFF,
# TIFF converted, the saved file where the source wrote it (saved text hovers as File.txt).
#   drop_test.sh DEMO SOURCE
set -uo pipefail
demo=$1
source=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

out="$work/run.out"
wait_for() { await "$out" "$1" -F "$2"; } # SECONDS PATTERN
drops() { grep -F '"event":"drop"' "$out" | sed -E 's/.*"stage":"([a-z]+)".*/\1/' | tr '\n' ' '; }

# The drops folder goes under a runtime folder of the test's own.
export XDG_RUNTIME_DIR="$work/rt"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
drops_dir="$XDG_RUNTIME_DIR/quarn-drops"
"$demo" >>"$out" 2>"$work/run.err" &
pid=$!
pids+=($pid)
wait_for 30 '"event":"frame","n":1' || fail "no first frame"
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$out" | grep -oE '0x[0-9a-f]+')
wait_for 10 '"event":"created"' || true
sleep 0.5 # the worker marks the window as a drop target just after it is made

# 1. A copy: enter with both paths, moves, the drop at the last point.
"$source" "$id" copy drop 20,30 40,50 60,70 -- "/tmp/a.png" "/tmp/deck one/b.md" >"$work/src.out" ||
  fail "the source failed: $(cat "$work/src.out")"
[ "$(grep -c 'status accept=1 action=XdndActionCopy' "$work/src.out")" = 3 ] ||
  fail "positions weren't accepted as copies: $(cat "$work/src.out")"
grep -qx 'finished accepted=1 action=XdndActionCopy' "$work/src.out" || fail "the drop wasn't finished: $(cat "$work/src.out")"
wait_for 10 '"stage":"drop"' || fail "the window heard no drop: $(drops)"
grep -qF '"stage":"enter","paths":["/tmp/a.png","/tmp/deck one/b.md"],"x":20,"y":30' "$out" ||
  fail "the enter didn't carry the files at its point: $(grep -F '"stage":"enter"' "$out")"
grep -qF '"stage":"drop","paths":["/tmp/a.png","/tmp/deck one/b.md"],"x":60,"y":70' "$out" ||
  fail "the drop didn't carry the files at the last point: $(grep -F '"stage":"drop"' "$out")"
[[ "$(drops)" =~ ^enter\ (over\ )+exit\ drop\ $ ]] || fail "the steps came as: $(drops)"

# 2. A move-only drag is refused at every position and reaches nothing.
: >"$out"
"$source" "$id" move drop 20,30 -- "/tmp/a.png" >"$work/src.out" || fail "the move source failed"
grep -qx 'status accept=0 action=none' "$work/src.out" || fail "a move was accepted: $(cat "$work/src.out")"
grep -qx 'finished accepted=0 action=none' "$work/src.out" || fail "a refused drop finished as taken: $(cat "$work/src.out")"
sleep 0.3
[ -z "$(drops)" ] || fail "a refused drag reached the window: $(drops)"

# 2b. Dragged text, with no file or image among it, is no drop: refused, and unheard.
printf 'some words' >"$work/words.txt"
"$source" --offer "text/plain=$work/words.txt" --offer "UTF8_STRING=$work/words.txt" "$id" copy drop 20,30 -- \
  >"$work/src.out" || fail "the text source failed"
grep -qx 'status accept=0 action=none' "$work/src.out" || fail "a text drag was accepted: $(cat "$work/src.out")"
grep -qx 'finished accepted=0 action=none' "$work/src.out" || fail "a text drop finished as taken: $(cat "$work/src.out")"
sleep 0.3
[ -z "$(drops)" ] || fail "a text drag reached the window: $(drops)"

# 3. A drag that leaves: enter (and the move there), then exit.
"$source" "$id" private leave 20,30 -- "/tmp/c" >"$work/src.out" || fail "the leaving source failed"
grep -qx 'status accept=1 action=XdndActionPrivate' "$work/src.out" || fail "a private drag was refused: $(cat "$work/src.out")"
wait_for 10 '"stage":"exit"' || fail "no exit after the leave: $(drops)"
[[ "$(drops)" =~ ^enter\ (over\ )*exit\ $ ]] || fail "the leaving drag came as: $(drops)"

# 4. Image data: named after the browser's URL, numbered when the name is taken, in a 0700 folder.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 1, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00\x00\x00\xff')) + chunk(b'IEND', b'')
open(work + '/cat.png', 'wb').write(png)
# Two RGB pixels, uncompressed, one strip: the directory follows the pixels.
pixels = b'\xff\x00\x00\x00\x00\xff'
entries = [(256, 3, 1, 2), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
           (273, 4, 1, 8), (277, 3, 1, 3), (278, 3, 1, 1), (279, 4, 1, len(pixels))]
ifd = struct.pack('<H', len(entries)) + b''.join(
    struct.pack('<HHI', t, k, n) + (struct.pack('<HH', v, 0) if k == 3 else struct.pack('<I', v))
    for t, k, n, v in entries) + struct.pack('<I', 0)
open(work + '/cat.tiff', 'wb').write(b'II' + struct.pack('<HI', 42, 8 + len(pixels)) + pixels + ifd)
open(work + '/moz', 'wb').write('https://example.org/pics/cat.png?s=2\nA cat'.encode('utf-16-le'))
open(work + '/notes.src', 'wb').write(b'saved on request\n')
PY
dropped() { grep -F '"stage":"drop"' "$out" | tail -1 | sed -E 's/.*"paths":\["([^"]*)"\].*/\1/'; }
for name in cat.png "cat 2.png"; do
  : >"$out"
  "$source" --offer "text/x-moz-url=$work/moz" --offer "image/png=$work/cat.png" "$id" copy drop 20,30 -- \
    >"$work/src.out" || fail "the image source failed: $(cat "$work/src.out")"
  wait_for 10 '"stage":"drop"' || fail "no drop of image data: $(drops)"
  grep -qF '"stage":"enter","paths":["Image.png"]' "$out" || fail "the enter didn't name the image: $(drops)"
  [ "$(dropped)" = "$drops_dir/$name" ] || fail "the image landed as $(dropped), not $name"
  cmp -s "$drops_dir/$name" "$work/cat.png" || fail "$name isn't the dragged bytes"
done
[ "$(stat -c %a "$drops_dir")" = 700 ] || fail "the drops folder is open to others: $(stat -c %a "$drops_dir")"
# PNG wins over TIFF, whatever the order offered; TIFF alone is written as PNG.
: >"$out"
"$source" --offer "image/tiff=$work/cat.tiff" --offer "image/png=$work/cat.png" "$id" copy drop 20,30 -- \
  >"$work/src.out" || fail "the two-format source failed"
wait_for 10 '"stage":"drop"' || fail "no drop of the two formats"
cmp -s "$(dropped)" "$work/cat.png" || fail "the item wasn't written from its PNG: $(dropped)"
: >"$out"
"$source" --offer "image/tiff=$work/cat.tiff" "$id" copy drop 20,30 -- >"$work/src.out" || fail "the TIFF source failed"
wait_for 10 '"stage":"drop"' || fail "no drop of the TIFF: $(cat "$work/src.out")"
[ "$(dropped)" = "$drops_dir/Image 2.png" ] || fail "the TIFF landed as $(dropped)"
[ "$(head -c 8 "$(dropped)" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the TIFF wasn't turned into a PNG"

# 5. A file the source saves on request: one drop, of the file it wrote in the drops folder.
: >"$out"
"$source" --save "notes.txt=$work/notes.src" "$id" copy drop 20,30 -- >"$work/src.out" ||
  fail "the saving source failed: $(cat "$work/src.out")"
grep -qx "saved $drops_dir/notes.txt" "$work/src.out" || fail "the source wasn't told where to save: $(cat "$work/src.out")"
wait_for 10 '"stage":"drop"' || fail "no drop of the saved file"
[ "$(grep -cF '"stage":"drop"' "$out")" = 1 ] || fail "the saved file dropped more than once"
[ "$(dropped)" = "$drops_dir/notes.txt" ] || fail "the saved file dropped as $(dropped)"
cmp -s "$drops_dir/notes.txt" "$work/notes.src" || fail "the saved file's bytes differ"
grep -qx 'finished accepted=1 action=XdndActionCopy' "$work/src.out" || fail "the save wasn't finished"
# Text saved on request under a name without an extension hovers as a text file.
: >"$out"
"$source" --offer "text/plain=$work/notes.src" --save "notes=$work/notes.src" "$id" copy drop 20,30 -- \
  >"$work/src.out" || fail "the text-saving source failed: $(cat "$work/src.out")"
wait_for 10 '"stage":"drop"' || fail "no drop of the saved text"
grep -qF '"stage":"enter","paths":["File.txt"]' "$out" || fail "the saved text hovered as: $(grep -F '"stage":"enter"' "$out")"
[ "$(dropped)" = "$drops_dir/notes" ] || fail "the saved text dropped as $(dropped)"

! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
kill -TERM $pid
wait $pid || fail "SIGTERM: status $?"
echo "drops: enter with files, moves and the drop at their points; a move refused; a leave ends with an exit; images, TIFF and a saved file in the drops folder"
