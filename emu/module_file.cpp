// Export, import, TLS and resource tables of a module file, read byte by byte with every
// offset checked.
#include "emu/module_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velqua::emu {
namespace {

// Turns a module file's bytes into a ModuleFileInfo. readModuleFile gathers the whole file and
// passes it to readModuleData, which clears the result and picks readPe or readElf by the leading
// signature. Both parsers read through Bytes, where a number past the end comes back as 0, so a
// damaged offset ends a zero-terminated list instead of reading outside the buffer. PE tables
// refer to each other by RVA, so readPe must collect the section table before it can follow a
// directory through rvaToOffset. After a failure the result may hold the fields read so far.
class Bytes {
 public:
  explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
  bool has(std::uint64_t offset, std::uint64_t size) const {
    // Compares size with what remains after offset, since offset + size could wrap around for
    // values taken from the file. With 10 bytes, offset 8 and size 4 fail because 4 > 2.
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  std::uint64_t get(std::uint64_t offset, int size) const {
    std::uint64_t v = 0;
    // A 0 from here may be a stored zero or a read past the end; callers that must tell them apart
    // call has() first.
    if (!has(offset, static_cast<std::uint64_t>(size))) return 0;
    // Little-endian, so the highest byte goes in first: the bytes 4D 5A give 0x5A4D.
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | data_[offset + i];
    return v;
  }
  // A NUL-ended text at offset, or empty when it runs past the end.
  std::string text(std::uint64_t offset) const {
    std::string s;
    for (std::uint64_t i = offset; i < data_.size(); ++i) {
      if (data_[i] == 0) return s;
      s.push_back(static_cast<char>(data_[i]));
      // Bounds the work on data that is not text: more than 4096 characters count as no text at
      // all, not as a truncated one.
      if (s.size() > 4096) break;
    }
    return std::string();
  }
  std::size_t size() const { return data_.size(); }

 private:
  std::vector<unsigned char> data_;
};

struct Section {
  std::uint32_t address, virtualSize, rawSize, rawOffset;
};

// Maps a loaded address to its place in the file: with a section at 0x1000 stored at 0x400, RVA
// 0x1010 becomes 0x410. The result is not compared with the file's size, so what is read there
// still needs Bytes' checks. *offset is left unset when no section covers the address.
bool rvaToOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t* offset) {
  for (const Section& s : sections) {
    const std::uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
    // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
    // address + span that could overflow 32 bits.
    if (rva >= s.address && rva - s.address < span) {
      *offset = static_cast<std::uint64_t>(rva - s.address) + s.rawOffset;
      return true;
    }
  }
  return false;
}

// The version resource: a tree of blocks, each its length, its value's length, its type (1
// for text, whose length counts UTF-16 units), a UTF-16 key, then the value and the children,
// each of these three on a 4-byte boundary of the resource.
struct VersionBlock {
  std::string key;
  // value, children and end are offsets in the file, not in the block; valueBytes is in bytes even
  // for text.
  std::uint64_t value = 0, valueBytes = 0, children = 0, end = 0;
};

// A UTF-16 text from at up to a zero unit or end, as ASCII ('?' for anything else); *next is
// the offset after it.
std::string utf16(const Bytes& b, std::uint64_t at, std::uint64_t end, std::uint64_t* next) {
  std::string s;
  while (at + 2 <= end && b.has(at, 2)) {
    const std::uint64_t unit = b.get(at, 2);
    at += 2;
    if (unit == 0) break;
    s.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  if (next) *next = at;
  return s;
}

// Reads the block at the given offset, which must fit before limit, the end of its parent. base is
// the start of the whole resource and stays the same at every depth, because padding is counted
// from there.
bool readVersionBlock(const Bytes& b, std::uint64_t at, std::uint64_t limit, std::uint64_t base,
                      VersionBlock* block) {
  // Rounds up relative to base: with base 0x402, offset 0x409 is 7 bytes in, rounds to 8 and gives
  // 0x40A.
  auto aligned = [base](std::uint64_t offset) { return base + ((offset - base + 3) & ~std::uint64_t{3}); };
  if (at + 6 > limit || !b.has(at, 6)) return false;
  const std::uint64_t length = b.get(at, 2);
  // A block the file cuts short is not read at all, so no text comes back half.
  if (length < 6 || at + length > limit || !b.has(at, length)) return false;
  block->end = at + length;
  std::uint64_t afterKey;
  block->key = utf16(b, at + 6, block->end, &afterKey);
  block->value = aligned(afterKey);
  // A text value of length 8 takes 16 bytes, a binary one 8.
  block->valueBytes = b.get(at + 2, 2) * (b.get(at + 4, 2) == 1 ? 2 : 1);
  // Padding after the key can step past the end of a block without a value. The clamp keeps the
  // subtraction on the next line from wrapping.
  if (block->value > block->end) block->value = block->end;
  if (block->valueBytes > block->end - block->value) block->valueBytes = block->end - block->value;
  block->children = aligned(block->value + block->valueBytes);
  return true;
}

// Calls each(child) for the children of parent, in order.
template <typename Each>
void forEachChild(const Bytes& b, const VersionBlock& parent, std::uint64_t base, Each each) {
  std::uint64_t at = parent.children;
  VersionBlock child;
  // Stops at the first child that does not read. A block that reads is at least 6 bytes long, so
  // the offset moves forward on each pass and the loop ends.
  while (at < parent.end && readVersionBlock(b, at, parent.end, base, &child)) {
    each(child);
    at = base + ((child.end - base + 3) & ~std::uint64_t{3});
  }
}

std::string versionNumbers(const Bytes& b, std::uint64_t at) {
  const std::uint64_t high = b.get(at, 4), low = b.get(at + 4, 4);
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
         std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

// Leaves version->present false when the root block or its fixed part is not as expected; readPe
// does not treat that as an error.
void readVersion(const Bytes& b, std::uint64_t at, std::uint64_t size, VersionResource* version) {
  VersionBlock root;
  if (!readVersionBlock(b, at, at + size, at, &root) || root.key != "VS_VERSION_INFO") return;
  // The fixed part must be complete and carry its signature before the numbers at offsets 8 and 16
  // are read from it.
  if (root.valueBytes < 52 || b.get(root.value, 4) != 0xFEEF04BD) return;
  version->present = true;
  version->fileVersion = versionNumbers(b, root.value + 8);
  version->productVersion = versionNumbers(b, root.value + 16);
  // Declared outside both callbacks so that it also holds across several StringFileInfo blocks:
  // translations after the first table are ignored.
  bool tableRead = false;
  forEachChild(b, root, at, [&](const VersionBlock& info) {
    if (info.key != "StringFileInfo") return;
    forEachChild(b, info, at, [&](const VersionBlock& table) {
      if (tableRead) return;
      tableRead = true;
      forEachChild(b, table, at, [&](const VersionBlock& entry) {
        version->strings.emplace_back(entry.key, utf16(b, entry.value, entry.value + entry.valueBytes, nullptr));
      });
    });
  });
}

bool readPe(const Bytes& b, ModuleFileInfo* info, std::string* error) {
  const std::uint64_t pe = b.get(0x3C, 4);
  // In a file too short for the header offset, pe is 0 and the signature test fails on the file's
  // own first bytes. The comma expression stores the reason and returns false.
  if (!b.has(pe, 24) || b.get(pe, 4) != 0x00004550) return *error = "no PE signature", false;
  const std::uint64_t machine = b.get(pe + 4, 2);
  const std::uint64_t sectionCount = b.get(pe + 6, 2);
  const std::uint64_t optionalSize = b.get(pe + 20, 2);
  const std::uint64_t optional = pe + 24;
  // The field offsets below belong to the PE32 layout; the 64-bit optional header places several
  // of them elsewhere, so this check has to come first.
  if (b.get(optional, 2) != 0x10B) return *error = "not a PE32 file", false;
  if (machine != 0x14C) return *error = "not an i386 PE file", false;
  info->format = "PE32 i386";
  info->timeStamp = static_cast<std::uint32_t>(b.get(pe + 8, 4));
  info->entryPoint = static_cast<std::uint32_t>(b.get(optional + 16, 4));
  info->dllCharacteristics = static_cast<std::uint16_t>(b.get(optional + 70, 2));
  const std::uint64_t imageBase = b.get(optional + 28, 4);
  const std::uint64_t directoryCount = b.get(optional + 92, 4);

  std::vector<Section> sections;
  // The section table follows the optional header at its declared size, which depends on how many
  // directories it has.
  const std::uint64_t table = optional + optionalSize;
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t s = table + 40 * i;
    if (!b.has(s, 40)) return *error = "section table runs past the end", false;
    std::string name;
    // A name that fills all 8 bytes has no terminator, hence the count as well as the zero test.
    for (std::uint64_t c = 0; c < 8 && b.get(s + c, 1) != 0; ++c) {
      name += static_cast<char>(b.get(s + c, 1));
    }
    info->sections.push_back(name);
    // Section's order, not the file's: address, virtual size, raw size, raw offset.
    sections.push_back({static_cast<std::uint32_t>(b.get(s + 12, 4)),
                        static_cast<std::uint32_t>(b.get(s + 8, 4)),
                        static_cast<std::uint32_t>(b.get(s + 16, 4)),
                        static_cast<std::uint32_t>(b.get(s + 20, 4))});
  }
  auto directory = [&](int index, std::uint32_t* rva, std::uint32_t* size) {
    *rva = 0;
    *size = 0;
    // A directory beyond the declared count is reported as absent, with an rva of 0, which the
    // callers below test for.
    if (static_cast<std::uint64_t>(index) >= directoryCount) return;
    *rva = static_cast<std::uint32_t>(b.get(optional + 96 + 8 * index, 4));
    *size = static_cast<std::uint32_t>(b.get(optional + 100 + 8 * index, 4));
  };

  std::uint32_t rva, size;
  std::uint64_t at;
  directory(0, &rva, &size);
  if (rva && rvaToOffset(sections, rva, &at)) {
    const std::uint64_t functions = b.get(at + 20, 4);
    const std::uint64_t names = b.get(at + 24, 4);
    std::uint64_t nameTable;
    // Both counts come from the file; the cap bounds the loops and the size of the export list.
    if (names > 65536 || functions > 65536) return *error = "export table too large", false;
    if (names && rvaToOffset(sections, static_cast<std::uint32_t>(b.get(at + 32, 4)), &nameTable)) {
      for (std::uint64_t i = 0; i < names; ++i) {
        std::uint64_t name;
        if (!rvaToOffset(sections, static_cast<std::uint32_t>(b.get(nameTable + 4 * i, 4)), &name)) {
          return *error = "export name outside the file", false;
        }
        info->exports.push_back(b.text(name));
      }
    }
    // Functions in excess of the names get a placeholder, so 5 functions with 3 names add two of
    // them.
    for (std::uint64_t i = names; i < functions; ++i) {
      info->exports.push_back("(by ordinal only)");
    }
  }

  directory(1, &rva, &size);
  if (rva && rvaToOffset(sections, rva, &at)) {
    for (int d = 0; d < 256; ++d, at += 20) {
      if (!b.has(at, 20)) return *error = "import table runs past the end", false;
      const std::uint32_t lookup = static_cast<std::uint32_t>(b.get(at, 4));
      const std::uint32_t nameRva = static_cast<std::uint32_t>(b.get(at + 12, 4));
      const std::uint32_t thunk = static_cast<std::uint32_t>(b.get(at + 16, 4));
      // An all-zero descriptor ends the table. At most 256 are read.
      if (!lookup && !nameRva && !thunk) break;
      ImportedLibrary library;
      std::uint64_t name;
      if (rvaToOffset(sections, nameRva, &name)) library.name = b.text(name);
      std::uint64_t entries;
      // The lookup table is preferred; a file without one lists the same entries in the thunk
      // table, which the loader later overwrites with addresses in memory.
      if (rvaToOffset(sections, lookup ? lookup : thunk, &entries)) {
        for (int i = 0; i < 65536; ++i) {
          const std::uint64_t entry = b.get(entries + 4 * i, 4);
          if (!entry) break;
          std::uint64_t hint;
          // The top bit marks an import by ordinal, kept in the low 16 bits: 0x80000011 becomes
          // "#17".
          if (entry & 0x80000000u) {
            library.functions.push_back("#" + std::to_string(entry & 0xFFFF));
          } else if (rvaToOffset(sections, static_cast<std::uint32_t>(entry), &hint)) {
            // Skips the two-byte hint stored ahead of the name.
            library.functions.push_back(b.text(hint + 2));
          }
        }
      }
      info->imports.push_back(std::move(library));
    }
  }

  // Resources: type 16 (RT_VERSION), its first name, its first language.
  directory(2, &rva, &size);
  std::uint64_t resources;
  if (rva && rvaToOffset(sections, rva, &resources)) {
    // The entry of a resource directory with the given id (or the first, for id -1): the
    // offset of what it points to, and whether that is a directory.
    auto find = [&](std::uint64_t dir, long id, std::uint64_t* target, bool* isDirectory) {
      // Named entries and numbered ones have separate counts but stand in one array.
      const std::uint64_t count = b.get(dir + 12, 2) + b.get(dir + 14, 2);
      for (std::uint64_t i = 0; i < count && b.has(dir + 16 + 8 * i, 8); ++i) {
        const std::uint64_t name = b.get(dir + 16 + 8 * i, 4);
        const std::uint64_t to = b.get(dir + 20 + 8 * i, 4);
        // A search by id passes over named entries, whose top bit is set; -1 accepts whatever
        // comes first.
        if (id >= 0 && ((name & 0x80000000u) || name != static_cast<std::uint64_t>(id))) continue;
        *isDirectory = (to & 0x80000000u) != 0;
        *target = resources + (to & 0x7FFFFFFFu);
        // A directory header and a data entry both take 16 bytes, so one check serves either
        // target.
        return b.has(*target, 16);
      }
      return false;
    };
    std::uint64_t names, languages, entry, data;
    bool d1, d2, d3;
    // The type and name levels must lead to directories and the language level to a data entry.
    // Offsets within the tree count from its start, but the data entry holds an RVA, so that one
    // goes through rvaToOffset.
    if (find(resources, 16, &names, &d1) && d1 && find(names, -1, &languages, &d2) && d2 &&
        find(languages, -1, &entry, &d3) && !d3 &&
        rvaToOffset(sections, static_cast<std::uint32_t>(b.get(entry, 4)), &data)) {
      readVersion(b, data, b.get(entry + 4, 4), &info->version);
    }
  }

  // Thread-local storage and its callbacks, which the loader calls before the entry point.
  directory(9, &rva, &size);
  if (rva && rvaToOffset(sections, rva, &at)) {
    info->threadLocalStorage = true;
    const std::uint64_t callbacks = b.get(at + 12, 4);
    std::uint64_t list;
    // The callback list is given as a virtual address, not an RVA: 0x10003000 with image base
    // 0x10000000 means RVA 0x3000.
    if (callbacks > imageBase &&
        rvaToOffset(sections, static_cast<std::uint32_t>(callbacks - imageBase), &list)) {
      for (int i = 0; i < 1024 && b.has(list + 4 * i, 4) && b.get(list + 4 * i, 4); ++i) {
        ++info->loaderCalls;
      }
    }
  }
  return true;
}

bool readElf(const Bytes& b, ModuleFileInfo* info, std::string* error) {
  if (b.get(4, 1) != 2 || b.get(5, 1) != 1) return *error = "not a little-endian ELF64 file", false;
  if (b.get(18, 2) != 62) return *error = "not an x86-64 ELF file", false;
  info->format = "ELF64 x86-64";
  const std::uint64_t sections = b.get(0x28, 8);
  const std::uint64_t entrySize = b.get(0x3A, 2);
  const std::uint64_t count = b.get(0x3C, 2);
  // The fixed entry size lets field() step by 64 bytes, and checking the whole table here covers
  // its later reads.
  if (entrySize != 64 || !b.has(sections, count * 64)) return *error = "bad section table", false;
  auto field = [&](std::uint64_t i, int offset, int size) {
    return b.get(sections + 64 * i + offset, size);
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t type = field(i, 4, 4);
    if (type != 11 && type != 6) continue;  // SHT_DYNSYM, SHT_DYNAMIC
    const std::uint64_t offset = field(i, 24, 8);
    const std::uint64_t size = field(i, 32, 8);
    // For both section types, link is the index of the string table that holds their names.
    const std::uint64_t link = field(i, 40, 4);
    if (link >= count || !b.has(offset, size)) return *error = "bad dynamic section", false;
    const std::uint64_t strings = field(link, 24, 8);
    if (type == 11) {
      // Starts at 1 because symbol 0 is the reserved empty entry.
      for (std::uint64_t s = 1; s < size / 24; ++s) {
        const std::uint64_t sym = offset + 24 * s;
        const std::uint64_t bind = b.get(sym + 4, 1) >> 4;
        const std::uint64_t shndx = b.get(sym + 6, 2);
        const std::string name = b.text(strings + b.get(sym, 4));
        if (shndx == 0) {
          // Global and weak definitions count as exports; local ones are left out.
          info->undefined.push_back(name);
        } else if (bind == 1 || bind == 2) {
          info->exports.push_back(name);
        }
      }
    } else {
      for (std::uint64_t d = 0; d < size / 16; ++d) {
        const std::uint64_t tag = b.get(offset + 16 * d, 8);
        const std::uint64_t value = b.get(offset + 16 * d + 8, 8);
        if (tag == 0) break;
        if (tag == 1) info->imports.push_back({b.text(strings + value), {}});
        if (tag == 12 || tag == 13) ++info->loaderCalls;  // DT_INIT, DT_FINI
        if (tag == 24 || (tag == 30 && (value & 0x8)) || (tag == 0x6FFFFFFB && (value & 0x1))) {
          info->bindsAtLoad = true;  // DT_BIND_NOW, DT_FLAGS' BIND_NOW, DT_FLAGS_1's NOW
        }
        if (tag == 27 || tag == 28 || tag == 33) {         // the arrays' sizes in bytes
          // Each array entry is an 8-byte pointer, so 24 bytes add 3 calls. The cap keeps a huge
          // size from overflowing the int.
          info->loaderCalls += static_cast<int>(value / 8 < 65536 ? value / 8 : 65536);
        }
      }
    }
  }
  const std::uint64_t segments = b.get(0x20, 8);
  const std::uint64_t segmentSize = b.get(0x36, 2);
  const std::uint64_t segmentCount = b.get(0x38, 2);
  // The type is the first 4 bytes of a segment header, so smaller headers are not read.
  for (std::uint64_t i = 0; segmentSize >= 4 && i < segmentCount; ++i) {
    const std::uint64_t type = b.get(segments + segmentSize * i, 4);
    if (type == 7) info->threadLocalStorage = true;                // PT_TLS
    if (type == 0x6474E552) info->readOnlyAfterRelocation = true;  // PT_GNU_RELRO
  }
  return true;
}

}  // namespace

std::string VersionResource::text(const std::string& key) const {
  for (const auto& entry : strings) {
    if (entry.first == key) return entry.second;
  }
  return std::string();
}

// Looks at library names first, then at undefined symbols, which also reveal a module that does
// not name the runtime among its libraries. For a PE file the symbol list is empty and the names
// alone decide.
bool sanitizerInstrumented(const ModuleFileInfo& info) {
  for (const ImportedLibrary& library : info.imports) {
    if (library.name.find("san.so") != std::string::npos) return true;
  }
  const char* const kPrefixes[] = {"__asan_", "__tsan_", "__ubsan_", "__msan_", "__sanitizer_",
                                   "__sancov_"};
  for (const std::string& symbol : info.undefined) {
    for (const char* prefix : kPrefixes) {
      if (symbol.compare(0, std::strlen(prefix), prefix) == 0) return true;
    }
  }
  return false;
}

bool readModuleData(std::vector<unsigned char> data, ModuleFileInfo* info, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  *info = ModuleFileInfo();
  Bytes bytes(std::move(data));
  // "MZ" read as a little-endian number; the ELF test below likewise matches the bytes 7F 45 4C
  // 46.
  if (bytes.get(0, 2) == 0x5A4D) return readPe(bytes, info, error);
  if (bytes.get(0, 4) == 0x464C457F) return readElf(bytes, info, error);
  *error = "neither a PE nor an ELF file";
  return false;
}

bool readFileBytes(const std::string& path, std::size_t limit, std::vector<unsigned char>* data,
                   std::string* reason) {
  data->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return *reason = "cannot open", false;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    data->insert(data->end(), chunk, chunk + n);
    if (data->size() > limit) {
      std::fclose(file);
      return *reason = "larger than " + std::to_string(limit) + " bytes", false;
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return *reason = "cannot be read", false;
  return true;
}

bool readModuleFile(const std::string& path, ModuleFileInfo* info, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  *info = ModuleFileInfo();
  std::vector<unsigned char> data;
  std::string reason;
  if (!readFileBytes(path, SIZE_MAX, &data, &reason)) return *error = path + ": " + reason, false;
  const bool ok = readModuleData(std::move(data), info, error);
  if (!ok) *error = path + ": " + *error;
  return ok;
}

}  // namespace velqua::emu
