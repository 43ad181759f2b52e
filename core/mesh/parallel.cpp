/*
 * Runs parallel_ranges on TBB: each blocked sub-range calls body.run with its own bounds.
 */
#include "mesh/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kvx {

void parallel_ranges(size_t n, size_t grain, RangeBody body) {
  if (n == 0) return;
  // A grain of 0 is raised to 1, since blocked_range needs a positive grain.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain > 0 ? grain : 1),
                    [&](const tbb::blocked_range<size_t>& r) { body.run(body.context, r.begin(), r.end()); });
}

}  // namespace kvx
