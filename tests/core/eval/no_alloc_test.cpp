// The interpreter is the inner loop of meshing and picking: it must never
// allocate. A counting global operator new watches it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "eval/eval.h"
#include "random_programs.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// All out of line, so that the compiler does not pair an inlined malloc or
// free with new or delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kvx {
namespace {

TEST(NoAllocation, InterpreterMarchAndNormals) {
  test::ProgramGen gen(11);
  const Program p = gen.well_formed(4);
  const Program sphere = test::program_of({test::sphere(1)}, Bounds::finite({-1, -1, -1}, {1, 1, 1}));
  std::vector<glm::vec3> points;
  for (int i = 0; i < 500; ++i) points.push_back(gen.point(12));

  const uint64_t before = g_allocations.load();
  float sink = 0;
  for (const glm::vec3& at : points) {
    sink += eval_floor(p, at, 0).d;
    sink += eval_distance(p, at, 0.01f);
    sink += calc_normal(p, at, 1e-3f).x;
  }
  for (int i = 0; i < 50; ++i) {
    if (auto h = raymarch(p, points[i], -points[i], 100)) sink += h->t;
    if (auto h = raymarch(sphere, {-5, 0, 0}, {1, 0, 0}, 100)) sink += h->t;
  }
  if (auto b = scene_bounds(sphere)) sink += b->min.x;
  const uint64_t after = g_allocations.load();
  EXPECT_EQ(after, before);
  volatile float keep = sink;  // keeps the work observable
  (void)keep;

  // The counter itself works.
  auto* probe = new std::vector<int>(3);
  EXPECT_GT(g_allocations.load(), after);
  delete probe;
}

}  // namespace
}  // namespace kvx
