#!/usr/bin/env python3
"""Draws the application's icon (1024 x 1024) and the tray icon's glyph (46 x 44) as RGBA PNGs.
Run once; the pictures are kept in app/window/resources and compiled into the program."""
import math, struct, sys, zlib

def png(path, w, h, pixels):
    raw = b"".join(b"\0" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def rounded_box(x, y, x0, y0, x1, y1, r):
    # Signed distance to a rounded rectangle (negative inside).
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    out = math.hypot(max(dx, 0), max(dy, 0))
    return out + min(max(dx, dy), 0) - r

def cover(d):
    return min(max(0.5 - d, 0.0), 1.0)

def over(dst, src, a):
    return [dst[i] * (1 - a) + src[i] * a for i in range(3)]

def icon(size=1024):
    px = bytearray(size * size * 4)
    s = size / 1024
    for y in range(size):
        for x in range(size):
            fx, fy = x + 0.5, y + 0.5
            d = rounded_box(fx, fy, 64 * s, 64 * s, 960 * s, 960 * s, 200 * s)
            a = cover(d)
            if a <= 0:
                continue
            t = fy / size
            c = [39 * (1 - t) + 24 * t, 39 * (1 - t) + 24 * t, 42 * (1 - t) + 27 * t]
            # The screen: a light frame with a dark inside.
            frame = rounded_box(fx, fy, 200 * s, 250 * s, 824 * s, 700 * s, 48 * s)
            c = over(c, [244, 244, 245], cover(frame))
            c = over(c, [36, 36, 40], cover(rounded_box(fx, fy, 236 * s, 286 * s, 788 * s, 664 * s, 24 * s)))
            # The stand.
            c = over(c, [161, 161, 170], cover(rounded_box(fx, fy, 430 * s, 730 * s, 594 * s, 770 * s, 16 * s)))
            # The record dot.
            c = over(c, [239, 68, 68], cover(math.hypot(fx - 512 * s, fy - 475 * s) - 120 * s))
            c = over(c, [252, 165, 165], cover(math.hypot(fx - 475 * s, fy - 440 * s) - 28 * s) * 0.6)
            i = (y * size + x) * 4
            px[i:i + 4] = bytes([round(c[0]), round(c[1]), round(c[2]), round(255 * a)])
    return px

def glyph(w=46, h=44):
    px = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            fx, fy = x + 0.5, y + 0.5
            ring = abs(rounded_box(fx, fy, 3, 5, 39, 33, 6)) - 1.75
            a = cover(ring)
            a = max(a, cover(math.hypot(fx - 12, fy - 13) - 4))
            # A pointer arrow over the bottom right corner.
            ux, uy = fx - 30, fy - 24
            if 0 <= ux and 0 <= uy <= 18 and ux <= uy * 0.62 + 0.5:
                a = 1.0
            i = (y * w + x) * 4
            px[i:i + 4] = bytes([0, 0, 0, round(255 * a)])
    return px

out = sys.argv[1] if len(sys.argv) > 1 else "app/window/resources"
png(out + "/icon.png", 1024, 1024, icon())
png(out + "/tray.png", 46, 44, glyph())
