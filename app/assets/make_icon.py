#!/usr/bin/env python3
"""Draws the desktop program's 1024 × 1024 icon (icon.png): two cards on a rounded square.

    python3 app/assets/make_icon.py app/assets/icon.png

Pure Python (zlib only): each shape is a rounded rectangle whose edge is anti-aliased from its
signed distance.
"""

import struct
import sys
import zlib

SIZE = 1024


def rounded_box(px, py, cx, cy, hw, hh, r):
    """Signed distance from (px, py) to a rounded box centred on (cx, cy)."""
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    ox, oy = max(qx, 0.0), max(qy, 0.0)
    return (ox * ox + oy * oy) ** 0.5 + min(max(qx, qy), 0.0) - r


def cover(d):
    return min(max(0.5 - d, 0.0), 1.0)


def over(dst, src, a):
    return tuple(s * a + t * (1 - a) for s, t in zip(src, dst))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    # The plate: a deep teal gradient, top to bottom.
    t = py / SIZE
    top, bottom = (0.11, 0.42, 0.50), (0.05, 0.20, 0.30)
    colour = tuple(a + (b - a) * t for a, b in zip(top, bottom))
    alpha = cover(rounded_box(px, py, 512, 512, 440, 440, 200))
    # The card behind, lifted and faint.
    colour = over(colour, (0.85, 0.93, 0.95), 0.35 * cover(rounded_box(px, py, 560, 430, 250, 180, 48)))
    # Its shadow, then the front card.
    colour = over(colour, (0.02, 0.08, 0.12), 0.30 * cover(rounded_box(px, py, 482, 604, 262, 192, 56) / 12.0))
    colour = over(colour, (0.98, 0.99, 1.0), cover(rounded_box(px, py, 470, 590, 250, 180, 48)))
    # The front card's dividing rule and a bar of text above it.
    colour = over(colour, (0.11, 0.42, 0.50), cover(rounded_box(px, py, 470, 590, 170, 7, 7)))
    colour = over(colour, (0.93, 0.55, 0.24), cover(rounded_box(px, py, 420, 520, 120, 20, 20)))
    return tuple(round(c * 255) for c in colour) + (round(alpha * 255),)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1])
