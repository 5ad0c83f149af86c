// Redirecting a module's imported function: its import address table entries on Windows, its
// GOT entries natively.
#include "emu/import_patch.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velqua::emu {
namespace {

// Returns false with the entry unchanged when the page cannot be made writable, so the caller
// knows that nothing needs restoring.
bool writeEntry(void** entry, void* value) {
#if defined(_WIN32)
  DWORD old;
  if (!VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &old)) return false;
  *entry = value;
  DWORD ignored;
  // The old protection goes back on once the value is stored; VirtualProtect fails without
  // somewhere to put the previous one, hence the unused variable.
  VirtualProtect(entry, sizeof(void*), old, &ignored);
  return true;
#else
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // mprotect takes only a page-aligned address, so the entry's is rounded down: with 4096-byte
  // pages, 0x5018 gives 0x5000.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(entry) & ~(page - 1);
  // The entry may sit in a page made read-only after relocation; it stays writable afterwards.
  if (mprotect(reinterpret_cast<void*>(start), page, PROT_READ | PROT_WRITE) != 0) return false;
  *entry = value;
  return true;
#endif
}

#if defined(_WIN32)

// Every import address table entry of the module that is bound to a function of that name.
int findEntries(void* handle, const std::string& function, void*** out, int max) {
  auto* base = static_cast<unsigned char*>(handle);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return 0;
  int n = 0;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name && n < max; ++d) {
    // Loading overwrites FirstThunk with function addresses, so names can be read only from the
    // separate OriginalFirstThunk array; without it there is nothing to match.
    if (!d->OriginalFirstThunk) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    // The two arrays run in parallel, entry i of one naming the function bound in entry i of the
    // other, so both pointers must advance together, also past skipped entries.
    for (; names->u1.AddressOfData && n < max; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (function == reinterpret_cast<const char*>(byName->Name)) {
        out[n++] = reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return n;
}

#else

// Every GOT entry of the module relocated against a symbol of that name (PLT slots and data
// references alike).
int findEntries(void* handle, const std::string& function, void*** out, int max) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  // With a base of 0x10000, a stored 0x2e0 lies below it and becomes 0x102e0, while 0x102e0 is
  // taken as already relocated.
  const ElfW(Addr) base = map->l_addr;
  // The loader may or may not have relocated these addresses in place.
  auto address = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  std::size_t sizes[2] = {0, 0};
  // Dynamic entries come in no fixed order, so the tables and sizes are all gathered before any is
  // used.
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
      case DT_STRTAB: strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
      default: break;
    }
  }
  if (!symbols || !strings) return 0;
  int n = 0;
  for (int t = 0; t < 2; ++t) {
    if (!tables[t]) continue;
    // The sizes are in bytes: 240 bytes of 24-byte records make 10 relocations.
    for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)) && n < max; ++i) {
      const ElfW(Rela)& r = tables[t][i];
      const auto type = ELF64_R_TYPE(r.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT && type != R_X86_64_64) continue;
      const auto symbol = ELF64_R_SYM(r.r_info);
      if (symbol == 0 || function != strings + symbols[symbol].st_name) continue;
      // Unlike the dynamic section's pointers, r_offset is never relocated in place, so the base
      // is added unconditionally.
      out[n++] = reinterpret_cast<void**>(base + r.r_offset);
    }
  }
  return n;
}

#endif

}  // namespace

ImportPatch::ImportPatch(const Module& module, const std::string& function, void* replacement) {
  void** found[kMaxEntries];
  // Our own loader's modules have no system handle: their entries come from the loader.
  int n = 0;
  if (!module.systemHandle()) {
    for (void** slot : module.importSlots(function)) {
      if (n < kMaxEntries) found[n++] = slot;
    }
  } else {
    n = findEntries(module.systemHandle(), function, found, kMaxEntries);
  }
  for (int i = 0; i < n; ++i) {
    void* before = *found[i];
    if (!writeEntry(found[i], replacement)) continue;
    if (count_ == 0) original_ = before;
    entries_[count_] = found[i];
    saved_[count_] = before;
    ++count_;
  }
}

// The entries lie inside the module's image, so the module must still be loaded here. Patches of
// the same function must end in reverse order, as each writes back the value it found.
ImportPatch::~ImportPatch() {
  for (int i = 0; i < count_; ++i) writeEntry(entries_[i], saved_[i]);
}

}  // namespace velqua::emu
