// Loading a module file through the system's loader and reading its descriptor.
#include <cstring>

#include "emu/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velqua::emu {

namespace {

void* openLibrary(const std::string& path, std::string* reason) {
#if defined(_WIN32)
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) *reason = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(handle);
#else
  // A module is a file: a bare name means the one in the working folder, as a host reads it,
  // not a search of the system's library folders.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror names the file itself; keep only what follows it.
    const char* text = dlerror();
    std::string said = text ? text : "dlopen failed";
    if (said.compare(0, file.size() + 2, file + ": ") == 0) said.erase(0, file.size() + 2);
    *reason = said;
  }
  return handle;
#endif
}

void* findSymbol(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

void closeLibrary(void* handle) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  std::string reason;
  void* handle = openLibrary(path, &reason);
  if (!handle) {
    if (error) *error = path + ": " + reason;
    return nullptr;
  }
  auto* descriptor = static_cast<const host::ModuleDescriptor*>(findSymbol(handle, "_mod_descrip"));
  if (!descriptor) {
    closeLibrary(handle);
    if (error) *error = path + ": no _mod_descrip export";
    return nullptr;
  }
  if (descriptor->identification != host::kModuleIdentification) {
    closeLibrary(handle);
    if (error) *error = path + ": _mod_descrip has a wrong identification word";
    return nullptr;
  }
  std::unique_ptr<Module> module(new Module());
  module->path_ = path;
  module->handle_ = handle;
  module->descriptor_ = descriptor;
  return module;
}

Module::~Module() {
  if (handle_) closeLibrary(handle_);
}

std::vector<const host::ServerRecord*> Module::servers() const {
  std::vector<const host::ServerRecord*> out;
  const host::ServerRecord* record = descriptor_->servers;
  for (int i = 0; record && i < 64; ++i, ++record) {
    if (!record->className && !record->serverName && !record->activate && !record->reserved) break;
    out.push_back(record);
  }
  return out;
}

const host::ServerRecord* Module::server(const std::string& className) const {
  for (const host::ServerRecord* record : servers()) {
    if (record->className && className == record->className) return record;
  }
  return nullptr;
}

}  // namespace velqua::emu
