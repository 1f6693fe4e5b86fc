#!/bin/sh
# kestrin-desktop's window under Xvfb, measured by hand (not run by CI), on the sample library and
# on a generated one of 10,000 cards in 200 decks, the program held to one core:
#   start: from starting the process to its first presented frame, and to the first frame whose
#     sidebar shows the decks (the "Review" row with its count);
#   change: from `kestrin add` returning to the presented frame that shows the new counts
#     (median of 10), the card added from outside;
#   idle: frames drawn in 5 s once the window has nothing to do.
# What the window shows is read from the tree it leaves in KESTRIN_DESKTOP_DUMP (written after
# each presented frame). Where the time goes is read from the marks it leaves in KESTRIN_TIMELINE
# (base/timeline.hpp): the start's steps on the main thread, with that thread's CPU time at the
# first frame, and each change split from the core's event to the presented frame.
#
#   bench/desktop_window.sh [build-dir] [core]     # default: build, core 3
#
# Figures on the shared 8-core development machine (a VM), lavapipe drawing on the CPU with one
# thread, the program on core 5, 2026-12-16 02:13 at load 25-43:
#   sample:    start → first frame 1,005-1,172 ms, the decks in that same frame (+0-3 ms); main
#              thread CPU before it 301-406 ms, no pipeline built on it;
#              change → redrawn frame p50 136 ms: event → state 0.3, refresh 0.6, layout 0.8,
#              paint 0.5, encode 5.4, then 142 for lavapipe to draw and present; idle: 0 frames
#   generated: start → first frame 1,282-1,677 ms, the decks +1-44 ms; main thread CPU 418-523;
#              change → redrawn frame p50 127 ms: refresh 16.9, layout 3.7, paint 2.8, encode
#              0.5, lavapipe 75; idle: 0 frames in 5 s
#   The same script at 4cab3d3 (before the start-up work), load 19-27: sample 471-2,673 ms,
#   generated 567-2,809 ms; change p50 53 and 86 ms.
set -eu

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
core=${2:-3}
for exe in app/kestrin-desktop cli/kestrin core/make-library; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe; build first" >&2; exit 1; }
done
if [ -z "${KESTRIN_BENCH_DISPLAY:-}" ]; then
  KESTRIN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$core"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1
"$build/core/make-library" "$work/generated" --cards 10000 --decks 200 >/dev/null

PYTHONPATH="$bench" python3 - "$build" "$core" "$work" <<'PY'
import functools, json, os, statistics, subprocess, sys, time

from desktop_tree import review_count, wait

build, core, work = sys.argv[1:4]
desktop, kestrin = f"{build}/app/kestrin-desktop", f"{build}/cli/kestrin"


def frames(dump):
    try:
        return open(f"{dump}/frames").read().split()
    except OSError:
        return []


wait = functools.partial(wait, limit=60, poll=0.002)


def ready_ms(folder, pid):
    try:
        return json.load(open(f"{folder}/kestrin-desktop.{pid}"))["ready_ms"] / 1000
    except (OSError, ValueError):
        return None


def marks_of(timeline, t0):
    """The timeline's marks as (ms since t0, thread CPU ms, thread, text)."""
    out = []
    try:
        for line in open(timeline):
            at, cpu, thread, what = line.rstrip("\n").split(" ", 3)
            out.append((float(at) - t0 * 1000, float(cpu), thread, what))
    except OSError:
        pass
    return out


# The start's steps on the main thread up to the first frame: when each ended, and that thread's
# CPU time at the first frame.
START_STEPS = ["main", "state made", "loop: SDL ready", "runtime: text system", "window: created",
               "window: gpu ready", "frame: laid out", "frame: painted", "draw: encoded",
               "draw: presented", "ready"]


def start_split(marks):
    main = [m for m in marks if m[2] == "kestrin-desktop"]
    ready = next((m for m in main if m[3] == "ready"), None)
    if not ready:
        return "no ready mark"
    steps = []
    for step in START_STEPS:
        m = next((m for m in main if m[3] == step and m[0] <= ready[0]), None)
        if m:
            steps.append(f"{step} {m[0]:.0f}")
    pipelines = sum(1 for m in main if m[3] == "gpu: pipeline built" and m[0] <= ready[0])
    return f"{', '.join(steps)}; {pipelines} pipelines; main thread CPU {ready[1]:.0f} ms"


# Each change: the core's event reaching the window's events thread, the state seeing it, the
# refresh, the frame's build, layout and paint, the GPU commands encoded, the frame presented.
CHANGE_STEPS = ["events: changed", "state: change seen", "state: refreshed", "frame: laid out",
                "frame: painted", "draw: encoded", "draw: presented"]


def change_split(marks):
    spans = {s: [] for s in CHANGE_STEPS[1:]}
    for i, m in enumerate(marks):
        if m[3] != "events: changed":
            continue
        at, prev = m[0], m[0]
        for step in CHANGE_STEPS[1:]:
            nxt = next((n for n in marks[i:] if n[3] == step and n[0] >= prev), None)
            if not nxt:
                break
            spans[step].append(nxt[0] - prev)
            prev = nxt[0]
    return ", ".join(f"→ {s} {statistics.median(v):.1f}" for s, v in spans.items() if v)


def run(name, env_extra, deck):
    starts, readies, decks_at, changes, keys, splits = [], [], [], [], [], []
    for attempt in range(3):
        dump, ready = f"{work}/{name}-{attempt}", f"{work}/{name}-{attempt}-ready"
        timeline = f"{work}/{name}-{attempt}.timeline"
        os.makedirs(dump)
        env = dict(os.environ, KESTRIN_DESKTOP_DUMP=dump, QUARN_READY_DIR=ready, KESTRIN_TIMELINE=timeline,
                   **env_extra)
        t0 = time.monotonic()
        proc = subprocess.Popen(["taskset", "-c", core, desktop], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: "presented" in frames(dump))
        starts.append(time.monotonic() - t0)
        readies.append(wait(lambda: ready_ms(ready, proc.pid)))
        wait(lambda: review_count(dump))
        decks_at.append(time.monotonic() - t0)
        home = env.get("KESTRIN_HOME") or next(
            f"{work}/{d}" for d in os.listdir(work) if d.startswith("kestrin-temp-dev-"))
        cli_env = dict(os.environ, KESTRIN_HOME=home)
        wait(lambda: os.path.exists(f"{home}/core.sock"))
        time.sleep(1)
        for i in range(10 if attempt == 0 else 0):
            before = review_count(dump)
            subprocess.run([kestrin, "add", "--deck", deck, f"card {attempt} {i}\n---\nback"],
                           env=cli_env, check=True, stdout=subprocess.DEVNULL)
            t1 = time.monotonic()
            wait(lambda: review_count(dump) not in (None, before))
            changes.append(time.monotonic() - t1)
            time.sleep(0.5)
        # Ctrl+\\ toggles the sidebar: the key's first presented frame, then its spring settles.
        for i in range(10 if attempt == 0 else 0):
            n = len(frames(dump))
            t1 = time.monotonic()
            subprocess.run(["xdotool", "key", "ctrl+backslash"], check=True)
            wait(lambda: frames(dump)[n:].count("presented") > 0)
            keys.append(time.monotonic() - t1)
            time.sleep(1.5)
        if attempt == 0:
            time.sleep(2)
            n = len(frames(dump))
            time.sleep(5)
            idle = len(frames(dump)) - n
        subprocess.run([kestrin, "shutdown"], env=cli_env, stdout=subprocess.DEVNULL)
        proc.wait(60)
        marks = marks_of(timeline, t0)
        splits.append(start_split(marks))
        if attempt == 0:
            change_steps = change_split(marks)
        if "KESTRIN_TEMP_DB" in env_extra:
            subprocess.run(["rm", "-rf", home])
    ms = lambda xs: ", ".join(f"{x * 1000:.0f}" for x in xs)
    p50 = lambda xs: f"p50 {statistics.median(xs) * 1000:.0f} ms (min {min(xs) * 1000:.0f}, max {max(xs) * 1000:.0f})"
    print(f"{name}: start → first frame {ms(starts)} ms (ready_ms {ms(readies)}); "
          f"→ first frame with the decks {ms(decks_at)} ms")
    print(f"{name}: change → redrawn frame {p50(changes)}; sidebar key → its first frame {p50(keys)}; "
          f"idle: {idle} frames in 5 s")
    for i, split in enumerate(splits):
        print(f"{name}: start {i + 1}, ms after exec: {split}")
    print(f"{name}: change, p50 ms from the core's event: {change_steps}")


# A deck of its own, so each card adds to the new count (the generated decks are at their daily cap).
run("sample", {"KESTRIN_TEMP_DB": "1"}, "Bench")
run("generated", {"KESTRIN_HOME": f"{work}/generated"}, "Bench")
PY
