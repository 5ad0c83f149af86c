// What the built module files declare to the system's loader: one export, system imports only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "emu/module_file.h"
#include "module_fixture.h"

namespace velqua::test {
namespace {

// Reads built module binaries from disk with emu::readModuleFile and compares their format,
// exports and imported libraries with fixed expectations. The Windows test lower-cases library
// names before matching them and skips itself when no file is at its path. The native test is
// compiled only off Windows and fails when its file cannot be read. The last test gives the reader
// a path that does not open and expects an error text along with the refusal.
std::string lower(std::string s) {
  // std::tolower is defined only for unsigned char values and EOF, so the parameter type keeps a
  // negative char from reaching it.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Opening for reading is the test, so a file that is there but cannot be read counts as absent.
bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST(ModuleFile, WindowsModuleExportsOnlyTheDescriptorAndImportsOnlySystemLibraries) {
  const std::string path = VELQUA_WIN32_MODULE_PATH;
  if (!exists(path)) GTEST_SKIP() << "no 32-bit Windows build at " << path;
  emu::ModuleFileInfo info;
  std::string error;
  ASSERT_TRUE(emu::readModuleFile(path, &info, &error)) << error;
  EXPECT_EQ(info.format, "PE32 i386");
  EXPECT_EQ(info.exports, std::vector<std::string>{"_mod_descrip"});
  ASSERT_FALSE(info.imports.empty());
  bool callocFromCrt = false;
  for (const emu::ImportedLibrary& library : info.imports) {
    const std::string name = lower(library.name);
    EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << library.name;
    if (name == "msvcrt.dll") {
      callocFromCrt = std::count(library.functions.begin(), library.functions.end(), "calloc") > 0;
    }
  }
  EXPECT_TRUE(callocFromCrt) << "instances come from the process heap";
}

#if !defined(_WIN32)
TEST(ModuleFile, NativeModuleExportsOnlyTheDescriptorAndNeedsOnlyTheSystemLibraries) {
  emu::ModuleFileInfo info;
  std::string error;
  ASSERT_TRUE(emu::readModuleFile(VELQUA_MODULE_PATH, &info, &error)) << error;
  EXPECT_EQ(info.format, "ELF64 x86-64");
  EXPECT_EQ(info.exports, std::vector<std::string>{"_mod_descrip"});
  for (const emu::ImportedLibrary& library : info.imports) {
    const std::string& n = library.name;
    // rfind with position 0 is a prefix test: "libc.so.6" matches "libc.so", while a name with
    // that text further in does not.
    const bool system = n.rfind("libc.so", 0) == 0 || n.rfind("libm.so", 0) == 0 ||
                        n.rfind("ld-linux", 0) == 0 || n.rfind("libgcc_s.so", 0) == 0 ||
                        n.rfind("libstdc++.so", 0) == 0;
    const bool sanitizer = n.find("san.so") != std::string::npos;  // sanitizer builds only
    EXPECT_TRUE(system || sanitizer) << n;
  }
}
#endif

TEST(ModuleFile, ReaderRejectsWhatIsNoModule) {
  emu::ModuleFileInfo info;
  std::string error;
  EXPECT_FALSE(emu::readModuleFile("no such file", &info, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velqua::test
