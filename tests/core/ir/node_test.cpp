// What single nodes emit: operands, clamps, boxes, fields and decal records.
#include <gtest/gtest.h>

#include <cmath>

#include "ir/compile.h"
#include "ir/listing.h"
#include "ir/operands.h"
#include "scene_builder.h"

namespace kvx {
namespace {

using namespace test;

// Applies the instruction's rows v0, v1 and v2 to a point as a 3×4 affine matrix, which is how the
// tests check the world-to-local mapping a Prim carries.
glm::vec3 local(const Instr& i, glm::vec3 p) {
  return {i.v0.x * p.x + i.v0.y * p.y + i.v0.z * p.z + i.v0.w, i.v1.x * p.x + i.v1.y * p.y + i.v1.z * p.z + i.v1.w,
          i.v2.x * p.x + i.v2.y * p.y + i.v2.z * p.z + i.v2.w};
}

// A radius-5 sphere centred at x = 10 and scaled by 2, so its world extent is radius 10 around
// (10, 0, 0).
class ScaledSphere : public ::testing::Test {
 protected:
  ScaledSphere() {
    Node s = sphere(doc, 5, {10, 0, 0});
    s.transform.scale = 2;
    doc.nodes = {s};
  }
  Node& node() { return doc.nodes[0]; }
  Document doc;
};

TEST_F(ScaledSphere, RowsScaleAndBox) {
  Program p = compiled(doc);
  // code[0] precedes the primitive, so the Prim is read from code[1].
  const Instr& prim = p.code[1];
  ASSERT_EQ(prim.op, uint32_t(Op::Prim));
  // The scale travels in v4.w.
  EXPECT_EQ(prim.v4.w, 2.0f);
  // The rows subtract the centre and divide by the scale: x = 20 lies 10 from the centre and maps
  // to 10 / 2 = 5, the unscaled radius.
  EXPECT_EQ(local(prim, {10, 0, 0}), glm::vec3(0, 0, 0));
  EXPECT_EQ(local(prim, {20, 0, 0}), glm::vec3(5, 0, 0));
  expect_box(p.bounds, {0, -10, -10}, {20, 10, 10});
  expect_box(p.node_bounds.at(node().id), {0, -10, -10}, {20, 10, 10});
}

TEST_F(ScaledSphere, RoundGrowsTheBoxShellDoesNot) {
  node().modifiers.round = 1;
  Program p = compiled(doc);
  // The round of 1 is listed as 2 because it is multiplied by the node scale, and the box grows by
  // that 2 on every side.
  EXPECT_EQ(instr_text(p.code[2]), "Modify round 2 shell 0");
  expect_box(p.bounds, {-2, -12, -12}, {22, 12, 12});

  node().modifiers = {0, 0.5f};
  Program q = compiled(doc);
  // A shell of 0.5 becomes 1 after scaling, yet the box stays as it was.
  EXPECT_EQ(instr_text(q.code[2]), "Modify round 0 shell 1");
  expect_box(q.bounds, {0, -10, -10}, {20, 10, 10});

  node().modifiers = {-3, -1};  // nothing to round or hollow: no Modify
  // Only the Prim and the instruction before it remain.
  EXPECT_EQ(compiled(doc).code.size(), 2u);
}

TEST_F(ScaledSphere, MaterialOperandsAreClampedColourIsNot) {
  // The colour is copied unclamped into v4.xyz.
  node().color = {2, -1, 0.5f};
  Material& m = node().material;
  m.metallic = 3;
  m.roughness = 0;
  m.translucency = -1;
  m.emission = -1;
  m.transparency = 2;
  m.clearcoat = -0.5f;
  m.clearcoat_roughness = 0;
  m.scratches = 7;
  const Instr prim = compiled(doc).code[1];
  EXPECT_EQ(prim.v4.x, 2.0f);
  EXPECT_EQ(prim.v4.y, -1.0f);
  EXPECT_EQ(prim.v4.z, 0.5f);
  // Material operands follow the order they are set in: metallic 3 is clamped to 1, roughness 0 is
  // raised to 0.02, and translucency and emission of -1 become 0.
  EXPECT_EQ(prim.v5.x, 1.0f);
  EXPECT_EQ(prim.v5.y, 0.02f);
  EXPECT_EQ(prim.v5.z, 0.0f);
  EXPECT_EQ(prim.v5.w, 0.0f);
  // Transparency 2 is clamped to 1, clearcoat -0.5 to 0, clearcoat roughness 0 to 0.02, and
  // scratches 7 to 1.
  EXPECT_EQ(prim.v6.x, 1.0f);
  EXPECT_EQ(prim.v6.y, 0.0f);
  EXPECT_EQ(prim.v6.z, 0.02f);
  EXPECT_EQ(prim.v6.w, 1.0f);

  m.emission = 4;
  EXPECT_EQ(compiled(doc).code[1].v5.w, 4.0f);  // emission has no upper limit
}

TEST_F(ScaledSphere, TextureWordReachesThePrim) {
  node().material.texture = TextureKind::Checker;
  node().material.texture_strength = 0.5f;
  node().material.texture_scale = 1;
  node().material.texture_roughness_var = 1;
  // Checker is 6 in the low 4 bits. Strength 0.5 × 255 rounds to 128 in bits 4–11, scale 1 × 100
  // gives 100 in bits 12–23, and variation 1 × 255 gives 255 in the top 8 bits.
  EXPECT_EQ(compiled(doc).code[1].c, 6u | 128u << 4 | 100u << 12 | 255u << 24);
}

TEST(PackTexture, NumericRules) {
  struct Case {
    TextureKind kind;
    float strength, scale, var;
    uint32_t strength_bits, scale_bits, var_bits;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {TextureKind::Wood, 0.5f, 1, 0.25f, 128, 100, 64},   // halves away from zero: 127.5 -> 128, 63.75 -> 64
      {TextureKind::Wood, 1.5f, 100, 2, 255, 4000, 255},   // above the range: saturate
      {TextureKind::Wood, -1, 0.01f, -1, 0, 5, 0},         // below the range: 0 and the 0.05 minimum
      {TextureKind::Knurled, 1, 40, 1, 255, 4000, 255},    // 40 exactly
      {TextureKind::Wood, nan, nan, nan, 0, 5, 0},         // not a number: the lower limits
      {TextureKind::Wood, 0.002f, 0.125f, 0.5f, 1, 13, 128},  // 0.51 -> 1, 12.5 -> 13, 127.5 -> 128
  };
  for (const Case& c : cases) {
    Material m;
    m.texture = c.kind;
    m.texture_strength = c.strength;
    m.texture_scale = c.scale;
    m.texture_roughness_var = c.var;
    uint32_t w = pack_texture(m);
    // Scale is clamped to 0.05..40 before it is multiplied by 100, which gives the bit range
    // 5..4000 seen in the cases.
    EXPECT_EQ(w & 15u, uint32_t(c.kind));
    EXPECT_EQ((w >> 4) & 255u, c.strength_bits) << c.strength;
    EXPECT_EQ((w >> 12) & 4095u, c.scale_bits) << c.scale;
    EXPECT_EQ(w >> 24, c.var_bits) << c.var;
  }
  Material untextured;
  untextured.texture_strength = 1;
  // A material without a texture packs to 0, whatever its strength.
  EXPECT_EQ(pack_texture(untextured), 0u);
}

TEST(NodeInstructions, TextSizesAreClampedAndFieldCopiedPerInstruction) {
  Document d;
  Node t = text(d, "Hi", 0.1f, 2, 5);
  t.array = linear(2, {10, 0, 0});
  d.nodes = {t};
  Program p = compiled(d);
  const Instr& f = p.code[2];
  ASSERT_EQ(f.op, uint32_t(Op::Field));
  EXPECT_EQ(f.a, uint32_t(FieldKind::Text));
  // The clamped text sizes are read from v3.
  EXPECT_EQ(f.v3.x, 2.0f);  // width = 0.5 · 256 / 64
  EXPECT_EQ(f.v3.y, 0.5f);
  EXPECT_EQ(f.v3.z, 2.0f);
  EXPECT_EQ(f.v3.w, 0.9f);  // 0.45 · depth
  // Two copies, two complete fields; the second starts after the first.
  ASSERT_EQ(p.fields.size(), 2u * (2 + 256 * 64));
  EXPECT_EQ(f.c, 0u);
  // The second copy's Field at code[4] points just past the first copy's field.
  EXPECT_EQ(p.code[4].c, 2u + 256 * 64);
  EXPECT_EQ(p.fields[f.c], 256.0f);
  EXPECT_EQ(p.fields[f.c + 1], 64.0f);
  EXPECT_EQ(p.prim_nodes, (std::vector<NodeId>{t.id, t.id}));
  // Box of the first copy: half sizes width/2 + bevel, size/2 + bevel, depth/2 + bevel.
  EXPECT_EQ(p.code[1].v1.x, 1.9f);
  EXPECT_EQ(p.code[1].v1.y, 1.15f);
  EXPECT_EQ(p.code[1].v1.z, 1.9f);
}

TEST(NodeInstructions, ReliefOperandsAndPlateBox) {
  Document d;
  d.nodes = {relief(d, {40, 0.1f}, 0.01f, 2)};
  d.nodes[0].transform.translation = {0, 0, 10};
  Program p = compiled(d);
  // The 0.1 size is raised to 0.5 and the 0.01 depth to 0.05. The relief field is 128 × 128
  // samples after its two header floats.
  EXPECT_EQ(instr_text(p.code[1]), "Field Relief prim 0 at 0 (40, 0.5, 0.05, 2)");
  EXPECT_EQ(p.fields.size(), 2u + 128 * 128);
  // z from -base to depth above the node's origin.
  ASSERT_EQ(p.bounds.kind, BoundsKind::Finite);
  for (int a = 0; a < 3; ++a) {
    // With the node at z = 10, the box runs from 10 − 2 = 8 up to 10 + 0.05.
    EXPECT_NEAR(p.bounds.min[a], glm::vec3(-20, -0.25f, 8)[a], 1e-5f);
    EXPECT_NEAR(p.bounds.max[a], glm::vec3(20, 0.25f, 10.05f)[a], 1e-5f);
  }
}

TEST(NodeInstructions, DecalArraySharesOnePicture) {
  Document d;
  Node a = decal(d, "", {20, 0.05f}, 4);
  a.array = linear(4, {30, 0, 0});
  a.transform.translation = {0, 0, 5};
  Node b = decal(d, "", {10, 10}, 1);
  b.visible = true;
  d.nodes = {a, b, sphere(d, 1)};
  Program p = compiled(d);
  // Four array copies of a plus the single decal b give five records.
  ASSERT_EQ(p.decals.size(), 5u);
  // Both decals use the empty picture path, so the pixels are stored once.
  EXPECT_EQ(p.decal_pixels.size(), 128u * 128u);  // one copy for all five
  for (const DecalGpu& g : p.decals) {
    // info holds the pixel offset, the width and the height.
    EXPECT_EQ(g.info[0], 0u);
    EXPECT_EQ(g.info[1], 128u);
    EXPECT_EQ(g.info[2], 128u);
    EXPECT_EQ(g.info[3], 0u);
  }
  EXPECT_EQ(p.decals[0].params[1], 0.1f);  // size y 0.05 -> 0.1
  // The inverse rows carry the negated translation of each copy.
  EXPECT_EQ(p.decals[3].inv0[3], -90.0f);  // fourth copy at x = 90
  EXPECT_EQ(p.decals[3].inv2[3], -5.0f);
  // The decal box spans the copies, with the sizes as stored; it is no part of the scene box.
  expect_box(p.node_bounds.at(a.id), {-10, -0.025f, 3}, {100, 0.025f, 7});
  expect_box(p.bounds, {-1, -1, -1}, {1, 1, 1});
  EXPECT_FALSE(p.node_prims.count(a.id));

  d.nodes.push_back(decal(d, "other.png"));
  // A different picture path adds a second 128 × 128 block.
  EXPECT_EQ(compiled(d).decal_pixels.size(), 2u * 128u * 128u);
}

TEST(NodeInstructions, DecalAsComponentRootKeepsTheStack) {
  Document d;
  Node root = decal(d, "");
  d.components = {root};
  d.nodes = {sphere(d, 1), instance(d, root.id)};
  Program p = compiled(d);
  // The decal root has no distance of its own, so the instance emits two Nops and an Empty. The
  // Csg Union still has two operands, which keeps the stack balanced.
  EXPECT_EQ(listing(p), "0: Bound PushDistance -> 2 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)\n"
                        "1: Prim Sphere prim 0 (1, 0, 0, 0)\n"
                        "2: Nop\n"
                        "3: Nop\n"
                        "4: Empty\n"
                        "5: Csg Union Smooth k 0 bleed 1");
  EXPECT_EQ(p.decals.size(), 1u);
  EXPECT_EQ(p.node_bounds.at(root.id).kind, BoundsKind::Finite);  // the decal's own box wins
}

}  // namespace
}  // namespace kvx
