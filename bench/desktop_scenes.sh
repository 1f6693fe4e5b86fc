#!/bin/sh
# kestrin-desktop's demo scenes drawn headless, measured by hand (not run by CI): for each of
# the 30 scenes, the whole process of `kestrin-desktop --scene NAME --snap FILE` as the scene
# test runs it (1040 × 680, "grid-narrow" 700 × 680, scale 1, snapshot at 1 s on 10 frames a
# second, the tree written too), the program held to one core and lavapipe to one thread,
# without the validation layer. A run is start-up, the GPU device, the scene's own commands on
# the sample data, 11 frames, the PNG and the tree. Prints each scene's median and fastest of
# RUNS runs, in ms.
#
#   bench/desktop_scenes.sh [build-dir] [core] [runs]     # default: build, core 3, 3 runs
#
# Figures on the shared 8-core development machine (a VM), the program on core 3, lavapipe with
# one thread, 2026-12-16 03:59 at load 12-15, median of 3 runs in ms:
#   first-run 3,774, review-front 3,125, review-revealed 2,820, review-graded 3,465,
#   review-full-width 3,170, review-editing 3,440, review-delete 3,952, review-move 3,270,
#   cram 4,239, cram-done 4,064, shortcuts 5,403, inbox 3,609, inbox-revealed 3,850, grid 4,470,
#   grid-selected 3,854, grid-narrow 7,196, list 4,685, column 4,801, history 3,488,
#   history-new 3,140, view-menu 4,056, sort-menu 3,755, search 2,429, deck-menu 2,477,
#   connecting 2,299, editor 3,705, editor-separate 3,693, tag-menu 3,426, empty 1,705,
#   settings 2,307; all 90 runs: median 3,603, from 1,661 to 7,412.
set -eu

build=$(cd "${1:-build}" && pwd)
core=${2:-3}
runs=${3:-3}
[ -x "$build/app/kestrin-desktop" ] || { echo "no $build/app/kestrin-desktop; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home" TZ=UTC
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1

/usr/bin/python3 - "$build/app/kestrin-desktop" "$core" "$runs" "$work" <<'PY'
import os, statistics, subprocess, sys, time

desktop, core, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
listed = subprocess.run([desktop, "--list-scenes"], capture_output=True, text=True, check=True)
scenes = listed.stdout.split()
# The scene test's fixed date (sample data is made "now"), the monotonic clock running on.
env = dict(os.environ, LD_PRELOAD="/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
           FAKETIME="2026-03-10 12:00:00", DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
every = []
print(f"{'scene':18} {'median':>8} {'fastest':>8}")
for scene in scenes:
    size = "700x680" if scene == "grid-narrow" else "1040x680"
    times = []
    for _ in range(runs):
        cmd = ["taskset", "-c", core, desktop, "--scene", scene, "--snap", f"{work}/snap.png", "--scale", "1",
               "--size", size, "--at", "1", "--fps", "10", "--tree", f"{work}/tree.json"]
        t0 = time.monotonic()
        subprocess.run(cmd, check=True, env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.monotonic() - t0) * 1000)
    every += times
    print(f"{scene:18} {statistics.median(times):8.0f} {min(times):8.0f}")
print(f"all {len(scenes)} scenes: median {statistics.median(every):.0f} ms, "
      f"from {min(every):.0f} to {max(every):.0f} ms")
PY
