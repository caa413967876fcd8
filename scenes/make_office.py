#!/usr/bin/env python3
"""Writes scenes/office.glb: a furnished office lit by light profiles.

A 6 m x 4.5 m room, 2.8 m high, with a window recess in its west wall,
recessed downlights in the ceiling, two pendants with up- and downlight
over the desks, a wall washer over the shelf, a surface downlight over the
plant, two desks with monitors, two
chairs (one mesh, placed twice by their nodes), a shelf of books, a plant
and a waste bin. Albedos are those of common materials (paint, oak, birch
laminate, fabric, plastic, aluminium); the floor carries an oak texture
that this script draws and writes as PNG.

Lights: EXT_lights_ies for the IES profiles, and the node extras
convention {"lightprofile": {"file": ..., "multiplier": ...}} for the
EULUMDAT one. Profiles are referred to by uri relative to this folder.
Each luminaire's body is a node of its own whose extras say
{"housing_of": LIGHT_NODE}: it casts no shadow for its own light. Each
light sits where its profile's luminous opening leaves the body (the
ceiling hole, the pendant's open bottom, the surface downlight's face).

Python 3 standard library only; the output is the same on every run.

    python3 scenes/make_office.py [output.glb]
"""

import json
import math
import os
import struct
import sys
import zlib
from array import array

# Diffuse albedos (linear RGB) of real materials, rounded.
MATERIALS = {
    "wall paint": (0.80, 0.78, 0.74),
    "ceiling tile": (0.85, 0.85, 0.83),
    "oak floor": (1.0, 1.0, 1.0),  # the texture carries the colour
    "birch laminate": (0.62, 0.52, 0.40),
    "chair fabric": (0.06, 0.09, 0.18),
    "black plastic": (0.04, 0.04, 0.04),
    "aluminium": (0.60, 0.60, 0.62),
    "reflector": (0.90, 0.90, 0.90),
    "window frame": (0.75, 0.75, 0.73),
    "glass": (0.05, 0.06, 0.07),
    "screen": (0.02, 0.02, 0.03),
    "book red": (0.45, 0.08, 0.07),
    "book blue": (0.08, 0.15, 0.40),
    "book cream": (0.72, 0.66, 0.52),
    "book green": (0.10, 0.30, 0.15),
    "leaves": (0.08, 0.20, 0.05),
    "terracotta": (0.55, 0.28, 0.18),
}

# Seen from both sides: the waste bin is an open shell. Every other surface is seen from its
# front only (counter-clockwise), as glTF's single-sided materials are.
DOUBLE_SIDED = {"black plastic"}

ROOM_X, ROOM_Z, ROOM_H = 6.0, 4.5, 2.8


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalize(a):
    n = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return (a[0] / n, a[1] / n, a[2] / n)


class Mesh:
    """Triangles of one material: positions, unit normals, uvs."""

    def __init__(self):
        self.positions, self.normals, self.uvs, self.indices = [], [], [], []

    def vertex(self, p, n, uv=(0.0, 0.0)):
        self.positions.append(p)
        self.normals.append(n)
        self.uvs.append(uv)
        return len(self.positions) - 1

    def quad(self, p0, p1, p2, p3, uvs=((0, 0), (1, 0), (1, 1), (0, 1))):
        """A planar quad, counter-clockwise seen from its front."""
        n = normalize(cross(sub(p1, p0), sub(p3, p0)))
        i = [self.vertex(p, n, uv) for p, uv in zip((p0, p1, p2, p3), uvs)]
        self.indices += [i[0], i[1], i[2], i[0], i[2], i[3]]

    def grid(self, origin, u, v, nu, nv, keep=lambda a, b: True, uv_scale=None):
        """An nu x nv grid of quads over origin + a*u + b*v, front on the u x v side."""
        for a in range(nu):
            for b in range(nv):
                if not keep(a, b):
                    continue
                corners = []
                for da, db in ((0, 0), (1, 0), (1, 1), (0, 1)):
                    corners.append(add(origin, add(scale(u, (a + da) / nu), scale(v, (b + db) / nv))))
                uvs = ((0, 0), (1, 0), (1, 1), (0, 1))
                if uv_scale:
                    uvs = tuple(uv_scale(c) for c in corners)
                self.quad(*corners, uvs=uvs)

    def box(self, lo, hi, skip=()):
        """An axis-aligned box with outward faces; skip names faces left out ("-y", "+x", ...)."""
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        faces = {
            "-x": ((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)),
            "+x": ((x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)),
            "-y": ((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)),
            "+y": ((x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)),
            "-z": ((x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)),
            "+z": ((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)),
        }
        for name, corners in faces.items():
            if name not in skip:
                self.quad(*corners)

    def oriented_box(self, centre, axes, half):
        """A box along three perpendicular unit axes with half sizes."""
        def corner(sx, sy, sz):
            p = centre
            for s, axis, h in zip((sx, sy, sz), axes, half):
                p = add(p, scale(axis, s * h))
            return p
        for axis in range(3):
            for sign in (-1, 1):
                # Two other axes, ordered so the face is counter-clockwise outside.
                a, b = (axis + 1) % 3, (axis + 2) % 3
                if sign < 0:
                    a, b = b, a
                def at(da, db):
                    s = [0, 0, 0]
                    s[axis], s[a], s[b] = sign, da, db
                    return corner(*s)
                self.quad(at(-1, -1), at(1, -1), at(1, 1), at(-1, 1))

    def cylinder(self, base, radius, height, segments, top=True, bottom=False):
        cx, cy, cz = base
        for k in range(segments):
            a0, a1 = 2 * math.pi * k / segments, 2 * math.pi * (k + 1) / segments
            p = [(cx + radius * math.cos(a), cy + h, cz - radius * math.sin(a)) for a in (a0, a1) for h in (0, height)]
            n0 = (math.cos(a0), 0.0, -math.sin(a0))
            n1 = (math.cos(a1), 0.0, -math.sin(a1))
            i = [self.vertex(p[0], n0), self.vertex(p[2], n1), self.vertex(p[3], n1), self.vertex(p[1], n0)]
            self.indices += [i[0], i[1], i[2], i[0], i[2], i[3]]
            for cap, y, n in ((top, cy + height, (0.0, 1.0, 0.0)), (bottom, cy, (0.0, -1.0, 0.0))):
                if not cap:
                    continue
                c = self.vertex((cx, y, cz), n)
                e0 = self.vertex((cx + radius * math.cos(a0), y, cz - radius * math.sin(a0)), n)
                e1 = self.vertex((cx + radius * math.cos(a1), y, cz - radius * math.sin(a1)), n)
                self.indices += [c, e0, e1] if n[1] > 0 else [c, e1, e0]

    def sphere(self, centre, radius, rings, segments, squash=1.0):
        first = len(self.positions)
        for r in range(rings + 1):
            theta = math.pi * r / rings
            for s in range(segments + 1):
                phi = 2 * math.pi * s / segments
                d = (math.sin(theta) * math.cos(phi), math.cos(theta), -math.sin(theta) * math.sin(phi))
                p = (centre[0] + radius * d[0], centre[1] + radius * squash * d[1], centre[2] + radius * d[2])
                n = normalize((d[0] * squash, d[1], d[2] * squash))
                self.vertex(p, n)
        for r in range(rings):
            for s in range(segments):
                a = first + r * (segments + 1) + s
                b = a + segments + 1
                if r > 0:
                    self.indices += [a, b, a + 1]
                if r < rings - 1:
                    self.indices += [a + 1, b, b + 1]


class Meshes(dict):
    def __missing__(self, name):
        self[name] = Mesh()
        return self[name]


def floor_uv(p):
    # Planks 1.2 m long (u) and 0.15 m wide: the texture holds 1 x 4 planks.
    return (p[0] / 1.2, p[2] / 0.6)


def build_room(m):
    step = 0.1
    nx, nz, ny = round(ROOM_X / step), round(ROOM_Z / step), round(ROOM_H / step)
    # Floor, textured.
    m["oak floor"].grid((0, 0, ROOM_Z), (ROOM_X, 0, 0), (0, 0, -ROOM_Z), nx, nz, uv_scale=floor_uv)
    # Ceiling, facing down, with openings for the recessed luminaires.
    openings = [recess_outline(x, z, half) for x, z, half in RECESSED]

    def open_cell(a, b):
        x, z = (a + 0.5) * step, (b + 0.5) * step
        return not any(x0 < x < x1 and z0 < z < z1 for x0, z0, x1, z1 in openings)
    m["ceiling tile"].grid((0, ROOM_H, 0), (ROOM_X, 0, 0), (0, 0, ROOM_Z), nx, nz, keep=open_cell)
    # Walls facing in. The west wall (x = 0) has the window opening.
    win_z0, win_z1, win_y0, win_y1 = 1.25, 3.25, 0.9, 2.2
    fine = 0.05

    def wall_cell(a, b):
        z, y = ROOM_Z - (a + 0.5) * fine, (b + 0.5) * fine
        return not (win_z0 < z < win_z1 and win_y0 < y < win_y1)
    m["wall paint"].grid((0, 0, ROOM_Z), (0, 0, -ROOM_Z), (0, ROOM_H, 0), round(ROOM_Z / fine), round(ROOM_H / fine),
                         keep=wall_cell)
    m["wall paint"].grid((ROOM_X, 0, 0), (0, 0, ROOM_Z), (0, ROOM_H, 0), nz, ny)
    m["wall paint"].grid((0, 0, 0), (ROOM_X, 0, 0), (0, ROOM_H, 0), nx, ny)
    m["wall paint"].grid((ROOM_X, 0, ROOM_Z), (-ROOM_X, 0, 0), (0, ROOM_H, 0), nx, ny)
    # The recess, 0.35 m deep: reveals facing in, the window at its back.
    d = -0.35
    m["wall paint"].grid((0, win_y0, win_z1), (0, 0, win_z0 - win_z1), (d, 0, 0), 20, 4)       # sill, up
    m["wall paint"].grid((0, win_y1, win_z0), (0, 0, win_z1 - win_z0), (d, 0, 0), 20, 4)       # head, down
    m["wall paint"].grid((0, win_y0, win_z0), (0, win_y1 - win_y0, 0), (d, 0, 0), 13, 4)       # jamb, +z
    m["wall paint"].grid((0, win_y1, win_z1), (0, win_y0 - win_y1, 0), (d, 0, 0), 13, 4)       # jamb, -z
    m["glass"].quad((d, win_y0, win_z1), (d, win_y0, win_z0), (d, win_y1, win_z0), (d, win_y1, win_z1))
    frame = 0.05
    m["window frame"].box((d, win_y0, win_z0), (d + frame, win_y1, win_z0 + frame), skip=("-x",))
    m["window frame"].box((d, win_y0, win_z1 - frame), (d + frame, win_y1, win_z1), skip=("-x",))
    m["window frame"].box((d, win_y0, win_z0), (d + frame, win_y0 + frame, win_z1), skip=("-x",))
    m["window frame"].box((d, win_y1 - frame, win_z0), (d + frame, win_y1, win_z1), skip=("-x",))
    mid = (win_z0 + win_z1) / 2
    m["window frame"].box((d, win_y0, mid - frame / 2), (d + frame, win_y1, mid + frame / 2), skip=("-x",))


def build_furniture(m):
    for z0 in (1.4, 2.3):
        x0, x1, z1, top = 0.8, 2.4, z0 + 0.8, 0.72
        m["birch laminate"].box((x0, top - 0.025, z0), (x1, top, z1))
        # Panel legs and a modesty panel.
        m["birch laminate"].box((x0 + 0.03, 0, z0 + 0.05), (x0 + 0.055, top - 0.025, z1 - 0.05))
        m["birch laminate"].box((x1 - 0.055, 0, z0 + 0.05), (x1 - 0.03, top - 0.025, z1 - 0.05))
        back = z1 - 0.06 if z0 < 2 else z0 + 0.04
        m["birch laminate"].box((x0 + 0.055, 0.3, back), (x1 - 0.055, top - 0.025, back + 0.02))
        # A monitor on a stand, its screen towards the chair.
        mz = z0 + 0.6 if z0 < 2 else z0 + 0.2
        facing = -1 if z0 < 2 else 1
        m["black plastic"].box((1.45, top, mz - 0.1), (1.75, top + 0.01, mz + 0.1))
        m["black plastic"].box((1.58, top, mz - 0.02), (1.62, top + 0.25, mz + 0.02))
        m["black plastic"].box((1.3, top + 0.15, mz - 0.035), (1.9, top + 0.5, mz + 0.035))
        sz = mz + facing * 0.036
        if facing > 0:
            m["screen"].quad((1.32, top + 0.17, sz), (1.88, top + 0.17, sz), (1.88, top + 0.48, sz), (1.32, top + 0.48, sz))
        else:
            m["screen"].quad((1.88, top + 0.17, sz), (1.32, top + 0.17, sz), (1.32, top + 0.48, sz), (1.88, top + 0.48, sz))
        kz = z0 + 0.25 if z0 < 2 else z1 - 0.25
        m["black plastic"].box((1.35, top, kz - 0.07), (1.8, top + 0.02, kz + 0.07))
    # A shelf against the east wall, with books.
    sx0, sx1, sz0, sz1, sh = 5.62, 5.97, 0.8, 2.6, 2.0
    m["birch laminate"].box((sx0, 0, sz0), (sx1, sh, sz0 + 0.02))
    m["birch laminate"].box((sx0, 0, sz1 - 0.02), (sx1, sh, sz1))
    m["birch laminate"].box((sx1 - 0.01, 0, sz0 + 0.02), (sx1, sh, sz1 - 0.02), skip=("+x",))
    seed = 12345
    colours = ["book red", "book blue", "book cream", "book green"]
    for k in range(6):
        y = 0.02 + k * 0.39
        m["birch laminate"].box((sx0, y - 0.02, sz0 + 0.02), (sx1 - 0.01, y, sz1 - 0.02))
        if k == 5:
            break
        z = sz0 + 0.04
        while True:
            seed = (seed * 1103515245 + 12345) % 2 ** 31
            width = 0.025 + (seed % 1000) / 1000 * 0.035
            height = 0.2 + (seed // 1000 % 1000) / 1000 * 0.13
            depth = 0.2 + (seed // 1000000 % 100) / 100 * 0.08
            if z + width > sz1 - 0.04:
                break
            m[colours[seed % 4]].box((sx1 - 0.01 - depth, y, z), (sx1 - 0.01, y + height, z + width), skip=("-y",))
            z += width + 0.003
    # A plant in the south-east corner and a waste bin by the desks.
    m["terracotta"].cylinder((5.45, 0, 4.0), 0.18, 0.4, 40)
    m["leaves"].sphere((5.45, 0.85, 4.0), 0.38, 24, 40, squash=1.2)
    m["black plastic"].cylinder((2.6, 0, 1.2), 0.13, 0.32, 40, top=False, bottom=True)


def recess_outline(x, z, half):
    return (x - half, z - half, x + half, z + half)


def build_recess(m, x, z, half):
    """A recessed luminaire's body above its square hole in the ceiling: four sides facing in,
    the reflector facing down."""
    x0, z0, x1, z1 = recess_outline(x, z, half)
    top = ROOM_H + 0.12
    m["reflector"].quad((x0, ROOM_H, z0), (x1, ROOM_H, z0), (x1, top, z0), (x0, top, z0))
    m["reflector"].quad((x1, ROOM_H, z1), (x0, ROOM_H, z1), (x0, top, z1), (x1, top, z1))
    m["reflector"].quad((x0, ROOM_H, z1), (x0, ROOM_H, z0), (x0, top, z0), (x0, top, z1))
    m["reflector"].quad((x1, ROOM_H, z0), (x1, ROOM_H, z1), (x1, top, z1), (x1, top, z0))
    m["reflector"].quad((x0, top, z0), (x1, top, z0), (x1, top, z1), (x0, top, z1))


def build_pendant(m, x, z):
    """A suspended linear luminaire along x over its desk, open above and below (its light goes
    both ways): end caps joined by two slim rails around the luminous opening its profile states
    (1.231 m along C0, the lamps, x 0.259 m, 0.089 m high, its bottom at the light), hung from the
    ceiling by two wires."""
    y0, y1 = PENDANT_Y, PENDANT_Y + 0.089
    half_x, half_z = 1.231 / 2, 0.259 / 2
    for end in (-1, 1):
        cx = x + end * (half_x + 0.02)
        m["aluminium"].box((cx - 0.02, y0, z - half_z - 0.01), (cx + 0.02, y1, z + half_z + 0.01))
        m["aluminium"].box((cx - 0.002, y1, z - 0.002), (cx + 0.002, ROOM_H, z + 0.002), skip=("+y",))
    for side in (-1, 1):
        cz = z + side * (half_z + 0.005)
        m["aluminium"].box((x - half_x, y0, cz - 0.005), (x + half_x, y1, cz + 0.005))


def build_chair(m):
    """A swivel chair facing +z, standing on the origin."""
    m["chair fabric"].box((-0.24, 0.42, -0.23), (0.24, 0.5, 0.23))
    m["chair fabric"].oriented_box((0, 0.8, -0.25), ((1, 0, 0), normalize((0, 1, -0.12)), normalize((0, 0.12, 1))),
                                   (0.23, 0.26, 0.03))
    m["black plastic"].box((-0.02, 0.5, -0.27), (0.02, 0.6, -0.2))
    for side in (-1, 1):
        m["black plastic"].box((side * 0.26 - 0.02, 0.5, -0.12), (side * 0.26 + 0.02, 0.66, 0.12))
        m["black plastic"].box((side * 0.26 - 0.035, 0.66, -0.15), (side * 0.26 + 0.035, 0.685, 0.15))
    m["aluminium"].cylinder((0, 0.09, 0), 0.025, 0.33, 32)
    for k in range(5):
        a = 2 * math.pi * k / 5
        out = (math.cos(a), 0.0, math.sin(a))
        m["aluminium"].oriented_box((0.15 * out[0], 0.08, 0.15 * out[2]),
                                    (out, (0, 1, 0), cross(out, (0, 1, 0))), (0.15, 0.015, 0.02))
        m["black plastic"].sphere((0.3 * out[0], 0.03, 0.3 * out[2]), 0.03, 8, 12)


# Luminaire positions (x, z) in the ceiling.
DOWNLIGHTS = [(3.55, 0.95), (3.55, 3.55), (4.75, 0.95), (4.75, 3.55)]
WALL_WASHER = (5.3, 1.7)
# The holes of the recessed luminaires: centre and half width.
RECESSED = [(x, z, 0.1) for x, z in DOWNLIGHTS] + [(WALL_WASHER[0], WALL_WASHER[1], 0.08)]
# Recessed lights 1 mm below the ceiling plane: their openings are seen in front of it.
RECESSED_Y = ROOM_H - 0.001
PENDANTS = [(1.6, 1.8), (1.6, 2.7)]  # over the desks
PENDANT_Y = 2.2

DOWN = [-math.sin(math.pi / 4), 0.0, 0.0, math.cos(math.pi / 4)]  # local -Z to world -Y, +X stays +X


def oak_texture(width=128, height=128):
    """Four planks of oak in sRGB bytes, with grain."""
    rows = []
    seed = 7
    tones = []
    for _ in range(4):
        seed = (seed * 1103515245 + 12345) % 2 ** 31
        tones.append(0.85 + (seed % 1000) / 1000 * 0.3)
    for y in range(height):
        plank = y * 4 // height
        row = bytearray()
        for x in range(width):
            grain = 0.5 + 0.5 * math.sin(x * 0.35 + 3 * math.sin(y * 0.21 + plank * 1.7) + plank)
            seam = 0.55 if (y * 4) % height < 2 else 1.0
            t = tones[plank] * (0.82 + 0.18 * grain) * seam
            # Linear oak albedo about (0.42, 0.28, 0.15), stored as sRGB.
            for c in (0.42, 0.28, 0.15):
                lin = min(1.0, c * t)
                srgb = lin * 12.92 if lin <= 0.0031308 else 1.055 * lin ** (1 / 2.4) - 0.055
                row.append(int(round(srgb * 255)))
        rows.append(bytes(row))
    return png(width, height, rows)


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Glb:
    def __init__(self):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": "jupo_lightprofile scenes/make_office.py"},
                    "bufferViews": [], "accessors": []}

    def view(self, data, target=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        v = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            v["target"] = target
        self.bin += data
        self.doc["bufferViews"].append(v)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, values, kind, per, component=5126, bounds=False, target=34962):
        data = array("f" if component == 5126 else ("H" if component == 5123 else "I"), values)
        if sys.byteorder != "little":
            data.byteswap()
        a = {"bufferView": self.view(data.tobytes(), target), "componentType": component, "count": len(values) // per,
             "type": kind}
        if bounds:
            # From the stored (single precision) values, as the validator checks them.
            stored = array("f", values)
            a["min"] = [min(stored[i::per]) for i in range(per)]
            a["max"] = [max(stored[i::per]) for i in range(per)]
        self.doc["accessors"].append(a)
        return len(self.doc["accessors"]) - 1

    def primitive(self, mesh, material, textured):
        flat = lambda rows: [c for r in rows for c in r]
        big = len(mesh.positions) > 65535
        attributes = {
            "POSITION": self.accessor(flat(mesh.positions), "VEC3", 3, bounds=True),
            "NORMAL": self.accessor(flat(mesh.normals), "VEC3", 3),
        }
        if textured:
            attributes["TEXCOORD_0"] = self.accessor(flat(mesh.uvs), "VEC2", 2)
        return {
            "attributes": attributes,
            "indices": self.accessor(mesh.indices, "SCALAR", 1, 5125 if big else 5123, target=34963),
            "material": material,
        }

    def bytes(self):
        self.doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(self.doc, separators=(",", ":"), sort_keys=True).encode()
        text += b" " * (-len(text) % 4)
        data = bytes(self.bin) + b"\x00" * (-len(self.bin) % 4)
        total = 12 + 8 + len(text) + 8 + len(data)
        return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON") + text +
                struct.pack("<I4s", len(data), b"BIN\x00") + data)


def look_rotation(eye, target):
    """The quaternion turning a camera's -Z towards target, keeping +Y up."""
    d = normalize(sub(target, eye))
    yaw = math.atan2(-d[0], -d[2])
    pitch = math.asin(d[1])
    qy = (0.0, math.sin(yaw / 2), 0.0, math.cos(yaw / 2))
    qx = (math.sin(pitch / 2), 0.0, 0.0, math.cos(pitch / 2))
    # qy * qx
    x1, y1, z1, w1 = qy
    x2, y2, z2, w2 = qx
    return [w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
            w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2]


def build():
    room, furniture, chair = Meshes(), Meshes(), Meshes()
    build_room(room)
    build_furniture(furniture)
    build_chair(chair)

    glb = Glb()
    names = list(MATERIALS)
    doc = glb.doc
    doc["materials"] = []
    for name in names:
        pbr = {"baseColorFactor": list(MATERIALS[name]) + [1.0], "metallicFactor": 0.0, "roughnessFactor": 0.9}
        if name == "oak floor":
            pbr["baseColorTexture"] = {"index": 0}
        material = {"name": name, "pbrMetallicRoughness": pbr}
        if name in DOUBLE_SIDED:
            material["doubleSided"] = True
        doc["materials"].append(material)
    doc["images"] = [{"name": "oak", "bufferView": glb.view(oak_texture()), "mimeType": "image/png"}]
    doc["samplers"] = [{"magFilter": 9729, "minFilter": 9729, "wrapS": 10497, "wrapT": 10497}]
    doc["textures"] = [{"sampler": 0, "source": 0}]

    def mesh(name, meshes):
        prims = [glb.primitive(meshes[k], names.index(k), k == "oak floor") for k in sorted(meshes)]
        doc.setdefault("meshes", []).append({"name": name, "primitives": prims})
        return len(doc["meshes"]) - 1

    nodes = []

    def node(n):
        nodes.append(n)
        return len(nodes) - 1

    children = [
        node({"name": "room", "mesh": mesh("room", room)}),
        node({"name": "furniture", "mesh": mesh("furniture", furniture)}),
    ]
    chair_mesh = mesh("chair", chair)
    children.append(node({"name": "chair A", "mesh": chair_mesh, "translation": [1.6, 0, 0.95],
                          "rotation": [0, math.sin(math.radians(8)), 0, math.cos(math.radians(8))]}))
    children.append(node({"name": "chair B", "mesh": chair_mesh, "translation": [1.7, 0, 3.6],
                          "rotation": [0, math.sin(math.radians(95)), 0, math.cos(math.radians(95))]}))

    # Lights pointing down, C0 along +x: the recessed ones in their ceiling holes, the pendants
    # at the bottom of their bodies, the surface downlight at its body's bottom face, so that
    # each luminous opening lies where its luminaire's light leaves the body.
    profiles = [{"name": "downlight", "uri": "profiles/downlight.ies"},
                {"name": "pendant", "uri": "profiles/ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies"},
                {"name": "wall washer", "uri": "profiles/wallwasher.ies"}]
    lights, bodies = [], []

    def luminaire(light, body_name, body):
        """A light node and its body's node, marked as the light's housing: the body casts no
        shadow for its own light."""
        index = node(light)
        lights.append(index)
        bodies.append(node({"name": body_name, "mesh": mesh(body_name, body), "extras": {"housing_of": index}}))

    def recess(x, z, half):
        body = Meshes()
        build_recess(body, x, z, half)
        return body

    for k, (x, z) in enumerate(DOWNLIGHTS):
        luminaire({"name": f"downlight {k + 1}", "translation": [x, RECESSED_Y, z], "rotation": DOWN,
                   "extensions": {"EXT_lights_ies": {"light": 0, "multiplier": 0.5}}},
                  f"downlight {k + 1} body", recess(x, z, 0.1))
    for k, (x, z) in enumerate(PENDANTS):
        # Long side along x, the profile's C0 plane, parallel to its lamps.
        body = Meshes()
        build_pendant(body, x, z)
        luminaire({"name": f"pendant {k + 1}", "translation": [x, PENDANT_Y, z], "rotation": DOWN,
                   "extensions": {"EXT_lights_ies": {"light": 1, "multiplier": 1.0, "color": [1.0, 0.97, 0.92]}}},
                  f"pendant {k + 1} body", body)
    luminaire({"name": "wall washer", "translation": [WALL_WASHER[0], RECESSED_Y, WALL_WASHER[1]], "rotation": DOWN,
               "extensions": {"EXT_lights_ies": {"light": 2, "multiplier": 1.0}}},
              "wall washer body", recess(WALL_WASHER[0], WALL_WASHER[1], 0.08))
    # A surface downlight over the plant, by this project's EULUMDAT convention.
    plant_body = Meshes()
    plant_body["aluminium"].cylinder((5.45, ROOM_H - 0.12, 4.0), 0.07, 0.12, 40, top=False, bottom=True)
    luminaire({"name": "plant light", "translation": [5.45, ROOM_H - 0.12, 4.0], "rotation": DOWN,
               "extras": {"lightprofile": {"file": "profiles/ldt_isym1_erco_bom.ldt", "multiplier": 1.0}}},
              "surface downlight", plant_body)
    children.append(node({"name": "luminaires", "children": lights + bodies}))
    luminaire_meshes = [m for m in doc["meshes"] if m["name"] not in ("room", "furniture", "chair")]

    eye, target = (3.6, 1.45, 4.35), (2.6, 1.3, 0.6)
    doc["cameras"] = [
        {"name": "view", "type": "perspective", "perspective": {"yfov": math.radians(58), "aspectRatio": 1.6,
                                                                 "znear": 0.05, "zfar": 100}},
        {"name": "plan", "type": "orthographic", "orthographic": {"xmag": 3.4, "ymag": 2.6, "znear": 0.05,
                                                                   "zfar": 100}},
    ]
    children.append(node({"name": "view camera", "camera": 0, "translation": list(eye),
                          "rotation": look_rotation(eye, target)}))
    # Looking straight down at the room with the window to the left: up is -z.
    children.append(node({"name": "plan camera", "camera": 1, "translation": [ROOM_X / 2, 2.75, ROOM_Z / 2],
                          "rotation": DOWN}))
    root = node({"name": "office", "children": children})
    doc["nodes"] = nodes
    doc["scenes"] = [{"name": "office", "nodes": [root]}]
    doc["scene"] = 0
    doc["extensionsUsed"] = ["EXT_lights_ies"]
    doc["extensions"] = {"EXT_lights_ies": {"lights": profiles}}
    triangles = sum(len(m.indices) // 3 for ms in (room, furniture, chair) for m in ms.values())
    triangles += sum(doc["accessors"][p["indices"]]["count"] // 3 for m in luminaire_meshes for p in m["primitives"])
    return glb.bytes(), triangles


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "office.glb")
    data, triangles = build()
    temp = out + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, out)
    print(f"{out}: {len(data)} bytes, {triangles} triangles (chair mesh counted once)")


if __name__ == "__main__":
    main()
