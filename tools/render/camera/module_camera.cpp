/*
 * Loads a camera module into an emulated host, creates one camera instance and passes every later
 * request to it. The constructor must finish first, since the other methods use the instance and
 * the channel table it fills. Keys go to the host's channels, and refreshAt then sets the host
 * time and has the module refresh before a preview or rays are asked for. Saving and loading run
 * the module's own code over an emulator stream whose transfer records show short reads and
 * writes, with the caller's trailer bytes placed after the camera's.
 */
#include "module_camera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "emu/host_emulator.h"
#include "output_file.h"
#include "render_error.h"

namespace velqua::render {

// Member order matters: destruction runs backwards, so the server goes before the module, and the
// module before the host. The channel pointers are borrowed from the host and nothing here frees
// them.
struct ModuleCamera::Host {
  emu::Host host;  // the current host from here on
  std::unique_ptr<emu::Module> module;
  emu::CameraServer server;
  void* item = nullptr;
  emu::Channel* channels[kChannelCount] = {};
};

namespace {

[[noreturn]] void moduleFail(const std::string& path, const std::string& what) {
  throw RenderError(Failed::kModule, path + ": " + what);
}

}  // namespace

ModuleCamera::ModuleCamera(const std::string& modulePath)
    : host_(std::make_unique<Host>()), path_(modulePath) {
  // The system's loader searches its library path for a bare name; a user means the file.
  std::string file = modulePath;
  if (file.find_first_of("/\\") == std::string::npos) file = "./" + file;
  std::string error;
  host_->module = emu::Module::load(file, &error);
  if (!host_->module) {
    while (error.rfind(file + ": ", 0) == 0) error.erase(0, file.size() + 2);
    throw RenderError(Failed::kModule, "cannot load the module " + modulePath + " (" +
                                       (error.empty() ? "not a module" : error) + ")");
  }

  switch (host_->server.activate(*host_->module, host::kCameraHandlerVersion)) {
    case 0: break;
    case -1: moduleFail(modulePath, "the module has no \"CameraHandler\" server");
    case 1: moduleFail(modulePath, "the camera server does not take version 1");
    case 2: moduleFail(modulePath, "the camera server misses a host service");
    default: moduleFail(modulePath, "the camera server refused to start");
  }

  host_->item = host_->host.makeItem();
  host::HostError createError = nullptr;
  instance_ = host_->server.create(host_->item, &createError);
  if (!instance_) {
    moduleFail(modulePath, std::string("no camera instance: ") +
                               (createError ? createError : "no reason given"));
  }

  // The instance's channels, as the host knows them: by name, in the camera item's group.
  void* group = host_->host.groupOf(host_->item);
  // Slot c holds the live channel named kChannels[c].name, so the channel numbers taken by
  // setKeys, channelValue and keys are indices into kChannels. The group test keeps out a channel
  // of the same name that belongs to another item.
  for (int c = 0; c < kChannelCount; ++c) {
    for (const emu::Channel& channel : host_->host.channels()) {
      if (!channel.destroyed() && channel.group() == group && channel.name() == kChannels[c].name) {
        host_->channels[c] = host_->host.channel(channel.handle());
      }
    }
    if (!host_->channels[c]) {
      moduleFail(modulePath, std::string("the camera made no \"") + kChannels[c].name + "\" channel");
    }
  }
  rayEntry_ = host_->server.handler.evaluate;
}

ModuleCamera::~ModuleCamera() {
  // This body runs before host_ is released, so the server, module and host still exist when the
  // instance is destroyed.
  if (instance_) host_->server.destroy(instance_);
}

// The channel number is not checked here; it must be from 0 to kChannelCount - 1.
void ModuleCamera::setKeys(int channel, const std::vector<Key>& keys) {
  host_->channels[channel]->setKeys(keys);
}

double ModuleCamera::channelValue(int channel, double time) const {
  return host_->channels[channel]->valueAt(time);
}

std::vector<Key> ModuleCamera::keys(int channel) const {
  return host_->channels[channel]->keys();
}

// The first key found seeds both ends, whatever they held before. Channels with keys at 0.5 and
// 2.5, then 0 and 2, give 0 and 2.5. With no keys at all, neither output is written.
bool ModuleCamera::keySpan(double* first, double* last) const {
  bool any = false;
  for (const emu::Channel* c : host_->channels) {
    for (const Key& k : c->keys()) {
      *first = any && *first < k.time ? *first : k.time;
      *last = any && *last > k.time ? *last : k.time;
      any = true;
    }
  }
  return any;
}

void ModuleCamera::refreshAt(double time) {
  host_->host.setTime(time);
  host_->server.refresh(instance_);
}

void ModuleCamera::previewProjection(const CameraFrame& frame, ProjectionMatrix* matrix) const {
  host_->server.preview(instance_, matrix, &frame);
}

// Everything is written to a temporary file that replaces the target only when complete, so a
// failure before that leaves an existing file at the path as it was.
void ModuleCamera::save(const std::string& path, const std::string& trailer) const {
  const std::string temporary = temporaryNameFor(path);
  std::string failure;
  {
    emu::FileStream stream(temporary, emu::FileStream::Write);
    if (!stream.ok()) {
      failure = "cannot write";
    } else {
      const host::HostError error = host_->server.save(instance_, stream.saveState());
      bool whole = true;
      // Compares what each transfer reported with what was asked, so a short write is caught even
      // when the module returns no error.
      for (const emu::Stream::Transfer& t : stream.transfers()) whole = whole && t.reported == t.asked;
      if (error) failure = std::string("the camera was not saved (") + error + ")";
      else if (!whole) failure = "the camera file was written short";
      // The close comes first in the condition so that it runs in every case; its failure is
      // recorded only when no earlier one explains the trouble.
      if (!stream.close() && failure.empty()) failure = "cannot write";
    }
  }
  if (failure.empty() && !trailer.empty()) {
    std::FILE* f = std::fopen(temporary.c_str(), "ab");
    const bool written = f && std::fwrite(trailer.data(), 1, trailer.size(), f) == trailer.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's.
    // It also closes the file after a short write.
    if (!f || std::fclose(f) != 0 || !written) failure = "cannot write";
  }
  if (!failure.empty()) {
    std::remove(temporary.c_str());
    throw RenderError(Failed::kOutput, path + ": " + failure);
  }
  commitTemporary(temporary, path);
}

// The order of the checks decides which message the user sees: the channel data, then the keys,
// then other load errors, then the five values. The trailer is left alone until all of these have
// passed.
void ModuleCamera::load(const std::string& path, std::string* trailer) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) throw RenderError(Failed::kInput, path + ": cannot open the camera file");
  std::fseek(probe, 0, SEEK_END);
  const long size = std::ftell(probe);
  std::fclose(probe);

  emu::FileStream stream(path, emu::FileStream::Read);
  if (!stream.ok()) throw RenderError(Failed::kInput, path + ": cannot open the camera file");
  const host::HostError error = host_->server.load(instance_, stream.loadState());
  if (error == emu::kChannelCutShort) {
    throw RenderError(Failed::kInput, path + ": camera file cut short (in the channel data)");
  }
  if (error == emu::kChannelNotChannel) {
    throw RenderError(Failed::kInput, path + ": not a camera file (no channel data where it belongs)");
  }
  // Keys the host took but no render can use: a time that is not a number or two at one time
  // (refused as the channel data is read), a time or value that is not finite.
  bool finite = true;
  for (const emu::Channel* c : host_->channels) {
    for (const Key& k : c->keys()) finite = finite && std::isfinite(k.time) && std::isfinite(k.value);
  }
  // Non-finite keys are reported only when the load gave no error; otherwise the module's or
  // host's own error is the one shown.
  if (error == emu::kChannelBadKeys || (!error && !finite)) {
    throw RenderError(Failed::kInput, path + ": a channel's keys are malformed (a time or a value "
                                         "not a finite number, or two keys at one time)");
  }
  if (error) throw RenderError(Failed::kInput, path + ": the camera did not load (" + error + ")");
  // The module takes a short read of its five values as success; the host does not.
  const auto& transfers = stream.transfers();
  if (transfers.empty() || transfers.back().write || transfers.back().asked != kChannelCount ||
      transfers.back().reported != kChannelCount) {
    throw RenderError(Failed::kInput, path + ": camera file cut short (the five values are missing)");
  }
  // A failed ftell gives -1 and is caught here. Refusing more bytes moved than the file holds also
  // keeps the unsigned subtraction below from wrapping.
  if (size < 0 || stream.bytesMoved() > static_cast<std::size_t>(size)) {
    throw RenderError(Failed::kInput, path + ": cannot read the camera file");
  }
  trailer->clear();
  if (stream.bytesMoved() == static_cast<std::size_t>(size)) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fseek(f, static_cast<long>(stream.bytesMoved()), SEEK_SET) != 0) {
    if (f) std::fclose(f);
    throw RenderError(Failed::kInput, path + ": cannot read the camera file");
  }
  // At least one byte remains here, so taking the address of the first element is valid. A file of
  // 1000 bytes with 940 read by the camera leaves a trailer of 60.
  trailer->resize(static_cast<std::size_t>(size) - stream.bytesMoved());
  const std::size_t read = std::fread(&(*trailer)[0], 1, trailer->size(), f);
  std::fclose(f);
  if (read != trailer->size()) throw RenderError(Failed::kInput, path + ": cannot read the camera file");
}

std::string defaultModulePath(const std::string& programPath) {
#ifdef _WIN32
  const char* file = "Velqua.p";
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A result equal to MAX_PATH means the name was cut off, so the caller's program path is used
  // instead.
  std::string program = n > 0 && n < MAX_PATH ? std::string(self, n) : programPath;
  const char* separators = "\\/";
#else
  const char* file = "Velqua.so";
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  std::string program = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : programPath;
  const char* separators = "/";
#endif
  std::vector<std::string> candidates;
  const std::size_t cut = program.find_last_of(separators);
  if (cut != std::string::npos) {
    const std::string dir = program.substr(0, cut + 1);
    candidates.push_back(dir + file);                  // installed side by side
    candidates.push_back(dir + "../../host/" + file);  // build/<tree>/tools/render
    candidates.push_back(dir + "../host/" + file);     // build/<tree>/tests or bench
  }
  // Added in every case, so the list is never empty; it is the only candidate when the program
  // path has no directory part.
  candidates.push_back(VELQUA_BUILD_MODULE);
  for (const std::string& c : candidates) {
    if (std::FILE* f = std::fopen(c.c_str(), "rb")) {
      std::fclose(f);
      return c;
    }
  }
  // When no candidate opens, the first is returned, so a later load failure names the place beside
  // the program if its directory is known.
  return candidates.front();
}

}  // namespace velqua::render
