#!/bin/sh
# kestrin-desktop's frame times over the whole-program window run, measured by hand (not run by
# CI): app/tests/window/desktop_whole_run_test.sh (10,000 cards in 200 decks; decks, a card
# added and edited, 20 answers, a cram, settings) with the program held to one core and
# lavapipe to one thread (the script, xdotool and the tool are not held). The figures are the
# test's own summary of the window's "frame-times" over the presented frames:
# the build (view, layout, paint: the runtime on the CPU) and the render (recording, submitting
# and presenting the GPU's work, which lavapipe draws on the CPU), p50, p99 and the worst.
#
#   bench/desktop_whole_run.sh [build-dir] [core] [runs]     # default: build, core 3, 3 runs
#
# Figures on the shared 8-core development machine (a VM), the program on core 3, 2026-12-16
# 04:04 at load 12-15, three runs of 235-319 presented frames (ms):
#   build:  p50 1.26-2.19, p99 25.9-41.1, worst 179-360
#   render: p50 63.6-105, p99 335-380, worst 553-611
# The test as CI runs it (not held, lavapipe with two threads) at load 4-10: 269 frames, build
# p50 1.72, p99 32.9, worst 222; render p50 53.3, p99 296, worst 488.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
core=${2:-3}
runs=${3:-3}
for exe in app/kestrin-desktop cli/kestrin core/make-library; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe; build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test starts the program it is given; this one holds it to the core (exec keeps the pid
# the test waits on).
printf '#!/bin/sh\nexec taskset -c %s "%s" "$@"\n' "$core" "$build/app/kestrin-desktop" >"$work/desktop"
chmod +x "$work/desktop"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1
for run in $(seq "$runs"); do
  echo "run $run:"
  "$here/app/tests/window/desktop_whole_run_test.sh" "$work/desktop" "$build/cli/kestrin" \
    "$build/core/make-library" "$here/app/tests/window/golden" "$work"
done
