#!/usr/bin/env bash
# The install step into a throw-away prefix whose name needs quoting in a desktop entry: the
# program's folder with its signed listing, the tool and the program on PATH, the desktop entry
# (desktop-file-validate), the icons at the theme's sizes from the program's own icon; the
# installed program's window under Xvfb with the entry's StartupWMClass as its class and the
# same icon; a second install over the first; and the uninstall leaving the prefix, with the
# files of others in it, as it was.
#   desktop_install_test.sh CMAKE BUILD_DIR ICON_PNG
. "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 icon=$3
export TMPDIR="$work" XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"
unset KESTRIN_DISABLE_UPDATES KESTRIN_RELEASE_SECRET KESTRIN_DATA_DIR DESTDIR

prefix="$work/my pre\$fix (test)"
bundle="$prefix/lib/kestrin/Kestrin Dev.app"
entry="$prefix/share/applications/kestrin-desktop.desktop"
# Somebody else's files already in the prefix stay where they are.
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo other >"$prefix/bin/other-tool"
echo other >"$prefix/share/applications/other.desktop"
listing() { (cd "$prefix" && find . -printf '%p %y %m %l\n' | sort); }
before=$(listing)

install_kestrin() { "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install: $(cat "$work/install.log")"; }
install_kestrin

# The program's one folder, its tool beside it, and its signed listing.
for f in Info.json bin/kestrin-desktop bin/kestrin Signature/manifest.json Signature/manifest.sig; do
  [ -f "$bundle/Contents/$f" ] || fail "the installed tree lacks Contents/$f"
done
grep -q '"identifier":"org.kestrin-srs.desktop"' "$bundle/Contents/Info.json" || fail "Info.json: $(cat "$bundle/Contents/Info.json")"
for f in bin/kestrin-desktop bin/kestrin Info.json share/icons/hicolor/48x48/apps/kestrin-desktop.png; do
  grep -qF "\"path\": \"$f\"" "$bundle/Contents/Signature/manifest.json" || fail "the signed listing doesn't list $f"
done
# On PATH through links into the folder, which an update replaces whole.
for p in kestrin kestrin-desktop; do
  [ "$(readlink "$prefix/bin/$p")" = "../lib/kestrin/Kestrin Dev.app/Contents/bin/$p" ] ||
    fail "bin/$p: $(readlink "$prefix/bin/$p")"
done
[ "$(PATH="$prefix/bin:$PATH" kestrin --version)" = "kestrin 0.0.0-dev-6" ] || fail "kestrin on PATH"
# The tool finds the program beside it, with no other on PATH, and starts it as the core's host.
PATH="$prefix/bin:/usr/bin:/bin" kestrin status >"$work/status.out" 2>&1 || fail "kestrin status: $(cat "$work/status.out")"
[ -S "$KESTRIN_HOME/core.sock" ] && [ -e "$KESTRIN_HOME/app.log" ] ||
  fail "kestrin ran its command without starting the installed program"
"$prefix/bin/kestrin" shutdown >/dev/null || fail "kestrin shutdown"

# The icons: RGBA at each size, transparent in the corner and opaque in the middle, the largest
# the program's own icon at half its size (within a filter's smoothing of its edges).
python3 - "$prefix/share/icons/hicolor" "$icon" <<'PY' || fail "icons"
import subprocess, sys
def rgba(path):
    data = subprocess.run(["pngtopam", "-alphapam", path], check=True, capture_output=True).stdout
    head, pixels = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
    assert fields[b"TUPLTYPE"] == b"RGB_ALPHA", fields
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), pixels
for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
    path = f"{sys.argv[1]}/{size}x{size}/apps/kestrin-desktop.png"
    with open(path, "rb") as f:
        head = f.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[25] == 6, f"{path}: not an RGBA PNG"
    w, h, px = rgba(path)
    assert (w, h) == (size, size), f"{path}: {w} x {h}"
    assert px[3] == 0, f"{path}: the corner isn't transparent"
    middle = ((size // 2) * size + size // 2) * 4
    assert px[middle + 3] == 255, f"{path}: the middle isn't opaque"
w, h, big = rgba(sys.argv[2])
_, _, half = rgba(f"{sys.argv[1]}/512x512/apps/kestrin-desktop.png")
off, count = 0, 0
for y in range(0, 512, 4):
    for x in range(0, 512, 4):
        i = (y * 512 + x) * 4
        if half[i + 3] < 255:
            continue
        for c in range(3):
            box = sum(big[((2 * y + dy) * w + 2 * x + dx) * 4 + c] for dy in (0, 1) for dx in (0, 1)) / 4
            off += abs(half[i + c] - box)
            count += 1
assert off / count <= 2, f"the 512 icon differs from the program's icon by {off / count} on average"
PY

# The desktop entry.
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "Kestrin Dev" ] || fail "Name: $(key Name)"
[ -n "$(key Comment)" ] || fail "no Comment"
[ "$(key Icon)" = kestrin-desktop ] || fail "Icon: $(key Icon)"
[ "$(key Categories)" = "Education;" ] || fail "Categories: $(key Categories)"
[ "$(key StartupWMClass)" = kestrin-desktop ] || fail "StartupWMClass: $(key StartupWMClass)"
grep -q '^StartupNotify=' "$entry" && fail "StartupNotify, which the program doesn't answer"
# Exec as a launcher reads it: string escapes first, then the quoting of arguments.
exec_program=$(python3 - "$(key Exec)" <<'PY'
import re, sys
value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), sys.argv[1])
# One argument: bare, or in double quotes where a backslash escapes " ` $ and itself.
m = re.fullmatch(r'"((?:[^"`$\\]|\\["`$\\])*)"', value)
print(re.sub(r'\\(.)', r"\1", m[1]) if m else value)
PY
) || fail "Exec: $(key Exec)"
[ "$exec_program" = "$prefix/bin/kestrin-desktop" ] || fail "Exec names $exec_program"
[ "$(key TryExec)" = "$prefix/bin/kestrin-desktop" ] || fail "TryExec: $(key TryExec)"

# The installed program, started as the entry starts it, and a copy of it under another name:
# each window has the entry's class and the program's own icon.
window_matches() {
  local id=$1 class
  class=$(xprop -id "$id" WM_CLASS)
  [ "$class" = 'WM_CLASS(STRING) = "kestrin-desktop", "kestrin-desktop"' ] || fail "$2: $class"
  icon_is() { xprop -id "$id" -f _NET_WM_ICON 32c ' = $0 x $1' _NET_WM_ICON | grep -q ' = 1024 x 1024$'; }
  wait_for 20 icon_is || fail "$2: no 1024 x 1024 icon"
  xprop -len 100000000 -id "$id" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$work/icon.txt"
  python3 - "$work/icon.txt" "$icon" <<'PY' || fail "$2: its icon isn't the program's"
import subprocess, sys
values = [int(v) for v in open(sys.argv[1]).read().split("=", 1)[1].split(",")]
data = subprocess.run(["pngtopam", "-alphapam", sys.argv[2]], check=True, capture_output=True).stdout
pixels = data.split(b"ENDHDR\n", 1)[1]
argb = [pixels[i + 3] << 24 | pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2] for i in range(0, len(pixels), 4)]
assert values[:2] == [1024, 1024] and values[2:] == argb, "the pixels differ"
PY
}
for run in installed renamed; do
  program="$exec_program"
  if [ $run = renamed ]; then
    cp "$bundle/Contents/bin/kestrin-desktop" "$work/renamed"
    program="$work/renamed"
  fi
  desktop="$program"
  start_desktop --fixtures lived-in
  win=$(window_of $app) || fail "$run: no window"
  window_matches "$win" $run
  kill "$app"
  wait_gone "$app" >/dev/null
done

# A second install over the first replaces it, and its uninstall still removes it all.
install_kestrin
[ -f "$bundle/Contents/bin/kestrin-desktop" ] || fail "the second install"
"$prefix/lib/kestrin/uninstall" || fail "the uninstall failed"
after=$(listing)
[ "$after" = "$before" ] || fail "the uninstall left the prefix changed: $(diff <(echo "$before") <(echo "$after"))"
echo "desktop install: tree, entry, icons, window class and icon, reinstall and uninstall as expected"
