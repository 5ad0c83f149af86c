// A 32-bit Windows library (PE32, i386) read and laid out as the Windows loader lays it: the
// headers and sections at their addresses in one image, the base relocations applied for the
// address it is loaded at, its imports bound by name to the host's own functions, and its
// exports by name. Nothing here maps or runs anything, so the same code reads a module file on
// any machine; emu/module_loader.cpp maps the laid image and runs it where the process is a
// 32-bit x86 one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velqua::emu {

// The largest image this loader lays out; the camera module needs a few hundred kilobytes.
constexpr std::uint32_t kPeLargestImage = 16u << 20;
// The page size that section addresses and protections are counted in.
constexpr std::uint32_t kPePage = 4096;

struct PeSection {
  std::string name;       // 8 characters at most
  std::uint32_t address;  // relative to the image's base
  std::uint32_t size;     // in memory, whole pages
  bool readable, writable, executable;
};

// One imported function and the image word (its import address table entry) bound to it.
struct PeImport {
  std::string library;   // as the file names it, "msvcrt.dll"
  std::string function;  // imported by name; imports by ordinal are refused
  std::uint32_t slot;    // relative address of the word the loader writes the address into
};

struct PeImage {
  std::uint32_t preferredBase = 0;  // the base the file's addresses assume
  std::uint32_t imageSize = 0;      // whole pages
  std::uint32_t headersSize = 0;    // whole pages, read-only once loaded
  std::uint32_t entryPoint = 0;     // relative address, 0 for none
  bool relocationsStripped = false; // the file says it can be loaded only at preferredBase
  std::vector<PeSection> sections;
  std::vector<std::uint32_t> fixups;  // relative addresses of the 32-bit words that hold addresses
  std::vector<PeImport> imports;
  std::vector<std::pair<std::string, std::uint32_t>> exports;  // name, relative address
  std::vector<unsigned char> bytes;  // the image as laid at preferredBase, imageSize bytes
};

// Reads a module file's bytes into an image laid at its preferred base. False with a one-line
// reason when the file is not a 32-bit x86 Windows library this loader can lay out: truncated,
// sections outside the image or overlapping, not on page boundaries, relocations of a kind other
// than 32-bit words, imports by ordinal, forwarded exports, thread-local storage or delay-load
// tables (which need the loader to run code of the module's before its entry point).
bool readPeImage(const unsigned char* data, std::size_t size, PeImage* image, std::string* error);

// The address the host gives an imported function, or 0 when it has no such function.
using PeHostFunction = std::function<std::uint32_t(const std::string& function)>;

// The one library a module may import from, and the functions of it that the host provides:
// zero-filled allocation, its release and the block copy.
constexpr const char* kPeHostLibrary = "msvcrt.dll";

// Rebases the laid image to base, adding the difference to every fixup word, and writes each
// import's host address into its slot. An import from any other library, or of a function the
// host does not provide, is refused by name.
bool relocatePeImage(PeImage* image, std::uint32_t base, const PeHostFunction& hostFunction,
                     std::string* error);

// The relative address of an export, or 0 when the image exports no such name.
std::uint32_t peExport(const PeImage& image, const std::string& name);

}  // namespace velqua::emu
