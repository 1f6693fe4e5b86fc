#!/usr/bin/env python3
"""pixels.py: what the window tests read from pictures of the screen: binary PPM (xwd | xwdtopnm,
"-" for stdin) or PNG (read through netpbm's pngtopnm).
    pixels.py centre PPM                   the colour of the centre pixel, "R G B"
    pixels.py pixel PPM X Y                the colour of the pixel at X Y, "R G B"
    pixels.py ink PPM BELOW                how many pixels have every channel below BELOW
    pixels.py cut PPM OUT X Y W H ...      the rectangles' bounding box, each rectangle's pixels
                                           from PPM and black between them, written to OUT
    pixels.py same A B X Y W H             succeeds when the rectangle holds the same pixels in
                                           both, every channel within 2/255
    pixels.py close A B TOLERANCE [SHARE]  the two pictures have one size and every channel of
                                           every pixel within TOLERANCE (of 255), but for at most
                                           SHARE of the pixels (0 unless given)
    pixels.py near PICTURE R G B TOLERANCE how many pixels have every channel within TOLERANCE of
                                           the colour, and how many there are: "NEAR ALL"
    pixels.py column PPM X Y0 Y1 STEP      the colours down column X from Y0 (to Y1, not
                                           included) every STEP rows, as hex "rrggbb"
    pixels.py golden WINDOW GOLDEN PART EXACT
                                           cuts the top left of WINDOW the size of GOLDEN into
                                           PART and succeeds when at most one in 1,000 of its
                                           pixels (none with EXACT=1) has a channel more than
                                           2/255 off GOLDEN"""
import subprocess
import sys


def read(path):
    """A picture's width, height and RGB bytes."""
    if path.endswith(".png"):
        data = subprocess.run(["pngtopnm", path], check=True, capture_output=True).stdout
    else:
        data = open(path, "rb").read() if path != "-" else sys.stdin.buffer.read()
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


def write(path, w, h, pixels):
    open(path, "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pixels))


def centre(path):
    w, h, pixels = read(path)
    p = ((h // 2) * w + w // 2) * 3
    print(*pixels[p:p + 3])


def pixel(path, x, y):
    w, _, pixels = read(path)
    p = (y * w + x) * 3
    print(*pixels[p:p + 3])


def ink(path, below):
    _, _, pixels = read(path)
    print(sum(1 for i in range(0, len(pixels) - 2, 3) if all(pixels[i + c] < below for c in range(3))))


def cut(path, out, numbers):
    sw, _, pixels = read(path)
    r = [int(v) for v in numbers]
    rects = [r[k:k + 4] for k in range(0, len(r), 4)]
    x0 = min(x for x, _, _, _ in rects)
    y0 = min(y for _, y, _, _ in rects)
    x1 = max(x + w for x, _, w, _ in rects)
    y1 = max(y + h for _, y, _, h in rects)
    picture = bytearray((x1 - x0) * (y1 - y0) * 3)
    for x, y, w, h in rects:
        for row in range(y, y + h):
            src = (row * sw + x) * 3
            dst = ((row - y0) * (x1 - x0) + (x - x0)) * 3
            picture[dst:dst + w * 3] = pixels[src:src + w * 3]
    write(out, x1 - x0, y1 - y0, picture)


def same(a, b, numbers):
    wa, _, pa = read(a)
    wb, _, pb = read(b)
    x, y, w, h = (int(v) for v in numbers)
    for row in range(y, y + h):
        ra = pa[(row * wa + x) * 3:(row * wa + x + w) * 3]
        rb = pb[(row * wb + x) * 3:(row * wb + x + w) * 3]
        if ra != rb and any(abs(p - q) > 2 for p, q in zip(ra, rb)):
            sys.exit(f"row {row} differs")


def close(path_a, path_b, tolerance, share):
    wa, ha, a = read(path_a)
    wb, hb, b = read(path_b)
    if (wa, ha) != (wb, hb):
        sys.exit(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
    worst = max(abs(x - y) for x, y in zip(a, b))
    if worst > tolerance:
        bad = sum(1 for p in range(0, len(a), 3)
                  if max(abs(a[p + c] - b[p + c]) for c in range(3)) > tolerance)
        if bad > share * wa * ha:
            sys.exit(f"{bad} of {wa * ha} pixels differ by more than {tolerance}, up to {worst}")


def near(path, colour, tolerance):
    w, h, pixels = read(path)
    # A picture cut short counts its missing pixels as not near.
    hits = sum(1 for i in range(0, min(len(pixels) - 2, w * h * 3), 3)
               if all(abs(pixels[i + c] - colour[c]) <= tolerance for c in range(3)))
    print(hits, w * h)


def column(path, x, y0, y1, step):
    w, _, pixels = read(path)
    print(" ".join(pixels[3 * (y * w + x):3 * (y * w + x) + 3].hex() for y in range(y0, y1, step)))


def golden(window_path, golden_path, part_path, exact):
    w, h, window = read(window_path)
    gw, gh, picture = read(golden_path)
    picture = picture.ljust(gw * gh * 3, b"\x00")
    if w < gw or h < gh:
        sys.exit(f"window {w}x{h}, picture {gw}x{gh}")
    part = b"".join(window[y * w * 3:(y * w + gw) * 3] for y in range(gh))
    write(part_path, gw, gh, part)
    # Pixel by pixel only in the rows that differ at all: a whole window in pure Python takes long.
    off, limit = 0, 0 if exact else gw * gh // 1000
    for y in range(gh):
        a, b = part[y * gw * 3:(y + 1) * gw * 3], picture[y * gw * 3:(y + 1) * gw * 3]
        if a != b:
            off += sum(1 for p in range(gw) if any(abs(a[3 * p + c] - b[3 * p + c]) > 2 for c in range(3)))
            if off > limit:
                sys.exit(f"over {limit} of {gw * gh} pixels differ (rows 0-{y})")


def main(args):
    what = args[0] if args else ""
    if what == "centre":
        centre(args[1])
    elif what == "pixel":
        pixel(args[1], int(args[2]), int(args[3]))
    elif what == "ink":
        ink(args[1], int(args[2]))
    elif what == "cut":
        cut(args[1], args[2], args[3:])
    elif what == "same":
        same(args[1], args[2], args[3:7])
    elif what == "close":
        close(args[1], args[2], int(args[3]), float(args[4]) if len(args) > 4 else 0.0)
    elif what == "near":
        near(args[1], [int(v) for v in args[2:5]], int(args[5]))
    elif what == "column":
        column(args[1], *(int(v) for v in args[2:6]))
    elif what == "golden":
        golden(args[1], args[2], args[3], args[4] == "1")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
