"""Writes model.obj: a star prism with concave ten-cornered caps, a box reaching toward the
front on the right and a post behind on the left, so that a mirrored depth or a filled-in
notch changes what the views' silhouettes cover."""
import math

vertices, faces = [], []


def vertex(x, y, z):
    vertices.append(tuple(round(c, 6) + 0.0 for c in (x, y, z)))
    return len(vertices)


def box(lo, hi):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    v = [vertex(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    # corners: index = x + 2 y + 4 z
    for quad in ((0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)):
        faces.append([v[i] for i in quad])


def star(outer, inner, z0, z1):
    ring = []
    for k in range(10):
        a = math.pi / 2 + k * math.pi / 5
        r = outer if k % 2 == 0 else inner
        ring.append((r * math.cos(a), r * math.sin(a)))
    back = [vertex(x, y, z0) for x, y in ring]
    front = [vertex(x, y, z1) for x, y in ring]
    faces.append(front)                  # counter-clockwise seen from +z
    faces.append(list(reversed(back)))
    for k in range(10):
        n = (k + 1) % 10
        faces.append([back[k], back[n], front[n], front[k]])


star(1.0, 0.42, -0.3, 0.3)
box((1.2, -1.0, 0.4), (1.8, -0.4, 1.4))
box((-1.6, -1.0, -1.2), (-1.3, 1.2, -0.8))

with open("model.obj", "w") as out:
    out.write("# silhouette test model, right-handed, y up, front toward +z\n")
    for x, y, z in vertices:
        out.write("v %.6g %.6g %.6g\n" % (x, y, z))
    for f in faces:
        out.write("f " + " ".join(str(i) for i in f) + "\n")
