// Blends inside a scaled inset part scale with it: a group of balls joined
// smooth or chamfered, held by an inset group or by a component's instance
// at scales 0.3, 1 and 3 on a flat plate, has the shape of the same nodes
// placed plain at that scale, as its direct children's blends and its
// roundings have. (They once kept their radius in world millimetres, so
// that a part scaled down grew its fillets and one scaled up lost them.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "ir/compile.h"

namespace kvx {
namespace {

// Two balls 8 mm apart joined by `mode` with blend 6, the second of them
// in a group of its own rounded 0.5 mm, and a box cut from them with a blend
// of 2: blends of three lists, one inside another.
Node blended_pair(Document& d, BlendMode mode) {
  Node second = test::sphere(d, 3, {4, 0, 0});
  Node inner = test::group(d, {std::move(second)});
  inner.modifiers.round = 0.5f;
  inner.blend = 6;
  inner.blend_mode = mode;
  Node notch = test::box(d, {2, 8, 2}, {0, 0, 3}, CsgOp::Subtract);
  notch.blend = 2;
  return test::group(d, {test::sphere(d, 3, {-4, 0, 0}), std::move(inner), std::move(notch)});
}

// The plate, and on its top at `scale` the pair: inset or plain, in a group
// or through a component's instance.
Document pair_on_plate(BlendMode mode, float scale, bool inset, bool component) {
  Document d;
  d.nodes.push_back(test::box(d, {60, 40, 10}));
  Node holder;
  if (component) {
    holder = test::instance(d, test::add_component(d, test::group(d, {blended_pair(d, mode)})));
  } else {
    holder = test::group(d, {blended_pair(d, mode)});
  }
  holder.op = inset ? CsgOp::Inset : CsgOp::Union;
  holder.transform.translation = {0, 0, 5};
  holder.transform.scale = scale;
  d.nodes.push_back(std::move(holder));
  return d;
}

TEST(InsetBlends, ABlendedGroupInAScaledInsetPartHasTheShapeOfThePlainNodes) {
  for (const float scale : {0.3f, 1.0f, 3.0f})
    for (const bool component : {false, true})
      for (const BlendMode mode : {BlendMode::Smooth, BlendMode::Chamfer}) {
        SCOPED_TRACE(std::string(component ? "instance" : "group") + " at " + std::to_string(scale) +
                     (mode == BlendMode::Chamfer ? ", chamfered" : ", smooth"));
        const Program inset = test::without_bounds(test::compiled(pair_on_plate(mode, scale, true, component)));
        const Program plain = test::without_bounds(test::compiled(pair_on_plate(mode, scale, false, component)));
        int differ = 0, sides = 0, near = 0;
        // A grid over the pair and the seams between its balls, the plate
        // and the notch: 0.05 of its size apart.
        for (int i = -20; i <= 20; ++i)
          for (int j = -8; j <= 8; ++j)
            for (int k = -2; k <= 16; ++k) {
              const glm::vec3 q = glm::vec3{0, 0, 5} + scale * glm::vec3(0.45f * i, 0.45f * j, 0.45f * k);
              const float a = eval_distance(inset, q, 0.0f), b = eval_distance(plain, q, 0.0f);
              near += std::fabs(b) < 0.5f * scale;
              // Placed by the block's frame, the shapes' distances round
              // apart by a few ulps of the coordinates.
              if (std::fabs(a - b) > 2e-5f * (1.0f + scale * 20.0f) && ++differ <= 3)
                ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << "): inset " << a << ", plain " << b;
              sides += (a < 0.0f) != (b < 0.0f) && std::fabs(b) > 1e-4f * scale;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(sides, 0);
        EXPECT_GT(near, 400);  // the grid crosses the surfaces
      }
}

}  // namespace
}  // namespace kvx
