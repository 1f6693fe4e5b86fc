#!/usr/bin/env bash
# Importing a Mochi export in kestrin-desktop's window on a small generated library: "Import from Mochi…"
# in the "Add decks" menu opens the file chooser, a child process beside the window (a stand-in
# zenity here, which records its arguments); the chosen file is imported into the program's
# core, and a cancelled chooser changes nothing. With FAKE_PORTAL the session has a bus of the
# test's own on which a stand-in desktop portal shows the dialog instead: it records what it was
# asked (the window as its parent) and answers as $work/answer says.
#   desktop_import_test.sh DESKTOP KESTRIN MAKE_LIBRARY ARCHIVE [FAKE_PORTAL]
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3 archive=$4 portal=${5:-}
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"
# No session bus unless the test makes one: a desktop session's own portal mustn't answer.
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
if [ -n "$portal" ]; then
  . "$(dirname "$0")/../../../quarn/quarn/portal/tests/private_bus.sh" || fail "no private_bus.sh"
  private_bus
  echo cancel >"$work/answer"
  "$portal" --ready "$work/portal-ready" --record "$work/portal-record" --answer-file "$work/answer" \
    >"$work/portal.out" 2>"$work/portal.err" &
  pids+=($!)
  for _ in $(seq 100); do [ -f "$work/portal-ready" ] && break; sleep 0.1; done
  [ -f "$work/portal-ready" ] || fail "the portal never came up"
fi

# The stand-in chooser answers with the path in $work/choice, or cancels without one.
mkdir -p "$work/bin"
cat >"$work/bin/zenity" <<SH
#!/bin/sh
printf '%s\n' "\$@" >"$work/zenity-args"
[ -f "$work/choice" ] || exit 1
cat "$work/choice"
SH
chmod +x "$work/bin/zenity"
export PATH="$work/bin:$PATH"

"$make_library" "$KESTRIN_HOME" --cards 40 --decks 3 >/dev/null || fail "make-library"
start_desktop
win=$(window_of $app) || fail "no window"
wait_for 60 tree has deck-menu-button || fail "no sidebar with its Add decks button"
xdotool windowfocus --sync "$win" || fail "focus"
decks() { "$kestrin" decks --json 2>/dev/null; }
before=$(decks) || fail "kestrin decks"

# The "Add decks" menu's second item.
ask_import() {
  click deck-menu-button
  wait_for 10 tree has deck-item1 || fail "the Add decks menu never opened: $(grep -o "\"key\":\"[^\"]*\"" "$DUMP/tree.json" | tr "\n" " ")"
  [ "$(tree text deck-item1)" = "Import from Mochi…" ] || fail "the second item: $(tree text deck-item1)"
  click deck-item1
}

# 1. Cancelled: the chooser was asked for the export, and nothing was imported.
ask_import
if [ -n "$portal" ]; then
  wait_for 20 grep -q "option multiple" "$work/portal-record" || fail "the portal was never asked"
  printf '%s\n' "call OpenFile" "parent x11:$(printf '%x' "$win")" "title Import from Mochi" \
    'option filters a(sa(us)) [("Mochi export", [(0, "*.mochi")])]' >"$work/want"
  grep -v -e handle_token -e modal -e multiple "$work/portal-record" >"$work/asked"
  cmp -s "$work/want" "$work/asked" || fail "the portal was asked: $(cat "$work/portal-record")"
  [ ! -e "$work/zenity-args" ] || fail "zenity started beside the portal"
else
  wait_for 20 test -s "$work/zenity-args" || fail "the chooser never started"
  printf -- '--file-selection\n--title=Import from Mochi\n--file-filter=Mochi export | *.mochi\n' >"$work/want"
  cmp -s "$work/want" "$work/zenity-args" || fail "the chooser's arguments: $(cat "$work/zenity-args")"
fi
sleep 1
[ "$(decks)" = "$before" ] || fail "a cancelled chooser changed the decks"
tree has deck-menu-button || fail "the sidebar went away after a cancel"

# 2. Chosen: the export's two decks reach the core.
rm -f "$work/zenity-args"
printf '%s\n' "$archive" >"$work/choice"
echo "uri:file://$archive" >"$work/answer"
ask_import
imported() { decks | grep -q '"Verbs"'; }
wait_for 30 imported || fail "the chosen export wasn't imported: $(decks)"
decks | grep -q '"French"' || fail "no deck French"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
echo "desktop import${portal:+ through the portal}: the chooser's request, a cancel, and an imported export as expected"
