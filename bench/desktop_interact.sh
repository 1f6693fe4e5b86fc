#!/bin/sh
# kestrin-desktop's window under Xvfb at 1280x1024, measured by hand (not run by CI): what a user
# waits for and what it costs, on a generated library of 10,000 cards in 200 decks (the first
# holding 2,000), lavapipe with one rasteriser thread (LP_NUM_THREADS=1), the program held to
# CORES. Each run starts the program on a fresh copy of the library and measures, in turn:
#   idle: CPU time and frames presented over 10 s once the window is still; RSS and PSS;
#   wheel: 200 notches at 40 a second over the cards grid: screen updates a second (frames
#     presented while the notches come) and CPU per notch;
#   answer: a review from the sidebar's Review row; per card Space (the back shown), then "2"
#     (Remembered): from the answer key to the next card drawn and the window still, and the
#     CPU of the reveal and the answer;
#   keystroke: Ctrl+N, then 20 letters typed into the card editor's first side 0.4 s apart: from
#     each key to the window still, and its CPU split into the main thread and lavapipe's
#     (its rasteriser and queue threads).
# "Still" is the moment the process last ran before 0.25 s of nothing (read from every thread's
# /proc schedstat every 2 ms, on another core): the frame drawn and put on the display. A key's
# time starts when xdotool has sent it. With a second build folder, runs alternate between the
# builds (one run of each, then the next pair), so both meet the same load. Prints each
# figure's median (min-max) over the runs, per build.
#
#   bench/desktop_interact.sh [build-dir] [cores] [runs] [other-build-dir]
#   # default: build, cores 5, 3 runs, no other build
set -eu

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cores=${2:-5}
runs=${3:-3}
other=${4:-}
[ -z "$other" ] || other=$(cd "$other" && pwd)
for b in "$build" $other; do
  for exe in app/kestrin-desktop core/make-library; do
    [ -x "$b/$exe" ] || { echo "no $b/$exe; build first" >&2; exit 1; }
  done
done
if [ -z "${KESTRIN_BENCH_DISPLAY:-}" ]; then
  KESTRIN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$cores" "$runs" $other
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1
"$build/core/make-library" "$work/library" --cards 10000 --decks 200 --first-deck 2000 >/dev/null

PYTHONPATH="$bench" /usr/bin/python3 - "$work" "$cores" "$runs" "$build" $other <<'PY'
import os, shutil, statistics, subprocess, sys, time

from desktop_tree import find_key, review_count, wait

work, cores, runs, builds = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]


def ns_by_thread(pid):
    """Each thread's run time (ns), by thread name."""
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            name = open(f"/proc/{pid}/task/{task}/comm").read().strip()
            ran = int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (OSError, ValueError):
            continue
        out[name] = out.get(name, 0) + ran
    return out


def ran_ns(pid):
    return sum(ns_by_thread(pid).values())


def still(pid, since, quiet=0.25, limit=30):
    """When the process last ran before `quiet` seconds without running, after `since`."""
    last_ns, last_at = ran_ns(pid), since
    end = time.monotonic() + limit
    while time.monotonic() < end:
        time.sleep(0.002)
        now_ns, now = ran_ns(pid), time.monotonic()
        if now_ns != last_ns:
            last_ns, last_at = now_ns, now
        elif now - last_at >= quiet:
            return last_at
    raise SystemExit("the window never went still")


def presented(dump):
    try:
        return open(f"{dump}/frames").read().split().count("presented")
    except OSError:
        return 0


def memory_kib(pid):
    rss = pss = 0
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith("Rss:"):
            rss = int(line.split()[1])
        elif line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss, pss


def key(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)
    return time.monotonic()


def lavapipe(split):
    # Its rasteriser threads, and its queue thread, which takes the name of the thread that
    # opened the device: the GPU warm-up's.
    return sum(v for k, v in split.items() if k.startswith(("llvmpipe", "quarn-gpu-warm")))


def one(build, n):
    home = f"{work}/home-{os.path.basename(build)}-{n}"
    shutil.copytree(f"{work}/library", home)
    dump = f"{home}.dump"
    os.makedirs(dump)
    env = dict(os.environ, KESTRIN_HOME=home, KESTRIN_DESKTOP_DUMP=dump)
    proc = subprocess.Popen(["taskset", "-c", cores, f"{build}/app/kestrin-desktop"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = {}
    try:
        pid = proc.pid
        wait(lambda: review_count(dump), limit=120)
        win = wait(lambda: subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^Kestrin Dev$"],
                                          capture_output=True, text=True).stdout.split())[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
        still(pid, time.monotonic(), quiet=1.0)

        # Idle.
        f0, c0 = presented(dump), ran_ns(pid)
        time.sleep(10)
        out["idle CPU ms / 10 s"] = (ran_ns(pid) - c0) / 1e6
        out["idle frames / 10 s"] = presented(dump) - f0
        rss, pss = memory_kib(pid)
        out["RSS MiB"], out["PSS MiB"] = rss / 1024, pss / 1024

        # Wheel over the grid.
        grid = wait(lambda: find_key(dump, "grid-scroll"))
        x, y, w, h = grid["rect"]
        subprocess.run(["xdotool", "mousemove", "--window", win, str(int(x + w / 2)), str(int(y + h / 2))],
                       check=True)
        still(pid, time.monotonic())
        f0, c0 = presented(dump), ran_ns(pid)
        t0 = time.monotonic()
        subprocess.run(["xdotool", "click", "--repeat", "200", "--delay", "25", "5"], check=True)
        t1 = time.monotonic()
        f1 = presented(dump)
        end = still(pid, t1)
        out["wheel updates / s"] = (f1 - f0) / (t1 - t0)
        out["wheel CPU ms / notch"] = (ran_ns(pid) - c0) / 1e6 / 200
        subprocess.run(["xdotool", "mousemove", "--window", win, "5", "5"], check=True)

        # Answers: the Review row, then per card Space and "2".
        inbox = wait(lambda: find_key(dump, "inbox"))
        x, y, w, h = inbox["rect"]
        subprocess.run(["xdotool", "mousemove", "--window", win, str(int(x + w / 2)), str(int(y + h / 2)),
                        "click", "1"], check=True)
        still(pid, time.monotonic(), quiet=1.0)
        answers, costs = [], []
        for i in range(8):
            c0 = ran_ns(pid)
            t = key("space")
            still(pid, t)
            t = key("2")
            answers.append((still(pid, t) - t) * 1000)
            costs.append((ran_ns(pid) - c0) / 1e6)
        out["answer → next card still ms"] = statistics.median(answers)
        out["CPU ms / reveal + answer"] = statistics.median(costs)
        key("Escape")
        still(pid, time.monotonic(), quiet=1.0)

        # Keystrokes in the card editor.
        t = key("ctrl+n")
        out["Ctrl+N → editor still ms"] = (still(pid, t) - t) * 1000
        time.sleep(0.5)
        lat, cpu, main, lvp = [], [], [], []
        for i in range(20):
            before = ns_by_thread(pid)
            t = key("abcdefghijklmnopqrst"[i])
            lat.append((still(pid, t) - t) * 1000)
            after = ns_by_thread(pid)
            split = {k: after.get(k, 0) - before.get(k, 0) for k in after}
            cpu.append(sum(split.values()) / 1e6)
            main.append(split.get("kestrin-desktop", 0) / 1e6)
            lvp.append(lavapipe(split) / 1e6)
            time.sleep(0.4)
        out["key → still ms"] = statistics.median(lat)
        out["CPU ms / key"] = statistics.median(cpu)
        out["  main thread"] = statistics.median(main)
        out["  lavapipe"] = statistics.median(lvp)
    finally:
        proc.terminate()
        proc.wait(60)
    return out


load = open("/proc/loadavg").read().split()[0]
results = {b: [] for b in builds}
for n in range(runs):
    for b in builds:
        results[b].append(one(b, n))
print(f"cores {cores}, {runs} runs, load {load} at the start, {open('/proc/loadavg').read().split()[0]} at the end")
for b in builds:
    print(b)
    for name in results[b][0]:
        xs = [r[name] for r in results[b]]
        print(f"  {name}: {statistics.median(xs):.1f} ({min(xs):.1f}-{max(xs):.1f})")
PY
