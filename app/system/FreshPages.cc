#include "system/FreshPages.hh"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "system/WorkerPool.hh"

namespace {

// Below this a thread's share is not worth a task.
constexpr std::size_t kLeast = std::size_t(1) << 20;

}  // namespace

void FreshPages::Prepare(char* begin, std::size_t size, WorkerPool& pool) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
  if (end <= first || end - first < kLeast) return;
  const std::size_t pages = (end - first) / page;
  const std::size_t shares =
      std::min<std::size_t>(pool.Size(), (end - first) / kLeast);
  pool.Run(shares, [&](std::size_t s) {
    const std::uintptr_t from = first + pages * s / shares * page;
    const std::uintptr_t to = first + pages * (s + 1) / shares * page;
    // A hint only: where it fails, the pages are touched when written.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)size;
  (void)pool;
#endif
}
