#!/usr/bin/env bash
# The whole program in one scripted run on a generated library of 10,000 cards in 200 decks,
# at the moment the library was made (faketime): deck navigation, a card added and then edited,
# 20 cards reviewed by keyboard, a cram, settings opened and closed. After every step the
# sidebar's decks and counts match what the tool reads from the program's core, and so does
# the step's own effect; the run ends on a reviewed picture. The frame times the window left
# (build on the CPU, render recording and submitting the GPU's work) are printed at the end.
#   desktop_whole_run_test.sh DESKTOP KESTRIN MAKE_LIBRARY GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3 golden_dir=$4 actual_dir=$5
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

# 2026-03-10 12:00 UTC, the moment start_at_fixed_date shows.
"$make_library" "$KESTRIN_HOME" --cards 10000 --decks 200 --now 1773144000000 >/dev/null || fail "make-library"
start_at_fixed_date
win=$(window_of $app) || fail "no window"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"

json() { python3 -c 'import json,sys; v=json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"; }
# The sidebar against the core's decks, after a step.
sidebar_matches() {
  local why
  why=$(wait_sidebar "$("$kestrin" decks --json)" 30) || fail "after $1, the sidebar: $why"
}
reviews_today() { "$kestrin" stats --json | json 'v["reviews_today"]'; }
sidebar_matches "the start"

# 1. Deck navigation: a click on a deck's row shows that deck, then another's.
decks=$("$kestrin" decks --json)
for i in 2 0; do
  id=$(json "v[$i]['id']" <<<"$decks")
  name=$(json "v[$i]['name']" <<<"$decks")
  click "deck-$id"
  wait_for 20 text_is cards-toolbar/title "$name" || fail "the deck shown is $(tree text cards-toolbar/title), not $name"
done
deck=$id deck_name=$name
sidebar_matches "choosing decks"

# 2. A card added: Ctrl+N, its text, Ctrl+Return; the core has it in the deck shown.
xdotool key ctrl+n
wait_for 20 tree has editor-dialog || fail "Ctrl+N opened no editor"
xdotool type --delay 20 "Whole run front"
xdotool key ctrl+Return
wait_for 20 no tree has editor-dialog || fail "Ctrl+Return left the editor open"
card_of() { "$kestrin" cards --deck "$deck" --q "$1" --json | json "[c['id'] for c in v if c['content'] == '$1'][0]"; }
wait_for 20 card_of "Whole run front" || fail "the core has no new card in $deck_name"
card=$(card_of "Whole run front")
sidebar_matches "adding a card"

# 3. The card edited: found by the search, Return in the search box opens it, and the typed
# words join its text at the caret, the end.
xdotool key slash
xdotool type --delay 20 "Whole run"
wait_for 20 tree has "tile-$card" || fail "the search shows no tile of the new card"
xdotool key Return
wait_for 20 tree has editor-dialog || fail "Return in the search box opened no editor"
xdotool type --delay 20 " edited"
xdotool key ctrl+Return
wait_for 20 no tree has editor-dialog || fail "Ctrl+Return left the editor open"
edited() { [ "$("$kestrin" show "$card" --json | json 'v["content"]')" = "Whole run front edited" ]; }
wait_for 20 edited || fail "the card reads $("$kestrin" show "$card" --json)"
sidebar_matches "editing a card"

# 4. Twenty cards reviewed by keyboard from the Review row: each Shift+Space answers
# "Remembered" once the card before has flown, and the core counts every answer.
before=$(reviews_today) || fail "kestrin stats"
click inbox
wait_for 20 tree card || fail "the Review row started no review"
for n in $(seq 20); do
  wait_for 20 no tree has flying-card || fail "answer $n: the card before never finished its flight"
  shown=$(tree card) || fail "answer $n: no card on the stage"
  xdotool key shift+space
  answered() { [ "$(reviews_today)" -ge $((before + n)) ]; }
  wait_for 20 answered || fail "answer $n on $shown: the core counts $(reviews_today) reviews today"
done
[ "$(reviews_today)" -eq $((before + 20)) ] || fail "20 answers made $(($(reviews_today) - before)) reviews"
sidebar_matches "reviewing"

# 5. A cram of the deck: Space starts it, three answers, and the core records none of them.
click "deck-$deck"
wait_for 20 text_is cards-toolbar/title "$deck_name" || fail "the deck isn't shown again"
crammed=$(reviews_today)
xdotool key space
wait_for 20 tree card || fail "Space started no cram"
for n in 1 2 3; do
  wait_for 20 no tree has flying-card || fail "cram answer $n: the card before never finished its flight"
  xdotool key shift+space
done
wait_for 20 no tree has flying-card || fail "the last crammed card never finished its flight"
[ "$(reviews_today)" = "$crammed" ] || fail "the cram recorded $(($(reviews_today) - crammed)) reviews"
xdotool key Escape
wait_for 20 text_is cards-toolbar/title "$deck_name" || fail "Escape didn't end the cram"
sidebar_matches "cramming"

# 6. Settings opened and closed.
xdotool key ctrl+comma
wait_for 20 tree has settings-body || fail "Ctrl+, opened no settings"
xdotool key Escape
wait_for 20 no tree has settings-body || fail "Escape left settings open"
wait_for 20 text_is cards-toolbar/title "$deck_name" || fail "closing settings showed $(tree text cards-toolbar/title)"
sidebar_matches "settings"

# The end of the run: the deck's cards screen at rest.
settle
matches_golden whole_run_end 1040 680

# Frame times of the run: presented frames' build and render, p50, p99 and the worst.
python3 - "$DUMP/frames" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
built = [(float(r[1]), float(r[2])) for r in rows if len(r) == 3 and r[0] == "presented"]
def at(xs, p):
    xs = sorted(xs)
    return xs[round((len(xs) - 1) * p)] if xs else 0
for i, what in ((0, "build (CPU)"), (1, "render (GPU work recorded and submitted)")):
    xs = [b[i] for b in built]
    print(f"frames {len(xs)}, {what}: p50 {at(xs, .5):.2f} ms, p99 {at(xs, .99):.2f} ms, worst {max(xs, default=0):.2f} ms")
PY
exit 0
