#!/bin/sh
# kit-gallery's headless runs as its GPU tests start them, measured by hand (not run by CI): each
# page for one second at 10 frames a second with its tree written out, once with a snapshot of
# the last frame and once without. Prints the CPU time (user + sys, lavapipe's drawing included)
# of each kind of run over the pages, min / median / max of the rounds. With a second build
# folder, its kit-gallery runs in turn with the first's (a round of each, then the next), so
# both meet the same load.
#
#   bench/headless_runs.sh [build-dir] [cores] [rounds] [other-build-dir]
#   # default: build, cores 5, 5 rounds, no other build
#
# Figures on the shared 8-core development machine, cores 2-7 at load 26-34, 2026-12-18, 3
# rounds (30 runs of each kind), lavapipe with two threads and the validation layer, this build
# against the one that drew every frame, min / median / max:
#   with a snapshot:  0.27 / 0.35 / 0.43 s (was 1.17 / 1.54 / 2.71)
#   without:          0.08 / 0.10 / 0.11 s (was 1.12 / 1.50 / 2.68)
set -eu
build=${1:-build} cores=${2:-5} rounds=${3:-5} other=${4:-}
pages="buttons fields toggles rolling overlays dialog markdown-code markdown-table markdown-stream menus"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
export QUARN_GPU_VALIDATION=${QUARN_GPU_VALIDATION:-1} LP_NUM_THREADS=${LP_NUM_THREADS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpu BUILD SNAP: the CPU seconds of one run per page, one line per page.
cpu() {
  for page in $pages; do
    snap=""
    [ "$2" = snap ] && snap="--snap $work/$page.png"
    /usr/bin/time -f "%U %S" -o "$work/time" taskset -c "$cores" "$1/quarn/kit/gallery/kit-gallery" \
      --scene "$page" --fps 10 --theme light --at 1 --tree "$work/$page.json" $snap >/dev/null 2>&1
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
  done
}

for round in $(seq "$rounds"); do
  for b in "$build" $other; do
    for kind in snap none; do
      tag=$(echo "$b" | tr '/' '_')
      cpu "$b" "$kind" >>"$work/$tag.$kind"
    done
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for b in "$build" $other; do
  tag=$(echo "$b" | tr '/' '_')
  for kind in snap none; do
    sort -n "$work/$tag.$kind" | awk -v b="$b" -v k="$kind" '{ v[NR] = $1 }
      END { printf "%s, %s: a run %.2f / %.2f / %.2f s of CPU (min / median / max of %d)\n",
            b, k == "snap" ? "with a snapshot" : "without", v[1], v[int((NR + 1) / 2)], v[NR], NR }'
  done
done
