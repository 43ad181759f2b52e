// A bound's growth travels packed in its head word for the shader: what it
// unpacks is what the compiler keeps in the bound's row, and never less than
// what the compiler asked for, so packing only ever runs a body more often.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "demo/scenes.h"
#include "ir/compile.h"
#include "ir/program.h"
#include "scene/factories.h"

namespace kvx {
namespace {

TEST(BoundGrowth, EachValuePacksUpToTheNextTheWordHolds) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float STEP = -1.0f;  // the value itself or the next the word holds: 1/32 up, padding 1/128
  struct Case {
    float in, cap_base, padding;  // what each unpacks to
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f},     {-3.0f, 0.0f, 0.0f},   {1e-9f, 33.0f / 131072.0f, 129.0f / 524288.0f},
      {0.001f, STEP, STEP},   {3.001f, STEP, STEP},  {1024.0f, 1024.0f, 1024.0f},
      {5e5f, STEP, STEP},     {2e6f, BIG, BIG},      {inf, BIG, BIG},
      {nan, BIG, BIG},        {BIG, BIG, BIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    for (int slot = 0; slot < 3; ++slot) {
      BoundGrowth g;
      float& v = slot == 0 ? g.cap : slot == 1 ? g.base : g.padding;
      v = c.in;
      const uint32_t word = pack_bound_growth(g);
      const float out = slot == 0 ? g.cap : slot == 1 ? g.base : g.padding;
      const float want = slot == 2 ? c.padding : c.cap_base;
      if (want == STEP) {
        EXPECT_GE(out, c.in);
        EXPECT_LE(out, c.in * (slot == 2 ? 1.0f + 1.0f / 128.0f : 1.0f + 1.0f / 32.0f));
      } else {
        EXPECT_EQ(out, want);
      }
      // The other two stay 0, and the word unpacks to what the row keeps.
      const BoundGrowth back = unpack_bound_growth(word);
      EXPECT_EQ(std::memcmp(&back, &g, sizeof g), 0);
      BoundGrowth again = g;
      EXPECT_EQ(pack_bound_growth(again), word);
    }
  }
}

// The inset demo's plate and parts, each part with a copy of the plate in
// a group of its own: the test of a group that holds a part's block grows
// with the floor (bound_body_with_blocks).
Document grouped_insets() {
  const Document insets = inset_scene();
  Document doc = insets;
  doc.nodes.clear();
  for (size_t i = 1; i < insets.nodes.size(); ++i) {
    Node group = new_group_node(doc);
    group.children()->push_back(insets.nodes[0]);
    group.children()->push_back(insets.nodes[i]);
    doc.nodes.push_back(std::move(group));
  }
  return doc;
}

TEST(BoundGrowth, EveryBoundOfACompiledSceneCarriesItsRowInItsWord) {
  auto program = compile_document(grouped_insets());
  ASSERT_TRUE(program.ok());
  size_t bounds = 0, growing = 0;
  for (const Instr& in : program->code) {
    if (in.op != static_cast<uint32_t>(Op::Bound)) continue;
    ++bounds;
    const BoundGrowth g = unpack_bound_growth(in.c);
    EXPECT_EQ(std::memcmp(&g.cap, &in.v2.x, 4), 0);
    EXPECT_EQ(std::memcmp(&g.base, &in.v2.y, 4), 0);
    EXPECT_EQ(std::memcmp(&g.padding, &in.v2.z, 4), 0);
    growing += in.v2.x > 0.0f;
  }
  EXPECT_GT(bounds, 200u);
  EXPECT_GE(growing, 15u);  // the tests of the groups that hold a part grow with the floor
}

}  // namespace
}  // namespace kvx
