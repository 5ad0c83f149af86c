// Work split over threads, for the model readers and the edges.
#pragma once

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velqua::render {

// The cores this process may run on (taskset, a container's cpuset), not the machine's.
inline int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The threads a reader uses: one a core that the process may run on, up to 16.
inline std::size_t workerThreads() { return std::min<std::size_t>(static_cast<std::size_t>(usableCores()), 16); }

// The size of a huge page of x86-64's memory.
constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;

// Asks for the whole huge pages inside a large block of memory to come as huge pages: far fewer
// page faults, which is where much of the time of reading a large model went.
inline void adviseHugePages(void* start, std::size_t bytes) {
  if (bytes < 4 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Room for n elements of a large vector, in huge pages where it is large.
template <class T>
void reserveLarge(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// Runs f(i) for every i below count on up to `threads` threads; the first exception thrown
// is thrown again here.
template <class F>
inline void parallelFor(std::size_t count, std::size_t threads, const F& f) {
  if (count <= 1 || threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  std::atomic<std::size_t> nextItem{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    for (std::size_t i; (i = nextItem++) < count;) {
      try {
        f(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Sizes a large vector that many threads then fill: its pages first touched on every thread,
// so that the kernel's page faults and zeroing happen there and not all on this one. (The
// vector's own zeroing then runs here, over pages already in place, which is far quicker.)
template <class T>
void resizeOnThreads(std::vector<T>& v, std::size_t n, std::size_t threads) {
  reserveLarge(v, n);
  auto* const bytes = reinterpret_cast<volatile char*>(v.data());
  const std::size_t pages = n * sizeof(T) / 4096;
  parallelFor(threads, threads, [&](std::size_t k) {
    for (std::size_t page = pages * k / threads; page < pages * (k + 1) / threads; ++page) bytes[4096 * page] = 0;
  });
  v.resize(n);
}

}  // namespace velqua::render
