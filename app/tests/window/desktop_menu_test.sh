#!/usr/bin/env bash
# The menu bar of kestrin-desktop's window (F10): run from a bundle, the application menu's
# first item, "Check for Updates…", opens the update dialog and checks at once; the release
# server here refuses connections, and the open dialog shows the failed check by itself.
#   desktop_menu_test.sh DESKTOP RELEASE_TOOL
. "$(dirname "$0")/lib.sh"
desktop=$1 release_tool=$2
unset KESTRIN_DISABLE_UPDATES KESTRIN_TEMP_DB
export KESTRIN_HOME="$work/home" XDG_CONFIG_HOME="$work/config" KESTRIN_NET=local
export KESTRIN_RELEASE_BASE_URL=https://127.0.0.1:9

# An installed tree as the updater looks for it: the program three folders down, with the
# tree's own signed listing.
bundle="$work/Kestrin Dev.app"
mkdir -p "$bundle/Contents/bin"
cp "$desktop" "$bundle/Contents/bin/kestrin-desktop"
echo '{}' >"$bundle/Contents/Info.json"
"$release_tool" keygen "$work/key" >/dev/null || fail "release-tool keygen"
"$release_tool" sign "$bundle/Contents" "$work/key" 0.0.0-dev-6 || fail "release-tool sign"
desktop="$bundle/Contents/bin/kestrin-desktop"

start_desktop
wait_for 60 tree has inbox || fail "no sidebar"
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
no tree has update-dialog || fail "the dialog showed before the menu was used"

# The menu bar's first menu is the application menu; its first item is the program's.
xdotool key F10
wait_for 10 menu_shown || fail "F10 opened no menu bar"
xdotool key Down Return Return
wait_for 8 tree has update-dialog || fail "Check for Updates… didn't open the update dialog"
wait_for 15 tree has failed || fail "the open dialog didn't show the failed check"
no tree has checking || fail "the dialog shows checking beside the failure"
echo "desktop menu: F10, the application menu and Check for Updates… as expected"
