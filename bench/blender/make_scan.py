#!/usr/bin/env python3
"""A scan-like closed surface: a lumpy, noisy ball of 2*n*(n-1) triangles written with v/vt/vn."""
import math, random, sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 807
out = sys.argv[2] if len(sys.argv) > 2 else "scan.obj"
rnd = random.Random(7)
rows, cols = n, n
def radius(th, ph):
    return (1.0 + 0.12 * math.sin(3 * th) * math.cos(5 * ph) + 0.05 * math.sin(11 * th + 2 * ph)
            + 0.02 * math.cos(23 * ph - 7 * th))
with open(out, "w") as f:
    f.write("# scan-like test surface\n")
    pts = []
    for i in range(rows + 1):
        th = math.pi * i / rows
        for j in range(cols):
            ph = 2 * math.pi * j / cols
            r = radius(th, ph) * (1 + rnd.uniform(-0.002, 0.002))
            x, y, z = r * math.sin(th) * math.cos(ph), r * math.cos(th), r * math.sin(th) * math.sin(ph)
            f.write("v %.6f %.6f %.6f\n" % (x * 100, y * 100, z * 100))
            f.write("vt %.6f %.6f\n" % (j / cols, i / rows))
            l = math.sqrt(x * x + y * y + z * z) or 1.0
            f.write("vn %.5f %.5f %.5f\n" % (x / l, y / l, z / l))
    def idx(i, j):
        return i * cols + (j % cols) + 1
    for i in range(rows):
        for j in range(cols):
            a, b, c, d = idx(i, j), idx(i, j + 1), idx(i + 1, j + 1), idx(i + 1, j)
            if i != 0:
                f.write("f %d/%d/%d %d/%d/%d %d/%d/%d\n" % (a, a, a, c, c, c, b, b, b))
            if i != rows - 1:
                f.write("f %d/%d/%d %d/%d/%d %d/%d/%d\n" % (a, a, a, d, d, d, c, c, c))
