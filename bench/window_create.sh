#!/bin/sh
# A window's creation under Xvfb on lavapipe, measured by hand (not run by CI): from the window
# host's call to the window's configured surface, as `quarn-window-demo lines --timing` reports
# it, for the process's first window (a cold GPU device) and for windows made again after a
# release while another holder keeps the shared GPU alive (no second device). The demo is held
# to one core.
#
#   bench/window_create.sh [build-dir] [core] [rounds]   # default: build, core 5, 10 rounds
#
# Figures on the shared 8-core development machine (a VM), lavapipe with one thread, the demo on
# core 5, 2026-12-16 06:27 at load 20-22:
#   cold, the first window of a process: median 519 ms (406-809 over 5 processes), most of it
#     the Vulkan instance and lavapipe device;
#   shared GPU, re-created after a release: median 7.4 ms (3.9-51 over 50 windows), no second
#     device.
set -eu

build=$(cd "${1:-build}" && pwd)
core=${2:-5}
rounds=${3:-10}
demo="$build/quarn/quarn/platform/x11/quarn-window-demo"
[ -x "$demo" ] || { echo "no $demo: build quarn-window-demo first" >&2; exit 1; }

if [ -z "${QUARN_BENCH_DISPLAY:-}" ]; then
  QUARN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
export LP_NUM_THREADS=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One process: show, then `rounds` hide/show cycles of a released window; prints create_ms lines.
run() {
  {
    echo '{"do":"show"}'
    sleep 1
    i=0
    while [ "$i" -lt "$1" ]; do
      echo '{"do":"hide"}'
      sleep 0.3
      echo '{"do":"show"}'
      sleep 0.5
      i=$((i + 1))
    done
    echo '{"do":"quit"}'
  } | taskset -c "$core" "$demo" lines --timing --release --keep-gpu --hidden 2>>"$work/err" |
    sed -n 's/.*"create_ms":\([0-9.]*\).*/\1/p'
}

median() { sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]; else print "none"}'; }

: >"$work/cold"
: >"$work/warm"
p=0
while [ "$p" -lt 5 ]; do
  run "$rounds" >"$work/one"
  head -n 1 "$work/one" >>"$work/cold"
  tail -n +2 "$work/one" >>"$work/warm"
  p=$((p + 1))
done
echo "cold (first window of a process): median $(median <"$work/cold") ms over $(wc -l <"$work/cold") processes;" \
  "all: $(sort -n "$work/cold" | tr '\n' ' ')"
echo "shared GPU (re-created after a release): median $(median <"$work/warm") ms over $(wc -l <"$work/warm") windows;" \
  "min $(sort -n "$work/warm" | head -n 1), max $(sort -n "$work/warm" | tail -n 1)"
[ -s "$work/err" ] && { echo "demo's standard error:"; cat "$work/err"; }
exit 0
