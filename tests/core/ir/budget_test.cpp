// Crafted documents whose expansion would exhaust memory are refused early.
#include <gtest/gtest.h>

#include "ir/compile.h"
#include "scene_builder.h"

namespace kvx {
namespace {

using namespace test;

// Three nested arrays of 512 copies each: 134 million spheres if compiled.
Document exploding(Document d, Node leaf) {
  // Each level repeats its child 512 times, so the counts multiply: 512³ = 134,217,728 leaf
  // copies.
  leaf.array = linear(512, {1, 0, 0});
  Node mid = group(d, {leaf});
  mid.array = linear(512, {0, 1, 0});
  Node top = group(d, {mid});
  top.array = linear(512, {0, 0, 1});
  d.nodes = {top};
  return d;
}

// With a 100,000-instruction limit the compile stops at the first instruction over it. The
// reported count is therefore the limit plus one, not the full size.
TEST(CompileBudget, NestedArraysStopAtTheInstructionBudget) {
  Document seed;
  Node s = sphere(seed, 1);
  Document d = exploding(seed, s);
  CompileLimits limits;
  limits.instructions = 100'000;
  auto r = compile_document(d, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CompileError::Kind::TooLarge);
  EXPECT_EQ(r.error().count, 100'001u);
  EXPECT_EQ(r.error().message(), "scene too large (100001 instructions, max 100000)");
  // A CompileError made from only a kind and a count names 4,000,000 as its max in the message.
  EXPECT_EQ(CompileError({CompileError::Kind::TooLarge, 4'000'001}).message(),
            "scene too large (4000001 instructions, max 4000000)");
}

// Measures the unlimited program's size n, then shows the limit is inclusive: n fits, and with n -
// 1 the reported count is n.
TEST(CompileBudget, ExactFitCompilesOneMoreFails) {
  Document d;
  d.nodes = {sphere(d, 1), sphere(d, 1, {}, CsgOp::Union, 1)};
  d.nodes[1].array = linear(5, {2, 0, 0});
  size_t n = compile_document(d)->code.size();
  CompileLimits limits;
  limits.instructions = n;
  EXPECT_TRUE(compile_document(d, limits).ok());
  limits.instructions = n - 1;
  auto r = compile_document(d, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().count, n);
}

TEST(CompileBudget, FieldsDecalsAndPicturesHaveTheirOwnBudgets) {
  Document seed;
  CompileLimits limits;
  // 10 · (2 + 256 · 64) = 163,860 field values are allowed; the text leaf's copies exceed it and
  // are reported at 180,246.
  limits.field_values = 10 * (2 + 256 * 64);
  auto fields = compile_document(exploding(seed, text(seed, "A", 10, 2, 0)), limits);
  ASSERT_FALSE(fields.ok());
  EXPECT_EQ(fields.error().kind, CompileError::Kind::TooManyFieldValues);
  EXPECT_EQ(fields.error().message(), "scene too large (180246 field values, max 163860)");

  limits = {};
  limits.decals = 1000;
  auto decals = compile_document(exploding(seed, decal(seed, "")), limits);
  ASSERT_FALSE(decals.ok());
  EXPECT_EQ(decals.error().message(), "scene too large (1001 decals, max 1000)");

  limits = {};
  // Room for three 128 · 128 pictures: four decals report 4 · 128 · 128 = 65,536 pixels against
  // 49,152.
  limits.decal_pixels = 3 * 128 * 128;
  Document pictures;
  for (int i = 0; i < 4; ++i) pictures.nodes.push_back(decal(pictures, "picture" + std::to_string(i) + ".png"));
  auto pixels = compile_document(pictures, limits);
  ASSERT_FALSE(pixels.ok());
  EXPECT_EQ(pixels.error().kind, CompileError::Kind::TooManyDecalPixels);
  EXPECT_EQ(pixels.error().count, 4u * 128 * 128);
}

// The 2,000 hidden spheres count as visits for each of the body's 512 copies, so the visits pass a
// 100,000 limit. They do so even though hidden nodes draw nothing.
TEST(CompileBudget, HiddenNodesRepeatedByArraysCountAsVisits) {
  Document d;
  Node body = group(d, {sphere(d, 1)});
  for (int i = 0; i < 2000; ++i) {
    Node hidden = sphere(d, 1);
    hidden.visible = false;
    body.children()->push_back(hidden);
  }
  body.array = linear(512, {3, 0, 0});
  d.nodes = {body};
  CompileLimits limits;
  limits.node_visits = 100'000;
  auto r = compile_document(d, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CompileError::Kind::TooManyNodeVisits);
  EXPECT_EQ(r.error().message(), "scene too large (100001 node visits, max 100000)");
  EXPECT_TRUE(compile_document(d).ok());  // a million visits is well inside the default
}

}  // namespace
}  // namespace kvx
