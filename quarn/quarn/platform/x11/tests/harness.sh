# Sourced by the window tests here after own_display.sh: a scratch folder, the programs a
# script starts (ended on exit), and `fail`, which shows their last output.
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
