// A module file loaded as the host loads it: through the system's loader, its entry record
// read and its server records listed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_descriptor.h"

namespace velqua::emu {

// A module file loaded through the system's loader (dlopen with RTLD_NOW natively, LoadLibrary
// on Windows), with its descriptor read as the host reads it. Unloaded on destruction.
class Module {
 public:
  // Null with a one-line reason when the file does not load, has no _mod_descrip, or its
  // identification word is wrong.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const host::ModuleDescriptor& descriptor() const { return *descriptor_; }
  // The server records up to the all-zero one (at most 64 are read).
  std::vector<const host::ServerRecord*> servers() const;
  // The first server of a class, or null.
  const host::ServerRecord* server(const std::string& className) const;
  const std::string& path() const { return path_; }
  void* systemHandle() const { return handle_; }  // dlopen handle or HMODULE

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  const host::ModuleDescriptor* descriptor_ = nullptr;
};

}  // namespace velqua::emu
