# Sourced by window tests that need a session bus of their own, after they defined `work` (a
# scratch folder), `pids` (ended on exit) and `fail`. `private_bus` starts a dbus-daemon with no
# services to start on demand, so the machine's own desktop portal can't answer, and makes it
# this shell's session bus.
private_bus() {
  cat >"$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/bus.out" 2>"$work/bus.err" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/bus.out" ] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.out")
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no bus"
  export DBUS_SESSION_BUS_ADDRESS
  unset XDG_RUNTIME_DIR
}
