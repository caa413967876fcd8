#!/usr/bin/env python3
"""Grain in a rendered image: over each region, the mean absolute difference of horizontally
adjacent pixels relative to the mean, in per cent. On a flat, evenly lit surface a smooth
image gives a small fraction of a per cent (a PNG's 8-bit steps alone give some tenths);
path-traced grain gives several per cent. The values are the Y of a .pfm (linear) or the
mean of R, G and B of an 8-bit .png (as displayed).

    python3 tools/neighbour_noise.py IMAGE [--region NAME X0 Y0 X1 Y1]...

Without --region, the flat regions of the bundled office as `make demo` renders it
(640 x 400): the back wall, the ceiling between two downlights and the left wall.
"""
import argparse
import struct
import sys
import zlib

OFFICE = [("back wall", 330, 60, 620, 280), ("ceiling", 430, 2, 540, 22), ("left wall", 80, 130, 140, 200)]


def read_pfm(path):
    with open(path, "rb") as f:
        kind = f.readline().strip()
        width, height = map(int, f.readline().split())
        scale = float(f.readline())
        data = f.read()
    channels = 3 if kind == b"PF" else 1
    values = struct.unpack(("<" if scale < 0 else ">") + "f" * (width * height * channels),
                           data[:4 * width * height * channels])
    rows = []
    for y in range(height):  # PFM stores the bottom row first
        row = (height - 1 - y) * width * channels
        if channels == 3:
            rows.append([0.2126 * values[row + 3 * x] + 0.7152 * values[row + 3 * x + 1] +
                         0.0722 * values[row + 3 * x + 2] for x in range(width)])
        else:
            rows.append(list(values[row:row + width]))
    return rows


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (0, 2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit, non-interlaced grey, RGB or RGBA PNG files")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = {0: 1, 2: 3, 6: 4}[colour]
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):  # undo the row's filter
            a = line[x - channels] if x >= channels else 0
            b, c = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([sum(line[x * channels:x * channels + min(channels, 3)]) / min(channels, 3)
                     for x in range(width)])
        previous = line
    return rows


def neighbour_noise(image, x0, y0, x1, y1):
    differences = total = count = 0
    for y in range(y0, y1):
        for x in range(x0, x1 - 1):
            differences += abs(image[y][x + 1] - image[y][x])
            total += image[y][x]
            count += 1
    return differences / total if total > 0 else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("image")
    parser.add_argument("--region", nargs=5, action="append", metavar=("NAME", "X0", "Y0", "X1", "Y1"))
    args = parser.parse_args()
    image = read_pfm(args.image) if args.image.lower().endswith(".pfm") else read_png(args.image)
    regions = [(r[0], *map(int, r[1:])) for r in args.region] if args.region else OFFICE
    for name, x0, y0, x1, y1 in regions:
        if not (0 <= x0 < x1 <= len(image[0]) and 0 <= y0 < y1 <= len(image)):
            sys.exit(f"neighbour_noise: region {name} lies outside the {len(image[0])} x {len(image)} image")
        print(f"{name:12s} {100 * neighbour_noise(image, x0, y0, x1, y1):6.2f} %")


if __name__ == "__main__":
    main()
