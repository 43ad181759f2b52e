#pragma once
// Heap bytes in use and their peak, through every operator new of the
// process. Include it in one file of a benchmark program: it replaces the
// global operator new and delete.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kvx::bench {

inline std::atomic<int64_t> g_heap{0}, g_heap_peak{0};

inline void* counted_alloc(std::size_t n, std::size_t align) {
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const int64_t now = g_heap.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}
inline void counted_free(void* p) noexcept {
  if (!p) return;
  g_heap.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// Starts a peak count at the bytes in use now; heap_peak_since gives how far
// above them the heap has been since.
inline int64_t heap_peak_start() {
  const int64_t base = g_heap.load();
  g_heap_peak.store(base);
  return base;
}
inline int64_t heap_peak_since(int64_t base) { return g_heap_peak.load() - base; }

}  // namespace kvx::bench

void* operator new(std::size_t n) { return kvx::bench::counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return kvx::bench::counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return kvx::bench::counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return kvx::bench::counted_alloc(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { kvx::bench::counted_free(p); }
void operator delete[](void* p) noexcept { kvx::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { kvx::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { kvx::bench::counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { kvx::bench::counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kvx::bench::counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kvx::bench::counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kvx::bench::counted_free(p); }
