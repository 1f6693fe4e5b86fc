#!/usr/bin/env bash
# Reviewing in kestrin-desktop's window on the sample library the program hosts: a click on
# the sidebar's "Review" row starts a review of every deck, Space shows the next side, Space
# again answers "Remembered" and the core records it with the time the card was shown, F
# answers "Forgot" and the header counts it, and Escape leaves a review of every deck running.
# What the window shows is read from the laid-out tree it leaves in KESTRIN_DESKTOP_DUMP; each
# step waits for the tree to show the key's effect, never for a fixed time.
#   desktop_review_test.sh DESKTOP KESTRIN
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2
export TMPDIR="$work" KESTRIN_TEMP_DB=1 KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config"
unset KESTRIN_HOME

start_desktop
wait_temp_core
wait_for 60 tree has inbox || fail "no Review row in the sidebar"
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"

click inbox
wait_for 20 tree card || fail "the Review row started no review"
text_is review-title/title Review || fail "the header says $(tree text review-title/title)"
card=$(tree card)
reviews() { "$kestrin" history "$1" --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["reviews"]))'; }
before=$(reviews "$card") || fail "kestrin history $card"

xdotool key space
wait_for 20 tree has side-1 || fail "Space showed no second side"
xdotool key space
after_answer() { [ "$(reviews "$card")" -gt "$before" ]; }
wait_for 20 after_answer || fail "Space on the last side recorded no answer"
"$kestrin" history "$card" --json | python3 -c '
import json, sys
r = json.load(sys.stdin)["reviews"][0]
sys.exit(0 if r["rating"] == 3 and (r.get("duration_ms") or 0) > 0 else 1)' ||
  fail "the answer isn't a timed Remembered: $("$kestrin" history "$card" --json)"

# Answers are refused while the answered card flies: F once its flight has left the tree.
wait_for 20 no tree has flying-card || fail "the answered card never finished its flight"
xdotool key f
wait_for 20 tree has review-title/forgotten || fail "F left no forgotten count"
case "$(tree text review-title/forgotten)" in
*" forgotten") ;;
*) fail "the forgotten count reads $(tree text review-title/forgotten)" ;;
esac

# Keys are handled in order: Escape, then Ctrl+Y opens the card's history; Escape closes the
# history, and the review is still there under it.
xdotool key Escape ctrl+y
wait_for 20 tree has history || fail "Ctrl+Y after Escape opened no card history"
xdotool key Escape
wait_for 20 tree card || fail "Escape ended a review of every deck"
text_is review-title/title Review || fail "after Escape the header says $(tree text review-title/title)"
exit 0
