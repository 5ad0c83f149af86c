// Our loader of Windows modules on the built Velqua.p: laid out and bound as the Windows loader
// does it, moved only at its fixups, and every file it cannot load refused in one line. In the
// 32-bit Linux build the module's own pages too: where they lie and what they allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_instance.h"
#include "emu/host_emulator.h"
#include "emu/module_loader.h"
#include "emu/pe_image.h"
#include "velqua/test/standard_frame.h"
#if defined(VELQUA_PE_HOST)
#include "support/temp_folder.h"  // a Linux fixture: only the 32-bit Linux build runs our loader
#endif

namespace velqua::test {
namespace {

std::vector<unsigned char> moduleBytes() {
  std::ifstream in(VELQUA_WIN32_MODULE_PATH, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t hostFunction(const std::string& name) {
  if (name == "calloc") return 0x00401000;
  if (name == "free") return 0x00402000;
  if (name == "memcpy") return 0x00403000;
  return 0;
}

std::uint32_t word(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void putWord(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The file offset of a text in the file, or npos.
std::size_t find(const std::vector<unsigned char>& b, const std::string& text) {
  auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
  return at == b.end() ? std::string::npos : static_cast<std::size_t>(at - b.begin());
}

class PeImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = moduleBytes();
    if (bytes.empty()) GTEST_SKIP() << "no 32-bit Windows build at " << VELQUA_WIN32_MODULE_PATH;
    pe = word(bytes, 0x3C);
    optional = pe + 24;
  }
  std::vector<unsigned char> bytes;
  std::size_t pe = 0, optional = 0;
};

TEST_F(PeImageTest, VelquaIsLaidOutWithItsOneExportAndTheThreeImportsOfTheRuntime) {
  emu::PeImage image;
  std::string error;
  ASSERT_TRUE(emu::readPeImage(bytes.data(), bytes.size(), &image, &error)) << error;
  ASSERT_EQ(image.exports.size(), 1u);
  EXPECT_EQ(image.exports[0].first, "_mod_descrip");
  std::vector<std::string> functions;
  for (const emu::PeImport& i : image.imports) {
    EXPECT_EQ(i.library, "msvcrt.dll");
    functions.push_back(i.function);
  }
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions, (std::vector<std::string>{"calloc", "free", "memcpy"}));
  EXPECT_NE(image.entryPoint, 0u);
  EXPECT_FALSE(image.fixups.empty());
  // The descriptor's first word, read where the export says, is the module's identification.
  EXPECT_EQ(word(image.bytes, emu::peExport(image, "_mod_descrip")), 0x04121994u);
  EXPECT_EQ(emu::peExport(image, "_mod_descrip_"), 0u);
}

// Loaded at two bases, the images differ by the bases' difference at each fixup word and
// nowhere else, and each import slot holds the host's function.
TEST_F(PeImageTest, RelocationMovesTheFixupWordsAndNothingElse) {
  emu::PeImage image;
  std::string error;
  ASSERT_TRUE(emu::readPeImage(bytes.data(), bytes.size(), &image, &error)) << error;
  emu::PeImage a = image, b = image;
  ASSERT_TRUE(emu::relocatePeImage(&a, 0x00400000, &hostFunction, &error)) << error;
  ASSERT_TRUE(emu::relocatePeImage(&b, 0x7FF30000, &hostFunction, &error)) << error;
  std::vector<bool> fixup(image.imageSize, false);
  for (std::uint32_t f : image.fixups) {
    EXPECT_EQ(word(b.bytes, f) - word(a.bytes, f), 0x7FF30000u - 0x00400000u) << "fixup at " << f;
    EXPECT_EQ(word(a.bytes, f) - word(image.bytes, f), 0x00400000u - image.preferredBase) << f;
    for (int i = 0; i < 4; ++i) fixup[f + i] = true;
  }
  for (std::uint32_t i = 0; i < image.imageSize; ++i) {
    if (!fixup[i]) {
      ASSERT_EQ(a.bytes[i], b.bytes[i]) << "byte " << i << " moved without a fixup";
    }
  }
  for (const emu::PeImport& i : image.imports) EXPECT_EQ(word(a.bytes, i.slot), hostFunction(i.function));
}

// Files the loader must refuse, each made from Velqua.p by one change, with the reason given.
TEST_F(PeImageTest, EveryRefusalNamesItsReasonInOneLine) {
  struct Case {
    const char* name;
    void (*change)(std::vector<unsigned char>&, std::size_t pe, std::size_t optional);
    const char* reason;
  };
  const Case cases[] = {
      {"no MZ", [](auto& b, auto, auto) { b[0] = 'Z'; }, "no MZ header"},
      {"no PE signature", [](auto& b, auto pe, auto) { b[pe] = 'Q'; }, "no PE signature"},
      {"x86-64", [](auto& b, auto pe, auto) { b[pe + 4] = 0x64; b[pe + 5] = 0x86; }, "not an i386 PE file"},
      {"a program", [](auto& b, auto pe, auto) { b[pe + 23] &= ~0x20; }, "not a library"},
      {"PE32+", [](auto& b, auto, auto opt) { b[opt] = 0x0B; b[opt + 1] = 0x02; }, "not a PE32 file"},
      {"sections on 512 bytes", [](auto& b, auto, auto opt) { putWord(b, opt + 32, 512); },
       "aligned to 4 KiB pages"},
      {"an image of 1 GiB", [](auto& b, auto, auto opt) { putWord(b, opt + 56, 1u << 30); }, "out of range"},
      {"thread-local storage", [](auto& b, auto, auto opt) { putWord(b, opt + 96 + 8 * 9, 0x1000); },
       "thread-local storage"},
      {"the first section beyond the file",
       [](auto& b, auto pe, auto opt) {
         const std::size_t table = opt + (b[pe + 20] | b[pe + 21] << 8);
         putWord(b, table + 20, 0x7FFFFFF0);
       },
       "runs past the end of the file"},
      {"a relocation of 64 bits",
       [](auto& b, auto, auto opt) {
         // The first entry of the first block, found through the section that holds the table.
         const std::uint32_t rva = word(b, opt + 96 + 8 * 5);
         const std::size_t pe = word(b, 0x3C);
         const std::size_t table = opt + (b[pe + 20] | b[pe + 21] << 8);
         for (std::size_t s = table; s < table + 40 * (b[pe + 6] | b[pe + 7] << 8); s += 40) {
           const std::uint32_t va = word(b, s + 12), size = word(b, s + 16), raw = word(b, s + 20);
           if (rva >= va && rva < va + size) b[raw + (rva - va) + 9] = 0xA0;  // type 10
         }
       },
       "a relocation of type 10"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> changed = bytes;
    c.change(changed, pe, optional);
    emu::PeImage image;
    std::string error;
    EXPECT_FALSE(emu::readPeImage(changed.data(), changed.size(), &image, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(PeImageTest, ImportsBeyondTheHostsThreeAreRefusedByName) {
  const struct {
    const char* from;
    const char* to;
    const char* reason;
  } cases[] = {
      {"memcpy", "memset", "imports memset from msvcrt.dll, which this host does not provide"},
      {"msvcrt.dll", "kernel.dll", " from kernel.dll, a library this host does not provide"},
      // The file's bytes stay out of the message's one line.
      {"memcpy", "me\ncpy", "imports me?cpy from msvcrt.dll, which this host does not provide"},
      {"msvcrt.dll", "msv\nrt.dll", " from msv?rt.dll, a library this host does not provide"},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> changed = bytes;
    const std::size_t at = find(changed, std::string(c.from) + '\0');
    ASSERT_NE(at, std::string::npos) << c.from;
    std::memcpy(changed.data() + at, c.to, std::strlen(c.to));
    emu::PeImage image;
    std::string error;
    ASSERT_TRUE(emu::readPeImage(changed.data(), changed.size(), &image, &error)) << error;
    EXPECT_FALSE(emu::relocatePeImage(&image, 0x00400000, &hostFunction, &error));
    // A refused library is named with the first of its functions, whichever comes first.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.rfind("imports ", 0), 0u) << error;
  }
}

// Cut anywhere, the file is refused in one line, or (cut only in its trailing padding) read as
// the whole one.
TEST_F(PeImageTest, AFileCutAnywhereIsRefusedInOneLine) {
  for (std::size_t size = 0; size < bytes.size(); size += size < 1024 ? 7 : 509) {
    emu::PeImage image;
    std::string error;
    if (emu::readPeImage(bytes.data(), size, &image, &error)) {
      EXPECT_EQ(image.exports.size(), 1u) << size;
      continue;
    }
    EXPECT_FALSE(error.empty()) << size;
    EXPECT_EQ(error.find('\n'), std::string::npos) << size << ": " << error;
  }
}

#if defined(VELQUA_PE_HOST)
// The pages our loader maps: the descriptor read-only, the module's code executable and not
// writable, all of it gone once unloaded.
std::string pagePermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%x-%x %4s", &from, &to, perms) == 3 && at >= from && at < to) {
      return perms;
    }
  }
  return "";
}

TEST_F(PeImageTest, OwnLoaderGivesEachSectionItsProtection) {
  std::string error;
  auto module = emu::Module::load(VELQUA_WIN32_MODULE_PATH, &error);
  ASSERT_TRUE(module) << error;
  EXPECT_TRUE(emu::Module::fileLoaded(VELQUA_WIN32_MODULE_PATH));
  const void* descriptor = &module->descriptor();
  const void* code = reinterpret_cast<const void*>(module->descriptor().startup);
  EXPECT_EQ(pagePermissions(descriptor).substr(0, 3), "r--");
  const std::string codePages = pagePermissions(code);
  EXPECT_EQ(codePages.substr(0, 2), "r-") << codePages;
  // qemu's user mode lists its own view of the pages, where translated code runs from elsewhere.
  const char* emulator = std::getenv("VELQUA_EMULATOR");
  if (!emulator || !*emulator) EXPECT_EQ(codePages.substr(0, 3), "r-x");
  EXPECT_EQ(module->descriptor().startup(), 4);
  module.reset();
  EXPECT_FALSE(emu::Module::fileLoaded(VELQUA_WIN32_MODULE_PATH));
  EXPECT_EQ(pagePermissions(descriptor), "");
}

// A second copy of the module cannot have the preferred base the first holds: moved by its
// relocations, it shoots the same rays.
TEST_F(PeImageTest, OwnLoaderRunsACopyMovedFromItsPreferredBase) {
  std::string error;
  auto first = emu::Module::load(VELQUA_WIN32_MODULE_PATH, &error);
  ASSERT_TRUE(first) << error;
  auto second = emu::Module::load(VELQUA_WIN32_MODULE_PATH, &error);
  ASSERT_TRUE(second) << error;
  const auto offset = [](const emu::Module& m) {
    return reinterpret_cast<std::uintptr_t>(&m.descriptor()) & 0xFFFF;
  };
  ASSERT_NE(&first->descriptor(), &second->descriptor());
  EXPECT_EQ(offset(*first), offset(*second));  // the same place in an image on a 64 KiB boundary

  emu::Host host;
  RayResult rays[2];
  const CameraFrame frame = standardFrame();
  const emu::Module* modules[2] = {first.get(), second.get()};
  for (int i = 0; i < 2; ++i) {
    emu::CameraServer camera;
    ASSERT_EQ(camera.activate(*modules[i]), 0);
    void* instance = camera.create(host.makeItem());
    ASSERT_NE(instance, nullptr);
    static_cast<CameraInstance*>(instance)->hTilt = 0.3;
    static_cast<CameraInstance*>(instance)->vShift = 0.25;
    EXPECT_EQ(camera.evaluateRay(instance, 3.0, -2.0, &rays[i], &frame), 1);
    camera.destroy(instance);
  }
  EXPECT_EQ(std::memcmp(&rays[0], &rays[1], sizeof rays[0]), 0);
  EXPECT_EQ(host.liveChannelCount(), 0u);
}

class OwnLoaderTest : public TempFolderTest {};

TEST_F(OwnLoaderTest, ACutFileIsRefusedInOneLine) {
  const std::vector<unsigned char> bytes = moduleBytes();
  ASSERT_FALSE(bytes.empty());
  const std::string path = this->path("Cut.p");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size() / 2));
  std::string error;
  EXPECT_FALSE(emu::Module::load(path, &error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(emu::Module::fileLoaded(path));
}
#endif

}  // namespace
}  // namespace velqua::test
