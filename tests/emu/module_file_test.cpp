// What the built module files declare to the system's loader: one export, the imports its
// code calls, nothing run at load, and the Windows file's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "emu/module_file.h"
#include "support/module_fixture.h"
#include "velqua_version.h"

namespace velqua::test {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::vector<unsigned char> data;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return data;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The functions the module's own code calls: zero-filled allocation and its release, and the
// compiler's block copy. Anything more comes from start-up code or a new dependency.
const std::vector<std::string> kModuleImports = {"calloc", "free", "memcpy"};

// The Windows build's module file, read once a test; a test is skipped where there is no such
// build.
class WindowsModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!exists(path)) GTEST_SKIP() << "no 32-bit Windows build at " << path;
    std::string error;
    ASSERT_TRUE(emu::readModuleFile(path, &info, &error)) << error;
  }

  const std::string path = VELQUA_WIN32_MODULE_PATH;
  emu::ModuleFileInfo info;
};

TEST_F(WindowsModuleFile, ImportsOnlyWhatItsCodeCallsAndRunsNothingAtLoad) {
  EXPECT_EQ(info.format, "PE32 i386");
  EXPECT_EQ(info.exports, std::vector<std::string>{"_mod_descrip"});
  ASSERT_EQ(info.imports.size(), 1u);
  EXPECT_EQ(lower(info.imports[0].name), "msvcrt.dll");
  EXPECT_EQ(sorted(info.imports[0].functions), kModuleImports);

  // The bare entry point alone: no TLS directory, no callbacks; no SEH handlers; no link time.
  EXPECT_NE(info.entryPoint, 0u);
  EXPECT_FALSE(info.threadLocalStorage);
  EXPECT_EQ(info.loaderCalls, 0);
  EXPECT_TRUE(info.dllCharacteristics & 0x400) << "NO_SEH is not set";
  EXPECT_EQ(info.timeStamp, 0u);
}

// Nothing in the file that no one reads: no unwind tables (nothing registers them) and none of
// the compiler's ident strings, from our objects or the toolchain's.
TEST_F(WindowsModuleFile, CarriesNoUnwindTablesNorCompilerIdents) {
  ASSERT_FALSE(info.sections.empty());
  for (const std::string& name : info.sections) {
    EXPECT_NE(name.rfind(".eh_fr", 0), 0u) << name;
    EXPECT_NE(name, ".pdata") << name;
  }
  const std::vector<unsigned char> bytes = fileBytes(path);
  const std::string ident = "GCC: (";
  EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), ident.begin(), ident.end()) == bytes.end())
      << "a compiler ident \"" << ident << "...\" in " << path;
}

TEST_F(WindowsModuleFile, CarriesTheBuildsVersion) {
  ASSERT_TRUE(info.version.present);
  const std::string version = VELQUA_VERSION_TEXT;
  EXPECT_EQ(info.version.fileVersion, version + ".0");
  EXPECT_EQ(info.version.productVersion, version + ".0");
  EXPECT_EQ(info.version.text("ProductName"), "Velqua");
  // The product version names the commit built from, "1.1.0+g1234abc", or nothing more.
  const std::string product = info.version.text("ProductVersion");
  ASSERT_EQ(product.rfind(version, 0), 0u) << product;
  const std::string commit = product.substr(version.size());
  if (!commit.empty()) {
    EXPECT_EQ(commit.size(), 9u) << product;
    EXPECT_EQ(commit.rfind("+g", 0), 0u) << product;
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef", 2), std::string::npos) << product;
  }
  EXPECT_EQ(info.version.text("FileVersion"), version);
  EXPECT_EQ(info.version.text("OriginalFilename"), "Velqua.p");
  EXPECT_NE(info.version.text("FileDescription").find("camera"), std::string::npos);
  // No year, which would go stale: the holders and the licence.
  const std::string copyright = info.version.text("LegalCopyright");
  EXPECT_EQ(copyright.rfind("Copyright", 0), 0u) << copyright;
  EXPECT_EQ(copyright.find_first_of("0123456789"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("MIT"), std::string::npos) << copyright;
}

// The reader meets files it did not make (the validator reads any module): cut anywhere, the
// file gives an error or what lies before the cut, and nothing read beyond it.
TEST_F(WindowsModuleFile, ReaderTakesItCutAnywhere) {
  const std::vector<unsigned char> whole = fileBytes(path);
  ASSERT_GT(whole.size(), 4096u);
  for (std::size_t size = 0; size < whole.size(); size += size < 1024 ? 1 : 61) {
    emu::ModuleFileInfo before;
    std::string error;
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + size);
    if (!emu::readModuleData(cut, &before, &error)) continue;
    const std::string name = before.version.text("ProductName");
    EXPECT_TRUE(name.empty() || name == "Velqua") << size << " bytes: \"" << name << "\"";
    EXPECT_LE(before.exports.size(), 1u) << size << " bytes";
  }
}

#if !defined(_WIN32) && !defined(VELQUA_PE_HOST)
TEST(ModuleFile, NativeModuleNeedsOnlyWhatItsCodeCallsAndRunsNothingAtLoad) {
  emu::ModuleFileInfo info;
  std::string error;
  ASSERT_TRUE(emu::readModuleFile(VELQUA_MODULE_PATH, &info, &error)) << error;
  EXPECT_EQ(info.format, "ELF64 x86-64");
  EXPECT_EQ(info.exports, std::vector<std::string>{"_mod_descrip"});
  for (const emu::ImportedLibrary& library : info.imports) {
    const std::string& n = library.name;
    const bool system = n.rfind("libc.so", 0) == 0 || n.rfind("libm.so", 0) == 0 ||
                        n.rfind("ld-linux", 0) == 0 || n.rfind("libgcc_s.so", 0) == 0 ||
                        n.rfind("libstdc++.so", 0) == 0;
    const bool sanitizer = n.find("san.so") != std::string::npos;  // sanitizer builds only
    EXPECT_TRUE(system || sanitizer) << n;
  }
  // Full RELRO: bound at load, and the relocated pointers read-only from then on.
  EXPECT_TRUE(info.bindsAtLoad);
  EXPECT_TRUE(info.readOnlyAfterRelocation);
  if (emu::sanitizerInstrumented(info)) return;  // its runtime's symbols and constructors
  // Built as the Windows module is, without start-up files: a static constructor, a
  // thread-local variable or an exception in the module's code would show here.
  EXPECT_EQ(sorted(info.undefined), kModuleImports);
  EXPECT_EQ(info.loaderCalls, 0);
  EXPECT_FALSE(info.threadLocalStorage);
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
