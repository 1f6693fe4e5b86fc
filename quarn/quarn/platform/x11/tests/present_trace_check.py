#!/usr/bin/env python3
"""Checks a present demo trace: a header, one line per frame, the frames aimed at vertical
blanks aim at distinct blanks a whole number of periods apart, and every line carries its
present time."""
import json
import sys

lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
header, frames = lines[0], lines[1:]
hz = header["hz"]
period = 1000.0 / hz
faults = []
if len(frames) != 120:
    faults.append(f"{len(frames)} frame lines")
targets = [f["target_ms"] for f in frames if "target_ms" in f]
if len(targets) < 60:
    faults.append(f"only {len(targets)} frames aimed at a vertical blank")
for a, b in zip(targets, targets[1:]):
    k = (b - a) / period
    if round(k) < 1 or abs(k - round(k)) > 0.01:
        faults.append(f"targets {a} and {b} are {k:.3f} periods apart")
presented = [f for f in frames if isinstance(f.get("present_ms"), (int, float))]
if len(presented) != len(frames):
    faults.append(f"{len(frames) - len(presented)} lines without a present time")
if not any("present_dt_ms" in f for f in frames):
    faults.append("no present intervals")
for f in frames:
    if "target_ms" in f and isinstance(f.get("present_ms"), (int, float)) and f["present_ms"] < f["t"]:
        faults.append(f"a present before its frame began: {f}")
for f in faults[:10]:
    print(f, file=sys.stderr)
sys.exit(1 if faults else 0)
