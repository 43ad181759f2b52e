// Files written from real meshes must pass the outside checkers: admesh for
// binary STL, the Khronos glTF validator for .glb. Each test skips when its
// checker is not installed, except in CI (CI set), where scripts/deps --test
// installs both: there a missing checker fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string_view>

#include "core/mesh/test_fields.h"
#include "export/export.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "scene/factories.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace kvx {
namespace {

// A sphere whose right half glows and whose top is glassy, so the .glb holds
// several material groups and both extensions.
struct ShowcaseSphere : test::Sphere {
  // The lanes follow the GLB writer's use: the third lane (0.9 above z = 4) is transmission and
  // the fourth (2.5 beyond x = 3) is emission.
  VertexAttributes attributes(const glm::vec3& p, float e) const {
    VertexAttributes a = test::Sphere::attributes(p, e);
    a.material = {p.y > 0 ? 1.0f : 0.0f, 0.3f, p.z > 4 ? 0.9f : 0.0f, p.x > 3 ? 2.5f : 0.0f};
    return a;
  }
};

Mesh sphere_mesh() {
  ShowcaseSphere s;
  // The centre is off the origin and the grid covers the sphere's bounding box at 0.5 spacing.
  s.c = {0.2f, 0.1f, -0.3f};
  s.r = 8.0f;
  auto g = grid_for_box({s.c - s.r, s.c + s.r}, 0.5f);
  MeshProgress progress;
  auto m = build_mesh_on_grid(s, *g, MeshFlags{}, progress);
  EXPECT_TRUE(m.ok());
  // No open edges, so the checkers' facet, edge and part counts apply to a closed surface.
  EXPECT_EQ(count_open_edges(*m), 0u);
  // Moving from the result hands over the mesh without copying it.
  return std::move(m).value();
}

// The start-up scene, compiled and meshed as an export would.
Mesh startup_mesh() {
  auto program = compile_document(default_scene());
  EXPECT_TRUE(program.ok());
  ExportSettings settings;
  settings.voxel_size = 0.5f;
  MeshProgress progress;
  auto m = build_mesh(*program, settings, progress);
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(count_open_edges(*m), 0u);
  return std::move(m).value();
}

std::optional<std::filesystem::path> validator_script() {
  // The validator counts as present only when its package.json is installed, so a half-installed
  // tools folder skips the test.
  std::filesystem::path tools = std::filesystem::path(KVX_TEST_DATA) / ".." / "tools";
  if (!std::filesystem::exists(tools / "node_modules" / "gltf-validator" / "package.json")) return std::nullopt;
  return tools / "validate_glb.js";
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  // An unset or empty CI, or one equal to "false" or "0", means not in CI.
  return ci && *ci && std::string_view(ci) != "false" && std::string_view(ci) != "0";
}

// In CI, FAIL() returns from the test, so the skip after it runs only outside CI. The do/while
// makes the macro one statement, so it works after the unbraced if.
#define SKIP_OUTSIDE_CI(why)   \
  do {                         \
    if (in_ci()) FAIL() << why; \
    GTEST_SKIP() << why;        \
  } while (0)

TEST(OutsideCheckers, GlbPassesTheKhronosValidator) {
  auto node = test::find_program("node");
  auto script = validator_script();
  if (!node || !script)
    SKIP_OUTSIDE_CI("node or tests/tools/node_modules/gltf-validator missing (scripts/deps --test, or npm ci in tests/tools)");
  test::TempDir dir;
  const Mesh meshes[] = {sphere_mesh(), startup_mesh()};
  std::vector<std::string> args = {node->string(), script->string()};
  // Millimetres with z up, and metres with y up.
  const WriteOptions options[] = {{1.0f, MeshFormat::Glb, false}, {0.001f, MeshFormat::Glb, true}};
  for (size_t k = 0; k < std::size(meshes); ++k) {
    for (size_t i = 0; i < std::size(options); ++i) {
      auto path = dir / ("mesh" + std::to_string(k) + "-" + std::to_string(i) + ".glb");
      ASSERT_TRUE(write_glb(path, meshes[k], options[i]).ok());
      args.push_back(path.string());
    }
  }
  test::ToolRun r = test::run_tool(args);
  EXPECT_EQ(r.status, 0) << r.output;
  size_t clean = 0;
  // Counts each clean report in the output. ++at resumes the search past the last match, and one
  // report is expected for every file, that is all arguments but node and the script.
  for (size_t at = 0; (at = r.output.find(": 0 errors, 0 warnings", at)) != std::string::npos; ++at) ++clean;
  EXPECT_EQ(clean, args.size() - 2) << r.output;
}

TEST(OutsideCheckers, StlReadsInAdmeshWithoutBackwardsEdges) {
  auto admesh = test::find_program("admesh");
  if (!admesh) SKIP_OUTSIDE_CI("admesh not installed (scripts/deps --test)");
  test::TempDir dir;
  const Mesh meshes[] = {sphere_mesh(), startup_mesh()};
  for (const Mesh& m : meshes) {
    for (bool y_up : {false, true}) {
      // Every pass overwrites the same file before admesh reads it.
      auto path = dir / "mesh.stl";
      ASSERT_TRUE(write_stl(path, m, WriteOptions{1.0f, MeshFormat::Stl, y_up}).ok());
      test::ToolRun r = test::run_tool({admesh->string(), path.string()});
      ASSERT_EQ(r.status, 0) << r.output;
      // Returns −1 when a field is missing, so the EXPECT fails with the output shown instead of
      // stol throwing.
      auto field = [&](const char* name) -> long {
        std::smatch match;
        std::regex re(std::string(name) + R"(\s*:\s*(\d+))");
        if (!std::regex_search(r.output, match, re)) return -1;
        return std::stol(match[1]);
      };
      // Each facet takes three indices.
      EXPECT_EQ(field("Number of facets"), static_cast<long>(m.indices.size() / 3)) << r.output;
      EXPECT_EQ(field("Backwards edges"), 0) << r.output;
      EXPECT_EQ(field("Facets reversed"), 0) << r.output;
      EXPECT_EQ(field("Number of parts"), 1) << r.output;
    }
  }
}

}  // namespace
}  // namespace kvx
