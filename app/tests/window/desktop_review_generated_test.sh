#!/usr/bin/env bash
# Fifty answers by keyboard in kestrin-desktop's window on a generated library of 10,000 cards
# in 200 decks, at the moment the library was made (faketime): the sidebar's "Review" row starts
# a review of every deck, "2" and F answer in turn, each once the previous card has flown, and
# the core counts fifty more reviews today.
#   desktop_review_generated_test.sh DESKTOP KESTRIN MAKE_LIBRARY
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

start_on_generated_library
wait_for 60 tree has inbox || fail "no Review row in the sidebar"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"
# The tool asks the program's core, which counts at the program's (faked) time.
today() { "$kestrin" stats --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["reviews_today"])'; }
before=$(today) || fail "kestrin stats"

click inbox
wait_for 30 tree card || fail "the Review row started no review"
for i in $(seq 50); do
  key=$(stage_column)
  [ -n "$key" ] || fail "no card to answer after $((i - 1)) answers"
  if [ $((i % 2)) = 1 ]; then xdotool key 2; else xdotool key f; fi
  next_card "$key" || fail "answer $i took no effect"
done
counted() { [ "$(today)" = $((before + 50)) ]; }
wait_for 20 counted || fail "the core counts $(today) reviews today, $before before fifty answers"

"$kestrin" shutdown >/dev/null 2>&1 || fail "kestrin shutdown"
wait_gone $app
status=$?
[ $status -eq 0 ] || fail "the program ended with $status"
exit 0
