#!/usr/bin/env bash
# The settings screen in kestrin-desktop's window on the sample library the program hosts, on
# this machine only (KESTRIN_NET=local): Ctrl+, opens it, and at a fixed date (faketime) its top
# matches the reviewed picture; the two switches write prefs.json; picking 05:00 moves the
# review day; the web switch starts web access, whose QR code in a screenshot reads as the link
# and whose "Copy link" puts it on the clipboard; "Show token" shows the token; the hosting
# switch and "Pair a phone" show a code that reads as the pairing link, "Copy code" copies the
# ticket as issued, a second library signs in with the ticket read from the code, and within
# a poll the ticket goes and the device reads "Connected"; that library's own window (the
# background program the tool started, brought forward) shows it, and its "Sync now" syncs;
# "Remove" unpairs the device. What the windows show is read from the laid-out trees they
# leave in KESTRIN_DESKTOP_DUMP; each step waits for its effect.
#   desktop_settings_test.sh DESKTOP KESTRIN GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 golden_dir=$3 actual_dir=$4
# The second library's core, started by the tool, outlives this script unless told to stop.
stop_phone() {
  [ -S "$work/phone/core.sock" ] && KESTRIN_TEMP_DB= KESTRIN_HOME="$work/phone" "$kestrin" shutdown >/dev/null 2>&1
}
on_exit=stop_phone
export KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_NET=local
unset KESTRIN_HOME

# What the QR codes in the window read, one per line.
codes() {
  window_pnm "$win" "$work/shot.ppm" && zbarimg --quiet --raw "$work/shot.ppm" 2>/dev/null
}
json_field() { python3 -c 'import json,sys; v=json.load(sys.stdin); print(json.dumps(eval("v"+sys.argv[1])))' "$1"; }
# Starts the program on the sample library in TMPDIR $1 with its tree in DUMP $2 (the
# function after them starts it: start_desktop or start_at_fixed_date); sets `app` and `win`
# once its window shows the sidebar.
start() {
  mkdir -p "$1" "$2"
  DUMP=$2
  TMPDIR=$1 $3
  wait_for 60 tree has inbox || fail "no sidebar"
  win=$(window_of $app) || fail "no window"
  timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
}

# 1. At a fixed date (the wall clock only), Ctrl+, shows settings; the window's top 470 points
# (sync, your phone and web access, above the home folder's path) match the reviewed picture.
start "$work/fixed" "$work/dump.fixed" start_at_fixed_date
xdotool key ctrl+comma
wait_for 20 tree has settings-body || fail "Ctrl+, opened no settings"
settle
matches_golden settings_top 1040 470
kill $app
wait $app 2>/dev/null

# The rest at the real date, in a window tall enough for the whole page.
start "$work/live" "$work/dump" start_desktop
export TMPDIR="$work/live"
xdotool windowsize --sync "$win" 1040 1000
wait_for 20 eval '[ "$(tree size)" = "1040 1000" ]' || fail "the window is $(tree size)"
xdotool key ctrl+comma
wait_for 20 tree has settings-body || fail "Ctrl+, opened no settings"

# 2. The two switches flip their keys in prefs.json.
pref() {
  local file
  file=$(find "$XDG_CONFIG_HOME" -name prefs.json 2>/dev/null | head -1)
  [ -n "$file" ] && python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])).get(sys.argv[2]) is True else 1)' "$file" "$1"
}
click full-width
wait_for 20 pref review.full-width || fail "the full-width switch wrote no review.full-width"
click separate-sides
wait_for 20 pref experiment.separate-sides || fail "the experiment switch wrote nothing"

# 3. The hour menu: 05:00 moves the review day.
click rollover-button
wait_for 20 tree has rollover-hour-menu/rollover-hour-item5 || fail "the hour button opened no menu"
click rollover-hour-menu/rollover-hour-item5
day() { [ "$("$kestrin" day --json | json_field '["rollover_hour"]')" = 5 ]; }
wait_for 20 day || fail "picking 05:00 left the day at $("$kestrin" day --json)"
wait_for 20 text_is rollover-button 05:00 || fail "the hour button reads $(tree text rollover-button)"

# 4. Web access on a port of this test's own: the switch starts it, its code reads as the link,
# "Copy link" copies the link and "Show token" shows the token.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$kestrin" web on --port "$port" --bind 127.0.0.1 >/dev/null 2>&1 && "$kestrin" web off >/dev/null 2>&1 ||
  fail "kestrin web on/off"
click web-switch
web_running() { "$kestrin" web --json | python3 -c 'import json,sys; w=json.load(sys.stdin); sys.exit(0 if w["enabled"] and w["running"] else 1)'; }
wait_for 20 web_running || fail "the web switch left web access at $("$kestrin" web --json)"
link=$("$kestrin" web --json | json_field '["link"]' | tr -d '"')
token=$("$kestrin" web --json | json_field '["token"]' | tr -d '"')
wait_for 20 tree has web-access/qr || fail "no web-access code"
# The picture reaches the display a while after the tree: the code is read until it shows.
shows_link() { codes | grep -qxF "$link"; }
wait_for 20 shows_link || fail "the web code reads $(codes), not $link"
click copy-link
clip() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
wait_for 20 eval '[ "$(clip)" = "$link" ]' || fail "the clipboard holds $(clip), not $link"
click show-token
wait_for 20 text_is web-access/token "Token $token" || fail "the token line reads $(tree text web-access/token)"

# 5. Hosting and pairing: the code reads as the ticket's link in upper case, "Copy code" copies
# the ticket as issued.
click host-switch
hosting() { "$kestrin" host --json | python3 -c 'import json,sys; h=json.load(sys.stdin); sys.exit(0 if h["enabled"] and h["running"] else 1)'; }
wait_for 20 hosting || fail "the hosting switch left hosting at $("$kestrin" host --json)"
wait_for 20 tree has pair-phone || fail "no pairing button"
click pair-phone
wait_for 20 tree has ticket/qr || fail "Pair a phone showed no code"
pairing_code() { codes | grep '^kestrin://pair/'; }
wait_for 20 pairing_code || fail "no pairing code in the window: $(codes)"
pairing=$(pairing_code)
read_ticket=${pairing#kestrin://pair/}
click copy-ticket
wait_for 20 eval '[ -n "$(clip)" ] && [ "$(clip)" != "$link" ]' || fail "Copy code copied nothing"
issued=$(clip)
case "$issued" in zvtkt1*) ;; *) fail "the copied ticket is $issued" ;; esac
[ "${issued^^}" = "$read_ticket" ] || fail "the code holds $read_ticket, the ticket is $issued"

# 6. A second library signs in with the ticket read from the code: within a poll the ticket
# goes and the device's row reads "Connected".
phone="$work/phone"
mkdir -p "$phone" "$work/dump.phone"
# A second deck keeps that library out of first-run mode (where Ctrl+, does nothing), but only
# in a program that reads the library after the deck is there: the program the tool starts to
# add it (in the background, its window hidden) may well have read it first. That one stops
# again, and the tool starts the program anew for the sign-in.
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" decks add Phone >/dev/null 2>&1 ||
  fail "kestrin decks add on the second library"
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown on the second library"
wait_for 30 no test -S "$phone/core.sock" || fail "the second library's core didn't stop"
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" KESTRIN_DESKTOP_DUMP="$work/dump.phone" "$kestrin" sync login --hub "$read_ticket" \
  --name phone-x >/dev/null 2>"$work/login.err" || fail "signing in with the code's ticket: $(cat "$work/login.err")"
wait_for 60 test -S "$phone/core.sock" || fail "the second library's core never started"
wait_for 10 no tree has ticket || fail "the ticket stayed after the phone paired"
wait_for 20 text_is device-*/name phone-x || fail "no device row for phone-x"
wait_for 20 text_is device-*/state Connected || fail "the device reads $(tree text device-*/state)"

# 7. The second library's window, brought forward by the tool, shows that library; its settings
# sync with the hub, and "Sync now" syncs again: the core's last sync moves on and the row reads
# "Last synced just now".
hub_win=$win hub_dump=$DUMP
KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" open >/dev/null 2>&1 || fail "kestrin open on the second library"
win=
for _ in $(seq 100); do
  win=$(xdotool search --all --onlyvisible --name '^Kestrin Dev$' 2>/dev/null | grep -vx "$hub_win" | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "the second library showed no window"
DUMP=$work/dump.phone
wait_for 30 tree has inbox || fail "the second window shows no library"
timeout 10 xdotool windowfocus --sync "$win" || fail "the second window took no keyboard focus"
phone_synced() { KESTRIN_TEMP_DB= KESTRIN_HOME="$phone" "$kestrin" status --json | json_field '["last_sync"]'; }
before=$(phone_synced)
xdotool key ctrl+comma
wait_for 20 tree has settings-body/sync-now || fail "the second library's settings show no Sync now"
sleep 1.1 # the core's clock reads milliseconds: a new sync is later than the last
click settings-body/sync-now
moved() { [ "$(phone_synced)" != "$before" ]; }
wait_for 20 moved || fail "Sync now left the last sync at $before"
wait_for 20 text_is settings-body/sync/last "Last synced just now" ||
  fail "the sync row reads $(tree text settings-body/sync/last)"
xdotool key Escape

# 8. Back in the hub's window, "Remove" unpairs the phone.
win=$hub_win DUMP=$hub_dump
# Raised, so the clicks land on it rather than on the second window above it.
xdotool windowraise "$win"
timeout 10 xdotool windowfocus --sync "$win" || fail "the hub's window took no keyboard focus"
click device-*/remove
unpaired() { [ "$("$kestrin" host --json | json_field '["devices"]')" = "[]" ]; }
wait_for 20 unpaired || fail "Remove left $("$kestrin" host --json)"
wait_for 20 no tree has device-* || fail "the device row stayed"

# 9. Settings closed, the cards screen's notice names the paired phone.
xdotool key Escape
wait_for 20 text_is notice "Paired phone-x" || fail "the notice reads $(tree text notice)"
exit 0
