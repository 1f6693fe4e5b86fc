#!/usr/bin/env bash
# A clip plays in a real window, on a display of its own (Xvfb, lavapipe): the demo's scene
# "video" plays video=CLIP through FFmpeg, fitted inside the window. The clip is red for a
# second, then blue for a second, on a loop; the window's centre, read back with xwd, shows
# red and then blue, and red again once the clip loops. A clip that can't be played shows the
# grey placeholder.
#   video_window_test.sh DEMO FFMPEG
set -uo pipefail
demo=$1
ffmpeg=$2
. "$(dirname "$0")/../../../testing/window/harness.sh"

"$ffmpeg" -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "color=c=red:s=320x180:r=30:d=1" -f lavfi -i "color=c=blue:s=320x180:r=30:d=1" \
  -filter_complex "[0][1]concat=n=2:v=1:a=0" -c:v libx264 -g 15 -pix_fmt yuv420p "$work/clip.mp4" ||
  fail "making the clip"
printf 'not a video' >"$work/broken.mp4"

# The colour of the window's centre, "R G B".
centre() {
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null |
    pamcut -left 180 -top 160 -width 1 -height 1 | pnmtoplainpnm | tail -n +4 | xargs
}
# Waits up to 20 s for the centre to be near R G B (within 24 a channel).
shows() {
  local id=$1 want=$2 got=
  for _ in $(seq 200); do
    got=$(centre "$id")
    if [ -n "$got" ] && python3 - "$got" "$want" <<'PY'; then return 0; fi
import sys
got, want = (list(map(int, a.split())) for a in sys.argv[1:])
sys.exit(0 if all(abs(g - w) <= 24 for g, w in zip(got, want)) else 1)
PY
    sleep 0.1
  done
  echo "the centre stayed $got, never $want" >&2
  return 1
}
# Starts the demo on CLIP; its process in $pid, its window's id in $id.
open_clip() {
  "$demo" "video=$1" --native --scene video >"$work/run.out" 2>"$work/run.err" &
  pid=$!
  pids+=("$pid")
  id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quarn tooling demo$' | head -1)
  [ -n "$id" ] || fail "no window for $1"
}
close() {
  kill "$pid"
  wait "$pid" || fail "the loop ended with status $? after SIGTERM"
}

open_clip "$work/clip.mp4"
shows "$id" "255 0 0" || fail "the clip's red never showed"
shows "$id" "0 0 255" || fail "the clip didn't play on to its blue second"
shows "$id" "255 0 0" || fail "the clip didn't loop back to red"
! grep -qi 'validation' "$work/run.err" || fail "the validation layer spoke"
close

# The placeholder: 0x46 grey, opaque.
open_clip "$work/broken.mp4"
shows "$id" "70 70 70" || fail "a clip that can't be played doesn't show the grey placeholder"
close
echo "ok: a clip played in a window, red, blue and red again; a broken one showed grey"
