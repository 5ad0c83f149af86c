// What a module file declares to the system's loader, read from the file itself: its format,
// the symbols it exports and what it imports. Reads 32-bit PE files (Velqua.p) and 64-bit ELF
// shared objects (the native module); nothing is loaded or run.
#pragma once

#include <string>
#include <vector>

namespace velqua::emu {

struct ImportedLibrary {
  std::string name;                    // "KERNEL32.dll", "libc.so.6"
  std::vector<std::string> functions;  // PE: the names imported from it; ELF: empty
};

struct ModuleFileInfo {
  std::string format;                  // "PE32 i386" or "ELF64 x86-64"
  std::vector<std::string> exports;    // PE: export directory names; ELF: defined dynamic symbols
  std::vector<ImportedLibrary> imports;  // PE: import directory; ELF: DT_NEEDED
  std::vector<std::string> undefined;  // ELF: the undefined dynamic symbols; PE: empty
};

// False with a one-line reason when the file cannot be read or is not a module of a known kind.
bool readModuleFile(const std::string& path, ModuleFileInfo* info, std::string* error);

}  // namespace velqua::emu
