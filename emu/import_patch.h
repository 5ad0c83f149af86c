// Redirects one function that a loaded module imports from the system libraries (calloc,
// malloc, free, ...) to a replacement, for as long as the patch lives: on Windows through the
// module's import address table, natively through the module's GOT entries for the symbol.
// Only the module's own calls are redirected; the rest of the process is untouched.
// Used to inject heap exhaustion and to count allocations inside the module.
#pragma once

#include <string>

#include "emu/module_loader.h"

namespace velqua::emu {

class ImportPatch {
 public:
  ImportPatch(const Module& module, const std::string& function, void* replacement);
  ~ImportPatch();  // restores the original entries
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // False when the module imports no such function (or the entry could not be written).
  bool active() const { return count_ > 0; }
  // The function the module called before the patch (the first entry's).
  void* original() const { return original_; }

 private:
  static constexpr int kMaxEntries = 8;
  void** entries_[kMaxEntries] = {};
  void* saved_[kMaxEntries] = {};
  int count_ = 0;
  void* original_ = nullptr;
};

}  // namespace velqua::emu
