// Counting replacements for the module's heap imports.
#include "tools/validate/module_heap.h"

#include <cstdlib>
#include <set>

namespace velqua::validate {
namespace {

using CallocFn = void* (*)(std::size_t, std::size_t);
using MallocFn = void* (*)(std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);

// The replacements keep the plain C signatures of the functions they stand in for, so they have no
// parameter for an object and reach this record through gState instead. The four function pointers
// hold the imports' former targets; a null one makes its replacement call the C library directly.
struct State {
  CallocFn calloc = nullptr;
  MallocFn malloc = nullptr;
  ReallocFn realloc = nullptr;
  FreeFn free = nullptr;
  std::set<void*> live;
  long allocations = 0;
  long frees = 0;
  long strange = 0;
  long refuseAt = 0;  // allocation number to refuse, 0 for none
  bool counting = false;
  long counted = 0;
};
State* gState = nullptr;

// The attempt is counted before the decision, so a refused request still raises allocations.
// refuseAt is cleared on a hit, so one refuse() fails one allocation and later ones go through.
bool refuseThis() {
  ++gState->allocations;
  if (gState->counting) ++gState->counted;
  if (gState->refuseAt && gState->allocations == gState->refuseAt) {
    gState->refuseAt = 0;
    return true;
  }
  return false;
}

void* trackedCalloc(std::size_t n, std::size_t size) {
  if (refuseThis()) return nullptr;
  void* p = (gState->calloc ? gState->calloc : &std::calloc)(n, size);
  if (p) gState->live.insert(p);
  return p;
}
void* trackedMalloc(std::size_t size) {
  if (refuseThis()) return nullptr;
  void* p = (gState->malloc ? gState->malloc : &std::malloc)(size);
  if (p) gState->live.insert(p);
  return p;
}
void* trackedRealloc(void* old, std::size_t size) {
  if (refuseThis()) return nullptr;
  void* p = (gState->realloc ? gState->realloc : &std::realloc)(old, size);
  if (p) {
    // Erasing must come before inserting: a block resized in place has p equal to old, and the
    // other order would drop it from live.
    if (old) gState->live.erase(old);
    gState->live.insert(p);
  }
  return p;
}
void trackedFree(void* p) {
  // Counted ahead of the null test, so free(nullptr) raises counted but not frees.
  if (gState->counting) ++gState->counted;
  if (p) {
    ++gState->frees;
    // erase returns the number removed, so 0 means the pointer was not in live, as on a second
    // free.
    if (!gState->live.erase(p)) ++gState->strange;
  }
  (gState->free ? gState->free : &std::free)(p);
}

}  // namespace

ModuleHeap::ModuleHeap(const emu::Module& module) {
  // Must exist before the first patch, because the replacements dereference gState unchecked.
  gState = new State();
  auto patch = [&](const char* name, void* replacement) -> void* {
    auto p = std::make_unique<emu::ImportPatch>(module, name, replacement);
    // The original is read here because p is empty once it has been moved into patches_.
    void* original = p->active() ? p->original() : nullptr;
    if (p->active()) patches_.push_back(std::move(p));
    return original;
  };
  gState->calloc = reinterpret_cast<CallocFn>(patch("calloc", reinterpret_cast<void*>(&trackedCalloc)));
  gState->malloc = reinterpret_cast<MallocFn>(patch("malloc", reinterpret_cast<void*>(&trackedMalloc)));
  gState->realloc = reinterpret_cast<ReallocFn>(patch("realloc", reinterpret_cast<void*>(&trackedRealloc)));
  gState->free = reinterpret_cast<FreeFn>(patch("free", reinterpret_cast<void*>(&trackedFree)));
}

ModuleHeap::~ModuleHeap() {
  // The patches go first, while gState is still valid for the replacements.
  patches_.clear();
  delete gState;
  gState = nullptr;
}

bool ModuleHeap::active() const { return !patches_.empty(); }
std::size_t ModuleHeap::liveBlocks() const { return gState->live.size(); }
long ModuleHeap::allocations() const { return gState->allocations; }
long ModuleHeap::frees() const { return gState->frees; }
long ModuleHeap::strangeFrees() const { return gState->strange; }
// After 7 allocations, refuse(1) stores 8; the next request raises the count to 8 and gets null.
void ModuleHeap::refuse(int n) { gState->refuseAt = gState->allocations + n; }
void ModuleHeap::startCounting() {
  gState->counted = 0;
  gState->counting = true;
}
long ModuleHeap::stopCounting() {
  gState->counting = false;
  return gState->counted;
}

}  // namespace velqua::validate
