// A module file loaded as the host loads it: through the system's loader, its entry record
// read and its server records listed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_descriptor.h"

namespace velqua::emu {

// A module file loaded as the host loads it, with its descriptor read as the host reads it:
// through the system's loader (dlopen with RTLD_NOW natively, LoadLibrary on Windows), or, for
// a 32-bit Windows module in a 32-bit Linux process, through our own loader of such files
// (emu/pe_image.h), which maps, relocates, binds and starts it as Windows does. Unloaded on
// destruction.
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
  void* systemHandle() const { return handle_; }  // dlopen handle or HMODULE; null for our own loader's

  // For a module our own loader mapped: the import address table entries bound to a function
  // (empty when it imports no such function, or when the system's loader loaded the module).
  std::vector<void**> importSlots(const std::string& function) const;

  // Whether a module file is mapped into this process now, by either loader.
  static bool fileLoaded(const std::string& path);

  struct OwnMapping;  // our own loader's pages of a module, opaque outside it

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  std::unique_ptr<OwnMapping> own_;
  const host::ModuleDescriptor* descriptor_ = nullptr;
};

}  // namespace velqua::emu
