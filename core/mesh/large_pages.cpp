/*
 * Rounds the region inward to 2 MB boundaries and advises large pages only on that aligned middle.
 * Null or too-small regions are skipped.
 */
#include "mesh/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kvx {

void advise_large_pages(void* p, size_t bytes) {
  constexpr uintptr_t LARGE = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + LARGE - 1) & ~(LARGE - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(LARGE - 1);
  if (p == nullptr || to <= from) return;
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

}  // namespace kvx
