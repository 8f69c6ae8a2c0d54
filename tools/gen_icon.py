#!/usr/bin/env python3
"""Draws the programs' icon, resources/keywright.ico, from resources/icon.json.

    tools/gen_icon.py --output resources/keywright.ico
    tools/gen_icon.py --check resources/keywright.ico
    tools/gen_icon.py --preview 256 --output key.png      # one size, to look at

The drawing is a list of shapes on a square canvas (icon.json says which, and
its own notes say what each is), each filled with a colour or a vertical
gradient and painted over the ones before it. Every size is drawn from the
vectors, not scaled from another size: a pixel's coverage of a shape comes from
the shape's signed distance at the pixel's centre, which gives smooth edges
without sampling a pixel many times. Each size is stored as a PNG inside the
.ico (32-bit RGBA; Windows reads PNG entries of any size since Vista), which
keeps the icon a few kilobytes.

--check draws the icon again and compares it with the file: the same sizes in
the same order and the same pixels. It compares pixels rather than bytes, so a
different zlib (whose compressed bytes may differ) does not make the check
fail; it exits 1 when they differ.
"""

import argparse
import json
import math
import os
import struct
import sys
import zlib

EXIT_DIFFERENT = 1
DEFAULT_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources",
                            "icon.json")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICO_HEADER = struct.Struct("<HHH")       # reserved, type (1: icon), count
ICO_ENTRY = struct.Struct("<BBBBHHII")   # width, height, colours, reserved, planes, bits, size, offset
ICON_TYPE = 1
BITS_PER_PIXEL = 32


# --- shapes: signed distance in canvas units, negative inside -------------------------

def rotate_into_shape(shape, x, y):
    """The point in the shape's own (unrotated) frame."""
    degrees = shape.get("rotate", 0)
    if not degrees:
        return x, y
    ox, oy = shape["origin"]
    angle = math.radians(-degrees)
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - ox, y - oy
    return ox + dx * c - dy * s, oy + dx * s + dy * c


def rounded_rect_distance(shape, x, y):
    x0, y0, x1, y1 = shape["box"]
    r = shape.get("radius", 0)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def circle_distance(shape, x, y):
    cx, cy = shape["centre"]
    return math.hypot(x - cx, y - cy) - shape["radius"]


def ring_distance(shape, x, y):
    cx, cy = shape["centre"]
    d = math.hypot(x - cx, y - cy)
    return max(d - shape["radius"], shape["hole"] - d)


def polygon_distance(shape, x, y):
    """A convex polygon, its points in either order: the largest distance to the
    lines of its sides (exact inside and beside the sides, a little less than the
    true distance near a corner, which only rounds the corner's outer edge)."""
    points = shape["points"]
    area = sum(ax * by - bx * ay for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]))
    sign = 1.0 if area > 0 else -1.0
    worst = -math.inf
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        # Outward normal of a side, for points in counter-clockwise order on a y-down canvas.
        worst = max(worst, sign * ((x - ax) * ey - (y - ay) * ex) / length)
    return worst


DISTANCES = {
    "rounded_rect": rounded_rect_distance,
    "circle": circle_distance,
    "ring": ring_distance,
    "polygon": polygon_distance,
}


def parse_colour(text):
    if len(text) != 7 or text[0] != "#":
        raise ValueError(f"colour {text!r} is not #RRGGBB")
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


def fill_at(shape, y):
    """The shape's colour at canvas height y."""
    if "colour" in shape:
        return parse_colour(shape["colour"])
    top, bottom = parse_colour(shape["gradient"]["top"]), parse_colour(shape["gradient"]["bottom"])
    y0, y1 = shape["gradient"]["from"], shape["gradient"]["to"]
    t = min(max((y - y0) / (y1 - y0), 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(top, bottom))


def render(drawing, size):
    """Rows of RGBA bytes (straight alpha) of the drawing at size x size pixels."""
    canvas = drawing["canvas"]
    scale = canvas / size
    shapes = [s for s in drawing["shapes"] if size >= s.get("from_size", 0)]
    for shape in shapes:
        if shape["kind"] not in DISTANCES:
            raise ValueError(f"unknown shape kind {shape['kind']!r}")
    rows = []
    for j in range(size):
        row = bytearray()
        y = (j + 0.5) * scale
        for i in range(size):
            x = (i + 0.5) * scale
            red = green = blue = alpha = 0.0  # premultiplied while painting
            for shape in shapes:
                sx, sy = rotate_into_shape(shape, x, y)
                coverage = min(max(0.5 - DISTANCES[shape["kind"]](shape, sx, sy) / scale, 0.0), 1.0)
                if coverage == 0.0:
                    continue
                r, g, b = fill_at(shape, y)
                keep = 1.0 - coverage
                red, green, blue = r * coverage + red * keep, g * coverage + green * keep, \
                    b * coverage + blue * keep
                alpha = coverage + alpha * keep
            if alpha == 0.0:
                row += b"\0\0\0\0"
            else:
                row += bytes(round(min(c / alpha, 1.0) * 255) for c in (red, green, blue))
                row.append(round(alpha * 255))
        rows.append(bytes(row))
    return rows


# --- PNG and ICO ------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, kind):
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            predicted = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
            out.append((value - predicted) & 0xFF)
        previous = row
    return bytes(out)


def encode_png(rows):
    """The smallest of the five PNG filters applied to every row, at zlib level 9."""
    size = len(rows)
    data = min((zlib.compress(filter_rows(rows, kind), 9) for kind in range(5)), key=len)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + \
        png_chunk(b"IEND", b"")


def decode_png(data):
    """Rows of RGBA bytes of a PNG as encode_png writes them."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    at, idat, width, height = len(PNG_SIGNATURE), b"", 0, 0
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("not an 8-bit RGBA PNG without interlacing")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytes(stride)
    for j in range(height):
        kind = raw[j * (stride + 1)]
        line = raw[j * (stride + 1) + 1:(j + 1) * (stride + 1)]
        row = bytearray(stride)
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            predicted = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
            row[i] = (line[i] + predicted) & 0xFF
        rows.append(bytes(row))
        previous = bytes(row)
    return width, height, rows


def encode_ico(images):
    """images: (size, PNG bytes) in the order they are listed."""
    offset = ICO_HEADER.size + ICO_ENTRY.size * len(images)
    directory, body = ICO_HEADER.pack(0, ICON_TYPE, len(images)), b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        directory += ICO_ENTRY.pack(side, side, 0, 0, 1, BITS_PER_PIXEL, len(png), offset + len(body))
        body += png
    return directory + body


def decode_ico(data):
    """[(size, rows)] of an .ico whose entries are PNGs."""
    _, kind, count = ICO_HEADER.unpack_from(data, 0)
    if kind != ICON_TYPE:
        raise ValueError("not an icon file")
    images = []
    for n in range(count):
        side, _, _, _, _, bits, length, offset = ICO_ENTRY.unpack_from(
            data, ICO_HEADER.size + n * ICO_ENTRY.size)
        width, height, rows = decode_png(data[offset:offset + length])
        size = side or 256
        if (width, height, bits) != (size, size, BITS_PER_PIXEL):
            raise ValueError(f"entry {n}: {width}x{height} at {bits} bits, listed as {size}")
        images.append((size, rows))
    return images


def generate(drawing):
    return encode_ico([(size, encode_png(render(drawing, size))) for size in drawing["sizes"]])


def check(drawing, path):
    with open(path, "rb") as existing:
        found = decode_ico(existing.read())
    problems = []
    if [size for size, _ in found] != drawing["sizes"]:
        problems.append(f"sizes {[size for size, _ in found]}, drawn {drawing['sizes']}")
    for size, rows in found:
        if size in drawing["sizes"] and rows != render(drawing, size):
            problems.append(f"the {size}x{size} image differs from the drawing")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    if problems:
        print("run: tools/gen_icon.py --output " + path, file=sys.stderr)
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default=DEFAULT_DATA, help="the drawing (resources/icon.json)")
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--output", help="write the .ico (or, with --preview, the PNG) here")
    action.add_argument("--check", help="compare this .ico with the drawing")
    parser.add_argument("--preview", type=int, help="write one size as a PNG instead")
    args = parser.parse_args()
    with open(args.data, encoding="utf-8") as data:
        drawing = json.load(data)
    if args.check:
        return 0 if check(drawing, args.check) else EXIT_DIFFERENT
    if args.preview:
        output = encode_png(render(drawing, args.preview))
    else:
        output = generate(drawing)
    with open(args.output, "wb") as out:
        out.write(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
