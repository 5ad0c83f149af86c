// The camera module driven as the host drives it, through our host emulator: the module file
// loaded and its descriptor read, the "CameraHandler" server activated at version 1, one
// instance created with its five channels, keys set on the channels, the host time set and the
// instance refreshed, then the preview matrix and the rays asked for through the handler table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera_channels.h"
#include "camera_records.h"
#include "host/host_call.h"

namespace velqua::render {

// One ModuleCamera at a time per process: it owns the emulator's current host.
class ModuleCamera {
 public:
  // Loads the module file, activates its camera server and creates one camera instance.
  // Throws RenderError (Failed::kModule) when the file is no camera module we can drive.
  explicit ModuleCamera(const std::string& modulePath);
  ~ModuleCamera();
  ModuleCamera(const ModuleCamera&) = delete;
  ModuleCamera& operator=(const ModuleCamera&) = delete;

  // Replaces the keys of one channel (canonical order, values in the channel's unit).
  void setKeys(int channel, const std::vector<Key>& keys);

  // The value the host's channel gives at a time, as refresh hands it to the module.
  double channelValue(int channel, double time) const;

  // The keys of one channel as the host holds them.
  std::vector<Key> keys(int channel) const;

  // The earliest and latest key time over the five channels; false when none has a key.
  bool keySpan(double* first, double* last) const;

  // Sets the host's current time and calls the handler's refresh.
  void refreshAt(double time);

  // Handler slot 4: the preview matrix for a frame.
  void previewProjection(const CameraFrame& frame, ProjectionMatrix* matrix) const;

  // Handler slot 5: the ray through film position (x, y). Safe from any number of threads
  // between two refreshes.
  void evaluateRay(double x, double y, const CameraFrame& frame, RayResult* ray) const {
    rayEntry_(instance_, x, y, ray, &frame);
  }

  // The instance's persisted form through the module's own save and load, in a camera file of
  // the host emulator, followed by `trailer` (the rest of a saved shot; may be empty). load
  // hands back the bytes that follow the camera. Throw RenderError (Failed::kOutput on save,
  // Failed::kInput on load).
  void save(const std::string& path, const std::string& trailer = std::string()) const;
  void load(const std::string& path, std::string* trailer);

  // The module's path as loaded.
  const std::string& path() const { return path_; }

  // The handler's ray entry as the host calls it.
  using RayEntry = int(VELQUA_HOSTCALL*)(void* instance, double x, double y, RayResult* ray,
                                         const CameraFrame* frame);

 private:
  struct Host;
  std::unique_ptr<Host> host_;
  std::string path_;
  void* instance_ = nullptr;
  RayEntry rayEntry_ = nullptr;
};

// Where the native module is looked for when no path is given: beside the program, then in
// the build tree the program was built in. Returns the first that exists, or the first tried.
std::string defaultModulePath(const std::string& programPath);

}  // namespace velqua::render
