# Blender's side of the comparison: reads an OBJ and renders it at velqua-render's default
# picture size (640 x 427) through an orthographic camera.
#   blender -b --factory-startup -noaudio -t 4 --python render_scan.py -- ENGINE MODEL OUT [shadows]
# ENGINE is BLENDER_WORKBENCH or CYCLES (9 samples, no denoising); "shadows" turns on the
# Workbench's shadows and cavity, its nearest to velqua-render's shadows and occlusion.
import bpy, math, sys, time

argv = sys.argv[sys.argv.index("--") + 1:]
engine, model, out = argv[0], argv[1], argv[2]
shadows = len(argv) > 3 and argv[3] == "shadows"
start = time.time()
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=model)
read = time.time()
scene = bpy.context.scene
camera = bpy.data.cameras.new("camera")
camera.type = "ORTHO"
camera.ortho_scale = 330
pose = bpy.data.objects.new("camera", camera)
scene.collection.objects.link(pose)
pose.location = (300, -300, 300)
pose.rotation_euler = (math.radians(54.7), 0, math.radians(45))
scene.camera = pose
sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
scene.collection.objects.link(sun)
scene.render.engine = engine
scene.render.resolution_x, scene.render.resolution_y = 640, 427
scene.render.resolution_percentage = 100
if engine == "BLENDER_WORKBENCH" and shadows:
    scene.display.shading.show_shadows = True
    scene.display.shading.show_cavity = True
if engine == "CYCLES":
    scene.cycles.device = "CPU"
    scene.cycles.samples = 9
    scene.cycles.use_denoising = False  # Debian's Blender has no denoiser
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
print("blender: read %.2f s, render %.2f s" % (read - start, time.time() - read))
