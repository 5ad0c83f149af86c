// What a module file declares to the system's loader, read from the file itself: its format,
// the symbols it exports, what it imports, what the loader runs in it, and a PE file's version
// resource. Reads 32-bit PE files (Velqua.p) and 64-bit ELF shared objects (the native module);
// nothing is loaded or run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velqua::emu {

struct ImportedLibrary {
  std::string name;                    // "KERNEL32.dll", "libc.so.6"
  std::vector<std::string> functions;  // PE: the names imported from it; ELF: empty
};

// A PE file's version resource (VS_VERSIONINFO): the numbers of its fixed part and the texts
// of its first string table.
struct VersionResource {
  bool present = false;
  std::string fileVersion;     // the fixed part's four numbers, "1.0.0.0"
  std::string productVersion;
  std::vector<std::pair<std::string, std::string>> strings;  // {"ProductName", "Velqua"}, ...

  // The text under key, or empty when there is none.
  std::string text(const std::string& key) const;
};

struct ModuleFileInfo {
  std::string format;                  // "PE32 i386" or "ELF64 x86-64"
  std::vector<std::string> exports;    // PE: export directory names; ELF: defined dynamic symbols
  std::vector<ImportedLibrary> imports;  // PE: import directory; ELF: DT_NEEDED
  std::vector<std::string> undefined;  // ELF: the undefined dynamic symbols; PE: empty

  // What the system's loader runs or sets up in the module, besides a PE file's entry point.
  bool threadLocalStorage = false;     // PE: a TLS directory; ELF: a PT_TLS segment
  int loaderCalls = 0;                 // PE: TLS callbacks; ELF: DT_INIT, DT_FINI and the
                                       // entries of the init, pre-init and fini arrays

  std::vector<std::string> sections;   // PE: the section table's names, 8 characters at most

  // ELF: how the loader treats the module's relocations: every symbol bound at load (DT_FLAGS'
  // BIND_NOW, DT_FLAGS_1's NOW or DT_BIND_NOW), and a segment made read-only after them
  // (PT_GNU_RELRO). Both together are full RELRO.
  bool bindsAtLoad = false;
  bool readOnlyAfterRelocation = false;

  std::uint32_t entryPoint = 0;        // PE: the entry point's address (RVA), 0 for none
  std::uint32_t timeStamp = 0;         // PE: the COFF header's time stamp
  std::uint16_t dllCharacteristics = 0;  // PE: 0x400 is NO_SEH
  VersionResource version;             // PE only
};

// A file's bytes, read whole: false with a one-line reason ("cannot open", "cannot be read", or
// "larger than LIMIT bytes") when they cannot be had.
bool readFileBytes(const std::string& path, std::size_t limit, std::vector<unsigned char>* data,
                   std::string* reason);

// False with a one-line reason when the file cannot be read or is not a module of a known kind.
bool readModuleFile(const std::string& path, ModuleFileInfo* info, std::string* error);
// The same for a file's bytes already read.
bool readModuleData(std::vector<unsigned char> data, ModuleFileInfo* info, std::string* error);

// Whether a sanitizer instrumented the module: it then needs its runtime's symbols, and its
// load-time functions are the runtime's.
bool sanitizerInstrumented(const ModuleFileInfo& info);

}  // namespace velqua::emu
