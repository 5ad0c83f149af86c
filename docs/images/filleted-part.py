#!/usr/bin/env python3
# Writes filleted-part.obj: a plate 2 m square and 0.6 m high, its upright edges rounded to
# 0.4 m, with a round hole 0.35 m across its middle straight through it. Each of the hole's
# corners faces a corner of the outline on the same ray from the middle, so that the top and the
# bottom are rings of flat quads.
import math

A, R, H, HOLE, N = 1.0, 0.4, 0.6, 0.35, 96


def outline(t):
    """Where the ray from the middle at angle t meets the rounded square."""
    c, s = math.cos(t), math.sin(t)
    lo, hi = 0.0, 2.0 * A
    for _ in range(80):
        m = (lo + hi) / 2
        x, z = abs(m * c), abs(m * s)
        dx, dz = max(x - (A - R), 0.0), max(z - (A - R), 0.0)
        inside = x <= A and z <= A and dx * dx + dz * dz <= R * R
        lo, hi = (m, hi) if inside else (lo, m)
    return lo * c, lo * s


rings = []
for y in (0.0, H):
    for ring in (0, 1):
        for k in range(N):
            t = 2 * math.pi * (k + 0.5) / N
            x, z = outline(t) if ring == 0 else (HOLE * math.cos(t), HOLE * math.sin(t))
            rings.append((x, y, z))


def at(top, ring, k):
    return (top * 2 + ring) * N + k % N + 1


with open("filleted-part.obj", "w") as f:
    f.write("# A filleted plate with a through-hole (filleted-part.py)\n")
    for x, y, z in rings:
        f.write("v %.6f %.6f %.6f\n" % (x, y, z))
    for k in range(N):
        f.write("f %d %d %d %d\n" % (at(1, 0, k), at(1, 1, k), at(1, 1, k + 1), at(1, 0, k + 1)))
        f.write("f %d %d %d %d\n" % (at(0, 0, k), at(0, 0, k + 1), at(0, 1, k + 1), at(0, 1, k)))
        f.write("f %d %d %d %d\n" % (at(0, 0, k), at(1, 0, k), at(1, 0, k + 1), at(0, 0, k + 1)))
        f.write("f %d %d %d %d\n" % (at(0, 1, k), at(0, 1, k + 1), at(1, 1, k + 1), at(1, 1, k)))
