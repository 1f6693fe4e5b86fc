#!/usr/bin/env python3
"""png_close.py A.png B.png TOLERANCE [SHARE]: the two pictures have one size and every channel
of every pixel within TOLERANCE (of 255), but for at most SHARE of the pixels (0 unless given);
read through netpbm's pngtopnm."""
import subprocess
import sys


def ppm(path):
    data = subprocess.run(["pngtopnm", path], check=True, capture_output=True).stdout
    fields, i = [], 0
    while len(fields) < 4:  # magic, width, height, maxval
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[i + 1:]


wa, ha, a = ppm(sys.argv[1])
wb, hb, b = ppm(sys.argv[2])
tolerance = int(sys.argv[3])
share = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
if (wa, ha) != (wb, hb):
    sys.exit(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
worst = max(abs(x - y) for x, y in zip(a, b))
if worst > tolerance:
    bad = sum(1 for p in range(0, len(a), 3)
              if max(abs(a[p + c] - b[p + c]) for c in range(3)) > tolerance)
    if bad > share * wa * ha:
        sys.exit(f"{bad} of {wa * ha} pixels differ by more than {tolerance}, up to {worst}")
