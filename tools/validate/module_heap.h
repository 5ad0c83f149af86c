// The module's own heap calls, seen through its imports: calloc, malloc, realloc and free are
// redirected (GOT natively, import address table on Windows) to counters that remember every
// block the module holds, and that can refuse an allocation on request.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "emu/host_emulator.h"
#include "emu/import_patch.h"

namespace velqua::validate {

class ModuleHeap {
 public:
  explicit ModuleHeap(const emu::Module& module);  // one at a time
  ~ModuleHeap();
  bool active() const;                 // some heap import could be redirected
  std::size_t liveBlocks() const;      // blocks the module holds now
  long allocations() const;
  long frees() const;
  long strangeFrees() const;           // frees of blocks the module never got from us
  // Allocation number n from now on (1 = the next) returns null.
  void refuse(int n);
  // Counting only: calls while counting is on.
  void startCounting();
  long stopCounting();                 // heap calls since startCounting

 private:
  std::vector<std::unique_ptr<emu::ImportPatch>> patches_;
};

}  // namespace velqua::validate
