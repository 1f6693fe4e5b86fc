#!/usr/bin/env python3
"""ppm_tool.py: what the window tests here read from binary PPM pictures (xwd | xwdtopnm).
    ppm_tool.py centre PPM                the colour of the centre pixel, "R G B"
    ppm_tool.py cut PPM OUT X Y W H ...   the rectangles' bounding box, each rectangle's pixels
                                          from PPM and black between them, written to OUT
    ppm_tool.py same A B X Y W H          succeeds when the rectangle holds the same pixels in
                                          both, every channel within 2/255"""
import sys


def read(path):
    data = open(path, "rb").read() if path != "-" else sys.stdin.buffer.read()
    fields, i = [], 0
    while len(fields) < 4:  # magic, width, height, maxval
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[i + 1:]


def centre(path):
    w, h, pixels = read(path)
    p = ((h // 2) * w + w // 2) * 3
    print(*pixels[p:p + 3])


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
    open(out, "wb").write(b"P6\n%d %d\n255\n" % (x1 - x0, y1 - y0) + bytes(picture))


def same(a, b, numbers):
    wa, _, pa = read(a)
    wb, _, pb = read(b)
    x, y, w, h = (int(v) for v in numbers)
    for row in range(y, y + h):
        ra = pa[(row * wa + x) * 3:(row * wa + x + w) * 3]
        rb = pb[(row * wb + x) * 3:(row * wb + x + w) * 3]
        if ra != rb and any(abs(p - q) > 2 for p, q in zip(ra, rb)):
            sys.exit(f"row {row} differs")


if sys.argv[1] == "centre":
    centre(sys.argv[2])
elif sys.argv[1] == "cut":
    cut(sys.argv[2], sys.argv[3], sys.argv[4:])
elif sys.argv[1] == "same":
    same(sys.argv[2], sys.argv[3], sys.argv[4:8])
else:
    sys.exit(__doc__)
