// Meshing when memory runs out: this binary's operator new can be told to
// fail from the n-th allocation on (as an exhausted heap keeps failing), and
// every meshing run must then end in the OutOfMemory error, never in the end
// of the program. Its own executable, so no other test pays for the hook.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/mesh/test_fields.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "scene/factories.h"

namespace {
// Allocations still allowed before every further one fails; negative: off.
std::atomic<int64_t> g_allowed{-1};
std::atomic<uint64_t> g_count{0};

void* allocate(std::size_t n, bool may_fail) {
  if (may_fail) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    if (g_allowed.load(std::memory_order_relaxed) >= 0 && g_allowed.fetch_sub(1, std::memory_order_relaxed) <= 0)
      throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Only the plain form fails: every container of the mesher allocates through
// it. The array form is left alone because the thread pool's worker start-up
// uses it where an exception cannot be caught (a worker starting the next one
// saves its affinity mask with new[]), which would end the test binary
// instead of the mesher's run.
void* operator new(std::size_t n) { return allocate(n, true); }
void* operator new[](std::size_t n) { return allocate(n, false); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kvx {
namespace {

// Runs `mesh` with allocations failing from the n-th on.
template <class Run>
Result<Mesh, MeshError> with_failure_after(int64_t n, Run&& mesh) {
  Result<Mesh, MeshError> out = err(MeshError::empty());
  g_allowed.store(n);
  out = mesh();
  g_allowed.store(-1);
  return out;
}

// Every allocation of a run, failing in turn (sampled evenly when there are
// many), gives OutOfMemory with its text; with enough memory the mesh is the
// same as without the hook.
template <class Run>
void expect_out_of_memory_everywhere(Run&& mesh) {
  g_count.store(0);
  auto full = mesh();
  ASSERT_TRUE(full.ok());
  const uint64_t total = g_count.load();
  ASSERT_GT(total, 10u);
  const uint64_t step = total > 400 ? total / 400 : 1;
  for (uint64_t n = 0; n < total; n += step) {
    auto r = with_failure_after(static_cast<int64_t>(n), mesh);
    if (r.ok()) continue;  // threads may allocate less on another schedule
    ASSERT_EQ(r.error(), MeshError::out_of_memory()) << "failing from allocation " << n;
  }
  auto again = with_failure_after(static_cast<int64_t>(total) * 4, mesh);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(test::same_bits(*again, *full));
}

TEST(MeshAllocation, FailedAllocationIsAMeshError) {
  EXPECT_EQ(MeshError::out_of_memory().message(), "not enough memory for this voxel size \u2013 increase the voxel size");
  // A field with several pieces in a cell and a ridge, so every pass of the
  // builder (pieces, fans, welding) allocates on the way.
  test::DiagonalRidge ridge;
  const VoxelGrid g{{0, 0, 0}, 1.0f, 40, 20, 20};
  for (int threads : {1, 4}) {
    tbb::task_arena arena(threads);
    arena.execute([&] {
      expect_out_of_memory_everywhere([&] {
        MeshProgress p;
        return build_mesh_on_grid(ridge, g, MeshFlags{}, p);
      });
    });
  }
}

TEST(MeshAllocation, CompiledSceneRunsOutOfMemory) {
  auto program = compile_document(default_scene());
  ASSERT_TRUE(program.ok());
  ExportSettings settings;
  settings.voxel_size = 1.5f;
  tbb::task_arena arena(4);
  arena.execute([&] {
    expect_out_of_memory_everywhere([&] {
      MeshProgress p;
      return build_mesh(*program, settings, p);
    });
  });
}

}  // namespace
}  // namespace kvx
