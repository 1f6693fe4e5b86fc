#!/bin/sh
# kestrin-desktop's window under Xvfb, measured by hand (not run by CI): frame times while the
# wheel scrolls the cards grid of a deck of 2,000 generated cards (the screen lists 500 of them,
# 167 rows), the program held to one core. The window's "frame-times" (KESTRIN_DESKTOP_DUMP)
# give each frame's build (view, memo, layout, paint to instances) and rendering (lavapipe, on
# the CPU: reported, not an aim) and the time between presented frames; the figures are over
# the frames presented while the notches arrive, 40 a second.
#
#   bench/desktop_wheel.sh [build-dir] [core]     # default: build, core 3
#
# Figures on the shared 8-core development machine, lavapipe with one thread, the program on
# core 7, 2026-12-16 at load 45-50 (a CI run and five builds beside it): 800 notches in 23 s
# moved the grid to its end (28,934 points) in 35 presented frames; build p50 9.1 ms, p99
# 97 ms; rendering p50 550 ms, p99 1,660 ms; between frames p50 589 ms, p99 1,745 ms. The
# window draws what the wheel reached at each frame, so a slow frame skips rows, not notches.
# 2026-12-16 at load 7-8.6, two runs (cores 3 and 5): 800 notches in 21 s moved the grid to its
# end (27,506 points) in 72 and 58 presented frames; build p50 11.3 / 11.1 ms, p99 23 / 31 ms;
# rendering p50 216 / 330 ms, p99 554 / 487 ms; between frames p50 245 / 354 ms, p99 583 /
# 517 ms. Lavapipe's one thread is the frame; the build is a few percent of it.
set -eu

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
core=${2:-3}
for exe in app/kestrin-desktop core/make-library; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe; build first" >&2; exit 1; }
done
if [ -z "${KESTRIN_BENCH_DISPLAY:-}" ]; then
  KESTRIN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$core"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" TMPDIR="$work" KESTRIN_HOME="$work/home"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1
"$build/core/make-library" "$KESTRIN_HOME" --cards 10000 --decks 200 --first-deck 2000 >/dev/null

PYTHONPATH="$bench" python3 - "$build" "$core" "$work" <<'PY'
import os, statistics, subprocess, sys, time

from desktop_tree import find_key, wait

build, core, work = sys.argv[1:4]
dump = f"{work}/dump"
os.makedirs(dump)


def grid():
    return find_key(dump, "grid-scroll")


def times():
    out = []
    for line in open(f"{dump}/frame-times"):
        kind, at, build_ms, render_ms = line.split()
        out.append((kind, float(at), float(build_ms), float(render_ms)))
    return out


env = dict(os.environ, KESTRIN_DESKTOP_DUMP=dump)
proc = subprocess.Popen(["taskset", "-c", core, f"{build}/app/kestrin-desktop"], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
box = wait(grid)
win = wait(lambda: subprocess.run(["xdotool", "search", "--pid", str(proc.pid), "--name", "^Kestrin Dev$"],
                                  capture_output=True, text=True).stdout.split())[-1]
time.sleep(3)
x, y, w, h = box["rect"]
subprocess.run(["xdotool", "mousemove", "--window", win, str(int(x + w / 2)), str(int(y + h / 2))], check=True)
time.sleep(1)
start = len(times())
t0 = time.monotonic()
subprocess.run(["xdotool", "click", "--repeat", "800", "--delay", "25", "5"], check=True)
wheel_s = time.monotonic() - t0
time.sleep(2)
offset = grid().get("scroll", [0, 0])[1]
frames = [f for f in times()[start:] if f[0] == "presented"]
subprocess.run(["kill", str(proc.pid)])
proc.wait(60)

def pct(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(q * len(xs)))]

builds = [f[2] for f in frames]
renders = [f[3] for f in frames]
gaps = [(b[1] - a[1]) * 1000 for a, b in zip(frames, frames[1:])]
print(f"800 notches in {wheel_s:.1f} s; the grid moved to {offset:.0f} points; {len(frames)} frames presented")
for name, xs in (("build", builds), ("render", renders), ("between frames", gaps)):
    if xs:
        print(f"  {name}: p50 {pct(xs, 0.5):.2f} ms, p99 {pct(xs, 0.99):.2f} ms, max {max(xs):.2f} ms")
PY
