// Natively, this executable's own malloc, calloc, realloc and free: they stand in for the C
// library's for the whole process (the module included, which is loaded after us) and count
// calls while counting is on. Left out under the sanitizers, which bring allocators of their own.
#include <atomic>
#include <cstddef>

#include "tools/validate/validate.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELQUA_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELQUA_OWN_ALLOCATOR 1
#endif

#if !defined(_WIN32) && !defined(VELQUA_OWN_ALLOCATOR) && defined(__GLIBC__)
#define VELQUA_INTERPOSE 1
#endif

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
}  // namespace

#if VELQUA_INTERPOSE
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

__attribute__((visibility("default"))) void* malloc(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(std::size_t n, std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
__attribute__((visibility("default"))) void free(void* p) {
  if (gCounting.load(std::memory_order_relaxed) && p) gCount.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}
}
#endif

namespace velqua::validate {

bool AllocationCounter::sanitizedBuild() {
#if defined(VELQUA_OWN_ALLOCATOR)
  return true;
#else
  return false;
#endif
}

bool AllocationCounter::available() {
#if VELQUA_INTERPOSE
  return true;
#else
  return false;
#endif
}

void AllocationCounter::start() {
  gCount.store(0);
  gCounting.store(true);
}

long AllocationCounter::stop() {
  gCounting.store(false);
  return gCount.load();
}

}  // namespace velqua::validate
