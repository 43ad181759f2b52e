/*
 * Replaces the plain and array global operator new and delete with malloc and free, adding each
 * block's usable size to atomic totals of live, peak and ever-allocated bytes.
 */
#include "support/counted_new.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> g_live{0}, g_peak{0}, g_allocated{0};

void* allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // Counts the usable size, not `n`, so release can subtract the same amount from the pointer
  // alone.
  const auto size = static_cast<int64_t>(malloc_usable_size(p));
  g_allocated.fetch_add(size);
  const int64_t live = g_live.fetch_add(size) + size;
  int64_t peak = g_peak.load();
  // Raises the peak only while this live total exceeds it; a failed exchange reloads `peak` and
  // retries, so a concurrent allocation never lowers it.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace kvx::test {

int64_t live_bytes() { return g_live.load(); }
int64_t allocated_bytes() { return g_allocated.load(); }
void restart_peak() { g_peak.store(g_live.load()); }
int64_t peak_bytes() { return g_peak.load(); }

}  // namespace kvx::test
