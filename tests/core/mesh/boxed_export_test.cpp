// The export meshed within a box (tests/support/boxed_export.h), which the
// dropped-part tests judge a part's neighbourhood by: away from the box's
// faces it is the whole export's mesh, vertex for vertex and bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>

#include "demo/scenes.h"
#include "ir/compile.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/program_field.h"
#include "support/boxed_export.h"

namespace kvx {
namespace {

// The vertices of a mesh inside a box, as their bits, sorted.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> vertices_in(const Mesh& m, const Aabb& box) {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
  for (const glm::vec3& v : m.positions) {
    if (v.x <= box.min.x || v.y <= box.min.y || v.z <= box.min.z || v.x >= box.max.x || v.y >= box.max.y ||
        v.z >= box.max.z)
      continue;
    uint32_t b[3];
    std::memcpy(b, &v, sizeof b);
    out.emplace_back(b[0], b[1], b[2]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(BoxedExport, AwayFromTheBoxsFacesTheMeshIsTheWholeExports) {
  struct Case {
    const char* name;
    Document doc;
    float voxel;
    glm::vec3 lo, hi;  // the box
  } cases[] = {
      {"insets", inset_scene(), 1.0f, {-50, -25, -8}, {-20, 5, 6}},
      {"turbine fan on its plate", part_plate_scene("turbine_fan_inset").doc, 0.3f, {-9, -7.5f, -8}, {6, 8, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = compile_document(c.doc);
    ASSERT_TRUE(program.ok());
    auto grid = grid_dims(*program, c.voxel);
    ASSERT_TRUE(grid.ok());
    ExportSettings settings;
    settings.voxel_size = c.voxel;
    MeshProgress progress;
    auto whole = build_mesh(*program, settings, progress);
    test::Box box;
    box.c = 0.5f * (c.lo + c.hi);
    box.half = 0.5f * (c.hi - c.lo);
    auto boxed = test::mesh_in_box(*program, *grid, box);
    ASSERT_TRUE(whole.ok() && boxed.ok());
    const glm::vec3 away(2.0f * c.voxel);
    const Aabb inner{c.lo + away, c.hi - away};
    const auto a = vertices_in(*whole, inner), b = vertices_in(*boxed, inner);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << a.size() << " vertices of the whole export there, " << b.size() << " of the boxed one";
    EXPECT_LT(boxed->triangle_count(), whole->triangle_count() / 2);
  }
}

}  // namespace
}  // namespace kvx
