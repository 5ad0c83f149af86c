// Work split over threads, for the model readers and the edges.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velqua::render {

// The threads a reader uses: every core, up to 16.
inline std::size_t workerThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16); }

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

}  // namespace velqua::render
