// A host of our own for the camera module: the services the module looks up, recording every
// call made to them (emu/host.h), the stream records its load and save use (emu/streams.h), the
// loading of a module file as the host does it (emu/module_loader.h) and the camera driven
// through the tables its activation fills (emu/camera_server.h). Tests, the preview renderer and
// the plug-in validator share it; this header brings in all four.
//
// Typical use:
//
//   velqua::emu::Host host;                        // becomes the current host
//   std::string error;
//   auto module = velqua::emu::Module::load(path, &error);
//   velqua::emu::CameraServer camera;
//   if (!module || camera.activate(*module) != 0) { ... }
//   void* item = host.makeItem();
//   void* instance = camera.create(item);
//   host.channel(velqua::emu::channelHandleOf(instance, 0))->setKey(0.0, 2.0);
//   host.setTime(0.0);
//   camera.refresh(instance);
//   camera.evaluateRay(instance, x, y, &ray, &frame);
//   velqua::emu::MemoryStream stream;
//   camera.save(instance, stream.saveState());
//   camera.destroy(instance);
#pragma once

#include "emu/camera_server.h"
#include "emu/host.h"
#include "emu/module_loader.h"
#include "emu/streams.h"
