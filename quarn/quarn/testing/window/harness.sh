# What the window tests share, sourced first thing (after a check that may skip the test):
#   . "$(dirname "$0")/<path to>/quarn/quarn/testing/window/harness.sh"
# Gives the script a display of its own, a scratch folder `work` removed on exit with the
# processes in `pids`, `fail`, waits, readers of the windows on the screen and `pixels`, the
# reader of their pictures (pixels.py beside this file).

# A display of its own: keys typed or clicks made into another test's window (ctest -j, or two
# runs on one display) would land in the wrong program. -noreset keeps the server up between
# the programs a script starts one after another.
if [ -z "${QUARN_TEST_DISPLAY:-}" ]; then
  QUARN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
set -uo pipefail
# The system's interpreter: a version manager's shim found first in PATH can take seconds a
# call, and some scripts read the screen after every step.
[ -x /usr/bin/python3 ] && python3() { /usr/bin/python3 "$@"; }
QUARN_TESTING_WINDOW=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pixels() { python3 "$QUARN_TESTING_WINDOW/pixels.py" "$@"; }

work=$(mktemp -d)
pids=()
# A script may set this to a command run first on exit (before its processes are ended).
on_exit=:
cleanup() {
  $on_exit
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# Fails the test with a message and the last lines of what its programs printed: the files
# "$work/out" and "$work/err", and those named *.out and *.err there.
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/out "$work"/err "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -30 "$f" >&2; }
  done
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "needs a display: run under xvfb-run"

# Waits up to SECONDS for FILE to hold PATTERN (grep's -F or -E as MODE); gives up early once
# process PID, if given, has ended. Scripts define their own `wait_for` over it when they
# repeat its arguments.
await() { # FILE SECONDS MODE PATTERN [PID]
  local file=$1 mode=$3 pattern=$4 pid=${5:-}
  for _ in $(seq $(($2 * 10))); do
    grep -q "$mode" -- "$pattern" "$file" 2>/dev/null && return 0
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "$mode" -- "$pattern" "$file" 2>/dev/null
}
# Sets `clock_now` to the whole seconds since the machine started. Deadlines use it rather than
# bash's SECONDS, which follows the wall clock: this machine's time keeping steps that by a minute
# and more now and then, and a step forward ended every wait at once.
clock() {
  read -r clock_now _ </proc/uptime
  clock_now=${clock_now%.*}
}
# wait_for SECONDS CHECK...: retries the check until it holds, for that long by the clock (a
# check may itself take a while on a loaded machine).
wait_for() {
  local until
  clock
  until=$((clock_now + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    clock
    [ "$clock_now" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# The root's children, one id a line; a script lists them into $work/before ahead of a step.
children() { xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | tr -d ' ' | sort; }
# The mapped windows that appeared since $work/before was listed, once there are $1 of them.
new_windows() {
  local found
  for _ in $(seq 50); do
    found=$(for w in $(comm -13 "$work/before" <(children)); do
      xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"
    done)
    [ "$(echo "$found" | grep -c .)" -ge "$1" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
new_window() { new_windows 1 | head -1; }
# Succeeds while a menu is open: a mapped override-redirect window (the menu bar's, a pop-up
# menu's) is on the screen.
menu_shown() {
  local w
  for w in $(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
      xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
# Writes window $1's picture to PNM file $2.
window_pnm() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null >"$2"; }
