#pragma once
// The job pool's parallel loop over an index range. Every index writes only its
// own output slot, so results come out in index order whatever the scheduling.
// Runs inside the caller's task arena (tests pin the thread count there).
#include <cstddef>
#include <type_traits>

namespace kvx {

struct RangeBody {
  void* context;
  void (*run)(void* context, size_t begin, size_t end);
};

// Calls body.run on disjoint sub-ranges covering [0, n), at most `grain`
// indices per piece, on the pool's worker threads. Returns when all are done;
// an exception thrown by a piece is rethrown here.
void parallel_ranges(size_t n, size_t grain, RangeBody body);

template <class Fn>
void parallel_for_index(size_t n, size_t grain, Fn&& fn) {
  using F = std::remove_reference_t<Fn>;
  RangeBody body{const_cast<void*>(static_cast<const void*>(&fn)), [](void* ctx, size_t b, size_t e) {
                   F& f = *static_cast<F*>(ctx);
                   for (size_t i = b; i < e; ++i) f(i);
                 }};
  parallel_ranges(n, grain, body);
}

}  // namespace kvx
