// Laying out a PE32 library as the Windows loader does, every offset and size checked against
// the file and the image before it is used.
#include "emu/pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velqua::emu {
namespace {

// Little-endian words of a span of bytes; reads outside the span give 0 and mark the read bad.
class Span {
 public:
  Span(const unsigned char* data, std::uint64_t size) : data_(data), size_(size) {}
  bool has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= size_ && size <= size_ - offset;
  }
  std::uint32_t get(std::uint64_t offset, int size) const {
    if (!has(offset, static_cast<std::uint64_t>(size))) return 0;
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | data_[offset + i];
    return v;
  }
  std::uint32_t u16(std::uint64_t offset) const { return get(offset, 2); }
  std::uint32_t u32(std::uint64_t offset) const { return get(offset, 4); }
  // A NUL-ended name of at most 255 characters at offset, or false.
  bool name(std::uint64_t offset, std::string* out) const {
    out->clear();
    for (std::uint64_t i = offset; i < size_ && out->size() < 256; ++i) {
      if (data_[i] == 0) return !out->empty();
      out->push_back(static_cast<char>(data_[i]));
    }
    return false;
  }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
};

constexpr std::uint32_t kScnExecute = 0x20000000u;
constexpr std::uint32_t kScnRead = 0x40000000u;
constexpr std::uint32_t kScnWrite = 0x80000000u;
constexpr std::uint32_t kScnUninitialized = 0x00000080u;
constexpr std::uint32_t kFileDll = 0x2000u;
constexpr std::uint32_t kFileRelocationsStripped = 0x0001u;

constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kRelocationDirectory = 5;
constexpr int kTlsDirectory = 9;
constexpr int kDelayImportDirectory = 13;
constexpr int kClrDirectory = 14;

std::uint64_t wholePages(std::uint64_t n) { return (n + kPePage - 1) / kPePage * kPePage; }

bool fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// A name from the file as a message shows it: bytes outside printable ASCII as '?', so that a
// refusal stays one line of text.
std::string shown(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Directory {
  std::uint32_t address = 0, size = 0;
};

bool readExports(const Span& image, Directory dir, PeImage* out, std::string* error) {
  if (!image.has(dir.address, 40)) return fail(error, "the export table lies outside the image");
  const std::uint32_t functions = image.u32(dir.address + 20);
  const std::uint32_t names = image.u32(dir.address + 24);
  const std::uint32_t functionTable = image.u32(dir.address + 28);
  const std::uint32_t nameTable = image.u32(dir.address + 32);
  const std::uint32_t ordinalTable = image.u32(dir.address + 36);
  if (functions > 65536 || names > functions) return fail(error, "the export table is too large");
  if (!image.has(functionTable, 4ull * functions) || !image.has(nameTable, 4ull * names) ||
      !image.has(ordinalTable, 2ull * names)) {
    return fail(error, "the export table lies outside the image");
  }
  for (std::uint32_t i = 0; i < names; ++i) {
    std::string name;
    if (!image.name(image.u32(nameTable + 4ull * i), &name)) {
      return fail(error, "an export's name lies outside the image");
    }
    const std::uint32_t ordinal = image.u16(ordinalTable + 2ull * i);
    if (ordinal >= functions) return fail(error, "the export " + shown(name) + " has no address");
    const std::uint32_t address = image.u32(functionTable + 4ull * ordinal);
    // An address inside the export table names another library's export instead.
    if (address >= dir.address && address - dir.address < dir.size) {
      return fail(error, "the export " + shown(name) + " is forwarded to another library");
    }
    if (address == 0 || address >= out->imageSize) {
      return fail(error, "the export " + shown(name) + " lies outside the image");
    }
    out->exports.emplace_back(name, address);
  }
  return true;
}

bool readImports(const Span& image, Directory dir, PeImage* out, std::string* error) {
  for (std::uint64_t at = dir.address;; at += 20) {
    if (!image.has(at, 20)) return fail(error, "the import table lies outside the image");
    if (at - dir.address >= 20 * 256) return fail(error, "the import table has no end");
    const std::uint32_t lookup = image.u32(at);
    const std::uint32_t nameAddress = image.u32(at + 12);
    const std::uint32_t slots = image.u32(at + 16);
    if (lookup == 0 && nameAddress == 0 && slots == 0) return true;
    std::string library;
    if (!image.name(nameAddress, &library)) {
      return fail(error, "an imported library's name lies outside the image");
    }
    const std::uint32_t names = lookup ? lookup : slots;
    for (std::uint64_t i = 0;; ++i) {
      if (i >= 65536) return fail(error, "the imports from " + shown(library) + " have no end");
      if (!image.has(names + 4 * i, 4) || !image.has(slots + 4 * i, 4)) {
        return fail(error, "the imports from " + shown(library) + " lie outside the image");
      }
      const std::uint32_t entry = image.u32(names + 4 * i);
      if (entry == 0) break;
      if (entry & 0x80000000u) {
        return fail(error, "imports function #" + std::to_string(entry & 0xFFFF) + " of " + shown(library) +
                               " by ordinal, not by name");
      }
      std::string function;
      if (!image.name(static_cast<std::uint64_t>(entry) + 2, &function)) {
        return fail(error, "an import's name from " + shown(library) + " lies outside the image");
      }
      out->imports.push_back({library, function, static_cast<std::uint32_t>(slots + 4 * i)});
    }
  }
}

bool readRelocations(const Span& image, Directory dir, PeImage* out, std::string* error) {
  if (!image.has(dir.address, dir.size)) return fail(error, "the relocations lie outside the image");
  std::uint64_t at = dir.address;
  const std::uint64_t end = static_cast<std::uint64_t>(dir.address) + dir.size;
  while (at + 8 <= end) {
    const std::uint32_t page = image.u32(at);
    const std::uint32_t blockSize = image.u32(at + 4);
    if (blockSize < 8 || blockSize % 2 != 0 || blockSize > end - at) {
      return fail(error, "a block of relocations has a bad size");
    }
    for (std::uint64_t e = at + 8; e < at + blockSize; e += 2) {
      const std::uint32_t entry = image.u16(e);
      const std::uint32_t type = entry >> 12;
      if (type == 0) continue;  // padding to a word
      if (type != 3) {
        return fail(error, "a relocation of type " + std::to_string(type) +
                               ", where a 32-bit library has only whole words");
      }
      const std::uint64_t word = static_cast<std::uint64_t>(page) + (entry & 0xFFF);
      if (!image.has(word, 4)) return fail(error, "a relocation lies outside the image");
      out->fixups.push_back(static_cast<std::uint32_t>(word));
    }
    at += blockSize;
  }
  return true;
}

}  // namespace

bool readPeImage(const unsigned char* data, std::size_t size, PeImage* out, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  *out = PeImage();
  const Span file(data, size);
  if (file.u16(0) != 0x5A4D) return fail(error, "not a Windows module (no MZ header)");
  const std::uint64_t pe = file.u32(0x3C);
  if (!file.has(pe, 24) || file.u32(pe) != 0x00004550) return fail(error, "no PE signature");
  if (file.u16(pe + 4) != 0x14C) return fail(error, "not an i386 PE file");
  const std::uint32_t sectionCount = file.u16(pe + 6);
  const std::uint32_t optionalSize = file.u16(pe + 20);
  if (!(file.u16(pe + 22) & kFileDll)) return fail(error, "not a library (the DLL flag is clear)");
  out->relocationsStripped = (file.u16(pe + 22) & kFileRelocationsStripped) != 0;
  const std::uint64_t optional = pe + 24;
  if (optionalSize < 96 || !file.has(optional, optionalSize)) {
    return fail(error, "the optional header is cut short");
  }
  if (file.u16(optional) != 0x10B) return fail(error, "not a PE32 file");
  out->entryPoint = file.u32(optional + 16);
  out->preferredBase = file.u32(optional + 28);
  const std::uint32_t sectionAlignment = file.u32(optional + 32);
  const std::uint64_t imageSize = file.u32(optional + 56);
  const std::uint64_t headersSize = file.u32(optional + 60);
  const std::uint32_t directoryCount = file.u32(optional + 92);
  if (out->preferredBase % 65536 != 0) return fail(error, "the preferred base is not on a 64 KiB boundary");
  if (sectionAlignment % kPePage != 0 || sectionAlignment == 0) {
    return fail(error, "sections are not aligned to 4 KiB pages");
  }
  if (imageSize == 0 || imageSize > kPeLargestImage) {
    return fail(error, "the image size " + std::to_string(imageSize) + " is out of range");
  }
  if (headersSize == 0 || headersSize > size || headersSize > imageSize) {
    return fail(error, "the headers' size is out of range");
  }
  if (directoryCount > 16 || 96 + 8ull * directoryCount > optionalSize) {
    return fail(error, "the data directories do not fit the optional header");
  }
  out->imageSize = static_cast<std::uint32_t>(wholePages(imageSize));
  out->headersSize = static_cast<std::uint32_t>(wholePages(headersSize));
  out->bytes.assign(out->imageSize, 0);
  std::memcpy(out->bytes.data(), data, static_cast<std::size_t>(headersSize));

  // The sections, in ascending order after the headers, each on its own pages.
  const std::uint64_t table = optional + optionalSize;
  if (sectionCount == 0 || sectionCount > 96) return fail(error, "the section count is out of range");
  if (!file.has(table, 40ull * sectionCount) || table + 40ull * sectionCount > headersSize) {
    return fail(error, "the section table runs past the headers");
  }
  std::uint64_t next = out->headersSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t s = table + 40ull * i;
    PeSection section;
    for (std::uint64_t c = 0; c < 8 && data[s + c] != 0; ++c) section.name += static_cast<char>(data[s + c]);
    const std::uint64_t virtualSize = file.u32(s + 8);
    const std::uint64_t address = file.u32(s + 12);
    std::uint64_t rawSize = file.u32(s + 16);
    const std::uint64_t rawOffset = file.u32(s + 20);
    const std::uint32_t flags = file.u32(s + 36);
    const std::uint64_t memorySize = virtualSize ? virtualSize : rawSize;
    if (address % kPePage != 0) return fail(error, "the section " + shown(section.name) + " is not on a page boundary");
    if (address < next) return fail(error, "the section " + shown(section.name) + " overlaps what comes before it");
    if (memorySize == 0 || address + wholePages(memorySize) > out->imageSize) {
      return fail(error, "the section " + shown(section.name) + " lies outside the image");
    }
    if (flags & kScnUninitialized) rawSize = 0;
    const std::uint64_t copied = std::min(rawSize, memorySize);
    if (!file.has(rawOffset, copied)) return fail(error, "the section " + shown(section.name) + " runs past the end of the file");
    if (copied) std::memcpy(out->bytes.data() + address, data + rawOffset, static_cast<std::size_t>(copied));
    section.address = static_cast<std::uint32_t>(address);
    section.size = static_cast<std::uint32_t>(wholePages(memorySize));
    section.readable = (flags & kScnRead) != 0;
    section.writable = (flags & kScnWrite) != 0;
    section.executable = (flags & kScnExecute) != 0;
    next = address + section.size;
    out->sections.push_back(section);
  }
  if (out->entryPoint != 0) {
    const bool inCode = std::any_of(out->sections.begin(), out->sections.end(), [&](const PeSection& s) {
      return s.executable && out->entryPoint >= s.address && out->entryPoint - s.address < s.size;
    });
    if (!inCode) return fail(error, "the entry point lies outside the module's code");
  }

  auto directory = [&](int index) {
    Directory d;
    if (static_cast<std::uint32_t>(index) < directoryCount) {
      d.address = file.u32(optional + 96 + 8ull * index);
      d.size = file.u32(optional + 100 + 8ull * index);
    }
    return d;
  };
  if (directory(kTlsDirectory).address) return fail(error, "the module has thread-local storage");
  if (directory(kDelayImportDirectory).address) return fail(error, "the module has delay-loaded imports");
  if (directory(kClrDirectory).address) return fail(error, "the module is a .NET assembly");

  const Span image(out->bytes.data(), out->bytes.size());
  if (directory(kExportDirectory).address && !readExports(image, directory(kExportDirectory), out, error)) return false;
  if (directory(kImportDirectory).address && !readImports(image, directory(kImportDirectory), out, error)) return false;
  if (directory(kRelocationDirectory).address &&
      !readRelocations(image, directory(kRelocationDirectory), out, error)) {
    return false;
  }
  return true;
}

bool relocatePeImage(PeImage* image, std::uint32_t base, const PeHostFunction& hostFunction,
                     std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (base % 65536 != 0) return fail(error, "a module is loaded on a 64 KiB boundary");
  if (base != image->preferredBase && image->relocationsStripped) {
    return fail(error, "the module cannot move from its preferred base: its relocations are stripped");
  }
  unsigned char* bytes = image->bytes.data();
  auto put = [bytes](std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  auto get = [bytes](std::uint32_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + i];
    return v;
  };
  // Every word that holds an address moves by the same difference, modulo 2^32.
  const std::uint32_t delta = base - image->preferredBase;
  for (std::uint32_t word : image->fixups) put(word, get(word) + delta);
  image->preferredBase = base;
  for (const PeImport& import : image->imports) {
    if (lower(import.library) != kPeHostLibrary) {
      return fail(error, "imports " + shown(import.function) + " from " + shown(import.library) +
                             ", a library this host does not provide");
    }
    const std::uint32_t address = hostFunction(import.function);
    if (address == 0) {
      return fail(error, "imports " + shown(import.function) + " from " + shown(import.library) +
                             ", which this host does not provide");
    }
    put(import.slot, address);
  }
  return true;
}

std::uint32_t peExport(const PeImage& image, const std::string& name) {
  for (const auto& e : image.exports) {
    if (e.first == name) return e.second;
  }
  return 0;
}

}  // namespace velqua::emu
