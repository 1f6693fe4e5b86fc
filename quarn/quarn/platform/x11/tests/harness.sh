# Sourced by the window tests here after own_display.sh: a scratch folder, the programs a
# script starts (ended on exit), `fail`, which shows their last output, and readers of the
# windows that appear (`children`, `new_windows`).
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f" >&2; tail -30 "$f" >&2; }; done
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "needs a display: run under xvfb-run"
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
# Waits up to SECONDS for FILE to hold PATTERN (grep's -F or -E as MODE); gives up early once
# process PID, if given, has ended. The scripts' own `wait_for` fix the arguments they repeat.
await() { # FILE SECONDS MODE PATTERN [PID]
  local file=$1 mode=$3 pattern=$4 pid=${5:-}
  for _ in $(seq $(($2 * 10))); do
    grep -q "$mode" -- "$pattern" "$file" 2>/dev/null && return 0
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "$mode" -- "$pattern" "$file" 2>/dev/null
}
