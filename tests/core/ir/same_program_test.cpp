// Telling two compiled programs apart: everything the GPU receives is compared
// bit for bit, and the tables that map prims to nodes count too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ir/program.h"
#include "scene_builder.h"

namespace kvx::test {
namespace {

// Compiles d, marking the test failed and returning an empty Program if compilation fails, so the
// comparisons that follow still run.
Program compiled(const Document& d) {
  auto p = compile_document(d);
  EXPECT_TRUE(p.ok());
  return p.ok() ? std::move(*p) : Program{};
}

// Builds a fresh document on each call, so two calls compile equal node trees with equal ids.
Document two_spheres() {
  Document d;
  d.nodes.push_back(group(d, {sphere(d, 5), sphere(d, 3, {4, 0, 0}, CsgOp::Subtract)}));
  return d;
}

TEST(SameProgram, EqualOnlyWhenEveryArrayAndTableIs) {
  const Program base = compiled(two_spheres());
  // Two separate compilations of equal documents must compare equal.
  EXPECT_TRUE(same_program(base, compiled(two_spheres())));

  const struct {
    const char* what;
    std::function<void(Program&)> change;
  } cases[] = {
      {"an operand", [](Program& p) { p.code.back().v0.x += 1; }},
      {"a zero's sign",
       [](Program& p) {
         // The front instruction's v6.w must start as a zero for this case to test the sign alone.
         ASSERT_EQ(p.code.front().v6.w, 0.0f);
         // Flipping the sign keeps the value numerically equal, since 0.0f == -0.0f, so only a
         // bit-level compare tells the programs apart.
         p.code.front().v6.w = std::signbit(p.code.front().v6.w) ? 0.0f : -0.0f;
       }},
      {"an instruction more", [](Program& p) { p.code.push_back(Instr{}); }},
      {"a field value", [](Program& p) { p.fields.push_back(0.5f); }},
      {"a decal", [](Program& p) { p.decals.push_back(DecalGpu{}); }},
      {"a decal pixel", [](Program& p) { p.decal_pixels.push_back(1); }},
      {"the node of a prim", [](Program& p) { p.prim_nodes.front() += 100; }},
      {"a node's prims", [](Program& p) { p.node_prims.begin()->second.end += 1; }},
      {"a node more", [](Program& p) { p.node_prims[12345] = {}; }},
      {"a node's bounds", [](Program& p) { p.node_bounds.begin()->second.max.x += 1; }},
      {"the stack depth", [](Program& p) { p.max_depth += 1; }},
      {"the scene's bounds", [](Program& p) { p.bounds.min.z -= 1; }},
  };
  // Each case alters one piece of a fresh compilation and checks inequality in both argument
  // orders.
  for (const auto& c : cases) {
    Program changed = compiled(two_spheres());
    c.change(changed);
    EXPECT_FALSE(same_program(base, changed)) << c.what;
    EXPECT_FALSE(same_program(changed, base)) << c.what;
  }

  // The same shapes made by other nodes: picking would name other nodes.
  Document other;
  // Starting ids 10 higher gives every node a different id while the shapes stay the same.
  other.next_id = two_spheres().next_id + 10;
  other.nodes.push_back(group(other, {sphere(other, 5), sphere(other, 3, {4, 0, 0}, CsgOp::Subtract)}));
  const Program renumbered = compiled(other);
  // The same instruction count shows the shapes compile alike, so the inequality comes from the
  // ids the programs record for their nodes.
  ASSERT_EQ(renumbered.code.size(), base.code.size());
  EXPECT_FALSE(same_program(base, renumbered));
}

}  // namespace
}  // namespace kvx::test
