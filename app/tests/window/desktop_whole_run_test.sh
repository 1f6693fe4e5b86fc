#!/usr/bin/env bash
# The whole program in one scripted run on a generated library of 10,000 cards in 200 decks,
# at the moment the library was made (faketime): deck navigation, a card added and then edited,
# 20 cards reviewed by keyboard, a cram, settings opened and closed. After every step the
# sidebar's decks and counts match what the tool reads from the program's core, and so does
# the step's own effect; the run ends on a reviewed picture. Every step waits for its effect in
# the window's tree, never for a fixed time. At the end it prints the frame times the window
# left in its "frame-times": each presented frame's build and render (bench/desktop_whole_run.sh
# runs it with the program held to one core).
# Time on two cores (taskset -c 0,1), 2026-12-16: alone 26-34 s; as three copies at once
# 75-77 s each; in the window label (ctest -j2) at load 27-29 the label took 319 s against 295 s
# without it, the test itself 63 s.
#   desktop_whole_run_test.sh DESKTOP KESTRIN MAKE_LIBRARY GOLDEN_DIR ACTUAL_DIR
. "$(dirname "$0")/lib.sh"
desktop=$1 kestrin=$2 make_library=$3 golden_dir=$4 actual_dir=$5
export TMPDIR="$work" KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" KESTRIN_HOME="$work/home"

start_on_generated_library
timeout 10 xdotool windowfocus --sync "$win" || fail "the window took no keyboard focus"

json() { python3 -c 'import json,sys; v=json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"; }
# The sidebar against the core's decks, after a step.
sidebar_matches() {
  local why
  why=$(wait_sidebar "$("$kestrin" decks --json)" "${2:-30}") || fail "after $1, the sidebar: $why"
}
reviews_today() { "$kestrin" stats --json | json 'v["reviews_today"]'; }
sidebar_matches "the start" 60

# 1. Deck navigation: a click on a deck's row shows that deck, then another's.
decks=$("$kestrin" decks --json)
for i in 2 0; do
  id=$(json "v[$i]['id']" <<<"$decks")
  name=$(json "v[$i]['name']" <<<"$decks")
  click "deck-$id"
  wait_for 30 text_is cards-toolbar/title "$name" || fail "the deck shown is $(tree text cards-toolbar/title), not $name"
done
deck=$id deck_name=$name
sidebar_matches "choosing decks"

# 2. A card added: Ctrl+N, its text, Ctrl+Return; the core has it in the deck shown.
xdotool key ctrl+n
wait_for 30 tree has editor-dialog || fail "Ctrl+N opened no editor"
xdotool type --delay 20 "Whole run front"
xdotool key ctrl+Return
wait_for 30 no tree has editor-dialog || fail "Ctrl+Return left the editor open"
card_of() { "$kestrin" cards --deck "$deck" --q "$1" --json | json "[c['id'] for c in v if c['content'] == '$1'][0]"; }
wait_for 30 card_of "Whole run front" || fail "the core has no new card in $deck_name"
card=$(card_of "Whole run front")
sidebar_matches "adding a card"

# 3. The card edited: found by the search, Return in the search box opens it, and the typed
# words join its text at the caret, the end.
xdotool key slash
xdotool type --delay 20 "Whole run"
wait_for 30 tree has "tile-$card" || fail "the search shows no tile of the new card"
xdotool key Return
wait_for 30 tree has editor-dialog || fail "Return in the search box opened no editor"
xdotool type --delay 20 " edited"
xdotool key ctrl+Return
wait_for 30 no tree has editor-dialog || fail "Ctrl+Return left the editor open"
edited() { [ "$("$kestrin" show "$card" --json | json 'v["content"]')" = "Whole run front edited" ]; }
wait_for 30 edited || fail "the card reads $("$kestrin" show "$card" --json)"
sidebar_matches "editing a card"

# 4. Twenty cards reviewed by keyboard from the Review row: each Shift+Space answers
# "Remembered" once the card before has flown (the stage read with grep: a Python start per
# answer is seconds on a loaded machine), and the core counts exactly twenty answers.
before=$(reviews_today) || fail "kestrin stats"
click inbox
on_stage() { [ -n "$(stage_column)" ]; }
wait_for 30 on_stage || fail "the Review row started no review"
answer() {
  local n=$1 key
  key=$(stage_column)
  [ -n "$key" ] || fail "$2 $n: no card on the stage"
  xdotool key shift+space
  next_card "$key" || fail "$2 $n on $key took no effect"
}
for n in $(seq 20); do answer "$n" answer; done
counted() { [ "$(reviews_today)" -eq $((before + 20)) ]; }
wait_for 30 counted || fail "20 answers made $(($(reviews_today) - before)) reviews"
sidebar_matches "reviewing"

# 5. A cram of the deck: Space starts it, three answers, and the core records none of them
# (checked again at the end, when a wrongly sent answer would long have arrived).
click "deck-$deck"
wait_for 30 text_is cards-toolbar/title "$deck_name" || fail "the deck isn't shown again"
crammed=$(reviews_today)
xdotool key space
wait_for 30 on_stage || fail "Space started no cram"
for n in 1 2 3; do answer "$n" "cram answer"; done
[ "$(reviews_today)" = "$crammed" ] || fail "the cram recorded $(($(reviews_today) - crammed)) reviews"
xdotool key Escape
wait_for 30 text_is cards-toolbar/title "$deck_name" || fail "Escape didn't end the cram"
sidebar_matches "cramming"

# 6. Settings opened and closed.
xdotool key ctrl+comma
wait_for 30 tree has settings-body || fail "Ctrl+, opened no settings"
xdotool key Escape
wait_for 30 no tree has settings-body || fail "Escape left settings open"
wait_for 30 text_is cards-toolbar/title "$deck_name" || fail "closing settings showed $(tree text cards-toolbar/title)"
sidebar_matches "settings"

# The end of the run: the deck's cards screen at rest, and still no crammed answer recorded.
[ "$(reviews_today)" = "$crammed" ] || fail "the cram recorded $(($(reviews_today) - crammed)) reviews"
settle
matches_golden whole_run_end 1040 680

# Frame times of the run, over the presented frames: the build (view, layout, paint on the
# CPU) and the render (recording, submitting and presenting the GPU's work, which lavapipe
# draws on the CPU), p50, p99 and the worst.
python3 - "$DUMP/frame-times" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
built = [(float(r[2]), float(r[3])) for r in rows if r[0] == "presented" and float(r[2]) >= 0]
def at(xs, p):
    xs = sorted(xs)
    return xs[round((len(xs) - 1) * p)] if xs else 0
for i, what in ((0, "build"), (1, "render")):
    xs = [b[i] for b in built]
    print(f"{len(xs)} frames, {what}: p50 {at(xs, .5):.2f} ms, p99 {at(xs, .99):.2f} ms, worst {max(xs, default=0):.2f} ms")
PY
exit 0
