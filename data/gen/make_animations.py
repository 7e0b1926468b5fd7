#!/usr/bin/python3
"""Draws the five desktop animations of the demo installation.

Run by developers (never by the build) after changing a drawing below:

    /usr/bin/python3 data/gen/make_animations.py          # rewrite the files
    /usr/bin/python3 data/gen/make_animations.py --check  # only compare
    /usr/bin/python3 data/gen/make_animations.py --png DIR
                                    # also every frame as DIR/animatN_F.png

It writes data/Lst/animat1.gif ... animat5.gif: looping GIF89a animations,
96 x 96 pixels on a transparent background, drawn from shapes:

    animat1  a fan turning in its housing
    animat2  a pump impeller in its volute, water leaving by the outlet
    animat3  a motor, its shaft and coupling turning
    animat4  a compressor: crank, connecting rod and piston
    animat5  a conveyor carrying boxes

The program plays a drive's picture while the drive runs and stops it when
the drive stops, so every animation is a seamless loop. Python 3 standard
library only; the same bytes on every run.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LST = os.path.join(os.path.dirname(HERE), "Lst")

SIZE = 96  # pixels, square
SS = 4  # samples per pixel along each axis: shapes are smoothed inside
DELAY_CS = 8  # frame delay, hundredths of a second

# ---------------------------------------------------------------------------
# Drawing: polygons filled on a supersampled canvas of base-colour numbers.
# ---------------------------------------------------------------------------


class Canvas:
    """SIZE x SIZE pixels, SS x SS samples each; sample 0 is transparent."""

    def __init__(self):
        self.rows = [bytearray(SIZE * SS) for _ in range(SIZE * SS)]

    def fill(self, contours, colour):
        """Fills the contours (lists of (x, y) in pixels) even-odd, so that
        an inner contour cuts a hole."""
        edges = []
        for pts in contours:
            n = len(pts)
            for i in range(n):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
                if y0 != y1:
                    edges.append((x0 * SS, y0 * SS, x1 * SS, y1 * SS))
        if not edges:
            return
        top = max(0, int(min(min(e[1], e[3]) for e in edges)))
        bottom = min(SIZE * SS, int(math.ceil(max(max(e[1], e[3]) for e in edges))) + 1)
        limit = SIZE * SS
        for row in range(top, bottom):
            yc = row + 0.5
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            line = self.rows[row]
            for i in range(0, len(xs) - 1, 2):
                a = max(0, math.ceil(xs[i] - 0.5))
                b = min(limit, math.ceil(xs[i + 1] - 0.5))
                if b > a:
                    line[a:b] = bytes((colour,)) * (b - a)


def circle(cx, cy, r, n=72):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def rounded_rect(x0, y0, x1, y1, r, n=6):
    pts = []
    for cx, cy, start in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)):
        for i in range(n + 1):
            a = math.radians(start + 90 * i / n)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def bar(x0, y0, x1, y1, width):
    """A straight stroke from (x0, y0) to (x1, y1), with square ends."""
    length = math.hypot(x1 - x0, y1 - y0) or 1.0
    nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def clipped_x(pts, x0, x1):
    """The part of a convex polygon between x0 and x1."""
    for bound, keep in ((x0, lambda x: x >= x0), (x1, lambda x: x <= x1)):
        out = []
        for i in range(len(pts)):
            (ax, ay), (bx, by) = pts[i - 1], pts[i]
            if keep(bx):
                if not keep(ax):
                    out.append((bound, ay + (by - ay) * (bound - ax) / (bx - ax)))
                out.append((bx, by))
            elif keep(ax):
                out.append((bound, ay + (by - ay) * (bound - ax) / (bx - ax)))
        pts = out
        if not pts:
            break
    return pts


def turned(pts, cx, cy, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in pts]


# ---------------------------------------------------------------------------
# The five drawings. Each returns (base colours, frames); a frame is a Canvas
# whose sample values number the base colours from 1.
# ---------------------------------------------------------------------------

OUTLINE = (38, 44, 52)
STEEL_DARK = (78, 88, 100)
STEEL = (132, 144, 156)
STEEL_LIGHT = (196, 204, 212)
BLUE = (28, 104, 190)
BLUE_LIGHT = (112, 176, 236)
ORANGE = (236, 136, 28)
WATER = (40, 120, 200)
BROWN = (176, 120, 64)
BROWN_LIGHT = (214, 170, 112)


def fan():
    colours = [OUTLINE, STEEL, STEEL_LIGHT, BLUE, BLUE_LIGHT, ORANGE]
    O, S, SL, B, BL, OR = range(1, 7)
    c = SIZE / 2

    def blade(angle, a=-1.0, b=1.0):
        # Root near the hub, wide tip swept back; local frame points up.
        # a and b choose the strip across the blade (-1 trailing, 1 leading).
        edges = ([], [])
        for i in range(13):
            t = i / 12
            r = 10 + 29 * t
            half = 3 + 9 * math.sin(math.pi * min(t, 0.92) / 1.84 + 0.2)
            sweep = -16 * t
            for side, store in zip((a, b), edges):
                d = math.radians(angle + sweep + side * math.degrees(half / r))
                store.append((c + r * math.sin(d), c - r * math.cos(d)))
        return edges[0] + edges[1][::-1]

    frames = []
    for f in range(8):
        cv = Canvas()
        cv.fill([circle(c, c, 47)], O)
        cv.fill([circle(c, c, 44)], S)
        cv.fill([circle(c, c, 41)], SL)
        for k in range(4):  # guard struts behind the blades
            cv.fill([bar(c, c, *turned([(c, c - 41)], c, c, 45 + 90 * k)[0], 2)], S)
        rot = f * 90 / 8
        for k in range(4):
            cv.fill([blade(rot + 90 * k)], B)
            cv.fill([blade(rot + 90 * k, 0.15, 0.75)], BL)  # a light strip gives relief
        cv.fill([circle(c, c, 10)], O)
        cv.fill([circle(c, c, 8)], S)
        cv.fill([circle(c, c, 3)], OR)
        frames.append(cv)
    return colours, frames


def pump():
    colours = [OUTLINE, STEEL_DARK, STEEL, STEEL_LIGHT, WATER, BLUE_LIGHT, ORANGE]
    O, SD, S, SL, W, BL, OR = range(1, 8)
    cx, cy = 44, 52

    def volute(grow):
        pts = []
        for i in range(73):
            a = math.radians(-90 + 360 * i / 72)
            r = 30 + grow * i / 72
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        return pts

    frames = []
    for f in range(8):
        cv = Canvas()
        # Casing: the spiral and the outlet to the upper right.
        cv.fill([volute(13) + [(cx + 14, cy - 44), (cx, cy - 44)]], O)
        cv.fill([rect(cx, cy - 44, 90, cy - 26)], O)
        cv.fill([rect(84, cy - 48, 94, cy - 22)], S)  # flange
        cv.fill([volute(10) + [(cx + 12, cy - 41), (cx, cy - 41)]], W)
        cv.fill([rect(cx, cy - 41, 84, cy - 29)], W)
        # Water leaving by the outlet: light streaks, 16 pixels apart.
        for k in range(4):
            x = cx + 2 + ((f * 2 + k * 16) % 64)
            if x + 8 < 84:
                cv.fill([rect(x, cy - 36, x + 8, cy - 34)], BL)
        cv.fill([circle(cx, cy, 27)], O)
        cv.fill([circle(cx, cy, 26)], SL)
        rot = f * 60 / 8
        for k in range(6):  # backward-curved vanes
            pts_in, pts_out = [], []
            for i in range(9):
                t = i / 8
                r = 9 + 16 * t
                a = math.radians(rot + 60 * k - 55 * t)
                w = 1.8
                pts_in.append((cx + r * math.cos(a) - w * math.sin(a), cy + r * math.sin(a) + w * math.cos(a)))
                pts_out.append((cx + r * math.cos(a) + w * math.sin(a), cy + r * math.sin(a) - w * math.cos(a)))
            cv.fill([pts_in + pts_out[::-1]], SD)
        cv.fill([circle(cx, cy, 9)], O)
        cv.fill([circle(cx, cy, 6)], S)
        cv.fill([turned(rect(cx - 1, cy - 6, cx + 1, cy + 6), cx, cy, rot)], SD)  # key of the shaft
        cv.fill([circle(cx, cy, 2)], OR)
        frames.append(cv)
    return colours, frames


def motor():
    colours = [OUTLINE, STEEL_DARK, STEEL, STEEL_LIGHT, BLUE, BLUE_LIGHT, ORANGE]
    O, SD, S, SL, B, BL, OR = range(1, 8)
    frames = []
    for f in range(8):
        cv = Canvas()
        cv.fill([rect(14, 74, 24, 82), rect(50, 74, 60, 82)], O)  # feet
        cv.fill([rect(8, 81, 66, 85)], SD)  # base plate
        cv.fill([rounded_rect(6, 26, 64, 76, 6)], O)
        cv.fill([rounded_rect(8, 28, 62, 74, 5)], B)
        for y in range(32, 72, 6):  # cooling fins
            cv.fill([rect(10, y, 60, y + 2)], BL)
        cv.fill([rect(24, 16, 44, 27)], O)  # terminal box
        cv.fill([rect(26, 18, 42, 26)], S)
        cv.fill([rect(64, 34, 70, 68)], SD)  # end shield
        # Shaft: diagonal stripes travel along it as it turns.
        cv.fill([rect(68, 42, 85, 54)], O)
        cv.fill([rect(68, 43, 85, 53)], SL)
        for k in range(-1, 4):
            x = 68 + k * 6 + f * 6 / 8
            cv.fill([clipped_x([(x, 53), (x + 2, 53), (x + 5, 43), (x + 3, 43)], 68, 85)], S)
        # Coupling half seen from the side: bolts come round on its face.
        cv.fill([rect(84, 30, 92, 66)], O)
        cv.fill([rect(85, 31, 91, 65)], S)
        for k in range(4):
            a = math.radians(f * 90 / 8 + 90 * k)
            if math.cos(a) > 0.05:
                y = 48 - 13 * math.sin(a)
                h = 1.5 + 2.5 * math.cos(a)
                cv.fill([rect(86, y - h, 90, y + h)], OR)
        frames.append(cv)
    return colours, frames


def compressor():
    colours = [OUTLINE, STEEL_DARK, STEEL, STEEL_LIGHT, BLUE_LIGHT, ORANGE, BLUE]
    O, SD, S, SL, BL, OR, B = range(1, 8)
    cx, cy, crank, rod = 48, 70, 10, 30
    frames = []
    for f in range(12):
        a = math.radians(f * 30)
        pin = (cx + crank * math.sin(a), cy - crank * math.cos(a))
        top = cy - (crank * math.cos(a) + math.sqrt(rod * rod - (crank * math.sin(a)) ** 2))  # piston pin
        cv = Canvas()
        cv.fill([rounded_rect(20, 54, 76, 92, 8)], O)  # crankcase
        cv.fill([rounded_rect(22, 56, 74, 90, 7)], SD)
        cv.fill([rect(26, 6, 70, 58)], O)  # cylinder with its head
        cv.fill([rect(31, 12, 65, 58)], BL)
        for y in range(14, 52, 5):  # cylinder fins
            cv.fill([rect(20, y, 26, y + 2), rect(70, y, 76, y + 2)], S)
        cv.fill([rect(34, 2, 40, 8), rect(56, 2, 62, 8)], S)  # valves
        # The air darkens as the piston squeezes it.
        squeeze = (cy - crank - rod) - top + 2 * crank  # 0 at the bottom, 2 x crank at the top
        if squeeze > crank:
            cv.fill([rect(31, 12, 65, top - 8)], B)
        cv.fill([rect(31, top, 65, 58)], SD)  # below the piston: the crankcase side
        cv.fill([circle(cx, cy, 15)], S)  # crank web
        cv.fill([circle(cx, cy, 4)], O)
        cv.fill([bar(pin[0], pin[1], cx, top, 6)], SL)  # connecting rod
        cv.fill([rect(32, top - 8, 64, top + 6)], O)  # piston
        cv.fill([rect(33, top - 7, 63, top + 5)], S)
        cv.fill([rect(33, top - 5, 63, top - 4), rect(33, top - 2, 63, top - 1)], SD)  # rings
        cv.fill([circle(cx, top, 2.5)], OR)
        cv.fill([circle(pin[0], pin[1], 3)], OR)
        frames.append(cv)
    return colours, frames


def conveyor():
    colours = [OUTLINE, STEEL_DARK, STEEL, STEEL_LIGHT, BROWN, BROWN_LIGHT, ORANGE]
    O, SD, S, SL, BR, BRL, OR = range(1, 8)
    frames = []
    for f in range(12):
        cv = Canvas()
        cv.fill([rect(18, 66, 22, 92), rect(74, 66, 78, 92)], SD)  # legs
        cv.fill([rect(12, 88, 84, 91)], SD)
        # Boxes ride on the belt, 48 pixels apart, 4 pixels a frame.
        for k in range(-1, 2):
            x = 6 + 48 * k + 4 * f
            cv.fill([rect(x, 36, x + 22, 55)], O)
            cv.fill([rect(x + 1, 37, x + 21, 54)], BR)
            cv.fill([rect(x + 1, 43, x + 21, 46)], BRL)  # tape
        cv.fill([rounded_rect(4, 54, 92, 72, 9)], O)  # belt
        cv.fill([rounded_rect(7, 57, 89, 69, 6)], S)
        for k in range(-1, 8):  # cleats move with the belt
            x = 6 + 12 * k + 4 * f
            if 12 < x < 82:
                cv.fill([rect(x, 54, x + 3, 57)], SL)
        for rx in (13, 83):
            cv.fill([circle(rx, 63, 6)], SD)
            for k in range(2):
                cv.fill([turned(rect(rx - 5, 62, rx + 5, 64), rx, 63, f * 30 + 90 * k)], SL)
            cv.fill([circle(rx, 63, 1.6)], OR)
        frames.append(cv)
    return colours, frames


DRAWINGS = [fan, pump, motor, compressor, conveyor]

# ---------------------------------------------------------------------------
# Colours: the base colours and blends of every pair, so that the smoothed
# edges between two shapes find a near colour. Transparent is index 0.
# ---------------------------------------------------------------------------


def make_palette(base):
    palette = [(255, 255, 255)] + list(base)
    for i in range(len(base)):
        for j in range(i + 1, len(base)):
            for w in (0.25, 0.5, 0.75):
                palette.append(tuple(round(base[i][k] * (1 - w) + base[j][k] * w) for k in range(3)))
    bits = max(1, (len(palette) - 1).bit_length())
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    return palette, bits


def pixels(canvas, base, palette):
    """Reduces the samples to palette indices; a pixel that is mostly
    transparent is transparent (index 0)."""
    cache = {}
    out = bytearray(SIZE * SIZE)
    half = SS * SS // 2
    for y in range(SIZE):
        block = canvas.rows[y * SS:(y + 1) * SS]
        for x in range(SIZE):
            key = b"".join(r[x * SS:(x + 1) * SS] for r in block)
            index = cache.get(key)
            if index is None:
                opaque = [v for v in key if v]
                if len(opaque) <= half:
                    index = 0
                else:
                    mean = [sum(base[v - 1][k] for v in opaque) / len(opaque) for k in range(3)]
                    index = min(range(1, len(palette)),
                                key=lambda i: sum((palette[i][k] - mean[k]) ** 2 for k in range(3)))
                cache[key] = index
            out[y * SIZE + x] = index
    return out


# ---------------------------------------------------------------------------
# GIF89a writer with its LZW coder.
# ---------------------------------------------------------------------------


def lzw(indices, min_bits):
    clear, end = 1 << min_bits, (1 << min_bits) + 1
    out, acc, nacc = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += width
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    table, next_code, width = {}, end + 1, min_bits + 1
    emit(clear, width)
    prefix = indices[0]
    for k in indices[1:]:
        code = table.get((prefix << 8) | k)
        if code is not None:
            prefix = code
            continue
        emit(prefix, width)
        table[(prefix << 8) | k] = next_code
        next_code += 1
        # The decoder adds its entry one code later, so the width grows
        # once the next code no longer fits.
        if next_code > (1 << width) and width < 12:
            width += 1
        if next_code == 4096:
            emit(clear, width)
            table, next_code, width = {}, end + 1, min_bits + 1
        prefix = k
    emit(prefix, width)
    next_code += 1
    if next_code > (1 << width) and width < 12:
        width += 1
    emit(end, width)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames, palette, bits):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x70 | (bits - 1), 0, 0)
    for rgb in palette:
        out += bytes(rgb)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    min_bits = max(2, bits)
    for frame in frames:
        # Each frame is whole; the background comes back before the next.
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (2 << 2) | 1, DELAY_CS, 0, 0)
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, SIZE, SIZE, 0)
        out.append(min_bits)
        out += sub_blocks(lzw(frame, min_bits))
    out.append(0x3B)
    return bytes(out)


def png(indices, palette):
    """An RGB picture of one frame over a light grey, to look at."""
    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)
        for x in range(SIZE):
            i = indices[y * SIZE + x]
            raw += bytes((220, 220, 220)) if i == 0 else bytes(palette[i])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    check = "--check" in argv
    png_dir = argv[argv.index("--png") + 1] if "--png" in argv else None
    stale = []
    for n, drawing in enumerate(DRAWINGS, start=1):
        base, canvases = drawing()
        palette, bits = make_palette(base)
        frames = [pixels(cv, base, palette) for cv in canvases]
        data = gif(frames, palette, bits)
        path = os.path.join(LST, f"animat{n}.gif")
        if png_dir:
            os.makedirs(png_dir, exist_ok=True)
            for f, frame in enumerate(frames):
                with open(os.path.join(png_dir, f"animat{n}_{f}.png"), "wb") as fh:
                    fh.write(png(frame, palette))
        current = open(path, "rb").read() if os.path.exists(path) else None
        if current == data:
            continue
        stale.append(path)
        if not check:
            with open(path + ".new", "wb") as fh:
                fh.write(data)
            os.replace(path + ".new", path)
        print(f"{'differs' if check else 'wrote'}: {path} ({len(data)} bytes, {len(frames)} frames)")
    return 1 if check and stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
