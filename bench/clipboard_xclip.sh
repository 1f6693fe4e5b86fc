#!/bin/bash
# 10 MiB of copied text read by another program: the clipboard demo copies a 10 MiB text file
# (F2) and `xclip -o` reads it back, in INCR steps, from the demo's clipboard worker, which runs
# with the demo held to one core. Measured by hand under Xvfb (not run by CI); prints each of
# nine reads and their median, in ms from starting xclip to its exit.
#
#   bench/clipboard_xclip.sh [build-dir] [core]     # default: build, core 3
#
# Figures on the shared 8-core development machine (a VM), the demo on one core (3 or 5), xclip
# on the next, 2026-12-17 00:11 at load ~15, three runs: medians 66, 79 and 65 ms (reads 47–132
# ms); aim under 500 ms.
set -eu

if [ -z "${QUARN_BENCH_DISPLAY:-}" ]; then
  QUARN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

build=$(cd "${1:-build}" && pwd)
core=${2:-3}
demo="$build/quarn/quarn/platform/x11/quarn-clipboard-demo"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

head -c 7864320 /dev/urandom | base64 -w 100 | head -c 10485760 >"$work/big.txt"
taskset -c "$core" "$demo" --copy-file "$work/big.txt" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 300); do grep -q '"shown","window"' "$work/out" && break; sleep 0.1; done
id=$(grep -oE '"shown","window":"0x[0-9a-f]+"' "$work/out" | grep -oE '0x[0-9a-f]+')
xdotool key --window "$id" F2
for _ in $(seq 100); do grep -q '"copied file"' "$work/out" && break; sleep 0.1; done
# The first read also waits for the worker to take the selection.
for _ in $(seq 50); do
  timeout 10 xclip -o -selection clipboard -t UTF8_STRING >"$work/read" 2>/dev/null || true
  cmp -s "$work/big.txt" "$work/read" && break
  sleep 0.2
done
cmp -s "$work/big.txt" "$work/read" || { echo "xclip never read the 10 MiB back" >&2; exit 1; }

times=()
for _ in $(seq 9); do
  t0=$(date +%s%N)
  taskset -c $((core + 1)) xclip -o -selection clipboard -t UTF8_STRING >"$work/read"
  t1=$(date +%s%N)
  cmp -s "$work/big.txt" "$work/read" || { echo "a read differs" >&2; exit 1; }
  times+=($(((t1 - t0) / 1000000)))
done
echo "reads (ms): ${times[*]}"
printf '%s\n' "${times[@]}" | sort -n | sed -n 5p | sed 's/^/median (ms): /'
