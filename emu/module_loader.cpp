// Loading a module file through the system's loader, or a 32-bit Windows module through our
// own, and reading its descriptor.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "emu/module_file.h"
#include "emu/module_loader.h"
#include "emu/pe_image.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// A 32-bit Linux process runs a 32-bit Windows module's code as it is: the same instructions,
// the same cdecl calls. Our loader does the system's part.
#if defined(__i386__) && !defined(_WIN32)
#define VELQUA_OWN_PE_LOADER 1
#include <sys/mman.h>
#endif

namespace velqua::emu {

// What our own loader keeps of a module it mapped (never made where the system loads modules).
struct Module::OwnMapping {
  unsigned char* base = nullptr;
  std::size_t size = 0;
  std::uint32_t entryPoint = 0;
  std::vector<PeImport> imports;
  const host::ModuleDescriptor* descriptor = nullptr;
};

#if VELQUA_OWN_PE_LOADER

// The functions a Windows module imports from the C runtime, served by the host's own. Windows
// keeps the stack 4-byte aligned where Linux code may assume 16, so each realigns on entry.
extern "C" {
__attribute__((force_align_arg_pointer)) static void* hostCalloc(std::size_t n, std::size_t size) {
  return std::calloc(n, size);
}
__attribute__((force_align_arg_pointer)) static void hostFree(void* block) { std::free(block); }
__attribute__((force_align_arg_pointer)) static void* hostMemcpy(void* to, const void* from,
                                                                 std::size_t n) {
  return std::memcpy(to, from, n);
}
}

namespace {

// The library's entry point, called by the system with (base, reason, reserved).
using DllEntry = int(__attribute__((stdcall)) *)(void* base, std::uint32_t reason, void* reserved);
constexpr std::uint32_t kProcessDetach = 0;
constexpr std::uint32_t kProcessAttach = 1;

// The files our loader has mapped now, by path, as the system's loader counts its own.
std::multiset<std::string>& ownLoaded() {
  static std::multiset<std::string> files;
  return files;
}

bool startsLikePe(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char magic[2] = {0, 0};
  const bool pe = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  std::fclose(file);
  return pe;
}

int protection(const PeSection& s) {
  return (s.readable ? PROT_READ : 0) | (s.writable ? PROT_WRITE : 0) | (s.executable ? PROT_EXEC : 0);
}

// Reserves the image's pages: at its preferred base where they are free, as Windows tries
// first, else anywhere on a 64 KiB boundary.
unsigned char* reserve(std::uint32_t preferred, std::size_t size) {
  void* at = mmap(reinterpret_cast<void*>(static_cast<std::uintptr_t>(preferred)), size, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (at != MAP_FAILED && reinterpret_cast<std::uintptr_t>(at) == preferred) {
    return static_cast<unsigned char*>(at);
  }
  if (at != MAP_FAILED) munmap(at, size);
  const std::size_t slack = 65536;
  at = mmap(nullptr, size + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t aligned = (start + slack - 1) / slack * slack;
  if (aligned > start) munmap(at, aligned - start);
  if (start + slack > aligned) munmap(reinterpret_cast<void*>(aligned + size), start + slack - aligned);
  return reinterpret_cast<unsigned char*>(aligned);
}

// Maps a module file as the Windows loader does: its sections at their addresses, relocated,
// its imports bound, each part given its protection, then its entry point told of the attach.
std::unique_ptr<Module::OwnMapping> mapPe(const std::string& path, std::string* reason) {
  std::vector<unsigned char> data;
  // No image this loader lays out comes from a file of more than twice its largest.
  if (!readFileBytes(path, 2 * static_cast<std::size_t>(kPeLargestImage), &data, reason)) return nullptr;
  PeImage image;
  if (!readPeImage(data.data(), data.size(), &image, reason)) return nullptr;
  unsigned char* base = reserve(image.preferredBase, image.imageSize);
  if (!base) return *reason = "no room for its image of " + std::to_string(image.imageSize) + " bytes", nullptr;
  auto mapping = std::make_unique<Module::OwnMapping>();
  mapping->base = base;
  mapping->size = image.imageSize;
  auto undo = [&]() { munmap(base, image.imageSize); };
  const PeHostFunction hostFunction = [](const std::string& name) -> std::uint32_t {
    void* f = name == "calloc" ? reinterpret_cast<void*>(&hostCalloc)
              : name == "free" ? reinterpret_cast<void*>(&hostFree)
              : name == "memcpy" ? reinterpret_cast<void*>(&hostMemcpy) : nullptr;
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
  };
  if (!relocatePeImage(&image, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base)),
                       hostFunction, reason)) {
    undo();
    return nullptr;
  }
  if (mprotect(base, image.imageSize, PROT_READ | PROT_WRITE) != 0) {
    undo();
    return *reason = "cannot write its pages", nullptr;
  }
  std::memcpy(base, image.bytes.data(), image.imageSize);
  // The headers read-only, each section as its flags say, the pages between them inaccessible.
  bool ok = mprotect(base, image.imageSize, PROT_NONE) == 0 &&
            mprotect(base, image.headersSize, PROT_READ) == 0;
  for (const PeSection& s : image.sections) {
    ok = ok && mprotect(base + s.address, s.size, protection(s)) == 0;
  }
  if (!ok) {
    undo();
    return *reason = "cannot give its sections their protections", nullptr;
  }
  mapping->entryPoint = image.entryPoint;
  mapping->imports = image.imports;
  if (image.entryPoint != 0) {
    const DllEntry entry = reinterpret_cast<DllEntry>(base + image.entryPoint);
    if (!entry(base, kProcessAttach, nullptr)) {
      undo();
      return *reason = "its entry point refused the process attach", nullptr;
    }
  }
  const std::uint32_t descriptor = peExport(image, "_mod_descrip");
  if (descriptor == 0 || descriptor + sizeof(host::ModuleDescriptor) > image.imageSize) {
    if (image.entryPoint != 0) reinterpret_cast<DllEntry>(base + image.entryPoint)(base, kProcessDetach, nullptr);
    undo();
    return *reason = "no _mod_descrip export", nullptr;
  }
  mapping->descriptor = reinterpret_cast<const host::ModuleDescriptor*>(base + descriptor);
  return mapping;
}

void unmapPe(Module::OwnMapping* mapping) {
  if (mapping->entryPoint != 0) {
    reinterpret_cast<DllEntry>(mapping->base + mapping->entryPoint)(mapping->base, kProcessDetach, nullptr);
  }
  munmap(mapping->base, mapping->size);
}

}  // namespace

#endif  // VELQUA_OWN_PE_LOADER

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
#if VELQUA_OWN_PE_LOADER
  if (startsLikePe(path)) {
    std::unique_ptr<OwnMapping> mapping = mapPe(path, &reason);
    if (!mapping) {
      if (error) *error = path + ": " + reason;
      return nullptr;
    }
    std::unique_ptr<Module> module(new Module());
    module->path_ = path;
    module->descriptor_ = mapping->descriptor;
    module->own_ = std::move(mapping);
    ownLoaded().insert(path);
    if (module->descriptor_->identification != host::kModuleIdentification) {
      if (error) *error = path + ": _mod_descrip has a wrong identification word";
      return nullptr;
    }
    return module;
  }
#endif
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
#if VELQUA_OWN_PE_LOADER
  if (own_) {
    unmapPe(own_.get());
    ownLoaded().erase(ownLoaded().find(path_));
  }
#endif
}

std::vector<void**> Module::importSlots(const std::string& function) const {
  std::vector<void**> slots;
#if VELQUA_OWN_PE_LOADER
  if (own_) {
    for (const PeImport& import : own_->imports) {
      if (import.function == function) slots.push_back(reinterpret_cast<void**>(own_->base + import.slot));
    }
  }
#else
  (void)function;
#endif
  return slots;
}

bool Module::fileLoaded(const std::string& path) {
#if VELQUA_OWN_PE_LOADER
  if (ownLoaded().count(path)) return true;
#endif
#if defined(_WIN32)
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
#endif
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
