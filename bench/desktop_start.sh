#!/bin/sh
# kestrin-desktop's start under Xvfb, measured by hand (not run by CI): the real program started
# N times on the sample library and on a generated one of 10,000 cards in 200 decks, each start
# ended by `kestrin shutdown` once its decks are on screen. Prints, per library, the median
# (min-max) milliseconds from exec to each mark the start leaves in KESTRIN_TIMELINE
# (base/timeline.hpp), the first frame whose sidebar shows the decks (read from the tree in
# KESTRIN_DESKTOP_DUMP), the ready file's "ready_ms", the main thread's and the whole process's
# CPU time when the ready file appears, and each thread's share. With a second build folder, its
# program starts in turn with the first (one start of each, then the next pair), so both meet
# the same load; figures are printed for each.
#
#   bench/desktop_start.sh [build-dir] [cores] [runs] [other-build-dir]
#   # default: build, cores 5, 7 runs, no other build
#
# `cores` is a taskset list: "5" holds the program (with lavapipe's one thread) to one core.
# The machine's load is printed with the figures. The first start of each build is printed
# apart (its files are cold in the page cache).
#
# Figures on the shared 8-core development machine (a VM), lavapipe with one thread,
# 2026-12-16 13:21, 7 starts, medians, this build against 1338248 (the start before):
#   one core (5), load 12:
#     sample:    first frame 755 ms (was 822), decks in it; process CPU at it 640 ms (was 740)
#     generated: first frame 914 (was 924), decks +28 (was +16); CPU 840 (was 880)
#   six cores (2-7), load 9-10:
#     sample:    first frame 711 (was 765); first frame with the decks 718 (was 854)
#     generated: first frame 573 (was 622); first frame with the decks 582 (was 717)
#   Where the rest goes (six cores, sample): exec → main ~100 (the loader: 83 libraries, ~1,000
#   page faults); lavapipe's instance (loading LLVM) ~260 and device ~90 on the warm-up thread;
#   the first frame's view, layout and paint ~45; lavapipe drawing and presenting it ~160.
# 2026-12-16 22:13, 9 starts, medians, the throw-away sample library filled on the hosting
# thread (2f2d278) against it filled on the main thread before the GPU warm-up (65f2213):
#   one core (5), load 23:
#     sample:    first frame with the decks 392 ms (was 471); ready_ms 389 (was 465); the GPU
#                warm-up, which the first frame waits for, done at 226 (was 250); main thread CPU
#                at ready 82 (was 90), process CPU 300 (was 290)
#     generated: 534 (was 520): unchanged, no throw-away library there
#   six cores (2-7), load 22-23, busy with other builds: sample 625 (was 762); generated 854
#   (was 961), the spread of the unchanged case
#   Where the one-core sample start goes: exec → main 31; GPU warm-up (instance 88, device 147,
#   five pipelines from the cache, 226) beside SDL (152) and the text system (190); the hosted
#   core bound at 138; first frame built, laid out and painted 229 → 247; then 140 until it is
#   presented, lavapipe's alone: tens of ms compiling fragment-shader variants with LLVM on its
#   queue thread (perf), 70-80 rasterising on its one thread (llvmpipe-0), then the image put on
#   the display.
set -eu

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cores=${2:-5}
runs=${3:-7}
other=${4:-}
[ -z "$other" ] || other=$(cd "$other" && pwd)
for b in "$build" $other; do
  for exe in app/kestrin-desktop cli/kestrin core/make-library; do
    [ -x "$b/$exe" ] || { echo "no $b/$exe; build first" >&2; exit 1; }
  done
done
if [ -z "${KESTRIN_BENCH_DISPLAY:-}" ]; then
  KESTRIN_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$cores" "$runs" $other
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The user's cache folder stays: Mesa's shader cache and the program's pipeline cache are as at
# a user's second start. Fontconfig gets a cache folder of its own: a program run under faketime
# (the window tests) stamps the system's font caches with its fake date, and every program
# started at the real date then scans all fonts again (about a second).
export KESTRIN_DISABLE_UPDATES=1 XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
sed -e 's|<include ignore_missing="yes">conf.d</include>|<include ignore_missing="yes">/etc/fonts/conf.d</include>|' \
  -e '/<cachedir/d' -e "s|</fontconfig>|<cachedir>$work/fontconfig</cachedir></fontconfig>|" \
  /etc/fonts/fonts.conf >"$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"
FONTCONFIG_FILE="$work/fonts.conf" fc-cache >/dev/null 2>&1 || true
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json} LP_NUM_THREADS=1
"$build/core/make-library" "$work/generated" --cards 10000 --decks 200 >/dev/null

PYTHONPATH="$bench" /usr/bin/python3 - "$work" "$cores" "$runs" "$build" $other <<'PY'
import functools, json, os, statistics, subprocess, sys, time

from desktop_tree import review_count, wait

work, cores, runs, builds = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]

# Marks in start order; a mark missing from a run (no pipeline built, say) is left out.
MAIN = "kestrin-desktop"
PHASES = [
    ("main entered", MAIN, "main"),
    ("state made", MAIN, "state made"),
    ("SDL ready", MAIN, "loop: SDL ready"),
    ("text system", MAIN, "runtime: text system"),
    ("window created", MAIN, "window: created"),
    ("GPU instance (thread)", "quarn-gpu-warm", "gpu: warm instance"),
    ("GPU device (thread)", "quarn-gpu-warm", "gpu: warm device"),
    ("GPU warmed (thread)", "quarn-gpu-warm", "gpu: prewarmed"),
    ("window GPU ready", MAIN, "window: gpu ready"),
    ("core bound (thread)", "kestrin-host", "host: core bound"),
    ("library read (thread)", "kestrin-host", "host: library read"),
    ("hosting outcome applied", MAIN, "state: hosting outcome applied"),
    ("first view built", MAIN, "frame: view built"),
    ("first frame laid out", MAIN, "frame: laid out"),
    ("first frame painted", MAIN, "frame: painted"),
    ("first frame encoded", MAIN, "draw: encoded"),
    ("first frame presented", MAIN, "draw: presented"),
    ("ready file", MAIN, "ready"),
]


# Starts are timed to the millisecond: the polls are short.
wait = functools.partial(wait, poll=0.002)


def cpu_ms(stat_path):
    fields = open(stat_path).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def process_cpu_ms(pid):
    """The process's CPU time, and each thread name's share of it."""
    try:
        total = cpu_ms(f"/proc/{pid}/stat")
    except OSError:
        return None, {}
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            name = open(f"/proc/{pid}/task/{task}/comm").read().strip()
            names[name] = names.get(name, 0) + cpu_ms(f"/proc/{pid}/task/{task}/stat")
        except OSError:
            pass
    return total, names


def marks_of(timeline, t0):
    out = []
    for line in open(timeline):
        at, cpu, thread, what = line.rstrip("\n").split(" ", 3)
        out.append((float(at) - t0 * 1000, float(cpu), thread, what))
    return out


def one(build, name, env_extra, i):
    desktop, kestrin = f"{build}/app/kestrin-desktop", f"{build}/cli/kestrin"
    name = f"{name}-{builds.index(build)}"
    dump, ready, timeline = (f"{work}/{name}-{i}", f"{work}/{name}-{i}-ready", f"{work}/{name}-{i}.timeline")
    os.makedirs(dump)
    env = dict(os.environ, KESTRIN_DESKTOP_DUMP=dump, QUARN_READY_DIR=ready, KESTRIN_TIMELINE=timeline,
               **env_extra)
    t0 = time.monotonic()
    proc = subprocess.Popen(["taskset", "-c", cores, desktop], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The CPU time of every thread of the program when its ready file shows up: under load the
    # wall clock says more about the machine than about the program.
    cpu_at_ready = None
    def ready_now():
        nonlocal cpu_at_ready
        path = f"{ready}/kestrin-desktop.{proc.pid}"
        if not os.path.exists(path):
            return None
        cpu_at_ready = process_cpu_ms(proc.pid)
        return json.load(open(path))
    got = wait(ready_now)
    wait(lambda: review_count(dump))
    decks = (time.monotonic() - t0) * 1000
    home = env.get("KESTRIN_HOME") or next(
        f"{work}/{d}" for d in os.listdir(work) if d.startswith("kestrin-temp-dev-"))
    wait(lambda: os.path.exists(f"{home}/core.sock"))
    subprocess.run([kestrin, "shutdown"], env=dict(os.environ, KESTRIN_HOME=home), stdout=subprocess.DEVNULL)
    proc.wait(60)
    if "KESTRIN_TEMP_DB" in env_extra:
        subprocess.run(["rm", "-rf", home])
    marks = marks_of(timeline, t0)
    row = {}
    for label, thread, what in PHASES:
        m = next((m for m in marks if m[2] == thread and m[3] == what), None)
        if m:
            row[label] = m[0]
    row["first frame with the decks"] = decks
    if cpu_at_ready and cpu_at_ready[0] is not None:
        row["process CPU at ready"] = cpu_at_ready[0]
        for name, ms in cpu_at_ready[1].items():
            row[f"  CPU of {name}"] = ms
    row["ready_ms"] = float(got["ready_ms"])
    ready_mark = next((m for m in marks if m[2] == MAIN and m[3] == "ready"), None)
    if ready_mark:
        row["main thread CPU at ready"] = ready_mark[1]
    row["pipelines built before ready"] = float(sum(
        1 for m in marks if m[3] == "gpu: pipeline built" and (not ready_mark or m[0] <= ready_mark[0])))
    return row


def run(name, env_extra):
    rows = {b: [] for b in builds}
    for i in range(runs + 1):
        for b in builds:
            rows[b].append(one(b, name, env_extra, i))
    for b in builds:
        show(name, b, rows[b])


def show(name, build, rows):
    first, rest = rows[0], rows[1:]
    labels = [l for l, _, _ in PHASES] + ["first frame with the decks", "ready_ms", "main thread CPU at ready",
                                          "process CPU at ready", "pipelines built before ready"]
    print(f"{name} ({build}): {runs} starts on cores {cores}, load {os.getloadavg()[0]:.1f}; ms after exec, "
          "median (min-max); [first start, cold caches]")
    labels += sorted({l for r in rows for l in r if l.startswith("  CPU of ")})
    for label in labels:
        xs = [r[label] for r in rest if label in r]
        if not xs:
            continue
        cold = f"{first[label]:.0f}" if label in first else "-"
        print(f"  {label:32s} {statistics.median(xs):7.0f} ({min(xs):.0f}-{max(xs):.0f})  [{cold}]")


run("sample", {"KESTRIN_TEMP_DB": "1"})
run("generated", {"KESTRIN_HOME": f"{work}/generated"})
PY
