"""Renders the alpha masks the silhouette test compares with: model.obj imported by Blender's
own OBJ importer with its default axes, seen through Blender's orthographic camera in each
view of views.txt. Run by hand when the model or the views change (Blender is not needed by
the tests; its glTF exporter needs python3-numpy):
  blender -b --factory-startup -P make_masks.py
Also writes model.glb, the same model exported by Blender as glTF."""
import math
import os
import struct
import zlib

import bpy

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT, SCREEN_HEIGHT, DISTANCE = 480, 360, 4.4, 20.0
TARGET = (0.1, 0.0, 0.0)  # in the host's axes


def views():
    for line in open(os.path.join(HERE, "views.txt")):
        words = line.split("#")[0].split()
        if words:
            yield words[0], math.radians(float(words[1])), math.radians(float(words[2]))


def host_axes(heading, pitch):
    """Right, up and forward of a camera with this heading and pitch, in the host's axes."""
    sh, ch, sp, cp = math.sin(heading), math.cos(heading), math.sin(pitch), math.cos(pitch)
    return (ch, 0.0, -sh), (sh * sp, cp, ch * sp), (sh * cp, -sp, ch * cp)


def to_blender(v):
    """The host's (left-handed, y up) point as Blender's (right-handed, z up) one."""
    return (v[0], v[2], v[1])


def write_gray_png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 0, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=os.path.join(HERE, "model.obj"))  # forward -Z, up Y
# The same model as glTF (right-handed, y up, as OBJ), for the other formats' reader.
bpy.ops.export_scene.gltf(filepath=os.path.join(HERE, "model.glb"), export_format="GLB",
                          export_yup=True, export_normals=False, export_materials="NONE")
scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 1024
scene.cycles.use_denoising = False
scene.cycles.use_adaptive_sampling = False
scene.cycles.max_bounces = 0
scene.cycles.pixel_filter_type = "BOX"  # each pixel the part of it the model covers
scene.cycles.filter_width = 1.0
scene.render.film_transparent = True
scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGBA"
camera_data = bpy.data.cameras.new("camera")
camera_data.type = "ORTHO"
camera_data.ortho_scale = SCREEN_HEIGHT * WIDTH / HEIGHT  # the larger side of a landscape view
camera_data.clip_start, camera_data.clip_end = 0.01, 1000.0
camera = bpy.data.objects.new("camera", camera_data)
scene.collection.objects.link(camera)
scene.camera = camera

from mathutils import Matrix

for name, heading, pitch in views():
    right, up, forward = (to_blender(a) for a in host_axes(heading, pitch))
    target = to_blender(TARGET)
    position = tuple(t - DISTANCE * f for t, f in zip(target, forward))
    # Blender's camera looks down its -Z with +Y up.
    camera.matrix_world = Matrix((
        (right[0], up[0], -forward[0], position[0]),
        (right[1], up[1], -forward[1], position[1]),
        (right[2], up[2], -forward[2], position[2]),
        (0.0, 0.0, 0.0, 1.0)))
    rendered = os.path.join(HERE, "_render.png")
    scene.render.filepath = rendered
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(rendered)
    pixels = list(image.pixels)
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # Blender's rows run bottom up
        base = y * WIDTH * 4
        rows.append([min(255, max(0, round(pixels[base + 4 * x + 3] * 255))) for x in range(WIDTH)])
    write_gray_png(os.path.join(HERE, "mask_%s.png" % name), rows)
    bpy.data.images.remove(image)
    os.remove(rendered)
